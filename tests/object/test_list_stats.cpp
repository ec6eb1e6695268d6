// The statistics of a page of documents on the test PostgreSQL, on fixtures whose commercial
// documents' own keys differ from their common document keys: the base figures (a missing
// company counted once), each kind's figures with the mends (pending counts never negative,
// orders matched by the quote's own key, missing sums counting 0), the amounts' quantities read
// as the lines read them, the figures of the other kinds, an empty page and lists of other records.
#include "ListTestFixture.h"
#include "lib/orm/Query.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/Customer.h"
#include "object/models/InvoiceItem.h"
#include "object/models/InvoiceSC.h"
#include "object/models/ItemRules.h"
#include "object/models/OPOSC.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"

using namespace object;
using listtest::at;

namespace {

class ListStats : public listtest::ListDbTest {
protected:
    // Reads a page of T with the given filter and returns its figures. The list is local and its
    // rows go with it, so a record left under earliest or latest would be a dangling pointer for
    // the caller.
    template <class T> QVariantMap stats_of(const QVariantMap& search = {}, qint64 limit = -1) {
        listtest::Listed<T> l;
        ModelList::ReadArgs a;
        a.django_filters = search;
        a.limit = limit;
        a.prefetch_av_items = true;
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning a map cannot do.
        EXPECT_TRUE(read(l.list, a));
        EXPECT_EQ(l.table.read_error(), QString());
        QVariantMap m = l.list.stats();
        // The records under earliest/latest are the list's own rows: keep their keys.
        for (const char* k : {"earliest", "latest"})
            if (auto* r = dynamic_cast<Viewtify*>(m.value(k).value<QObject*>()))
                m.insert(k, r->record().pk());
        return m;
    }
    static QVariant n(qint64 v) { return QVariant(v); }
};

TEST_F(ListStats, TheBaseFiguresOfAPage) {
    // The column normally refuses null; without this the two contacts inserted without a company
    // below would fail.
    orm::exec("ALTER TABLE contact ALTER COLUMN company_id DROP NOT NULL");
    const int acme = new_company(QStringLiteral("ACME"));
    const int shared = new_contact(QStringLiteral("Ann"), acme);
    const int loneA =
        itemtest::insert_id("INSERT INTO contact (contact, email, phone, date) VALUES ('Lone A', "
                            "'', '', current_date) RETURNING id");
    const int loneB =
        itemtest::insert_id("INSERT INTO contact (contact, email, phone, date) VALUES ('Lone B', "
                            "'', '', current_date) RETURNING id");
    // The dates run against the keys: RFQ 3 is the earliest and RFQ 4 the latest, so figures
    // picked by key order would not pass. Ann stands behind two RFQs and counts once as a contact.
    new_rfq(2, at(QDate(2024, 3, 2)), QStringLiteral("one"), shared);
    new_rfq(3, at(QDate(2024, 3, 1)), QStringLiteral("two"), shared);
    new_rfq(4, at(QDate(2024, 3, 5)), QStringLiteral("three"), loneA);
    QVariantMap s = stats_of<RFQ>();
    EXPECT_EQ(s.value("rows_count"), n(3));
    EXPECT_EQ(s.value("distinct_contacts"), n(2));
    EXPECT_EQ(s.value("distinct_companies"), n(2)) << "ACME and the missing company";
    EXPECT_EQ(s.value("earliest"), QVariant(3));
    EXPECT_EQ(s.value("latest"), QVariant(4));
    EXPECT_EQ(s.value("av_items_rows_count"), n(0));

    new_rfq(5, at(QDate(2024, 3, 6)), QStringLiteral("four"), loneB);
    s = stats_of<RFQ>();
    EXPECT_EQ(s.value("distinct_contacts"), n(3));
    EXPECT_EQ(s.value("distinct_companies"), n(2)) << "two contacts without company count once";
}

TEST_F(ListStats, RfqAndQuoteFiguresCountWhatAnswersTheListedRows) {
    new_rfq(2, at(QDate(2024, 3, 1)), QStringLiteral("twice"));
    new_rfq(3, at(QDate(2024, 3, 2)), QStringLiteral("never"));
    // Quote keys 6 and 7 are the common keys of the other quote: a figure that matches orders by
    // the common key counts wrongly.
    new_quote(6, 5, 2, at(QDate(2024, 3, 3)), QStringLiteral("Q-five"));
    // The first number is the common key, the second the quote's own: Q-five has 6 and 5, Q-six
    // has 7 and 6. Both answer RFQ 2, and none answers RFQ 3.
    new_quote(7, 6, 2, at(QDate(2024, 3, 4)), QStringLiteral("Q-six"));
    new_po(301, 21, 6, at(QDate(2024, 3, 5))); // answers quote 6 (common key 7)

    QVariantMap s = stats_of<RFQ>({{"_customer_ref", "twice"}});
    EXPECT_EQ(s.value("quoted"), n(2)) << "an RFQ answered by two quotes counts twice";
    // One listed RFQ less two quotes would be -1, so the pending figure cannot be a plain
    // difference. In the full list that difference would be 0, yet RFQ 3 still waits, and the
    // figure is 1.
    EXPECT_EQ(s.value("pending_quote"), n(0)) << "never negative: no listed RFQ waits for a quote";
    s = stats_of<RFQ>();
    EXPECT_EQ(s.value("quoted"), n(2));
    EXPECT_EQ(s.value("pending_quote"), n(1));

    // Matching by the common key would credit the order to Q-five, whose common key is 6; the two
    // pages together show it counted on Q-six.
    s = stats_of<QuoteSC>({{"_our_ref", "Q-five"}});
    EXPECT_EQ(s.value("po_received"), n(0)) << "the order answers quote 6, whose common key is 7";
    EXPECT_EQ(s.value("pending_po"), n(1));
    s = stats_of<QuoteSC>({{"_our_ref", "Q-six"}});
    EXPECT_EQ(s.value("po_received"), n(1));
    EXPECT_EQ(s.value("pending_po"), n(0));
    EXPECT_FALSE(s.contains("quoted")) << "the figures of the kind only";
}

TEST_F(ListStats, InvoiceFiguresAndAmounts) {
    // Paid: charges 1 + 2 + 3 and a line of a thousand at 0.01. Unpaid: charges only, no line.
    new_invoice(401, 11, QVariant(), at(QDate(2024, 3, 1)), true, false, 1, 2, 3);
    // 1,000 EA is read as 1000, so the line is 10 and the paid amount 1 + 2 + 3 + 10 = 16. Read as
    // 1 it would give 6.01.
    new_line("invoice", 11, QStringLiteral("PN1"), 1, QStringLiteral("1,000 EA"), 0.01);
    // An invoice without lines: a sum over no rows is null in SQL and has to count as 0, or the
    // charge of 0.125 would be lost from the amount.
    new_invoice(402, 12, QVariant(), at(QDate(2024, 3, 2)), false, false, 0.125, 0, 0);
    new_invoice(403, 13, QVariant(), at(QDate(2024, 3, 3)), false, true, 0, 0, 0);
    new_line("invoice", 13, QStringLiteral("PN2"), 1, QStringLiteral("2.675"), 1);
    QVariantMap s = stats_of<InvoiceSC>();
    EXPECT_EQ(s.value("paid"), n(1));
    EXPECT_EQ(s.value("pending_payment"), n(2));
    EXPECT_EQ(s.value("paid_amount"), QVariant(16.0)) << "charges, tax included, and the line";
    EXPECT_EQ(s.value("pending_payment_amount"), QVariant(2.8)) << "0.125 + 2.675: no line sum counts 0";
    EXPECT_EQ(s.value("total"), QVariant(18.8));
    EXPECT_EQ(s.value("av_items_rows_count"), n(2));

    // Noon of March 2 cuts off the third invoice and leaves 402 as the one unpaid. Its 0.125 is an
    // exact tie and goes to the even digit.
    s = stats_of<InvoiceSC>({{"_date__lt", at(QDate(2024, 3, 2), QStringLiteral("12:00:00.000000"))}});
    EXPECT_EQ(s.value("pending_payment_amount"), QVariant(0.12)) << "0.125 rounds to 0.12";
    s = stats_of<InvoiceSC>({{"_our_ref", "none such"}});
    EXPECT_EQ(s.value("rows_count"), n(0));
    EXPECT_EQ(s.value("paid_amount"), QVariant(0)) << "no matching invoice: the integer 0";
    // The type is checked by itself, since a comparison of variants could let a 0 of another
    // number type pass.
    EXPECT_EQ(s.value("total").userType(), QMetaType::Int);
}

TEST_F(ListStats, AmountsAreRoundedAsPercentTwoFAndRecomputedOnRequest) {
    new_invoice(401, 11, QVariant(), at(QDate(2024, 3, 1)), true, false);
    listtest::Listed<InvoiceSC> l;
    ASSERT_TRUE(read(l.list, {}));
    // Charge and figure shown. 2.675 and 1.005 are stored slightly below their decimals and go
    // down; 0.125 and 0.375 are exact ties and go to the even digit.
    const std::vector<std::pair<double, double>> cases = {
        {0.125, 0.12}, {0.375, 0.38}, {2.675, 2.67}, {1.005, 1.0}};
    for (const auto& [charge, shown] : cases) {
        // The charge changes in the database behind the list's back; calc_stats must query again
        // without another read of the page. The six decimals of to_string are enough for these
        // charges.
        orm::exec("UPDATE commit SET misc_charge = " + std::to_string(charge) + " WHERE id = 401");
        ASSERT_TRUE(l.list.calc_stats());
        EXPECT_EQ(l.list.stats().value("paid_amount"), QVariant(shown)) << charge;
        EXPECT_EQ(l.list.stats().value("total"), QVariant(shown)) << charge;
        EXPECT_EQ(l.list.stats().value("pending_payment_amount"), QVariant(0)) << "no unpaid invoice";
    }
}

TEST_F(ListStats, QuantitiesAreReadAsTheLinesReadThem) {
    // Texts at the edges of the reading rule: commas as decimal sign and as grouping, words around
    // the number, spaces, a sign, no digits, the empty text. Two readers must agree on them: the
    // SQL expression decimal_number and read_quantity in C++.
    const QStringList texts = {"1,000",    "12,50", "2 pcs",      "1,5",       "-3",     "1.234,56",
                               "1,234.56", "EA",    "1.2.3",      "1,000,000", "1,0000", ",5",
                               "qty 7.",   "  4  ", "1,000.5 kg", ""};
    new_invoice(401, 11, QVariant(), at(QDate(2024, 3, 1)), true, false);
    for (int i = 0; i < texts.size(); ++i)
        new_line("invoice", 11, QStringLiteral("PN%1").arg(i), i + 1, texts[i], 1);
    orm::QuerySet lines(InvoiceItem::staticMeta());
    lines
        .annotate(QStringLiteral("quantity"),
                  orm::Expr::decimal_number(orm::Expr::field(QStringLiteral("_qty"))), orm::FieldType::Float)
        .order_by({QStringLiteral("_order")});
    const auto rows = lines.values_list({QStringLiteral("_qty"), QStringLiteral("quantity")});
    ASSERT_EQ(rows.size(), std::size_t(texts.size()));
    // The expected value is worked out from the text of the same row, so no figures are listed
    // here; a text that read_quantity does not take as a number must give null in SQL.
    for (const QVariantList& row : rows) {
        const item_rules::Quantity expected = item_rules::read_quantity(row[0]);
        if (expected.kind == item_rules::Quantity::Number)
            EXPECT_DOUBLE_EQ(row[1].toDouble(), expected.value) << row[0].toString().toStdString();
        else
            EXPECT_TRUE(row[1].isNull() || !row[1].isValid()) << row[0].toString().toStdString();
    }
}

TEST_F(ListStats, TheOtherKindsAndAnEmptyPage) {
    new_po(301, 21, QVariant(), at(QDate(2024, 3, 1)));
    QVariantMap s = stats_of<POSC>();
    // The keys of a QVariantMap come sorted, so the expected names stand in alphabetical order.
    EXPECT_EQ(QStringList(s.keys()), (QStringList{"av_items_rows_count", "distinct_companies",
                                                  "distinct_contacts", "earliest", "latest", "rows_count"}))
        << "orders: the six base figures only";

    // A customs invoice whose common key is a paid invoice's own key, and a proforma invoice: the
    // invoice figures count invoices only.
    new_invoice(51, 41, QVariant(), at(QDate(2024, 3, 1)), true, false, 5, 0, 0);
    // The keys cross on purpose: the paid invoice has the common key 51 and the own key 41, the
    // customs invoice the other way round. Matching by the wrong key would find that invoice and
    // its charge of 5 instead of the zeros expected below.
    new_commit(41, at(QDate(2024, 3, 1)));
    orm::exec("INSERT INTO cust_invoice (id, commit_ptr_id, our_ref, weight, dim, awb, no_of_pieces) VALUES "
              "(51, 41, 'CI', '1', '1', 'A', 1)");
    new_proforma(52, 61, QVariant(), at(QDate(2024, 3, 1)));
    for (const QVariantMap& m : {stats_of<CustInvoiceSC>(), stats_of<ProformaInvoiceSC>()}) {
        EXPECT_EQ(m.value("rows_count"), n(1));
        EXPECT_EQ(m.value("paid"), n(0));
        EXPECT_EQ(m.value("pending_payment"), n(0));
        EXPECT_EQ(m.value("paid_amount"), QVariant(0));
        EXPECT_EQ(m.value("total"), QVariant(0));
    }

    // With no row there is no record to point to: earliest and latest are empty strings and the
    // counts 0.
    s = stats_of<RFQ>({{"_customer_ref", "none such"}});
    EXPECT_EQ(s.value("rows_count"), n(0));
    EXPECT_EQ(s.value("earliest"), QVariant(QString()));
    EXPECT_EQ(s.value("latest"), QVariant(QString()));
    EXPECT_EQ(s.value("distinct_companies"), n(0));
    EXPECT_EQ(s.value("quoted"), n(0));
    EXPECT_EQ(s.value("pending_quote"), n(0));
}

TEST_F(ListStats, ListsOfOtherRecordsKeepTheInitialMapping) {
    new_placeholder_company(); // the "Unknown" placeholder, never listed
    new_company(QStringLiteral("ACME"));
    listtest::Listed<Company> l;
    // The mapping exists before the first read and is not changed by it: a list of companies has
    // no statistics to compute, and calc_stats says so with false.
    EXPECT_EQ(l.list.stats(), Stats::initial_stats());
    ASSERT_TRUE(read(l.list, {}));
    ASSERT_EQ(l.list.size(), 1);
    EXPECT_EQ(l.list.stats(), Stats::initial_stats());
    EXPECT_FALSE(l.list.calc_stats());
    EXPECT_EQ(Stats::initial_stats(),
              (QVariantMap{{"rows_count", QString()}, {"earliest", QString()}, {"latest", QString()}}));
}

} // namespace

