// The document records on the test PostgreSQL: defaults (the settings bound at start-up, a new
// quote's validity from the current settings), keys of the commercial kinds, text forms, the
// checks of RFQs and quotes, linking a document to the one it answers, and deletion.
#include "DocumentTestFixture.h"
#include "constants.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/InvoiceSC.h"
#include "object/models/OPOSC.h"
#include "object/models/POItem.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "object/models/UserConfig.h"

#include <functional>

using namespace object;

namespace {

// Shared ground of these tests: documents are built in memory, filled through the helpers below,
// and then either checked with full_clean or stored and counted in the tables. The settings
// document is the one state that outlives a test, so it is changed only through set_setting, which
// keeps the copy that TearDown writes back.
class DocumentRecords : public doctest::DocumentDbTest {
protected:
    // Puts the settings document back as it was when the test ends.
    void TearDown() override {
        // The copy is written back before the base fixture takes down what it set up. A test that
        // never called set_setting has no copy, and nothing is written.
        if (m_savedSettings)
            object::write_cfg(*m_savedSettings);
        DocumentDbTest::TearDown();
    }
    // Use this rather than change_settings directly: only this way is a copy taken, and without it
    // a changed currency or expiry would stay for the following tests.
    void set_setting(const QString& group, const QString& key, const QVariant& value) {
        // Only the first call copies. When a test sets the currency and then the expiry, a second
        // copy would already hold the changed currency, and TearDown would restore the wrong
        // state.
        if (!m_savedSettings)
            m_savedSettings = *object::get_cfg();
        change_settings(group, key, value);
    }
    // Contact and both parties set: what every commercial document needs besides its own fields.
    void parties(CommitView& doc, const std::shared_ptr<Contact>& c) {
        // One contact fills all three roles. Raw pointers are handed over, so the callers keep the
        // shared pointer for the whole test. A test that needs a different party sets it again
        // afterwards, as the deletion test does with the ship-to.
        doc.setContact(c.get());
        doc.setShip_to(c.get());
        doc.setBill_to(c.get());
    }
    // Runs the record's full check and returns each refused field as one text, "field: message".
    // An empty list means that the record passes. Several messages of one field are joined into a
    // single entry, so contains() with a whole sentence matches only when that is the field's sole
    // message. Other exceptions than ValidationError are let through and fail the test.
    static QStringList invalid_fields(orm::Record& r) {
        QStringList out;
        try {
            r.full_clean();
        } catch (const orm::ValidationError& e) {
            for (const auto& [name, messages] : e.message_dict())
                out << name + QStringLiteral(": ") + messages.join(QStringLiteral(" "));
        }
        return out;
    }
    // Empty until the first set_setting of a test, then the settings as they were before it.
    std::optional<QVariantMap> m_savedSettings;
};

// One kind of commercial document. The factory gives a new, unsaved document as its common base,
// the name marks the kind in failure messages, and the table is the one the document must report.
struct KindCase {
    const char* name;
    std::function<std::unique_ptr<CommitView>()> make;
    const char* table;
};

const std::vector<KindCase>& commercial_kinds() {
    // The static list holds factories, not documents, so each pass of a loop starts with an object
    // that no earlier test has touched.
    static const std::vector<KindCase> kinds{
        {"quote", [] { return std::make_unique<QuoteSC>(); }, "quote"},
        {"customer order", [] { return std::make_unique<POSC>(); }, "po"},
        {"supplier order", [] { return std::make_unique<OPOSC>(); }, "opo"},
        {"invoice", [] { return std::make_unique<InvoiceSC>(); }, "invoice"},
        {"customs invoice", [] { return std::make_unique<CustInvoiceSC>(); }, "cust_invoice"},
        {"proforma invoice", [] { return std::make_unique<ProformaInvoiceSC>(); }, "proforma_invoice"},
    };
    return kinds;
}

TEST_F(DocumentRecords, ANewCommercialDocumentTakesTheSettingsAndRequiresItsParties) {
    for (const auto& k : commercial_kinds()) {
        auto doc = k.make();
        // The charges are compared as text: the default is "0", and neither "0.0" nor "0.00" would
        // pass.
        EXPECT_EQ(doc->misc_charge(), QStringLiteral("0")) << k.name;
        EXPECT_EQ(doc->tax(), QStringLiteral("0")) << k.name;
        EXPECT_EQ(doc->freight(), QStringLiteral("0")) << k.name;
        EXPECT_EQ(doc->prepared_by(), QStringLiteral("Sales Department")) << k.name;
        EXPECT_EQ(doc->fob(), QStringLiteral("Origin")) << k.name;
        EXPECT_EQ(doc->terms_of_payment(), QStringLiteral("Net 30 days")) << k.name;
        EXPECT_EQ(doc->currency(), QStringLiteral("USD")) << k.name;
        EXPECT_EQ(doc->minimum_order(), QStringLiteral("250.00")) << k.name;
        EXPECT_EQ(doc->ship_to_object(), nullptr) << k.name;
        EXPECT_EQ(doc->bill_to_object(), nullptr) << k.name;
        EXPECT_EQ(doc->contact_object(), nullptr) << k.name;
        // Nothing has been saved yet, so the document must not claim a key.
        EXPECT_FALSE(doc->record().has_pk()) << k.name;
        EXPECT_EQ(doc->tableName(), QString::fromLatin1(k.table)) << k.name;
        // The pattern is anchored at the field name and accepts a full stop or a comma after
        // "chosen", so the short sentence and the longer one with instructions both match. The
        // size of 1 means that each party is reported, and reported in one entry.
        const QStringList invalid = invalid_fields(doc->record());
        // Each party says that no contact is chosen (the first with how to add and choose one).
        for (const char* party : {"_ship_to", "_bill_to", "_contact"})
            EXPECT_EQ(invalid
                          .filter(QRegularExpression(QLatin1Char('^') + QLatin1String(party) +
                                                     QStringLiteral(": No contact is chosen[.,]")))
                          .size(),
                      1)
                << k.name << " reports " << party << "; got " << invalid.join('|').toStdString();
    }
    RFQ rfq;
    // An invalid QVariant stands for no value at all, which the text form prints as None. The
    // remarks differ: they read as an empty text from the start.
    EXPECT_FALSE(rfq.record().value(QStringLiteral("_customer_ref")).isValid())
        << "no reference, not empty text";
    EXPECT_EQ(rfq.repr_text(), QStringLiteral("RFQ (customer reference): None"));
    EXPECT_EQ(rfq.remarks(), QString());
}

TEST_F(DocumentRecords, ANewQuotesValidityFollowsTheCurrentSettingsTheOtherDefaultsTheLoadedOnes) {
    struct Case {
        const char* setting;
        std::optional<qint64> days;
    };
    // The count is multiplied by the unit: 2 weeks are 14 days, a month counts as 30, and weekdays
    // count as plain days. A number without a unit, "30", is no error at this point but leaves the
    // validity without a value.
    const std::vector<Case> cases{
        {"14 days", 14}, {"2 Weeks", 14}, {"1 month", 30}, {"2 weekdays", 2}, {"30", {}}};
    // Changed before any quote is built and left so during the loop. That each quote still shows
    // USD proves that the currency is not read again, while the expiry is.
    set_setting(QStringLiteral("constants"), QStringLiteral("currency"), QStringLiteral("EUR"));
    for (const auto& c : cases) {
        // The setting has to be in place before the quote is constructed, since the constructor is
        // what fills in the validity.
        set_setting(QStringLiteral("constants"), QStringLiteral("expiry"), QString::fromLatin1(c.setting));
        QuoteSC quote;
        const QVariant expiry = quote.record().value(QStringLiteral("_expiry"));
        // Asserted rather than expected, because the next step reads a duration out of the value.
        // For "14 days" that is 14 * 86400 = 1209600 seconds.
        ASSERT_EQ(expiry.isValid(), c.days.has_value()) << c.setting;
        if (c.days)
            EXPECT_EQ(expiry.value<orm::Duration>().total_seconds(), *c.days * 86400) << c.setting;
        else
            EXPECT_TRUE(invalid_fields(quote).contains(QStringLiteral("_expiry: This field cannot be null.")))
                << "a validity without a unit gives a quote that the check refuses";
        EXPECT_EQ(quote.currency(), QStringLiteral("USD"))
            << "the other defaults follow the settings of the start";
    }
    // The setting may also be a list of a text and a number; only the text "3 weeks" reaches the
    // quote.
    set_setting(QStringLiteral("constants"), QStringLiteral("expiry"),
                QVariantList{QStringLiteral("3 weeks"), 1});
    EXPECT_EQ(QuoteSC().expiry(), QStringLiteral("3 weeks")) << "a list gives its first entry";
    set_setting(QStringLiteral("constants"), QStringLiteral("expiry"), QStringLiteral("two weeks"));
    // The exception comes out of the constructor, so there is no quote to check. This is stricter
    // than "30" above, where a count is found and just the unit is absent.
    EXPECT_THROW(QuoteSC(), std::invalid_argument) << "a validity written in letters makes no quote";
}

TEST_F(DocumentRecords, ChecksOfTheCustomsInvoiceAndTheSupplierOrder) {
    const auto c = stored_contact();
    CustInvoiceSC customs;
    parties(customs, c);
    // Only the parties are filled in, so the list names what a customs invoice needs of its own: a
    // text that may not be blank and two values that may not be null.
    const QStringList customsInvalid = invalid_fields(customs);
    EXPECT_TRUE(customsInvalid.contains(QStringLiteral("_awb: This field cannot be blank.")))
        << customsInvalid.join('|').toStdString();
    EXPECT_TRUE(customsInvalid.contains(QStringLiteral("_no_of_pieces: This field cannot be null.")));
    EXPECT_TRUE(customsInvalid.contains(QStringLiteral("_po: This field cannot be null.")))
        << "the order it answers is required although its column accepts no value";

    OPOSC order;
    parties(order, c);
    // The order of steps matters: each field is first shown to be refused while blank and is then
    // filled, so the order becomes complete with the last step. The lambdas hold the order by
    // reference and must not outlive it.
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"_customer_ref", [&] { order.setCustomer_ref(QStringLiteral("SUP 77")); }},
        {"_shipping", [&] { order.setShipping(QStringLiteral("DHL")); }},
        {"_shipping_notes", [&] { order.setShipping_notes(QStringLiteral("by air")); }},
        {"_our_ref", [&] { order.setOur_ref(QStringLiteral("PO-1")); }},
    };
    for (const auto& [field, fill] : steps) {
        EXPECT_TRUE(invalid_fields(order).contains(QLatin1String(field) +
                                                   QStringLiteral(": This field cannot be blank.")))
            << field << " is required";
        fill();
    }
    EXPECT_EQ(invalid_fields(order), QStringList()) << "with all four the order passes";
    EXPECT_EQ(order.write(), QVariant(int(constants::NEW)));
    // What setCustomer_ref stores on a supplier order is found in the column supplier_ref, so SQL
    // on this table has to use that name.
    EXPECT_EQ(count("SELECT count(*) FROM opo WHERE supplier_ref = 'SUP 77'"), 1);
}

