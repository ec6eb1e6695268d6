// Two editors save the same new business key (an RFQ's contact with its customer reference, a
// document number) at once, each on its own thread and database connection: the save's check
// under the kind's lock lets exactly one of them store it; the other is refused as a uniqueness
// failure whose message names the kind and the key.
#include "EditorFixture.h"
#include "constants.h"
#include "object/models/OPOSC.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"

#include <QVariant>
#include <barrier>
#include <thread>

using namespace object;

namespace {

// The fixture supplies the race itself, while the tests judge it: race() returns both raw
// outcomes, code() reduces each to one integer, and the test compares the pair without caring
// which thread won.
class NumberRace : public editortest::EditorTest {
protected:
    bool wants_tables() const override { return false; }
    // Holds copies taken inside the worker thread, because the document they came from is
    // destroyed before race() returns.
    struct Outcome {
        QVariant result;
        QString message;
    };
    // Saves a new document made by `make` on each of two threads at once.
    template <class Make> std::vector<Outcome> race(Make make) {
        // Sized before the threads start, so each thread writes only its own element and the
        // vector never reallocates; that is why the writes need no lock.
        std::vector<Outcome> out(2);
        // Both threads wait here once their document is built. Without it, a quick first thread
        // could finish its save before the second had begun, and the two saves would never
        // overlap.
        std::barrier start(2);
        std::vector<std::thread> editors;
        for (int i = 0; i < 2; ++i)
            editors.emplace_back([&, i] {
                {
                    // The factory runs on the worker thread, so both threads call the same closure
                    // at once; the closures below only read the keys they capture. The enclosing
                    // block destroys the document before the thread's connection is closed.
                    auto doc = make();
                    start.arrive_and_wait();
                    out[i].result = doc->write();
                    // The refusal text may sit in either message, so both are joined. A comparison
                    // with the whole text therefore also shows that the other message is empty.
                    out[i].message = doc->getWriteMessage() + doc->getValidationMessage();
                }
                orm::close_connection();
            });
        // The lambdas refer to out, start and make on this stack frame, so both threads must end
        // before the function returns.
        for (auto& t : editors)
            t.join();
        return out;
    }
    // A text result is mapped to -100 instead of being converted, since toInt() gives 0 for
    // ordinary text and would turn a text such as "5" into a plausible code.
    static int code(const Outcome& o) {
        return o.result.userType() == QMetaType::QString ? -100 : o.result.toInt();
    }
};

TEST_F(NumberRace, OfTwoEditorsSavingOneNewNumberOneWins) {
    auto ann = stored_contact(QStringLiteral("Ann"));
    auto rfq = new_document<RFQ>(ann);
    rfq->setCustomer_ref(QStringLiteral("RFQ-RACE"));
    // The quotes below need the key of a stored RFQ. Its reference RFQ-RACE differs from the raced
    // RFQ-RACE-1, so it does not clash with either racer.
    save(*rfq);
    // Only the key values go to the threads, so the racing documents share no record object with
    // each other or with this thread.
    const QVariant contact = ann->record().pk();
    const QVariant rfqKey = rfq->record().pk();
    // The table name serves twice: in the SQL that counts the stored rows and as the word looked
    // for in the refusal message.
    struct Kind {
        const char* table;
        std::function<std::unique_ptr<AVTransView>()> make;
    };
    const std::vector<Kind> kinds = {
        {"rfq",
         [&] {
             auto r = std::make_unique<RFQ>();
             r->record().set_value(QStringLiteral("_contact"), contact);
             r->setCustomer_ref(QStringLiteral("RFQ-RACE-1"));
             return std::unique_ptr<AVTransView>(std::move(r));
         }},
        {"quote",
         [&] {
             auto q = std::make_unique<QuoteSC>();
             q->record().set_value(QStringLiteral("_contact"), contact);
             q->record().set_value(QStringLiteral("_rfq"), rfqKey);
             q->record().set_value(QStringLiteral("_bill_to"), contact);
             q->record().set_value(QStringLiteral("_ship_to"), contact);
             q->setOur_ref(QStringLiteral("Q-RACE-1"));
             return std::unique_ptr<AVTransView>(std::move(q));
         }},
        {"opo",
         [&] {
             auto opo = std::make_unique<OPOSC>();
             opo->record().set_value(QStringLiteral("_contact"), contact);
             opo->record().set_value(QStringLiteral("_bill_to"), contact);
             opo->record().set_value(QStringLiteral("_ship_to"), contact);
             opo->setOur_ref(QStringLiteral("PO-RACE-1"));
             // Both racers also carry the same customer reference, but the message must contain
             // RACE-1, so a refusal that names only SUP-1 fails the test.
             opo->setProperty("customer_ref", QStringLiteral("SUP-1"));
             opo->setProperty("shipping", QStringLiteral("Air"));
             opo->setProperty("shipping_notes", QStringLiteral("none"));
             return std::unique_ptr<AVTransView>(std::move(opo));
         }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.table);
        // An RFQ has its key in customer_ref, not our_ref, so it needs its own count query; here
        // the whole message is compared as well.
        if (k.table == std::string("rfq")) {
            const std::vector<Outcome> out = race(k.make);
            std::vector<int> codes{code(out[0]), code(out[1])};
            std::sort(codes.begin(), codes.end());
            EXPECT_EQ(codes, (std::vector<int>{int(constants::NEW), int(constants::UNIQUE_ERROR)}));
            const Outcome& refused = code(out[0]) == int(constants::UNIQUE_ERROR) ? out[0] : out[1];
            EXPECT_EQ(refused.message,
                      "Another rfq of this contact already has the customer reference RFQ-RACE-1");
            EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE customer_ref = 'RFQ-RACE-1'"), 1)
                << "one row stored";
            continue;
        }
        const std::vector<Outcome> out = race(k.make);
        std::vector<int> codes{code(out[0]), code(out[1])};
        // Either thread may win, so the codes are sorted first. The expected list is written in
        // ascending order and relies on NEW being smaller than UNIQUE_ERROR.
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<int>{int(constants::NEW), int(constants::UNIQUE_ERROR)}))
            << out[0].result.toString().toStdString() << " / " << out[1].result.toString().toStdString()
            << " " << out[0].message.toStdString() << out[1].message.toStdString();
        // If the first outcome is not the refusal, the second is taken without a check; the
        // comparison of the codes above covers the case where neither was refused.
        const Outcome& refused = code(out[0]) == int(constants::UNIQUE_ERROR) ? out[0] : out[1];
        EXPECT_TRUE(refused.message.contains(QLatin1String(k.table))) << refused.message.toStdString();
        EXPECT_TRUE(refused.message.contains(QStringLiteral("RACE-1"))) << refused.message.toStdString();
        // The pattern matches both Q-RACE-1 and PO-RACE-1, so one query text serves both kinds,
        // each in its own table.
        EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + k.table + " WHERE our_ref LIKE '%RACE-1'"), 1)
            << "one row stored";
    }
}

