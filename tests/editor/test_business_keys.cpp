// The business keys of the document chain on the test PostgreSQL: an RFQ's contact with its
// customer reference, a quote's and an invoice's own number. A save whose key is new or changed
// and held by another document of the kind is refused as a uniqueness failure; a stored document
// whose key is unchanged saves even when older rows hold the same key (the database has no
// constraint for them), so such a document can still be edited, an invoice still marked paid.
#include "EditorFixture.h"
#include "constants.h"
#include "lib/orm/Connection.h"
#include "object/models/InvoiceSC.h"
#include "object/models/POSC.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"

#include <QVariant>

using namespace object;

namespace {

// Stores a chain of RFQ, quote and purchase order for Ann before each test, so that new quotes and
// invoices have a valid parent. Bob is the second contact, needed where the RFQ key depends on
// whose reference it is.
class BusinessKeys : public editortest::EditorTest {
protected:
    bool wants_tables() const override { return false; }

    void SetUp() override {
        EditorTest::SetUp();
        ann = stored_contact(QStringLiteral("Ann"));
        bob = stored_contact(QStringLiteral("Bob"));
        rfq = new_document<RFQ>(ann);
        rfq->setCustomer_ref(QStringLiteral("CHAIN"));
        // Each document of the chain is saved before the next one refers to it, so the reference
        // points at a stored row.
        save(*rfq);
        quote = commit_of<QuoteSC>(QStringLiteral("Q-CHAIN"));
        quote->setRfq(rfq.get());
        save(*quote);
        po = new_document<POSC>(ann);
        po->setBill_to(ann.get());
        po->setShip_to(ann.get());
        po->setQuote(quote.get());
        po->setCustomer_ref(QStringLiteral("PO-CHAIN"));
        save(*po);
    }

    // Fills what quotes and invoices have in common: Ann as contact, billing and shipping party,
    // and the own number that is their key. The document is returned unsaved, for the caller to
    // add its parent.
    template <class Doc> std::shared_ptr<Doc> commit_of(const QString& number) {
        auto doc = new_document<Doc>(ann);
        doc->setBill_to(ann.get());
        doc->setShip_to(ann.get());
        doc->setOur_ref(number);
        return doc;
    }

    // A new, valid document of the kind whose key is `key` (an RFQ of `contact`).
    std::shared_ptr<AVTransView> make(const QString& table, const QString& key,
                                      const std::shared_ptr<Contact>& contact) {
        if (table == QLatin1String("rfq")) {
            auto r = new_document<RFQ>(contact);
            r->setCustomer_ref(key);
            return r;
        }
        if (table == QLatin1String("quote")) {
            auto q = commit_of<QuoteSC>(key);
            q->setRfq(rfq.get());
            return q;
        }
        // Any other table name means an invoice. Like the quotes above, it is made for Ann and
        // ignores `contact`; all these invoices share the one purchase order from SetUp.
        auto i = commit_of<InvoiceSC>(key);
        i->setPo(po.get());
        i->setShipping(QStringLiteral("Air"));
        return i;
    }
    static QString key_column(const QString& table) {
        return table == QLatin1String("rfq") ? QStringLiteral("customer_ref") : QStringLiteral("our_ref");
    }
    // The record addresses the field with a leading underscore: customer_ref in the table is
    // _customer_ref here.
    static QString key_attr(const QString& table) { return QLatin1Char('_') + key_column(table); }
    // A textual result becomes -100, because toInt() would turn non-numeric text into 0, which
    // save() accepts as a success.
    static int code(const QVariant& v) { return v.userType() == QMetaType::QString ? -100 : v.toInt(); }