TEST_F(DocumentRecords, AQuotesOwnKeyDiffersFromItsCommitRowAndAnOrderHoldsTheOwnKey) {
    const auto c = stored_contact();
    // Each invoice takes a commit row but no quote row, which moves the commit keys ahead of the
    // quote keys. On fresh tables both would otherwise start alike, and a mix-up of the two keys
    // could go unnoticed.
    for (int i = 0; i < 3; ++i) {
        InvoiceSC earlier;
        parties(earlier, c);
        earlier.record().set_value(QStringLiteral("_our_ref"), QStringLiteral("INV"));
        // The qualified call skips any override of save, so the invoice goes in as a plain record,
        // although no order has been set on it.
        earlier.orm::Record::save();
    }
    RFQ rfq;
    rfq.setContact(c.get());
    rfq.setCustomer_ref(QStringLiteral("R-1"));
    rfq.save();
    QuoteSC quote;
    parties(quote, c);
    quote.setRfq(&rfq);
    quote.setOur_ref(QStringLiteral("Q-1"));
    quote.save();
    // pk() gives the key of the quote table, while the field id is that of the commit row. The
    // count below finds both in the same row, as id and commit_ptr_id.
    const QVariant own = quote.pk();
    const QVariant commitKey = quote.record().value(QStringLiteral("id"));
    EXPECT_NE(own, commitKey) << "the quote's own key is not its commit row's";
    EXPECT_EQ(count("SELECT count(*) FROM quote WHERE id = " + own.toString().toStdString() +
                    " AND commit_ptr_id = " + commitKey.toString().toStdString()),
              1);
    POSC order;
    parties(order, c);
    order.setQuote(&quote);
    order.setCustomer_ref(QStringLiteral("PO 1"));
    order.save();
    // There is just one order, so the query yields its quote_id itself; the helper reads the
    // number although nothing is counted.
    EXPECT_EQ(count("SELECT quote_id FROM po"), own.toLongLong()) << "an order refers to the quote's own key";
}