// The opposite side of the race: saves that resemble a clash but must pass, followed by a real
// clash on one thread with the exact wording of its message.
TEST_F(NumberRace, TheCheckLeavesOtherKindsAndTheDocumentItselfAlone) {
    auto ann = stored_contact(QStringLiteral("Ann"));
    auto rfq = new_document<RFQ>(ann);
    rfq->setCustomer_ref(QStringLiteral("RFQ-SAME"));
    save(*rfq);
    auto quote = new_document<QuoteSC>(ann);
    quote->setRfq(rfq.get());
    quote->setBill_to(ann.get());
    quote->setShip_to(ann.get());
    quote->setOur_ref(QStringLiteral("SAME-1"));
    save(*quote);
    quote->setRemarks(QStringLiteral("changed"));
    // The quote is stored by now, so a check that counted its own row would refuse this second
    // save.
    save(*quote); // its own number is no clash

    auto opo = new_document<OPOSC>(ann);
    opo->setBill_to(ann.get());
    opo->setShip_to(ann.get());
    opo->setProperty("customer_ref", QStringLiteral("SUP-1"));
    opo->setProperty("shipping", QStringLiteral("Air"));
    opo->setProperty("shipping_notes", QStringLiteral("none"));
    opo->setOur_ref(QStringLiteral("SAME-1"));
    save(*opo); // another kind may hold the same number

    auto second = new_document<QuoteSC>(ann);
    second->setRfq(rfq.get());
    second->setBill_to(ann.get());
    second->setShip_to(ann.get());
    second->setOur_ref(QStringLiteral("SAME-1"));
    // write() is called directly because a refusal is the expected result here.
    EXPECT_EQ(second->write(), QVariant(int(constants::UNIQUE_ERROR)));
    // A refused document must stay new, without a key, as no row was stored for it.
    EXPECT_FALSE(second->record().has_pk());
    EXPECT_EQ(second->getWriteMessage(), "Another quote already has the number SAME-1");
}

} // namespace