    std::shared_ptr<Contact> ann, bob;
    std::shared_ptr<RFQ> rfq;
    std::shared_ptr<QuoteSC> quote;
    std::shared_ptr<POSC> po;
};

// How the key of the document about to be written relates to its stored row: no row yet, a
// different key, or the same key.
enum class Key { New, Changed, Unchanged };

// Runs 3 kinds, 3 key states and clash or no clash, 18 cases in one database. The running number
// keeps their keys apart: RFQs get 1 to 6, quotes 7 to 12 and invoices 13 to 18, so the first case
// holds the key rfq-1-HELD.
TEST_F(BusinessKeys, ASaveIsRefusedOnlyWhenANewOrChangedKeyClashes) {
    const char* tables[] = {"rfq", "quote", "invoice"};
    const Key keys[] = {Key::New, Key::Changed, Key::Unchanged};
    int n = 0;
    for (const char* t : tables) {
        const QString table = QString::fromLatin1(t);
        for (Key k : keys) {
            for (bool clash : {false, true}) {
                const QString tag = QStringLiteral("%1-%2").arg(table).arg(++n);
                SCOPED_TRACE(tag.toStdString() +
                             (k == Key::New       ? " new key"
                              : k == Key::Changed ? " changed key"
                                                  : " unchanged key") +
                             (clash ? ", clash" : ", no clash"));
                const QString held = tag + QStringLiteral("-HELD");
                auto holder = make(table, held, ann);
                // The holder is stored first, so a clashing document meets its key already in the
                // table.
                save(*holder);
                std::shared_ptr<AVTransView> doc;
                if (k == Key::New) {
                    doc = make(table, clash ? held : tag + QStringLiteral("-FREE"), ann);
                } else {
                    // Changed and unchanged keys both need a stored document, which starts with a
                    // key of its own.
                    doc = make(table, tag + QStringLiteral("-OLD"), ann);
                    save(*doc);
                    if (k == Key::Changed) {
                        // The key goes through the Qt property, whose name equals the column name,
                        // since the kind is known only at run time.
                        doc->setProperty(key_column(table).toUtf8().constData(),
                                         clash ? held : tag + QStringLiteral("-FREE"));
                    } else if (clash) {
                        // Older data: the stored row already holds the other document's key.
                        orm::exec(QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE id = %4")
                                      .arg(table, key_column(table), held, doc->record().pk().toString())
                                      .toStdString());
                        // The loaded record gets the value the row now has. Otherwise the document
                        // would still carry its -OLD key, differ from the row, and no longer stand
                        // for an unchanged key.
                        doc->record().set_value(key_attr(table), held);
                    }
                    // With an unchanged key this is the only edit, so the save has something other
                    // than the key to store.
                    doc->setRemarks(QStringLiteral("edited"));
                }
                // A clash alone is not enough for a refusal: in the unchanged case the write must
                // succeed and report UPDATE.
                const bool refused = clash && k != Key::Unchanged;
                const int expected = refused         ? int(constants::UNIQUE_ERROR)
                                     : k == Key::New ? int(constants::NEW)
                                                     : int(constants::UPDATE);
                const QVariant result = doc->write();
                EXPECT_EQ(code(result), expected)
                    << result.toString().toStdString() << " " << doc->getWriteMessage().toStdString();
                if (refused) {
                    EXPECT_TRUE(doc->getWriteMessage().contains(held))
                        << doc->getWriteMessage().toStdString();
                }
                // Counts the rows with the held key to show what was really stored. Case quote-10,
                // a changed key that clashes, is refused and leaves the holder alone, so 1; case
                // quote-12, an unchanged key that clashes, saves and leaves 2.
                EXPECT_EQ(count("SELECT count(*) FROM " + table.toStdString() + " WHERE " +
                                key_column(table).toStdString() + " = '" + held.toStdString() + "'"),
                          clash && !refused ? 2 : 1);
            }
        }
    }
}

// The steps build on each other. After the first two saves Ann and Bob each hold SHARED, so the
// unsaved twin is refused under either contact, and moving Bob's stored RFQ to Ann runs into the
// first one.
TEST_F(BusinessKeys, TheRfqKeyIsTheContactWithTheReference) {
    auto first = make(QStringLiteral("rfq"), QStringLiteral("SHARED"), ann);
    save(*first);
    auto other = make(QStringLiteral("rfq"), QStringLiteral("SHARED"), bob);
    EXPECT_EQ(code(other->write()), int(constants::NEW)) << "another contact may use the same reference";
    auto twin = make(QStringLiteral("rfq"), QStringLiteral("SHARED"), ann);
    EXPECT_EQ(code(twin->write()), int(constants::UNIQUE_ERROR));
    EXPECT_EQ(twin->getWriteMessage(),
              "Another rfq of this contact already has the customer reference SHARED");
    twin->setContact(bob.get());
    EXPECT_EQ(code(twin->write()), int(constants::UNIQUE_ERROR)) << "Bob's RFQ holds it now";
    other->setContact(ann.get());
    EXPECT_EQ(code(other->write()), int(constants::UNIQUE_ERROR)) << "a changed contact is a changed key";
}

TEST_F(BusinessKeys, TwoStoredQuotesWithOneNumberBothStillSaveAndAnInvoiceIsStillMarkedPaid) {
    auto a = make(QStringLiteral("quote"), QStringLiteral("Q-TWIN"), ann);
    auto b = make(QStringLiteral("quote"), QStringLiteral("Q-OTHER"), ann);
    save(*a);
    save(*b);
    // SQL creates the duplicate because write() would refuse it as a changed key.
    orm::exec("UPDATE quote SET our_ref = 'Q-TWIN' WHERE our_ref = 'Q-OTHER'");
    b->record().refresh_from_db();
    // Stops the test if the reload did not bring in the shared number, since the saves below would
    // then prove nothing about duplicates.
    ASSERT_EQ(b->property("our_ref"), QVariant(QStringLiteral("Q-TWIN")));
    // Both twins are saved, as each one finds the other holding its number.
    for (const auto& q : {a, b}) {
        q->setRemarks(QStringLiteral("still savable"));
        EXPECT_EQ(code(q->write()), int(constants::UPDATE)) << q->getWriteMessage().toStdString();
    }
    // The remarks are in the commit row that commit_ptr_id links to the quote, hence the join. The
    // quote from SetUp has other remarks and is not counted.
    EXPECT_EQ(count("SELECT count(*) FROM quote JOIN commit ON commit.id = quote.commit_ptr_id "
                    "WHERE commit.remarks = 'still savable'"),
              2);

    auto i = make(QStringLiteral("invoice"), QStringLiteral("INV-TWIN"), ann);
    auto j = make(QStringLiteral("invoice"), QStringLiteral("INV-OTHER"), ann);
    save(*i);
    save(*j);
    orm::exec("UPDATE invoice SET our_ref = 'INV-TWIN' WHERE our_ref = 'INV-OTHER'");
    j->record().refresh_from_db();
    // make() returns the common base type, and setPaid() is called on the invoice class, so the
    // pointer is cast down and checked first.
    auto* invoice = dynamic_cast<InvoiceSC*>(j.get());
    ASSERT_TRUE(invoice);
    invoice->setPaid(true);
    EXPECT_EQ(code(invoice->write()), int(constants::UPDATE)) << invoice->getWriteMessage().toStdString();
    // Both invoices now have the number INV-TWIN but only the second was marked, so a count of 1
    // also shows that its twin stayed unpaid.
    EXPECT_EQ(count("SELECT count(*) FROM invoice WHERE our_ref = 'INV-TWIN' AND paid"), 1);
}

} // namespace