TEST_F(DocumentRecords, EachKindNamesItselfAndItsLabel) {
    struct Case {
        std::function<std::unique_ptr<CommitView>()> make;
        const char* reference;
        const char* text;
        const char* compact;
        const char* label;
    };
    // The two order kinds share their texts and can be told apart only by the label. The compact
    // form drops the bracketed part but keeps the blank before the colon, as in "Quote : Q1".
    const std::vector<Case> cases{
        {[] { return std::make_unique<QuoteSC>(); }, "_our_ref", "Quote (our reference): Q1", "Quote : Q1",
         "quote"},
        {[] { return std::make_unique<POSC>(); }, "_customer_ref", "PO (customer reference): Q1", "PO : Q1",
         "po"},
        {[] { return std::make_unique<OPOSC>(); }, "_customer_ref", "PO (customer reference): Q1", "PO : Q1",
         "opo"},
        {[] { return std::make_unique<InvoiceSC>(); }, "_our_ref", "Invoice (our reference): Q1",
         "Invoice : Q1", "invoice"},
        {[] { return std::make_unique<CustInvoiceSC>(); }, "_our_ref", "Custom Invoice (our reference): Q1",
         "Custom Invoice : Q1", "cust_invoice"},
        {[] { return std::make_unique<ProformaInvoiceSC>(); }, "_our_ref",
         "Proforma Invoice (our reference): Q1", "Proforma Invoice : Q1", "proforma_invoice"},
    };
    for (const auto& c : cases) {
        auto doc = c.make();
        // The reference is written into the record by field name because the kinds print different
        // fields: the orders use the customer reference, the others our own.
        doc->record().set_value(QString::fromLatin1(c.reference), QStringLiteral("Q1"));
        EXPECT_EQ(doc->repr_text(), QString::fromLatin1(c.text));
        EXPECT_EQ(doc->compact_repr(), QString::fromLatin1(c.compact));
        // A cast to a reference throws when the record is no Commit, so a kind of another base
        // would fail here instead of giving a null pointer.
        EXPECT_EQ(dynamic_cast<Commit&>(doc->record()).labels(), QString::fromLatin1(c.label));
        EXPECT_EQ(doc->label(), QString::fromLatin1(c.label));
    }
}

