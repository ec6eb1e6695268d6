// The item-line views: part numbers, the no-quote condition, price, offer and order rules, the
// line amount through the properties, change signals of every view level, the line copy, and the
// stock line's date and document table.
#include "ItemTestFixture.h"
#include "logger/Logger.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceItem.h"
#include "object/models/QuoteItem.h"
#include "object/models/RFQItem.h"
#include "object/view/av_item/ItemDocumentTable.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <functional>

using namespace object;

namespace {

// Fixture for lines that are built and edited but not written. SetUp hangs a new memory handler on
// the logger avitem, so the counts of warnings start at 0 in each test; TearDown takes the handler
// off again, or later tests would keep feeding it.
class ItemViews : public ::testing::Test {
protected:
    void SetUp() override {
        itemtest::load_models_once();
        m_log = std::make_shared<vx::log::MemoryHandler>();
        vx::log::get_logger(QStringLiteral("avitem")).addHandler(m_log);
        vx::log::get_logger(QStringLiteral("avitem")).setLevel(vx::log::Level::DEBUG);
    }
    void TearDown() override { vx::log::get_logger(QStringLiteral("avitem")).removeHandler(m_log); }
    // Counts the records whose whole message equals the text. The level is not looked at, so
    // records of other levels count too.
    int warnings(const QString& text) const {
        int n = 0;
        for (const auto& r : m_log->records())
            if (r.message == text)
                ++n;
        return n;
    }
    std::shared_ptr<vx::log::MemoryHandler> m_log;
};

TEST_F(ItemViews, PartNumbersAreStoredInUpperCase) {
    QuoteItem line;
    // The write goes through the Qt property: the text becomes upper case and the line break a
    // space. A number is accepted too and is kept as its digits.
    line.setProperty("pn", QStringLiteral("ab-12\ncd"));
    EXPECT_EQ(line.pn(), QStringLiteral("AB-12 CD"));
    line.setProperty("pn", 12345);
    EXPECT_EQ(line.property("pn").toString(), QStringLiteral("12345"));
    EXPECT_TRUE(line.has_changed());
}

TEST_F(ItemViews, TheNoQuoteConditionZeroesAndHidesThePrice) {
    QuoteItem line;
    line.setPrice(QStringLiteral("25"));
    line.setQty(QStringLiteral("2"));
    EXPECT_EQ(line.line_amt(), QVariant(50.0));
    // Setting NQ overwrites the stored price with 0, while delivery and certificate keep their
    // stored values and are merely masked by the getters.
    line.setCond(QStringLiteral("NQ"));
    EXPECT_EQ(line.price(), QString());
    EXPECT_EQ(line.value(QStringLiteral("_price")).toDouble(), 0.0);
    EXPECT_EQ(line.line_amt(), QVariant(QString())) << "no amount is shown for a line not quoted";
    EXPECT_EQ(line.delivery(), QStringLiteral("NQ"));
    EXPECT_EQ(line.cert_source(), QStringLiteral("None"));
    EXPECT_EQ(line.value(QStringLiteral("_delivery")).toString(), QStringLiteral("1 week"))
        << "stored values stay";

    // Clears the changed mark left by the writes above, so that the check below sees nothing but
    // the ignored price write.
    line.unset_changed();
    QSignalSpy spy(&line, &AVItemView::text_changed);
    line.setPrice(QStringLiteral("10"));
    EXPECT_EQ(spy.count(), 0) << "a price write on an NQ line is ignored";
    EXPECT_FALSE(line.has_changed());
    EXPECT_EQ(line.value(QStringLiteral("_price")).toDouble(), 0.0);

    // Unlike the price, a delivery written on an NQ line is stored; it shows once the condition is
    // NE again.
    line.setDelivery(QStringLiteral("3 weeks"));
    EXPECT_EQ(line.delivery(), QStringLiteral("NQ"));
    line.setCond(QStringLiteral("NE"));
    EXPECT_EQ(line.price(), QStringLiteral("0")) << "leaving NQ does not restore the price";
    EXPECT_EQ(line.delivery(), QStringLiteral("3 weeks"));

    QuoteItem lower;
    lower.setPrice(QStringLiteral("5"));
    lower.setCond(QStringLiteral("nq"));
    EXPECT_EQ(lower.price(), QStringLiteral("5")) << "only NQ exactly is the no-quote condition";
}

TEST_F(ItemViews, PriceOfferAndOrderWrites) {
    QuoteItem line;
    QSignalSpy spy(&line, &AVItemView::text_changed);
    line.setQty(QStringLiteral("2"));
    spy.clear();
    // A comma followed by two digits is read as the decimal sign; in 1,250.50 below the point
    // takes that part and the comma groups thousands.
    line.setPrice(QStringLiteral("12,50"));
    EXPECT_EQ(line.price(), QStringLiteral("12.50")) << "a decimal comma is the decimal point";
    spy.clear();
    line.setPrice(QStringLiteral("1,250.50"));
    EXPECT_EQ(line.price(), QStringLiteral("1250.50"));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(line.line_amt(), QVariant(2501.0));

    // Written offer and the number read back. The number may stand inside a text, as in USD 40,
    // and a text without digits counts as 0. The 7 comes last because the refused text after the
    // loop must leave it in place.
    const std::vector<std::pair<QVariant, QVariant>> offers{
        {QVariant(), 0}, {"12,5", 12.5}, {"USD 40", 40.0}, {"no digits", 0.0}, {7, 7},
    };
    for (const auto& [written, stored] : offers) {
        line.setOffer(written);
        EXPECT_EQ(line.offer().toDouble(), stored.toDouble()) << written.toString().toStdString();
    }
    // The price setter takes a text of this form, grouping comma and decimal point together; the
    // offer setter refuses it and keeps the 7.
    line.setOffer(QStringLiteral("1,234.50"));
    EXPECT_EQ(line.offer().toDouble(), 7.0) << "an offer text whose number is unreadable is refused";

    // The pairs form one sequence on the same line, so their order matters: a write without value
    // or out of range is expected to leave the number of the step before. Fractions are cut toward
    // zero, 3.7 to 3 and -2.9 to -2.
    const std::vector<std::pair<QVariant, QVariant>> orders{
        {"3", 3},
        {"3.5", 3},
        {3.7, 3},
        {QVariant(), 3},
        {5, 5},
        // Beyond the 32-bit order column: refused, not stored as another number.
        {1e10, 5},
        {QVariant(qlonglong(5000000000LL)), 5},
        {"5000000000", 5},
        {-2.9, -2}};
    for (const auto& [written, stored] : orders) {
        line.setOrder(written);
        EXPECT_EQ(line.order(), stored) << written.toString().toStdString();
    }

    spy.clear();
    line.setLine_amt(99);
    EXPECT_EQ(spy.count(), 0) << "writing the amount marks nothing";
    EXPECT_EQ(line.line_amt(), QVariant(2501.0)) << "the next read recalculates";

    line.setAlt_item_string(QStringLiteral("A1,B2"));
    EXPECT_EQ(line.alt_item_string(), QStringLiteral("A1,B2"));
}

struct AmountCase {
    QString price;
    QString qty;
    QVariant amount;
};

TEST_F(ItemViews, LineAmountThroughTheProperties) {
    // A comma before three digits groups thousands, so a quantity of 1,000 is a thousand, while
    // 1,5 is 1.5. Rounding works on the binary value: 2.675 is stored slightly below the decimal
    // and gives 2.67; 0.125 and 0.375 are exact ties and go to the even digit, 0.12 and 0.38. A
    // quantity without digits gives the amount 0.
    const std::vector<AmountCase> cases{
        {"10", "1,5", 15.0},  {"12,50", "2", 25.0},         {"12.5", "3", 37.5},    {"19.99", "3", 59.97},
        {"2.675", "1", 2.67}, {"0.125", "1", 0.12},         {"0.375", "1", 0.38},   {"10", "2 pcs", 20.0},
        {"10", "abc", 0.0},   {"1000", "1,000", 1000000.0}, {"1,000", "1", 1000.0},
    };
    for (const auto& c : cases) {
        RFQItem line;
        line.setPrice(c.price);
        line.setQty(c.qty);
        EXPECT_EQ(line.line_amt(), c.amount) << c.price.toStdString() << " x " << c.qty.toStdString();
    }
    // A refused price and an unreadable quantity differ: the price stays 12 and the amount 2 x 12
    // = 24, with write_refused reporting it, whereas the quantity text is stored even though no
    // amount can be calculated from it.
    RFQItem bad;
    bad.setQty(QStringLiteral("2"));
    bad.setPrice(QStringLiteral("12"));
    bad.setPrice(QStringLiteral("abc"));
    EXPECT_EQ(bad.line_amt(), QVariant(24.0)) << "a price that is no number keeps the amount";
    EXPECT_EQ(bad.price(), QStringLiteral("12")) << "and is refused: the line keeps its price";
    EXPECT_TRUE(bad.write_refused());
    QSignalSpy spy(&bad, &AVItemView::text_changed);
    bad.setPrice(QStringLiteral("5"));
    bad.setQty(QStringLiteral("1.2.3"));
    EXPECT_EQ(spy.count(), 2) << "an unreadable quantity is stored and marked; the amount stays";
    EXPECT_EQ(bad.qty(), QStringLiteral("1.2.3"));
}

// A quantity that gives no amount (400 digits, past any number; "1.2.3") is reported when it is
// set, once: every price set on the line recalculates the amount, and a line whose quantity stays
// bad once logged an error at each of them. A good quantity, then a bad one again, reports again.
TEST_F(ItemViews, AnUnreadableQuantityIsReportedOnceNotAtEveryRecalculation) {
    const QString huge = QString(400, QLatin1Char('9'));
    // The steps run in order on one line. The number of reports is a running total and not the
    // count of the single step, so a step that must log nothing repeats the total before it.
    struct Step {
        const char* what;
        std::function<void(QuoteItem&)> act;
        int reports; // "Cannot calculate line amt" lines so far
    };
    const std::vector<Step> steps = {
        {"a price", [](QuoteItem& l) { l.setPrice(QStringLiteral("12.50")); }, 0},
        {"the 400-digit quantity", [&](QuoteItem& l) { l.setQty(huge); }, 1},
        {"the same quantity again", [&](QuoteItem& l) { l.setQty(huge); }, 1},
        {"a hundred prices",
         [](QuoteItem& l) {
             // The last price is 10 + 99 = 109. It becomes the price behind the amount once the
             // quantity 2 is set: 109 x 2 = 218.
             for (int i = 0; i < 100; ++i)
                 l.setPrice(QString::number(10 + i));
         },
         1},
        {"a quantity of 2", [](QuoteItem& l) { l.setQty(QStringLiteral("2")); }, 1},
        {"another unreadable quantity", [](QuoteItem& l) { l.setQty(QStringLiteral("1.2.3")); }, 2},
        {"prices again",
         [](QuoteItem& l) {
             l.setPrice(QStringLiteral("3"));
             l.setPrice(QStringLiteral("4"));
         },
         2},
    };
    QuoteItem line;
    for (const Step& s : steps) {
        s.act(line);
        EXPECT_EQ(warnings(QStringLiteral("Cannot calculate line amt")), s.reports) << "after " << s.what;
    }
    EXPECT_EQ(warnings(QStringLiteral("could not read the quantity: '%1'").arg(huge)), 1);
    EXPECT_EQ(line.line_amt(), QVariant(218.0)) << "the amount of 109 x 2, kept while the quantity is bad";
}

TEST_F(ItemViews, OneWriteNotifiesEveryViewLevelInOrder) {
    QuoteItem line;
    QSignalSpy base(&line, &AVItemView::text_changed);
    QSignalSpy r(&line, &RFQItemView::text_changed_r);
    QSignalSpy q(&line, &QuoteItemView::text_changed_q);
    // The spies count signals but do not tell which came first, so the two derived signals also
    // append their names to one list. The line must send the RFQ level before the quote level.
    std::vector<std::string> relayed;
    QObject::connect(&line, &RFQItemView::text_changed_r, [&] { relayed.push_back("text_changed_r"); });
    QObject::connect(&line, &QuoteItemView::text_changed_q, [&] { relayed.push_back("text_changed_q"); });
    int observed = 0;
    // The callback runs within setQty, before text_changed, which the base spy proves by still
    // being at 0 then.
    line.register_changed_callback([&] {
        EXPECT_EQ(base.count(), 0) << "observers run before the change signal";
        ++observed;
    });
    line.setQty(QStringLiteral("4"));
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(base.count(), 1);
    EXPECT_EQ(r.count(), 1);
    EXPECT_EQ(q.count(), 1);
    EXPECT_EQ(relayed, (std::vector<std::string>{"text_changed_r", "text_changed_q"}));

    // The stock line has a signal of its own level, text_changed_ir. It is declared before the RFQ
    // line, which later refers to it by pointer, so it lives longer.
    InventoryItem stock;
    QSignalSpy ir(&stock, &InventoryItemView::text_changed_ir);
    stock.setQty(QStringLiteral("4"));
    EXPECT_EQ(ir.count(), 1);
    RFQItem rfqLine;
    QSignalSpy rfqSpy(&rfqLine, &RFQItemView::text_changed_r);
    rfqLine.setPriority(QStringLiteral("high\nest"));
    EXPECT_EQ(rfqLine.priority(), QStringLiteral("high est"));
    rfqLine.setInventory_item(&stock);
    EXPECT_EQ(rfqLine.inventory_item(), &stock);
    EXPECT_EQ(rfqSpy.count(), 2);
}

TEST_F(ItemViews, CopyingLinesOfOtherKinds) {
    RFQItem source;
    source.setPn(QStringLiteral("c-1"));
    source.setDesc(QStringLiteral("Cover"));
    source.setQty(QStringLiteral("3"));
    source.setPrice(QStringLiteral("9.5"));
    source.setCond(QStringLiteral("OH"));
    source.setOrder(2);
    // Stored directly by attribute name: the RFQ line has these two fields but does not show them
    // as properties, which is why the copy reports them.
    source.set_value(QStringLiteral("_remarks"), QStringLiteral("urgent"));
    source.set_value(QStringLiteral("_cert_source"), QStringLiteral("EASA F1"));
    QuoteItem quote;
    quote.copy(&source);
    EXPECT_EQ(quote.pn(), QStringLiteral("C-1"));
    EXPECT_EQ(quote.desc(), QStringLiteral("Cover"));
    EXPECT_EQ(quote.qty(), QStringLiteral("3"));
    EXPECT_EQ(quote.price(), QStringLiteral("9.5"));
    EXPECT_EQ(quote.cond(), QStringLiteral("OH"));
    EXPECT_EQ(quote.order(), QVariant(2));
    EXPECT_TRUE(orm::is_null(quote.value(QStringLiteral("_trans"))));
    EXPECT_FALSE(quote.has_pk());
    EXPECT_EQ(warnings(QStringLiteral("Couldnt set key in copy dict: remarks")), 1)
        << "an RFQ line shows no remarks";
    EXPECT_EQ(warnings(QStringLiteral("Couldnt set key in copy dict: cert_source")), 1);
    EXPECT_EQ(quote.remarks(), QString());

    QuoteItem nq;
    nq.setDelivery(QStringLiteral("4 weeks"));
    nq.setCert_source(QStringLiteral("OEM"));
    nq.setCond(QStringLiteral("NQ"));
    QuoteItem copyOfNq;
    copyOfNq.copy(&nq);
    EXPECT_EQ(copyOfNq.cond(), QStringLiteral("NQ"));
    EXPECT_EQ(copyOfNq.value(QStringLiteral("_price")).toDouble(), 0.0);
    // The masked texts are copied with their stored values. Changing the copy to NE lifts the mask
    // and shows whether the real ones arrived.
    copyOfNq.setCond(QStringLiteral("NE"));
    EXPECT_EQ(copyOfNq.delivery(), QStringLiteral("4 weeks"))
        << "the stored delivery is copied, not the text NQ";
    EXPECT_EQ(copyOfNq.cert_source(), QStringLiteral("OEM"));

    InvoiceItem invoiceLine;
    invoiceLine.set_value(QStringLiteral("quote_id"), 77);
    InvoiceItem invoiceCopy;
    invoiceCopy.copy(&invoiceLine);
    EXPECT_EQ(invoiceCopy.value(QStringLiteral("quote_id")), QVariant(77));

    InventoryItem offer;
    offer.setSupplier(QStringLiteral("Acme"));
    offer.setLocation(QStringLiteral("Shelf 3"));
    offer.setDate(QStringLiteral("2024-03-05"));
    offer.setDelivery(QStringLiteral("Stock"));
    InventoryItem offerCopy;
    offerCopy.copy(&offer);
    EXPECT_EQ(offerCopy.supplier(), QStringLiteral("Acme"));
    EXPECT_EQ(offerCopy.location(), QStringLiteral("Shelf 3"));
    EXPECT_EQ(offerCopy.date(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(offerCopy.delivery(), QStringLiteral("Stock"));

    // The copies above have logged already; without the clear their records could mix into the
    // count below.
    m_log->clear();
    // No order was set, so there is none to hand over: the copy reports the key, and the order of
    // the target stays null.
    RFQItem noOrder;
    RFQItem target;
    target.copy(&noOrder);
    EXPECT_EQ(warnings(QStringLiteral("Couldnt set key in copy dict: order")), 1);
    EXPECT_TRUE(orm::is_null(target.order()));
}

TEST_F(ItemViews, ACopyCarriesNoValueAsNoValue) {
    InventoryItem offer;
    offer.setPn(QStringLiteral("n-1"));
    // The attributes left without value in the source. The list for the quote line below omits
    // _supplier, since quote lines have no such field.
    const QStringList empty{"_desc", "_cond", "_supplier", "_remarks", "_cert_source"};
    for (const QString& attr : empty)
        offer.set_value(attr, QVariant());
    struct Case {
        const char* kind;
        std::function<std::unique_ptr<AVItemView>()> make;
        QStringList nullAfterCopy;
    };
    const std::vector<Case> cases{
        {"quote line",
         [] { return std::make_unique<QuoteItem>(); },
         {"_desc", "_cond", "_remarks", "_cert_source"}},
        {"stock line", [] { return std::make_unique<InventoryItem>(); }, empty},
    };
    for (const auto& c : cases) {
        m_log->clear();
        auto line = c.make();
        line->copy(&offer);
        EXPECT_EQ(line->pn(), QStringLiteral("N-1")) << c.kind;
        for (const QString& attr : c.nullAfterCopy) {
            // Read from the record and not through the getters, whose text cannot tell a missing
            // value from an empty one.
            EXPECT_TRUE(orm::is_null(line->record().value(attr)))
                << c.kind << ": " << attr.toStdString() << " holds no value, as in the source, not "
                << line->record().value(attr).toString().toStdString();
            // The log names the key without its leading underscore: _desc is reported as desc.
            EXPECT_EQ(warnings(QStringLiteral("Couldnt set key in copy dict: ") + attr.mid(1)), 0)
                << c.kind << ": " << attr.toStdString();
        }
        EXPECT_TRUE(line->has_changed()) << c.kind;
    }

    QuoteItem quoteLine;
    quoteLine.setRemarks(QStringLiteral("urgent"));
    quoteLine.setCert_source(QStringLiteral("EASA F1"));
    // An order is set because a source without one logs a record, as the test before shows, and
    // here the log must stay empty.
    quoteLine.setOrder(1);
    m_log->clear();
    RFQItem rfqLine;
    rfqLine.copy(&quoteLine);
    for (const auto& r : m_log->records())
        ADD_FAILURE() << "an RFQ line takes no remarks or certificate, silently: " << r.message.toStdString();
    EXPECT_TRUE(orm::is_null(rfqLine.value(QStringLiteral("_remarks"))));
    EXPECT_TRUE(orm::is_null(rfqLine.value(QStringLiteral("_cert_source"))));
    EXPECT_EQ(rfqLine.priority(), QStringLiteral("0")) << "the priority stays the default";
}

TEST_F(ItemViews, StockLineDatesAndDocumentTable) {
    InventoryItem line;
    // Four spellings of one day: a slash date is read with the month first, and a time of day is
    // dropped.
    const std::vector<std::pair<QString, QString>> dates{
        {"2024-03-05", "2024-03-05"},
        {"March 5, 2024", "2024-03-05"},
        {"03/05/2024", "2024-03-05"},
        {"2024-03-05 17:30", "2024-03-05"},
    };
    for (const auto& [typed, stored] : dates) {
        line.setDate(typed);
        EXPECT_EQ(line.date(), stored) << typed.toStdString();
    }
    QSignalSpy spy(&line, &InventoryItemView::text_changed_ir);
    line.setDate(QStringLiteral("no date at all"));
    EXPECT_EQ(line.date(), QStringLiteral("2024-03-05")) << "a text that is no date is refused";
    EXPECT_EQ(spy.count(), 0);

    QObject* model = line.documents_model();
    ASSERT_NE(model, nullptr);
    line.setProperty("documents_model", QVariant::fromValue<QObject*>(nullptr));
    EXPECT_EQ(line.documents_model(), model) << "the document table cannot be replaced";
    EXPECT_EQ(spy.count(), 0);
    auto* table = qobject_cast<QAbstractItemModel*>(model);
    ASSERT_NE(table, nullptr);
    // Checks the consistency of the model now and at its later change signals; in Fatal mode an
    // inconsistency ends the test program at once.
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->headerData(2, Qt::Horizontal).toString(), QStringLiteral("File Size (Megabytes)"));

    EXPECT_EQ(line.get_attributes(),
              (QStringList{"id", "pn", "desc", "mfg", "ac", "vc", "offer", "order", "item_ptr", "delivery",
                           "av_item_id", "price", "qty", "date", "cond", "supplier", "location", "remarks",
                           "cert_source"}));
}

TEST_F(ItemViews, DeclaredFieldOrderOfEveryLineKind) {
    // Names that the line kinds have in common, then those that quote and invoice lines share. The
    // lists are joined in declaration order, so adding or moving a field in a model means changing
    // them here.
    const QStringList master{"id", "pn", "desc", "mfg", "ac", "vc", "offer", "order", "item_ptr"};
    const QStringList commit{"delivery", "cond", "av_item_id", "qty", "cert_source", "remarks", "trans"};
    RFQItem rfqLine;
    const QStringList rfqOwn{"trans", "qty",      "cond",    "av_item_id",
                             "price", "priority", "remarks", "cert_source"};
    EXPECT_EQ(rfqLine.get_attributes(), master + rfqOwn);
    QuoteItem quoteLine;
    EXPECT_EQ(quoteLine.get_attributes(), master + commit + QStringList{"price"});
    InvoiceItem invoiceLine;
    const QStringList invoiceOwn{"quote_id", "price"};
    EXPECT_EQ(invoiceLine.get_attributes(), master + commit + invoiceOwn);
    EXPECT_EQ(quoteLine.tableName(), QStringLiteral("commit_item_rel"));
    EXPECT_EQ(quoteLine.label(), QStringLiteral("Item in transaction"));
    EXPECT_EQ(InventoryItem().label(), QStringLiteral("Inventory Item"));
    EXPECT_EQ(quoteLine.compact_repr(), QStringLiteral("Item PN: "));
}

} // namespace
