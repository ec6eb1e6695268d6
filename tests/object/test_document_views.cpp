// The document views: the change signals (one emission per level, in order), the property order,
// links that read null, the copy rules, the totals, auto_fill and clear, and the fields of the
// single kinds (quote validity, orders, invoices, customs invoice).
#include "DocumentTestFixture.h"
#include "constants.h"
#include "logger/Logger.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/InvoiceItem.h"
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
#include "utils/Utils.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <functional>
#include <pqxx/pqxx>

using namespace object;

namespace {

// The tests build documents in memory, write and read their fields, and check the results through
// Qt signal spies, captured log lines, a count of SQL statements and queries on a test database.
// The fixture holds what they share: the database of its base class, a log handler that keeps
// lines in memory, and a copy of the settings a test has replaced. A test that needs stored links
// saves the documents from the RFQ onwards, then loads fresh objects and checks those. Within a
// test the steps build on each other: spies and change flags are reset just before the step they
// judge, so moving a step can change the counts that follow.
class DocumentViews : public doctest::DocumentDbTest {
protected:
    // The base runs first because it may skip the test. In that case no handler is created and
    // m_log stays null, which TearDown relies on.
    void SetUp() override {
        DocumentDbTest::SetUp();
        if (IsSkipped())
            return;
        m_log = std::make_shared<vx::log::MemoryHandler>();
        vx::log::root_logger().addHandler(m_log);
    }
    // Undoes the set-up in reverse, with the base last. Both steps are conditional, since a
    // skipped test has no handler and not every test replaces the settings.
    void TearDown() override {
        if (m_log)
            vx::log::root_logger().removeHandler(m_log);
        if (m_savedSettings)
            object::write_cfg(*m_savedSettings);
        DocumentDbTest::TearDown();
    }
    // Searches everything logged since SetUp, so a match does not tell which step wrote the line.
    // Give it a part of the message that no earlier step of the same test can produce.
    bool logged(const QString& part) const {
        for (const QString& line : m_log->lines())
            if (line.contains(part))
                return true;
        return false;
    }
    // Swaps the stored settings for the rest of the test. The original is copied on the first call
    // alone; a second call would otherwise save the test's own settings as the ones to restore. A
    // failed ASSERT leaves this helper but not the calling test.
    void replace_settings(const QVariantMap& doc) {
        if (!m_savedSettings)
            m_savedSettings = *object::get_cfg();
        ASSERT_EQ(object::write_cfg(doc), QString());
    }
    // Shared with the root logger, which writes to it while the test reads it; null when the test
    // was skipped.
    std::shared_ptr<vx::log::MemoryHandler> m_log;
    // Empty means the settings were not replaced, so TearDown writes nothing back.
    std::optional<QVariantMap> m_savedSettings;
};

// The names of the change signals a document emits, in the order they come.
class SignalOrder {
public:
    // The casts pick the signals by the real class of the document, so one recorder serves every
    // kind: a quote passes the CommitView and QuoteView casts and is watched at both levels. The
    // lambdas keep a pointer to this recorder and the connections last as long as the document, so
    // the document must not emit once the recorder is gone.
    explicit SignalOrder(AVTransView& doc) {
        // A connection to a lambda without a receiver runs directly inside the emit, so the names
        // are complete as soon as the changing call returns, without an event loop.
        QObject::connect(&doc, &AVTransView::text_changed, [this] { names << "text_changed"; });
        QObject::connect(&doc, &Viewtify::has_changed_signal, [this] { names << "has_changed_signal"; });
        if (auto* r = dynamic_cast<RFQView*>(&doc))
            QObject::connect(r, &RFQView::text_changed_r, [this] { names << "text_changed_r"; });
        if (auto* c = dynamic_cast<CommitView*>(&doc))
            QObject::connect(c, &CommitView::text_changed_c, [this] { names << "text_changed_c"; });
        if (auto* q = dynamic_cast<QuoteView*>(&doc))
            QObject::connect(q, &QuoteView::text_changed_q, [this] { names << "text_changed_q"; });
        if (auto* p = dynamic_cast<POView*>(&doc))
            QObject::connect(p, &POView::text_changed_p, [this] { names << "text_changed_p"; });
        if (auto* o = dynamic_cast<OPOView*>(&doc))
            QObject::connect(o, &OPOView::text_changed_p, [this] { names << "text_changed_p"; });
        if (auto* i = dynamic_cast<InvoiceView*>(&doc))
            QObject::connect(i, &InvoiceView::text_changed_i, [this] { names << "text_changed_i"; });
        if (auto* i = dynamic_cast<ProformaInvoiceView*>(&doc))
            QObject::connect(i, &ProformaInvoiceView::text_changed_i, [this] { names << "text_changed_i"; });
        if (auto* i = dynamic_cast<CustInvoiceView*>(&doc))
            QObject::connect(i, &CustInvoiceView::text_changed_i, [this] { names << "text_changed_i"; });
    }
    // Tests clear this between steps, so that each comparison covers a single change.
    QStringList names;
};

// A factory instead of a ready document gives every kind a fresh object, and kind names the row in
// a failure message.
struct ChainCase {
    const char* kind;
    std::function<std::unique_ptr<AVTransView>()> make;
    QStringList order;
};

// Comparing whole lists checks order and number together. For a quote the list must be
// text_changed, text_changed_c, text_changed_q, has_changed_signal; a level that emitted twice
// would make it five names and fail.
TEST_F(DocumentViews, OneChangeEmitsEachLevelsSignalOnceInOrder) {
    const QString t = QStringLiteral("text_changed"), h = QStringLiteral("has_changed_signal");
    const std::vector<ChainCase> cases{
        {"rfq", [] { return std::make_unique<RFQ>(); }, {t, "text_changed_r", h}},
        {"quote", [] { return std::make_unique<QuoteSC>(); }, {t, "text_changed_c", "text_changed_q", h}},
        {"po", [] { return std::make_unique<POSC>(); }, {t, "text_changed_c", "text_changed_p", h}},
        {"opo", [] { return std::make_unique<OPOSC>(); }, {t, "text_changed_c", "text_changed_p", h}},
        {"invoice", [] { return std::make_unique<InvoiceSC>(); }, {t, "text_changed_c", "text_changed_i", h}},
        {"cust_invoice",
         [] { return std::make_unique<CustInvoiceSC>(); },
         {t, "text_changed_c", "text_changed_i", h}},
        {"proforma",
         [] { return std::make_unique<ProformaInvoiceSC>(); },
         {t, "text_changed_c", "text_changed_i", h}},
    };
    for (const auto& c : cases) {
        auto doc = c.make();
        // Connected after the document is built, so signals from its construction are not
        // recorded.
        SignalOrder order(*doc);
        doc->setRemarks(QStringLiteral("x"));
        EXPECT_EQ(order.names, c.order) << c.kind << ": a property write";
        order.names.clear();
        // The append must leave the list empty, which is why no clear is needed before the next
        // step.
        qobject_cast<gui::BasicTable*>(doc->items_model())->userAppendNewRow();
        EXPECT_EQ(order.names, QStringList())
            << c.kind << ": appending a new empty row is no edit of the document";
        // Index 0 is the row just appended, the document's one line. Its change has to travel from
        // the line up through all the levels of the document.
        dynamic_cast<AVItemView*>(doc->items()->at(0).get())->setQty(QStringLiteral("2"));
        EXPECT_EQ(order.names, c.order) << c.kind << ": a change of a line";
        order.names.clear();
        // The pair (0, 0) is expected to take out the one line, so the second number is not a row
        // count as in Qt's own removeRows.
        qobject_cast<gui::BasicTable*>(doc->items_model())->removeRows(0, 0);
        EXPECT_EQ(order.names, c.order) << c.kind << ": removing a line";
        EXPECT_TRUE(doc->has_changed()) << c.kind;
    }
}

// The lists are compared whole, so adding, removing or moving a property in one of these views
// fails here until the list is updated. The order matters because the table columns are derived
// from it.
TEST_F(DocumentViews, PropertiesAreDeclaredInTheirOrderAndTheTableColumnsFollowIt) {
    // Starting at propertyOffset skips the inherited properties, so each class is checked for what
    // it declares itself.
    auto own = [](const QMetaObject& mo) {
        QStringList names;
        for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
            names << QString::fromLatin1(mo.property(i).name());
        return names;
    };
    EXPECT_EQ(own(AVTransView::staticMetaObject),
              (QStringList{"date", "contact", "items", "items_model", "items_count", "remarks", "comments"}));
    EXPECT_EQ(own(CommitView::staticMetaObject),
              (QStringList{"our_ref", "ship_to", "bill_to", "prepared_by", "signature", "fob",
                           "terms_of_payment", "misc_charge", "freight", "currency", "minimum_order", "tax",
                           "item_total", "total", "max_page"}));
    EXPECT_EQ(own(RFQView::staticMetaObject), QStringList{"customer_ref"});
    EXPECT_EQ(own(QuoteView::staticMetaObject), (QStringList{"rfq", "expiry", "quote_id"}));
    EXPECT_EQ(own(POView::staticMetaObject), (QStringList{"quote", "customer_ref"}));
    EXPECT_EQ(own(OPOView::staticMetaObject), (QStringList{"customer_ref", "shipping", "shipping_notes"}));
    EXPECT_EQ(own(InvoiceView::staticMetaObject),
              (QStringList{"po", "paid", "type", "shipping", "is_shipped"}));
    EXPECT_EQ(own(ProformaInvoiceView::staticMetaObject), (QStringList{"po", "shipping", "type"}));
    EXPECT_EQ(own(CustInvoiceView::staticMetaObject),
              (QStringList{"po", "shipping", "type", "invoice", "weight", "dim", "no_of_pieces", "awb"}));
    // Qt numbers the properties of the base classes first; the form columns turn this round and
    // begin with the most derived class.
    const QStringList columns = utils::get_form_properties(&QuoteSC::staticMetaObject);
    // After rfq and expiry comes our_ref, the first property of CommitView: quote_id, declared
    // third in QuoteView, is left out.
    EXPECT_EQ(columns.mid(0, 4), (QStringList{"rfq", "expiry", "our_ref", "ship_to"}))
        << "the kind's own columns first, then those of its bases";
    EXPECT_FALSE(columns.contains(QStringLiteral("item_total"))) << "a read-only property is no column";
    // The total is computed, but it has a setter and therefore counts as a column, unlike
    // item_total.
    EXPECT_TRUE(columns.contains(QStringLiteral("total")));
}

// Each link has two readers. The one ending in _object returns the record already held and sends
// no query; the plain one may look the record up by its stored key. Both answer null instead of
// throwing when there is nothing to return.
TEST_F(DocumentViews, LinksReadTheRecordHeldAndNullForAnEmptyOrMissingRow) {
    const auto gone = stored_contact(QStringLiteral("Gone"));
    const auto stays = stored_contact(QStringLiteral("Stays"));
    RFQ rfq;
    EXPECT_EQ(rfq.contact_object(), nullptr) << "no contact yet";
    rfq.setContact(gone.get());
    EXPECT_EQ(rfq.contact_object(), gone.get()) << "the record written is the one read";
    Company stranger;
    rfq.setContact(&stranger);
    // The refusal keeps the earlier link instead of emptying it.
    EXPECT_EQ(rfq.contact_object(), gone.get()) << "a record of another class is refused";
    EXPECT_TRUE(logged(QStringLiteral("must be a \"Contact\" instance")));

    RFQ byKey;
    // Writing the field of the record directly goes round the setter, so the document knows a key
    // but holds no contact object, as after a load without its links.
    byKey.record().set_value(QStringLiteral("_contact"), gone->pk());
    EXPECT_EQ(byKey.contact_object(), nullptr) << "reading never loads";
    gone->delete_();
    // Taken after the delete, so that the one statement counted below is the failed lookup alone.
    const long long before = orm::statement_count();
    EXPECT_EQ(byKey.contact(), nullptr) << "a missing row reads null, without an error";
    EXPECT_EQ(orm::statement_count(), before + 1);

    InvoiceSC invoice;
    invoice.record().set_value(QStringLiteral("_ship_to"), stays->pk());
    {
        pqxx::connection locker(m_db->conninfo());
        // A second connection takes the lock, because a session is not blocked by its own locks.
        // ACCESS EXCLUSIVE conflicts even with a plain SELECT. The transaction is never committed;
        // its end at the closing brace releases the table.
        pqxx::work lock(locker);
        lock.exec("LOCK TABLE contact IN ACCESS EXCLUSIVE MODE");
        // The limit is in milliseconds. Without it the read would wait for a lock that this same
        // thread releases only after the read has returned, and the test would hang.
        orm::exec("SET statement_timeout = 200");
        EXPECT_EQ(invoice.ship_to(), nullptr) << "another database error reads null";
        // Zero switches the limit off again, so that later statements on this connection are not
        // cut short.
        orm::exec("SET statement_timeout = 0");
    }
    EXPECT_TRUE(logged(QStringLiteral("The ship_to of the document cannot be read")));
    // The failure must not be remembered as an empty link: the key is still there, and the next
    // read tries again.
    ASSERT_NE(invoice.ship_to(), nullptr) << "read again once the table is free";
    EXPECT_EQ(invoice.ship_to_object(), invoice.ship_to()) << "then held";
    EXPECT_EQ(dynamic_cast<Contact*>(invoice.ship_to_object())->contact(), QStringLiteral("Stays"));
}

// Follows copies between different kinds and within one kind. Fields both sides have are taken
// over, while whatever identifies the stored source stays behind.
TEST_F(DocumentViews, ACopyTakesTheSharedFieldsAndNewLinesAndLeavesTheSourceAlone) {
    const auto c = stored_contact();
    RFQ rfq;
    rfq.setContact(c.get());
    rfq.setCustomer_ref(QStringLiteral("R-COPY"));
    rfq.setRemarks(QStringLiteral("urgent"));
    auto* l1 = add_line<RFQItem>(rfq, QStringLiteral("PN-A"));
    l1->setQty(QStringLiteral("3"));
    l1->setDesc(QStringLiteral("Valve"));
    add_line<RFQItem>(rfq, QStringLiteral("PN-B"));
    rfq.save();
    // Kept to show at the end that the copy did not take this line out of its document.
    const QVariant sourceLine = rfq.items()->at(0)->record().pk();

    auto loaded = orm::get<RFQ>(RFQ::objects().filter(QStringLiteral("pk"), rfq.pk()));
    // The lines are loaded by this call, so it has to come before the copy that reads them.
    loaded->reload_items();
    QuoteSC quote;
    add_line<QuoteItem>(quote, QStringLiteral("OWN"), 1);
    // Adding a line marked the quote changed; without this reset the later has_changed check could
    // not show that the copy marks it.
    quote.unset_changed();
    quote.copy(*loaded);
    // Keys are compared rather than pointers, because the loaded RFQ has a contact object of its
    // own for the same row.
    EXPECT_EQ(dynamic_cast<Contact*>(quote.contact_object())->pk(), c->pk())
        << "the contact is loaded and taken";
    EXPECT_EQ(quote.remarks(), QStringLiteral("urgent"));
    EXPECT_EQ(quote.ship_to_object(), nullptr) << "fields the RFQ lacks keep their defaults";
    EXPECT_EQ(quote.currency(), QStringLiteral("USD"));
    // One line of its own plus two copied ones.
    EXPECT_EQ(quote.items_count(), 3) << "the lines are appended to the ones there";
    QStringList pns;
    for (const RecordRef& r : *quote.items())
        pns << dynamic_cast<AVItemView*>(r.get())->pn();
    EXPECT_TRUE(pns.contains(QStringLiteral("PN-A")) && pns.contains(QStringLiteral("OWN")));
    for (const RecordRef& r : *quote.items()) {
        EXPECT_NE(dynamic_cast<QuoteItem*>(r.get()), nullptr) << "copies are quote lines";
        // Without a key of their own the copies are new records, and saving the quote cannot
        // overwrite the lines of the RFQ.
        EXPECT_TRUE(orm::is_null(r->record().pk()));
    }
    EXPECT_FALSE(quote.record().has_pk());
    EXPECT_TRUE(quote.has_changed());
    EXPECT_EQ(loaded->items()->at(0)->record().pk(), sourceLine) << "the source lines stay where they are";

    quote.unset_changed();
    // Index 2 is the last line and so one of the copies, as these were appended behind OWN.
    dynamic_cast<AVItemView*>(quote.items()->at(2).get())->setQty(QStringLiteral("9"));
    EXPECT_TRUE(quote.has_changed()) << "a copied line reports its changes to the document";

    // Same kind: the copy keeps its own key, date and commit link.
    QuoteSC stored;
    address_to(stored, c.get());
    stored.setRfq(&rfq);
    stored.setOur_ref(QStringLiteral("Q-SRC"));
    // A fixed date in the past differs from the date a new quote starts with, so a copied date
    // would show up below.
    stored.setDate(QStringLiteral("2020-01-02"));
    stored.save();
    QuoteSC again;
    const QString ownDate = again.date();
    again.copy(stored, true);
    EXPECT_FALSE(again.record().has_pk());
    EXPECT_TRUE(orm::is_null(again.record().value(QStringLiteral("id"))));
    // A copied commit_ptr would tie the new quote to the commit row of the stored one.
    EXPECT_TRUE(orm::is_null(again.record().value(QStringLiteral("commit_ptr"))));
    EXPECT_EQ(again.date(), ownDate);
    EXPECT_EQ(again.our_ref(), QStringLiteral("Q-SRC"));
    // Compared as pointers: both quotes refer to the same RFQ object, not to a second one for the
    // same row.
    EXPECT_EQ(again.rfq_object(), stored.rfq_object()) << "links to the answered document are copied";

    POSC fromRfq;
    fromRfq.copy(rfq);
    EXPECT_EQ(fromRfq.customer_ref(), QStringLiteral("R-COPY"));
    OPOSC fromOrder;
    // The reference travels two steps here, from the RFQ to the order and from there to the
    // supplier's order.
    fromOrder.copy(fromRfq);
    EXPECT_EQ(fromOrder.customer_ref(), QStringLiteral("R-COPY"))
        << "the customer's reference becomes the supplier's";
    POSC fromQuote;
    fromQuote.copy(stored);
    EXPECT_EQ(fromQuote.customer_ref(), QString()) << "a quote has no customer reference to give";
}

TEST_F(DocumentViews, TheWritesOfTheDocumentBase) {
    QuoteSC doc;
    QSignalSpy changed(&doc, &AVTransView::text_changed);
    doc.setRemarks(QStringLiteral("two\nlines\r\nand more"));
    // Each line feed becomes one space and nothing else changes, so the carriage return of the
    // \r\n pair stays in the text.
    EXPECT_EQ(doc.remarks(), QStringLiteral("two lines\r and more"));
    doc.setComments(QStringLiteral("same"));
    doc.setComments(QStringLiteral("same"));
    // One for the remarks and two for the comments, although the second comment was equal to the
    // first.
    EXPECT_EQ(changed.count(), 3) << "writing the value held still notifies";

    doc.setDate(QStringLiteral("2024-03-05"));
    // Dates go in as ISO text and come out as day-month-year.
    EXPECT_EQ(doc.date(), QStringLiteral("05-03-2024"));
    doc.setDate(QStringLiteral("01-02-2023"));
    // Read month first, the same text would come back as 02-01-2023.
    EXPECT_EQ(doc.date(), QStringLiteral("01-02-2023")) << "the shown form typed back is read day first";
    doc.setDate(QStringLiteral("5 March 2024 14:30"));
    // The time of day is read and then dropped.
    EXPECT_EQ(doc.date(), QStringLiteral("05-03-2024"));
    changed.clear();
    doc.setDate(QStringLiteral("not a date"));
    EXPECT_EQ(doc.date(), QStringLiteral("05-03-2024")) << "an unreadable date is refused";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(logged(QStringLiteral("Date refused")));

    for (int i = 1; i <= 3; ++i)
        add_line<QuoteItem>(doc, QStringLiteral("L%1").arg(i), i);
    RFQ other;
    auto* a = add_line<RFQItem>(other, QStringLiteral("A"), 1);
    auto* b = add_line<RFQItem>(other, QStringLiteral("B"), 2);
    changed.clear();
    // Goes through the Qt property system, where the lines arrive as plain QObject pointers in a
    // list. The setter has to find out for itself which values are lines.
    doc.setProperty("items", QVariant::fromValue(QVariantList{QVariant::fromValue<QObject*>(a),
                                                              QVariant::fromValue<QObject*>(b)}));
    // The three lines L1 to L3 and copies of A and B: the setter adds lines and does not replace
    // those already there.
    EXPECT_EQ(doc.items_count(), 5);
    EXPECT_EQ(changed.count(), 1) << "the document is marked changed once";
    EXPECT_EQ(other.items_count(), 2) << "the given lines stay in their document";
    doc.setProperty("items", QVariant::fromValue<QObject*>(other.items()));
    EXPECT_EQ(doc.items_count(), 7) << "a whole line list is copied too";
    changed.clear();
    // The typed empty vector selects the overload for line pointers.
    doc.copy_items(std::vector<AVItemView*>{});
    EXPECT_EQ(changed.count(), 1) << "copying no lines still marks the document once";
    doc.setProperty("items", QVariant::fromValue(QVariantList{QStringLiteral("no line")}));
    EXPECT_EQ(doc.items_count(), 7) << "a value that is no line is refused";
}

// Signature and prepared_by are two names for one value: a write to either is seen through the
// other.
TEST_F(DocumentViews, TheCommercialFieldsPassTextAndOnlyTheReferenceIsSanitised) {
    InvoiceSC doc;
    QSignalSpy c(&doc, &CommitView::text_changed_c);
    doc.setSignature(QStringLiteral("Jane"));
    EXPECT_EQ(doc.prepared_by(), QStringLiteral("Jane"));
    EXPECT_EQ(c.count(), 1);
    doc.setPrepared_by(QStringLiteral("John"));
    EXPECT_EQ(doc.signature(), QStringLiteral("John"));
    doc.setOur_ref(QStringLiteral("INV\n7"));
    EXPECT_EQ(doc.our_ref(), QStringLiteral("INV 7"));
    doc.setFob(QStringLiteral("Ex\nWorks"));
    EXPECT_EQ(doc.fob(), QStringLiteral("Ex\nWorks")) << "only the reference loses its line feeds";
    doc.setMisc_charge(QStringLiteral("12.50"));
    EXPECT_EQ(doc.misc_charge(), QStringLiteral("12.50"));
    // The missing parties make the check throw, but the charge has already been converted by then.
    // A caller that catches the error therefore sees 12.5 where it wrote 12.50.
    EXPECT_THROW(doc.full_clean(), orm::ValidationError) << "the parties are missing";
    EXPECT_EQ(doc.misc_charge(), QStringLiteral("12.5")) << "validation turns the text into a number";
    EXPECT_EQ(doc.ship_to_object(), nullptr);
    EXPECT_EQ(doc.max_page(), QVariant(0)) << "an issuable document counts pages";
    // An invalid QVariant says there is no page count at all, which differs from a count of 0.
    EXPECT_FALSE(POSC().max_page().isValid()) << "a customer order is never issued";
    POSC order;
    EXPECT_EQ(order.our_ref(), QString());
    order.setOur_ref(QStringLiteral("kept in memory"));
    EXPECT_EQ(order.our_ref(), QStringLiteral("kept in memory"));
}

// The total is item_total plus misc_charge plus freight. The steps share one document, so each
// expected figure depends on the charges and lines set before it.
TEST_F(DocumentViews, TotalsAddTheCountedLinesAndTheChargesButNotTheTax) {
    QuoteSC doc;
    EXPECT_EQ(doc.item_total(), 0.0);
    EXPECT_EQ(doc.total(), QVariant(0.0));
    doc.setMisc_charge(QStringLiteral("1.005"));
    // As a double, 1.005 is slightly less than 1.005, so rounding to two decimals gives 1.00 and
    // not 1.01.
    EXPECT_EQ(doc.total(), QVariant(1.0)) << "1.005 lies below the half-way point";
    doc.setMisc_charge(QStringLiteral("0.125"));
    // 0.125 is exact in binary and lies right between 0.12 and 0.13; the tie goes to the even
    // digit, 0.12.
    EXPECT_EQ(doc.total(), QVariant(0.12));
    struct Line {
        const char* price;
        const char* qty;
        const char* cond;
    };
    for (const Line& l : {Line{"0.1", "1", "NE"}, Line{"0.2", "1", "NE"}, Line{"999", "5", "NQ"}}) {
        auto* line = add_line<QuoteItem>(doc, QStringLiteral("P"));
        line->setPrice(QString::fromLatin1(l.price));
        line->setQty(QString::fromLatin1(l.qty));
        line->setCond(QString::fromLatin1(l.cond));
    }
    // As doubles, 0.1 + 0.2 is 0.30000000000000004, so without rounding this exact comparison
    // would fail. Counting the NQ line would add 5 x 999 = 4995.
    EXPECT_EQ(doc.item_total(), 0.3) << "the sum brought to two decimals; the NQ line is not counted";
    doc.items_table()->clear_rows();
    auto* hundred = add_line<QuoteItem>(doc, QStringLiteral("H"));
    hundred->setPrice(QStringLiteral("50"));
    // The quantity may carry a unit: the 2 is read from the text, and 2 x 50 gives 100.
    hundred->setQty(QStringLiteral("2 EA"));
    doc.setMisc_charge(QStringLiteral("10"));
    doc.setFreight(QStringLiteral("5.5"));
    doc.setTax(QStringLiteral("99"));
    EXPECT_EQ(doc.item_total(), 100.0);
    // 100 for the line, 10 for the charge and 5.5 for the freight.
    EXPECT_EQ(doc.total(), QVariant(115.5)) << "tax is not added";
    // A charge text is read by the number rule; text that is no number is refused and the total
    // keeps its value.
    struct Charge {
        const char* typed;
        const char* shown;
        double total;
    };
    // The rows run in order on one document with the lines at 100 and the freight at 5.5. A comma
    // before three digits separates thousands (1,000 gives 1105.5), before one or two digits it is
    // the decimal sign (12,50 gives 118.0), and next to a point it separates thousands (1,234.5
    // gives 1340.0). The last three texts are refused, so they show the -2.5 of the row before
    // them; moving that row changes what they expect.
    for (const Charge& ch :
         {Charge{"", "0", 105.5}, Charge{"1,000", "1000", 1105.5}, Charge{"$5", "5", 110.5},
          Charge{"12,50", "12.50", 118.0}, Charge{"1,234.5", "1234.5", 1340.0}, Charge{"-2,5", "-2.5", 103.0},
          Charge{"1,2,3", "-2.5", 103.0}, Charge{"abc", "-2.5", 103.0}, Charge{",", "-2.5", 103.0}}) {
        doc.setMisc_charge(QString::fromLatin1(ch.typed));
        EXPECT_EQ(doc.misc_charge(), QString::fromLatin1(ch.shown)) << "charge '" << ch.typed << "'";
        EXPECT_EQ(doc.total(), QVariant(ch.total)) << "charge '" << ch.typed << "'";
        EXPECT_EQ(doc.item_total(), 100.0);
    }
    QSignalSpy refused(&doc, &object::Viewtify::refused);
    doc.setFreight(QStringLiteral("five"));
    ASSERT_EQ(refused.count(), 1) << "the field is told at once";
    // The first argument of the signal is the property name, which tells a form which field to
    // mark.
    EXPECT_EQ(refused.at(0).at(0).toString(), QStringLiteral("freight"));
    EXPECT_EQ(doc.freight(), QStringLiteral("5.5"));
    QSignalSpy c(&doc, &CommitView::text_changed_c);
    doc.setProperty("total", 5);
    EXPECT_EQ(c.count(), 1) << "writing the total only marks the document changed";
    // The 5 is dropped: the total is still 100 - 2.5 + 5.5.
    EXPECT_EQ(doc.total(), QVariant(103.0));
}

// A bad charge is stopped at two places: the setter refuses it, and validation before the write
// catches one that got into the record another way.
TEST_F(DocumentViews, ABadChargeMakesTheWriteInvalidNamingTheFieldAndStoresNothing) {
    const auto c = stored_contact();
    RFQ rfq;
    rfq.setContact(c.get());
    rfq.setCustomer_ref(QStringLiteral("R"));
    rfq.save();
    POSC order;
    address_to(order, c.get());
    order.setCustomer_ref(QStringLiteral("PO"));
    QuoteSC quote;
    address_to(quote, c.get());
    quote.setRfq(&rfq);
    quote.setOur_ref(QStringLiteral("Q"));
    EXPECT_EQ(quote.property("quote_id").toString(), QString()) << "a new quote has no key to show";
    quote.save();
    EXPECT_EQ(quote.property("quote_id").toString(),
              QString::number(count("SELECT id FROM quote WHERE our_ref = 'Q'")))
        << "a saved quote shows its own key";
    order.setQuote(&quote);
    // A text that is no number never reaches the document; one stored past the setter (as a
    // record read from elsewhere may hold it) makes the write invalid and names the field.
    order.setMisc_charge(QStringLiteral("ten"));
    EXPECT_EQ(order.misc_charge(), QStringLiteral("0"));
    order.record().set_value(QStringLiteral("_misc_charge"), QStringLiteral("ten"));
    // With one charge unreadable the total is an invalid value, not a sum of the parts that can be
    // read.
    EXPECT_FALSE(order.total().isValid());
    // The outcome of write comes back as a status code, and the text for the user is fetched from
    // the document afterwards.
    EXPECT_EQ(order.write(), QVariant(int(constants::INVALID)));
    EXPECT_TRUE(
        order.getValidationMessage().contains(QStringLiteral("misc charge: “ten” value must be a float.")))
        << order.getValidationMessage().toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM po"), 0);
    order.setMisc_charge(QStringLiteral("1,000"));
    // The failed attempt left nothing behind, so the same object is still written as a new
    // document.
    EXPECT_EQ(order.write(), QVariant(int(constants::NEW)));
    // The charge is queried in the commit table, where the fields shared by the commercial
    // documents are stored, and not in po.
    EXPECT_EQ(count("SELECT count(*) FROM commit WHERE misc_charge = 1000"), 1) << "\"1,000\" is a thousand";
}

// auto_fill writes three fields from the settings over whatever they hold. Clear empties the
// commercial fields and the lines but keeps the contact, remarks, comments and date.
TEST_F(DocumentViews, AutoFillAndClearApplyTheSettingsAndResetTheDocument) {
    const auto c = stored_contact();
    QuoteSC doc;
    address_to(doc, c.get());
    doc.setOur_ref(QStringLiteral("Q-9"));
    doc.setFob(QStringLiteral("Destination"));
    doc.setMisc_charge(QStringLiteral("4"));
    doc.setRemarks(QStringLiteral("keep"));
    doc.setComments(QStringLiteral("keep too"));
    doc.setDate(QStringLiteral("2022-02-02"));
    doc.setPrepared_by(QStringLiteral("x"));
    doc.auto_fill();
    EXPECT_EQ(doc.currency(), QStringLiteral("Euro"));
    // The x written before is replaced, so auto_fill does not spare a field that is already filled
    // in.
    EXPECT_EQ(doc.prepared_by(), QStringLiteral("Sales Department"));
    EXPECT_EQ(doc.terms_of_payment(), QStringLiteral("Net 30 days"));
    EXPECT_EQ(doc.our_ref(), QStringLiteral("Q-9")) << "auto_fill changes nothing else";
    EXPECT_EQ(doc.misc_charge(), QStringLiteral("4"));

    add_line<QuoteItem>(doc, QStringLiteral("L1"));
    // Reset so that the has_changed check at the end of this block can be put down to clear alone.
    doc.unset_changed();
    doc.clear();
    EXPECT_EQ(doc.our_ref(), QString());
    // Comparing with QString() is true for an empty text as well; isNull alone tells a missing
    // value from an empty one.
    EXPECT_TRUE(doc.our_ref().isNull() && doc.fob().isNull()) << "no value, not an empty text";
    EXPECT_EQ(doc.misc_charge(), QStringLiteral("0"));
    EXPECT_EQ(doc.freight(), QStringLiteral("0"));
    EXPECT_EQ(doc.tax(), QStringLiteral("0"));
    EXPECT_EQ(doc.items_count(), 0);
    EXPECT_EQ(doc.item_total(), 0.0);
    EXPECT_EQ(doc.bill_to_object(), nullptr);
    EXPECT_EQ(doc.ship_to_object(), nullptr);
    // Clear drops the links to the parties. Emptying the linked record instead would change a
    // contact that other documents share.
    EXPECT_EQ(c->contact(), QStringLiteral("Ann")) << "the shared contact record is not blanked";
    EXPECT_EQ(doc.contact_object(), c.get());
    EXPECT_EQ(doc.remarks(), QStringLiteral("keep"));
    EXPECT_EQ(doc.comments(), QStringLiteral("keep too"));
    EXPECT_EQ(doc.date(), QStringLiteral("02-02-2022"));
    EXPECT_TRUE(doc.has_changed());

    POSC order;
    order.setCustomer_ref(QStringLiteral("C"));
    order.clear();
    EXPECT_TRUE(order.customer_ref().isNull()) << "the customer's reference goes on the kinds that have one";

    // A copy of the current settings without the main section; TearDown puts the full set back.
    QVariantMap withoutMain = *object::get_cfg();
    withoutMain.remove(QStringLiteral("main"));
    replace_settings(withoutMain);
    doc.setOur_ref(QStringLiteral("stays"));
    doc.setCurrency(QStringLiteral("USD"));
    doc.auto_fill();
    // Without its settings clear stops before it touches anything, so the document is never left
    // half emptied.
    doc.clear();
    EXPECT_EQ(doc.our_ref(), QStringLiteral("stays")) << "without the settings nothing changes";
    EXPECT_EQ(doc.currency(), QStringLiteral("USD"));
    EXPECT_TRUE(logged(QStringLiteral("The defaults cannot be applied")));
}

// The validity is a number followed by a unit. Text with no number is refused and the old value
// stays, while a bare number is accepted and leaves the validity empty.
TEST_F(DocumentViews, TheQuotesRfqAndValidity) {
    QuoteSC quote;
    EXPECT_EQ(quote.rfq_object(), nullptr);
    RFQ rfq;
    QSignalSpy q(&quote, &QuoteView::text_changed_q);
    quote.unset_changed();
    quote.setRfq(&rfq);
    EXPECT_EQ(q.count(), 1);
    EXPECT_TRUE(quote.has_changed());
    // Reset once more, so that the next has_changed check answers for the validity write and not
    // for setRfq.
    quote.unset_changed();
    quote.setExpiry(QStringLiteral("2\nweeks"));
    EXPECT_EQ(quote.expiry(), QStringLiteral("2 weeks"));
    EXPECT_EQ(q.count(), 2) << "a validity write notifies";
    EXPECT_TRUE(quote.has_changed()) << "and marks the quote changed";
    quote.setExpiry(QStringLiteral("one week"));
    EXPECT_EQ(quote.expiry(), QStringLiteral("2 weeks")) << "a validity without a number is refused";
    EXPECT_TRUE(logged(QStringLiteral("Validity refused")));
    quote.setExpiry(QStringLiteral("2"));
    EXPECT_EQ(quote.expiry(), QString()) << "a number without a unit empties the validity";
    quote.setRfq(&quote);
    // As with the contact, a record of the wrong class leaves the link already held in place.
    EXPECT_EQ(quote.rfq_object(), &rfq) << "a quote is no RFQ";
}

TEST_F(DocumentViews, TheInvoiceKindsAndTheCustomsInvoice) {
    const auto c = stored_contact();
    InvoiceSC invoice;
    ProformaInvoiceSC proforma;
    CustInvoiceSC customs;
    EXPECT_EQ(invoice.property("type"), QVariant(QStringLiteral("INVOICE")));
    EXPECT_EQ(proforma.property("type"), QVariant(QStringLiteral("PROFORMA INVOICE")));
    EXPECT_EQ(customs.property("type"), QVariant(QStringLiteral("CUST INVOICE")));
    // setProperty answers false because the type cannot be written; each kind has its own fixed
    // text.
    EXPECT_FALSE(invoice.setProperty("type", QStringLiteral("X")));
    // indexOfProperty gives -1 for a name the class does not have.
    EXPECT_LT(proforma.metaObject()->indexOfProperty("paid"), 0) << "a proforma invoice is never paid";
    EXPECT_LT(proforma.metaObject()->indexOfProperty("is_shipped"), 0);
    QSignalSpy i(&invoice, &InvoiceView::text_changed_i);
    invoice.setPaid(false);
    invoice.setIs_shipped(false);
    EXPECT_EQ(i.count(), 2) << "writing the value held still notifies";
    invoice.setShipping(QStringLiteral("by\r\nsea"));
    EXPECT_EQ(invoice.shipping(), QStringLiteral("by\r sea"));
    qobject_cast<gui::BasicTable*>(invoice.items_model())->userAppendNewRow();
    EXPECT_NE(dynamic_cast<InvoiceItem*>(invoice.items()->at(0).get()), nullptr)
        << "a new row is an invoice line";

    EXPECT_EQ(customs.weight(), QString(""));
    EXPECT_EQ(customs.awb(), QString(""));
    // A comparison with an empty text would pass for null as well, so isNull is needed to show
    // that no piece count is set yet.
    EXPECT_TRUE(customs.no_of_pieces().isNull());
    EXPECT_EQ(customs.shipping(), QString(""));
    EXPECT_EQ(customs.invoice_object(), nullptr);
    customs.setInvoice(&invoice);
    // The link works while the object lives; the reload below shows that it does not reach the
    // database.
    EXPECT_EQ(customs.invoice_object(), &invoice);
    customs.setWeight(QStringLiteral("12 kg\nnet"));
    EXPECT_EQ(customs.weight(), QStringLiteral("12 kg net"));
    customs.setNo_of_pieces(QStringLiteral("3"));
    EXPECT_EQ(customs.no_of_pieces(), QStringLiteral("3"));

    // Stored and read back: the order is the stored one, the invoice is gone.
    RFQ rfq;
    // The order hangs on a quote and the quote on an RFQ. Each is saved before the next one refers
    // to it, so that every link has a key to store.
    rfq.setContact(c.get());
    rfq.setCustomer_ref(QStringLiteral("R"));
    rfq.save();
    QuoteSC quote;
    address_to(quote, c.get());
    quote.setRfq(&rfq);
    quote.setOur_ref(QStringLiteral("Q"));
    quote.save();
    POSC order;
    address_to(order, c.get());
    order.setQuote(&quote);
    order.setCustomer_ref(QStringLiteral("PO-5"));
    order.save();
    address_to(customs, c.get());
    customs.setPo(&order);
    customs.setOur_ref(QStringLiteral("CI"));
    customs.setAwb(QStringLiteral("AWB-1"));
    customs.setDim(QStringLiteral("1x1x1"));
    customs.setNo_of_pieces(QStringLiteral("many"));
    EXPECT_EQ(customs.no_of_pieces(), QStringLiteral("3")) << "pieces that are no number are refused";
    customs.setNo_of_pieces(QStringLiteral("1,250"));
    EXPECT_EQ(customs.no_of_pieces(), QStringLiteral("1250")) << "the number rule";
    // An empty value is taken where "many" was refused: it removes the 3, and the missing count is
    // found when the document is written.
    customs.setNo_of_pieces(QString());
    EXPECT_EQ(customs.write(), QVariant(int(constants::INVALID))) << "no pieces: the field is required";
    customs.setNo_of_pieces(QStringLiteral("3"));
    // An ASSERT, because the loads below need the stored row; on failure the write message says
    // why.
    ASSERT_EQ(customs.write(), QVariant(int(constants::NEW))) << customs.getWriteMessage().toStdString();
    auto loaded =
        orm::get<CustInvoiceSC>(CustInvoiceSC::objects().filter(QStringLiteral("pk"), customs.pk()));
    EXPECT_EQ(loaded->invoice_object(), nullptr) << "the invoice link is not stored";
    // Checked before po() is called, so the order cannot come from a lookup made by that reader.
    ASSERT_NE(loaded->po_object(), nullptr) << "the order is loaded with the document";
    EXPECT_EQ(loaded->po(), loaded->po_object());
    EXPECT_EQ(loaded->po()->customer_ref(), QStringLiteral("PO-5"));
    EXPECT_EQ(loaded->no_of_pieces(), QStringLiteral("3"));

    order.delete_();
    // The customs invoice outlives its order: the row is still found, and only the link reads as
    // null.
    auto orphan =
        orm::get<CustInvoiceSC>(CustInvoiceSC::objects().filter(QStringLiteral("pk"), customs.pk()));
    EXPECT_EQ(orphan->po(), nullptr) << "an order that was deleted reads as none";
    auto quoteOrder = orm::get<QuoteSC>(QuoteSC::objects().filter(QStringLiteral("pk"), quote.pk()));
    EXPECT_NE(quoteOrder->rfq(), nullptr);
}

// Stores one document of each of four kinds, linked in a chain, and reads every property of the
// loaded copies by way of the meta-object, as generic form or table code would.
TEST_F(DocumentViews, ReadingADocumentsPropertiesSendsNoQueryAndChangesNothing) {
    const auto c = stored_contact();
    RFQ rfq;
    rfq.setContact(c.get());
    rfq.setCustomer_ref(QStringLiteral("R"));
    add_line<RFQItem>(rfq, QStringLiteral("L"));
    rfq.save();
    QuoteSC quote;
    address_to(quote, c.get());
    quote.setRfq(&rfq);
    quote.setOur_ref(QStringLiteral("Q"));
    add_line<QuoteItem>(quote, QStringLiteral("L"));
    quote.save();
    POSC order;
    address_to(order, c.get());
    order.setQuote(&quote);
    order.setCustomer_ref(QStringLiteral("PO"));
    order.save();
    InvoiceSC invoice;
    address_to(invoice, c.get());
    invoice.setPo(&order);
    invoice.setOur_ref(QStringLiteral("I"));
    invoice.save();

    std::vector<std::unique_ptr<orm::Record>> loaded;
    for (const orm::ModelMeta* m :
         {&RFQ::staticMeta(), &QuoteSC::staticMeta(), &POSC::staticMeta(), &InvoiceSC::staticMeta()})
        for (auto& r : orm::QuerySet(*m).fetch())
            loaded.push_back(std::move(r));
    // One stored row per kind; a different number would mean a kind was checked twice or not at
    // all.
    ASSERT_EQ(loaded.size(), 4u);
    for (const auto& r : loaded) {
        auto* doc = dynamic_cast<AVTransView*>(r.get());
        ASSERT_NE(doc, nullptr);
        // Loading the lines does send statements, so it must come before the counter is read.
        doc->reload_items();
        QSignalSpy changed(doc, &Viewtify::has_changed_signal);
        const QMetaObject* mo = doc->metaObject();
        const long long before = orm::statement_count();
        QVariantList first, second;
        // The loop starts at 0 and so covers inherited properties too, among them the links whose
        // plain readers would query if the record were not already held.
        for (int i = 0; i < mo->propertyCount(); ++i)
            first << mo->property(i).read(doc);
        // The second pass shows that the first left nothing altered: a reader that stored or
        // replaced something would give another value now.
        for (int i = 0; i < mo->propertyCount(); ++i)
            second << mo->property(i).read(doc);
        EXPECT_EQ(orm::statement_count(), before) << mo->className() << ": reading sent a query";
        EXPECT_EQ(changed.count(), 0) << mo->className();
        EXPECT_FALSE(doc->has_changed()) << mo->className();
        for (int i = 0; i < first.size(); ++i)
            EXPECT_EQ(first[i], second[i]) << mo->className() << "." << mo->property(i).name();
        EXPECT_NE(doc->contact_object(), nullptr) << "the links are loaded with the document";
    }
}

} // namespace