TEST_F(DocumentRecords, TheRfqCheckRefusesOnlyAnEmptyReference) {
    const auto c = stored_contact();
    struct Case {
        QVariant reference;
        bool passes;
    };
    // Three values that look alike: no value at all, a single blank, and a text that is empty but
    // not null. QString("") is needed for the last one, since QString() would be a null string.
    for (const Case& k :
         std::vector<Case>{{QVariant(), true}, {QStringLiteral(" "), true}, {QString(""), false}}) {
        RFQ rfq;
        rfq.setContact(c.get());
        rfq.record().set_value(QStringLiteral("_customer_ref"), k.reference);
        EXPECT_EQ(rfq.is_valid(), k.passes) << "reference '" << k.reference.toString().toStdString() << "'";
        if (!k.passes) {
            // The message is read after is_valid has run on the same object, and its closing line
            // break is part of the expected text.
            EXPECT_EQ(
                rfq.getValidationMessage(),
                QStringLiteral("Error in customer reference, database should not contain an empty string "
                               "title!\n"));
        }
    }
}

TEST_F(DocumentRecords, TheQuoteCheckLeavesAnRfqWithAReferenceToTheSave) {
    const auto c = stored_contact();
    QuoteSC quote;
    parties(quote, c);
    quote.setOur_ref(QStringLiteral("Q-1"));
    EXPECT_TRUE(invalid_fields(quote).contains(QStringLiteral("_rfq: This field cannot be null.")))
        << "without an RFQ the full check runs";
    // This RFQ has neither a key nor a contact. The check still passes once the quote holds it, so
    // whatever is wrong with the RFQ itself can only come up when the quote is saved.
    RFQ unsaved;
    unsaved.setCustomer_ref(QStringLiteral("R-9"));
    quote.setRfq(&unsaved);
    EXPECT_EQ(invalid_fields(quote), QStringList()) << "an unsaved RFQ with a reference is not checked here";

    RFQ stored;
    stored.setContact(c.get());
    stored.setCustomer_ref(QStringLiteral("R-10"));
    stored.save();
    QuoteSC orphan;
    parties(orphan, c);
    orphan.setOur_ref(QStringLiteral("Q-2"));
    // The key alone is set, not the object, so the quote has to look the RFQ up. The row is then
    // deleted by SQL, which gives a key that points to nothing: rfq() answers null, but the check
    // still sees the key and names it.
    orphan.record().set_value(QStringLiteral("_rfq"), stored.pk());
    orm::exec("DELETE FROM rfq WHERE id = " + stored.pk().toString().toStdString());
    EXPECT_EQ(orphan.rfq(), nullptr) << "a deleted RFQ reads as none";
    EXPECT_TRUE(invalid_fields(orphan).contains(
        QStringLiteral("_rfq: rfq instance with id %1 does not exist.").arg(stored.pk().toString())))
        << invalid_fields(orphan).join('|').toStdString();
}