namespace {

// The statistics are a side query: a page whose statistics cannot be computed (here the quote
// table the RFQ figures count is gone) still shows its rows, keeps the figures it had and carries
// the error; only a failing page read shows nothing.
TEST_F(ListStats, AFailingStatisticsQueryKeepsThePageAndSetsTheError) {
    for (int k = 1; k <= 100; ++k)
        new_rfq(k, at(QDate(2024, 1, 1).addDays(k)), QStringLiteral("R-%1").arg(k));
    listtest::Listed<RFQ> l;
    ModelList::ReadArgs a;
    a.prefetch_av_items = true;
    ASSERT_TRUE(read(l.list, a));
    ASSERT_EQ(l.table.read_error(), QString());
    const QVariantMap before = l.list.stats();
    ASSERT_EQ(before.value("rows_count"), n(100));

    orm::exec("ALTER TABLE quote RENAME TO quote_gone");
    // The added row tells fresh from kept: the page must show 101 rows while the figure stays at
    // 100.
    new_rfq(101, at(QDate(2024, 6, 1)), QStringLiteral("R-101"));
    ASSERT_TRUE(read(l.list, a));
    EXPECT_EQ(l.table.rowCount(), 101) << "the page is shown";
    EXPECT_EQ(l.list.size(), 101);
    EXPECT_TRUE(l.table.read_error().contains(QLatin1String("quote"))) << l.table.read_error().toStdString();
    EXPECT_EQ(l.list.stats().value("rows_count"), n(100)) << "the figures stay as they were";

    // The quote table is put back first, so that the next read fails on the page query itself.
    orm::exec("ALTER TABLE quote_gone RENAME TO quote");
    orm::exec("ALTER TABLE rfq RENAME TO rfq_gone");
    ASSERT_TRUE(read(l.list, a));
    EXPECT_EQ(l.table.rowCount(), 0) << "a failing page read shows no rows";
    EXPECT_FALSE(l.table.read_error().isEmpty());
    orm::exec("ALTER TABLE rfq_gone RENAME TO rfq");
}

} // namespace
