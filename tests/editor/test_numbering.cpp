// Numbering of new documents: the increment rule by prefix or per customer company, its failures
// (the error box, then a random number), the random rule against the kind's whole table, kinds
// without a number, and settings that are missing.
#include "EditorFixture.h"
#include "gui/backend/TransMaps.h"
#include "object/models/InvoiceSC.h"
#include "object/models/POSC.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"

#include <QRegularExpression>

using namespace gui::backend;

namespace {

// The helpers set up the two inputs of a number, the stored quotes and the settings, and
// reply_number() then runs the real reply path and reads the number it gave.
class Numbering : public editortest::EditorTest {
protected:
    // A stored quote with that number and document date, of a contact (by key).
    void stored_quote(const QString& our_ref, const QString& date, const QVariant& contact) {
        const std::string c = contact.toString().toStdString();
        const std::string d = date.toStdString();
        // A quote shares its key with a commit row, so that row goes in first and its returned id
        // becomes commit_ptr_id. The date and the contact are stored there, not in the quote row.
        const auto commit = orm::exec1("INSERT INTO commit (date, contact_id, prepared_by, fob, "
                                       "terms_of_payment, misc_charge, tax, freight, "
                                       "currency, minimum_order) VALUES ('" +
                                       d + "', " + c + ", 'me', '', '', 0, 0, 0, 'USD', '0') RETURNING id")[0]
                                .as<int>();
        // The quote row also refers to an RFQ, so each call makes one of its own for the same
        // contact and date.
        const auto rfq = orm::exec1("INSERT INTO rfq (date, customer_ref, contact_id) VALUES ('" + d +
                                    "', 'R', " + c + ") RETURNING id")[0]
                             .as<int>();
        orm::exec("INSERT INTO quote (commit_ptr_id, rfq_id, expiry, our_ref) VALUES (" +
                      std::to_string(commit) + ", " + std::to_string(rfq) + ", interval '30 days', $1)",
                  {our_ref.toStdString()});
    }
    // The number a quote made as a reply to an RFQ of `contact` receives.
    QString reply_number(const std::shared_ptr<object::Contact>& contact) {
        auto rfq = new_document<object::RFQ>(contact);
        rfq->setCustomer_ref(QStringLiteral("RFQ-1"));
        // The RFQ is never saved; the reply is then picked up as the manager's temporarily
        // selected document.
        backend().replyToTrans(QStringLiteral("quote"), rfq.get(), false);
        auto* quote = qobject_cast<object::QuoteSC*>(manager().temp_selected_trans());
        // A failed reply gets its own text because an empty number is a valid outcome, namely for
        // a company's first document under the per-customer rule.
        return quote ? quote->our_ref() : QStringLiteral("<no reply>");
    }
    // The length counts the digits of a random number without the prefix. It does not pad an
    // incremented one: with length 6, Q-99 is followed by Q-100.
    void use_prefix(const QString& prefix, int length) {
        set_setting({"issuing", "quote", "id", "prefix"}, prefix);
        set_setting({"issuing", "quote", "id", "length"}, length);
    }
};

// The prefix is escaped so that its characters match literally, and both ends are anchored so that
// extra digits fail. Prefix Q- with 6 digits accepts Q-123456 but neither Q-12345 nor Q-1234567.
QRegularExpression random_number(const QString& prefix, int digits) {
    return QRegularExpression(
        QStringLiteral("^%1\\d{%2}$").arg(QRegularExpression::escape(prefix)).arg(digits));
}

} // namespace