TEST_F(DocumentRecords, LinkingFindsTheEarlierDocumentByReferenceAndContactName) {
    // Two contacts with different keys but one name are needed to show that the lookup goes by the
    // name and not by the contact's key.
    const auto ann = stored_contact(QStringLiteral("Ann"));
    const auto otherAnn = stored_contact(QStringLiteral("Ann"));
    const auto bob = stored_contact(QStringLiteral("Bob"));
    // Stores an RFQ and returns only its key. The object is gone afterwards, so the lookups below
    // have to find the row in the database.
    auto rfq = [&](const QString& ref, const std::shared_ptr<Contact>& c) {
        RFQ r;
        r.setContact(c.get());
        r.setCustomer_ref(ref);
        r.save();
        return r.pk();
    };
    const QVariant single = rfq(QStringLiteral("ONE"), bob);
    rfq(QStringLiteral("TWICE"), ann);
    rfq(QStringLiteral("TWICE"), otherAnn);

    QuoteSC noContact;
    // A null answer alone could also come from a search without a match. The unchanged statement
    // count proves that no search was made.
    const long long before = orm::statement_count();
    EXPECT_EQ(noContact.set_associated_trans(QStringLiteral("ONE")), nullptr);
    EXPECT_EQ(orm::statement_count(), before) << "without a contact nothing is looked up";

    QuoteSC quote;
    quote.setContact(bob.get());
    // Clears the mark first, so that has_changed further down can only be due to the linking and
    // not to setContact.
    quote.unset_changed();
    QObject* linked = quote.set_associated_trans(QStringLiteral("ONE"));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(dynamic_cast<RFQ*>(linked)->pk(), single);
    EXPECT_EQ(quote.rfq_object(), linked);
    EXPECT_TRUE(quote.has_changed()) << "linking marks the quote changed and stores nothing";

    QuoteSC annQuote;
    annQuote.setContact(ann.get());
    EXPECT_THROW(annQuote.set_associated_trans(QStringLiteral("TWICE")), orm::MultipleObjectsReturned)
        << "two contacts of the same name both match";
    QuoteSC wrongCase;
    wrongCase.setContact(bob.get());
    // References are compared with their case: "one" does not find the RFQ "ONE", although the
    // contact fits. Unlike a missing contact, a search without a match throws.
    EXPECT_THROW(wrongCase.set_associated_trans(QStringLiteral("one")), orm::DoesNotExist);
    EXPECT_EQ(wrongCase.rfq_object(), nullptr) << "a failed lookup changes nothing";

    OPOSC supplierOrder;
    supplierOrder.setContact(bob.get());
    // A supplier order answers null even though contact and reference fit a stored RFQ, so null
    // does not always mean that the contact is missing.
    EXPECT_EQ(supplierOrder.set_associated_trans(QStringLiteral("ONE")), nullptr);

    // Along the chain: an order finds its quote by our reference, the invoices their order.
    QuoteSC stored;
    parties(stored, bob);
    // The RFQ found for the first quote is used again; that quote is still in scope here.
    stored.setRfq(linked);
    stored.setOur_ref(QStringLiteral("Q-7"));
    stored.save();
    POSC order;
    parties(order, bob);
    // Besides finding the quote by its reference, this call links it to the order, which is saved
    // just below without a further setQuote.
    EXPECT_EQ(dynamic_cast<QuoteSC*>(order.set_associated_trans(QStringLiteral("Q-7")))->pk(), stored.pk());
    order.setCustomer_ref(QStringLiteral("C-PO"));
    order.save();
    const std::vector<std::function<std::unique_ptr<Commit>()>> billers{
        [] { return std::make_unique<InvoiceSC>(); }, [] { return std::make_unique<CustInvoiceSC>(); },
        [] { return std::make_unique<ProformaInvoiceSC>(); }};
    for (const auto& make : billers) {
        auto doc = make();
        // The factories give a Commit, which does not offer the contact setter, so the cast goes
        // across to the view side of the same object.
        dynamic_cast<AVTransView*>(doc.get())->setContact(bob.get());
        auto* po = dynamic_cast<POSC*>(doc->set_associated_trans(QStringLiteral("C-PO")));
        ASSERT_NE(po, nullptr) << doc->meta().name().toStdString();
        EXPECT_EQ(po->pk(), order.pk());
        // The invoice must hold the very object that was returned, not a second copy of the same
        // order.
        EXPECT_EQ(dynamic_cast<AVTransView*>(doc.get())->link_object(QStringLiteral("_po")), po);
    }
}