// Each case stores a few quotes, replies to an RFQ and compares the number. A counter that cannot
// be continued must still give a number, a random one, and exactly one error box.
TEST_F(Numbering, IncrementRuleContinuesTheNewestStoredNumberOfThePrefix) {
    struct Stored {
        const char* our_ref;
        const char* date;
    };
    struct Case {
        const char* name;
        std::vector<Stored> stored;
        const char* expected; // exact, or "" for a random number with an error box
    };
    // The date decides before the counter: Q-007 of May beats Q-009 of April, giving Q-008. With
    // equal dates the row inserted last has the higher key, so Q-003 beats Q-010 and gives Q-004,
    // with its leading zeros kept. X-900 is newer than Q-041 but has another prefix, so Q-042
    // follows.
    const std::vector<Case> cases = {
        {"the newest by date",
         {{"Q-005", "2024-03-01"}, {"Q-007", "2024-05-01"}, {"Q-009", "2024-04-01"}},
         "Q-008"},
        {"the counter grows a digit", {{"Q-99", "2024-05-01"}}, "Q-100"},
        {"equal dates: the higher key",
         {{"Q-010", "2024-05-01 10:00"}, {"Q-003", "2024-05-01 10:00"}},
         "Q-004"},
        {"other prefixes do not count", {{"Q-041", "2024-01-01"}, {"X-900", "2024-06-01"}}, "Q-042"},
        {"a number without a trailing counter", {{"Q-12A", "2024-05-01"}}, ""},
        {"no stored number with the prefix", {{"X-1", "2024-05-01"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Quotes of the previous case would otherwise take part in the search for the newest
        // number. The commit and RFQ rows may stay, as the numbers are stored in the quote table.
        orm::exec("DELETE FROM quote");
        auto contact = stored_contact(QStringLiteral("Ann"));
        use_prefix(QStringLiteral("Q-"), 6);
        for (const Stored& s : c.stored)
            stored_quote(QString::fromLatin1(s.our_ref), QString::fromLatin1(s.date), contact->record().pk());
        // The boxes pile up over the cases, so each case compares with the count taken just before
        // its reply.
        const int before = boxes().size();
        const QString number = reply_number(contact);
        // An empty C string starts with the terminating zero, so this is false for the cases that
        // expect a random number.
        if (*c.expected) {
            EXPECT_EQ(number, c.expected);
            EXPECT_EQ(boxes().size(), before) << "no box";
        } else {
            EXPECT_TRUE(random_number(QStringLiteral("Q-"), 6).match(number).hasMatch())
                << number.toStdString();
            // Stops the test here if no box was added, because last() must not be called on an
            // empty list.
            ASSERT_EQ(boxes().size(), before + 1);
            EXPECT_EQ(boxes().last(),
                      "Error | Incrementing current id with prefix Q- is not possible due to below error.");
            EXPECT_FALSE(error_detail().isEmpty()) << "the trace is the detail";
        }
    }
}

// With customer_unique_id on, the search goes by company instead of by prefix. Ann's company
// continues A-007 although the prefix is set to Q-, and Bob's newer Q-500 has no effect on it.
TEST_F(Numbering, PerCustomerRuleContinuesTheCompanysNewestNumberWhateverItsPrefix) {
    auto ann = stored_contact(QStringLiteral("Ann"), QStringLiteral("Alpha Air"));
    auto bob = stored_contact(QStringLiteral("Bob"), QStringLiteral("Beta Jets"));
    set_setting({"issuing", "quote", "customer_unique_id"}, true);
    use_prefix(QStringLiteral("Q-"), 6);
    stored_quote(QStringLiteral("A-006"), QStringLiteral("2024-01-01"), ann->record().pk());
    stored_quote(QStringLiteral("A-007"), QStringLiteral("2024-02-01"), ann->record().pk());
    stored_quote(QStringLiteral("Q-500"), QStringLiteral("2024-03-01"), bob->record().pk());
    EXPECT_EQ(reply_number(ann), "A-008");
    EXPECT_EQ(reply_number(bob), "Q-501");

    auto cid = stored_contact(QStringLiteral("Cid"), QStringLiteral("Gamma Wings"));
    const int before = boxes().size();
    // Gamma Wings has no stored quote to continue from, so the number stays empty and a help box
    // asks for one; there is no fall back to a random number.
    EXPECT_EQ(reply_number(cid), "") << "the first document of a company is numbered by the user";
    ASSERT_EQ(boxes().size(), before + 1);
    EXPECT_EQ(
        boxes().last(),
        "Help vandrelix | This is the first quote for company: Gamma Wings you have to manually set the id");
}

TEST_F(Numbering, RandomRuleForDocumentsWithoutContactOrIncrement) {
    use_prefix(QStringLiteral("Q"), 6);
    auto contact = stored_contact(QStringLiteral("Ann"));
    stored_quote(QStringLiteral("Q000001"), QStringLiteral("2024-01-01"), contact->record().pk());
    // A quote opened without a source document has no contact, which leads to the random rule even
    // while incrementing is still on.
    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("quote")));
    ASSERT_TRUE(view);
    const QString number = view->document()->property("our_ref").toString();
    EXPECT_TRUE(random_number(QStringLiteral("Q"), 6).match(number).hasMatch())
        << "a new quote has no contact: " << number.toStdString();

    // This reply does have a contact and a stored number to continue, so only the switched-off
    // setting can lead to the random rule.
    set_setting({"issuing", "quote", "increment_id"}, false);
    EXPECT_TRUE(random_number(QStringLiteral("Q"), 6).match(reply_number(contact)).hasMatch())
        << "increment off";
    // Stores the length as text to show that it is converted. The stored Q000001 has six digits,
    // so a number with four cannot be its continuation.
    store_setting_as_is({"issuing", "quote", "id", "length"}, QStringLiteral("4"));
    EXPECT_TRUE(random_number(QStringLiteral("Q"), 4).match(reply_number(contact)).hasMatch())
        << "a length as text";
    // A random number chosen by rule is no failure, so unlike the failed increments above it
    // brings no box.
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
}

TEST_F(Numbering, RandomNumbersAreCheckedAgainstTheKindsWholeTable) {
    set_setting({"issuing", "invoice", "id", "prefix"}, QStringLiteral("INV"));
    // One digit allows just ten numbers, INV0 to INV9. With nine of them stored, the result is
    // known although the rule is random.
    set_setting({"issuing", "invoice", "id", "length"}, 1);
    auto contact = stored_contact(QStringLiteral("Ann"));
    const std::string c = contact->record().pk().toString().toStdString();
    for (int i = 0; i < 10; ++i) {
        // Leaves INV7 as the single free number.
        if (i == 7)
            continue;
        const int commit =
            orm::exec1("INSERT INTO commit (date, contact_id, prepared_by, fob, terms_of_payment, "
                       "misc_charge, tax, freight, currency, minimum_order) VALUES (now(), " +
                       c + ", 'me', '', '', 0, 0, 0, 'USD', '0') RETURNING id")[0]
                .as<int>();
        orm::exec("INSERT INTO invoice (commit_ptr_id, paid, our_ref, is_shipped, shipping) VALUES (" +
                  std::to_string(commit) + ", false, 'INV" + std::to_string(i) + "', false, '')");
    }
    // A draw that ignored the stored rows could hit INV7 by luck, but with even odds five times
    // running is a chance of 1 in 100000. The new invoices are not saved, so INV7 stays free in
    // every round.
    for (int round = 0; round < 5; ++round) {
        auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("invoice")));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->document()->property("our_ref").toString(), "INV7")
            << "the only number no stored invoice holds, though the invoice table has loaded none";
    }
}