TEST_F(DocumentRecords, DeletingADocumentEmptiesTheReferencesToItAndLeavesNoCommitRow) {
    const auto c = stored_contact();
    const auto shipOnly = stored_contact(QStringLiteral("Shipper"));
    RFQ rfq;
    rfq.setContact(c.get());
    rfq.setCustomer_ref(QStringLiteral("R"));
    add_line<RFQItem>(rfq, QStringLiteral("R-LINE"));
    rfq.save();
    QuoteSC quote;
    parties(quote, c);
    // The ship-to becomes a contact that no other document uses, so deleting it later affects this
    // one reference alone.
    quote.setShip_to(shipOnly.get());
    quote.setRfq(&rfq);
    quote.setOur_ref(QStringLiteral("Q"));
    add_line<QuoteItem>(quote, QStringLiteral("Q-LINE"));
    quote.save();
    // The order has a contact of its own, so that contact can be deleted as soon as the order is
    // gone, while the other documents still need theirs.
    const auto orderContact = stored_contact(QStringLiteral("Orderer"));
    POSC order;
    parties(order, orderContact);
    order.setQuote(&quote);
    order.setCustomer_ref(QStringLiteral("PO"));
    add_line<POItem>(order, QStringLiteral("P-LINE"));
    order.save();
    InvoiceSC invoice;
    parties(invoice, c);
    invoice.setPo(&order);
    invoice.setOur_ref(QStringLiteral("I"));
    invoice.save();
    // The keys are read while the rows exist; after the deletion the object is not relied on to
    // know them.
    const std::string orderCommit = order.record().value(QStringLiteral("id")).toString().toStdString();
    const std::string orderKey = order.pk().toString().toStdString();

    // Deletion works differently along the chain: an RFQ is held fast by its quote, whereas an
    // order or a quote can go while a later document refers to it and merely loses that reference.
    EXPECT_THROW(rfq.delete_(), orm::IntegrityError) << "an RFQ that a quote answers stays";
    EXPECT_EQ(count("SELECT count(*) FROM rfq"), 1);

    order.delete_();
    EXPECT_EQ(count("SELECT count(*) FROM po"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM commit WHERE id = " + orderCommit), 0)
        << "no commit row is left behind";
    // Lines of quotes and orders share one table. The price column that is filled tells them
    // apart, which still works when the reference to the document is empty.
    EXPECT_EQ(count("SELECT count(*) FROM commit_item_rel WHERE po_price IS NOT NULL AND po_id IS NULL"), 1)
        << "the order's line stays, without its document";
    EXPECT_EQ(count("SELECT count(*) FROM invoice WHERE po_id IS NULL"), 1);
    EXPECT_NO_THROW(orderContact->delete_()) << "the order's contact is free to go";

    const std::string quoteCommit = quote.record().value(QStringLiteral("id")).toString().toStdString();
    shipOnly->delete_();
    EXPECT_EQ(count("SELECT count(*) FROM commit WHERE id = " + quoteCommit + " AND ship_to IS NULL"), 1)
        << "deleting a party empties the reference";
    quote.delete_();
    EXPECT_EQ(count("SELECT count(*) FROM commit WHERE id = " + quoteCommit), 0);
    EXPECT_EQ(
        count("SELECT count(*) FROM commit_item_rel WHERE quote_price IS NOT NULL AND quote_id IS NULL"), 1);
    // The same call threw above; it succeeds now because the quote that answered the RFQ is gone.
    rfq.delete_();
    EXPECT_EQ(count("SELECT count(*) FROM rfq_item_rel WHERE rfq_id IS NULL"), 1);
    // One master row each for R-LINE, Q-LINE and P-LINE: deleting the three documents removed none
    // of them.
    EXPECT_EQ(count("SELECT count(*) FROM item"), 3) << "every line's master row stays";

    // The row is deleted by SQL, past the records, so it is the database itself that has to remove
    // the invoice row.
    orm::exec("DELETE FROM commit WHERE id = " +
              invoice.record().value(QStringLiteral("id")).toString().toStdString());
    EXPECT_EQ(count("SELECT count(*) FROM invoice"), 0) << "the kind's row goes with its commit row";
    (void)orderKey;
}

} // namespace