TEST_F(Numbering, KindsWithoutANumberStayUnchanged) {
    for (const char* label : {"rfq", "po"}) {
        auto record = trans_map().at(QLatin1String(label)).create();
        // Taken after the record is created, so that only statements run by setOurRef() count.
        const int before = orm::statement_count();
        manager().setOurRef(*record, trans_map().at(QLatin1String(label)));
        EXPECT_EQ(orm::statement_count(), before) << label << ": nothing is read";
        // These kinds have no _our_ref field at all, so there is nothing to fill; the call must
        // return without failing on that.
        EXPECT_FALSE(record->record().meta().find(QStringLiteral("_our_ref"))) << label;
    }
}

// Unlike a failed increment, a broken setting gives no random number: the new document is given
// up, and the detail names the full path of the setting.
TEST_F(Numbering, MissingOrBrokenSettingsLeaveNoViewAndSayWhy) {
    // Most cases use a quote, hence the default label; the last one removes a whole group and
    // opens an opo, and its message stops at the missing group instead of naming a setting inside
    // it.
    struct Case {
        const char* name;
        QStringList path;
        QVariant value; // invalid: removed
        const char* detail;
        const char* label = "quote";
    };
    const std::vector<Case> cases = {
        {"no prefix",
         {"issuing", "quote", "id", "prefix"},
         {},
         "Missing setting 'issuing -> quote -> id -> prefix'"},
        {"no length",
         {"issuing", "quote", "id", "length"},
         {},
         "Missing setting 'issuing -> quote -> id -> length'"},
        {"a length that is no number",
         {"issuing", "quote", "id", "length"},
         QStringLiteral("six"),
         "The setting 'issuing -> quote -> id -> length' is no whole number: 'six'"},
        {"no increment rule",
         {"issuing", "quote", "increment_id"},
         {},
         "Missing setting 'issuing -> quote -> increment_id'"},
        {"no group of the kind", {"issuing", "opo"}, {}, "Missing setting 'issuing -> opo'", "opo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case breaks one setting, so the damage of the previous one must be undone first, or
        // its message could appear in place of the expected one.
        restore_settings();
        if (c.value.isValid())
            store_setting_as_is(c.path, c.value); // of another type than the schema's
        else
            set_setting(c.path, c.value);
        // The count must be the same after the failure, so no half-made document stays among the
        // open ones.
        const std::size_t open = manager().trans_arr().size();
        EXPECT_EQ(backend().newTrans(QString::fromLatin1(c.label)), nullptr);
        EXPECT_EQ(manager().trans_arr().size(), open) << "trans_arr unchanged";
        ASSERT_FALSE(boxes().isEmpty());
        EXPECT_EQ(boxes().last(), "Error | Cannot complete operation");
        EXPECT_EQ(error_detail(), c.detail);
    }
}
