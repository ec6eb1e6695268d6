// The quick filters through a record list's read on the test PostgreSQL, with an injected today:
// the day bounds to the microsecond, the validity window of quotes, the sub-select filters (also
// beside an invoice without order), issuing, payment and shipping states, absent remarks, and the
// per-location filters (letter case included).
#include "ListTestFixture.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceSC.h"
#include "object/models/POSC.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"

using namespace object;
using listtest::at;

namespace {

// Each test inserts its own rows with fixed keys and compares the keys that selected() returns
// with the ones it expects, so a filter is judged by the rows PostgreSQL gives back and not by its
// SQL text.
class QuickFilters : public listtest::ListDbTest {
protected:
    // Reads a fresh list of T with the filters and the search applied together and answers the
    // primary keys in ascending order. Without a date, today is 10 March 2024, a Sunday.
    template <class T>
    QVariantList selected(const QStringList& filters, const QDate& today = QDate(2024, 3, 10),
                          const QVariantMap& search = {}) {
        // The clock is set again on each call, so the day of an earlier call never carries over
        // into the next one.
        UserFilters::set_clock([today] { return today; });
        listtest::Listed<T> l;
        ModelList::ReadArgs a;
        a.user_filters = filters;
        a.django_filters = search;
        a.order_by = QStringLiteral("pk");
        EXPECT_TRUE(read(l.list, a));
        // A failed read leaves the list empty, so without this check a case that expects no rows
        // would pass for the wrong reason.
        EXPECT_EQ(l.table.read_error(), QString()) << filters.join(',').toStdString();
        QVariantList out;
        for (const RecordRef& r : l.list)
            out << r->record().pk();
        return out;
    }
    // Writes the parent row in item first, because the inventory row points to it through
    // item_ptr_id. Both rows take the same key, so the caller knows which key to expect in the
    // result.
    void inventory(int key, const QString& location) {
        const int item = itemtest::insert_id("INSERT INTO item (id, pn) VALUES (" + std::to_string(key) +
                                             ", 'PN') RETURNING id");
        orm::exec("INSERT INTO inventory_item_rel (id, item_ptr_id, delivery, price, qty, date, location) "
                  "VALUES (" +
                  std::to_string(key) + ", " + std::to_string(item) + ", 'Stock', 1, '1', current_date, " +
                  listtest::q(location) + ")");
    }
};

// The rows sit in pairs on both sides of a bound. With 10 March as today, the week reaches back to
// 3 March 00:00 (key 5 is in, key 6 one microsecond earlier is out) and the three days reach back
// to 7 March 00:00 (key 7 is in, key 8 is out). Key 9, at midnight tomorrow, is in none of them.
TEST_F(QuickFilters, DayRangesHoldToTheMicrosecond) {
    const QDate d(2024, 3, 10);
    new_rfq(2, at(d, QStringLiteral("00:00:00.000000")));
    new_rfq(3, at(d, QStringLiteral("23:59:59.999999")));
    new_rfq(4, at(d.addDays(-1), QStringLiteral("23:59:59.999999")));
    new_rfq(5, at(QDate(2024, 3, 3), QStringLiteral("00:00:00.000000")));
    new_rfq(6, at(QDate(2024, 3, 2), QStringLiteral("23:59:59.999999")));
    new_rfq(7, at(QDate(2024, 3, 7), QStringLiteral("00:00:00.000000")));
    new_rfq(8, at(QDate(2024, 3, 6), QStringLiteral("23:59:59.999999")));
    new_rfq(9, at(d.addDays(1), QStringLiteral("00:00:00.000000")));
    const std::vector<std::pair<QString, QVariantList>> cases = {
        {"today", {2, 3}},
        {"this_week", {2, 3, 4, 5, 7, 8}},
        {"last_three_days", {2, 3, 4, 7}},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(selected<RFQ>({name}, d), expected) << name.toStdString();
}

TEST_F(QuickFilters, ExpiryAndFollowUpFollowTheValidityWindow) {
    new_rfq(2, at(QDate(2024, 2, 1)));
    // Valid 5 days from 1 March 09:00: it ends on 6 March 09:00.
    new_quote(102, 5, 2, at(QDate(2024, 3, 1), QStringLiteral("09:00:00.000000")), QStringLiteral("Q5"), 0,
              {}, 5);
    struct Case {
        int day;
        bool expired, followUp;
    };
    // Days are compared, not times: the quote ends on 6 March at 09:00, yet it counts as expired
    // only from 7 March. Follow-up covers the last day and the two days before it, 4 to 6 March,
    // and stops once the quote has expired, so no day gives both.
    const std::vector<Case> cases = {{3, false, false}, {4, false, true}, {5, false, true},
                                     {6, false, true},  {7, true, false}, {20, true, false}};
    for (const Case& c : cases) {
        const QDate today(2024, 3, c.day);
        EXPECT_EQ(selected<QuoteSC>({"expired"}, today), c.expired ? QVariantList{5} : QVariantList{})
            << "expired on " << c.day << " March";
        EXPECT_EQ(selected<QuoteSC>({"follow_up_required"}, today),
                  c.followUp ? QVariantList{5} : QVariantList{})
            << "follow-up on " << c.day << " March";
    }
}

// These filters ask whether a record of another kind refers to this one. Two quotes for RFQ 2 must
// not list it twice, which a plain join would do.
TEST_F(QuickFilters, SubSelectsCompareWithEveryRecordOfTheOtherKind) {
    new_rfq(2, at(QDate(2024, 3, 1))); // answered twice
    new_rfq(3, at(QDate(2024, 3, 1))); // never answered
    new_quote(102, 5, 2, at(QDate(2024, 3, 2)));
    new_quote(103, 6, 2, at(QDate(2024, 3, 2)));
    EXPECT_EQ(selected<RFQ>({"quoted"}), QVariantList{2}) << "listed once however many quotes";
    EXPECT_EQ(selected<RFQ>({"rfq_pending"}), QVariantList{3});

    // The three orders differ only in what refers to them, so each filter has one order to leave
    // out and two to keep.
    new_po(201, 21, 5, at(QDate(2024, 3, 3)));          // a proforma invoice, no invoice
    new_po(202, 22, 6, at(QDate(2024, 3, 3)));          // an invoice, no proforma invoice
    new_po(203, 23, QVariant(), at(QDate(2024, 3, 3))); // neither
    new_proforma(301, 31, 21, at(QDate(2024, 3, 4)));
    new_invoice(302, 32, 22, at(QDate(2024, 3, 4)), false, false);
    // In SQL, NOT IN over a set that holds a NULL is never true. If this invoice's empty order
    // reached the sub-select, po_pending would list nothing at all; the proforma invoice below
    // does the same for the other filter.
    new_invoice(303, 33, QVariant(), at(QDate(2024, 3, 4)), false, false); // no order: NULL in the sub-select
    new_proforma(304, 34, QVariant(), at(QDate(2024, 3, 4)));
    EXPECT_EQ(selected<POSC>({"po_pending"}), (QVariantList{21, 23})) << "beside an invoice without order";
    EXPECT_EQ(selected<POSC>({"no_proforma_invoice_sent"}), (QVariantList{22, 23}));
    // Order 21 passes only the first filter and 22 only the second, so just 23 is left when both
    // must hold.
    EXPECT_EQ(selected<POSC>({"po_pending", "no_proforma_invoice_sent"}), QVariantList{23}) << "ANDed";
}

TEST_F(QuickFilters, PaymentShippingAndIssuingStates) {
    new_invoice(301, 11, QVariant(), at(QDate(2024, 3, 1)), true, false);  // paid, not shipped
    new_invoice(302, 12, QVariant(), at(QDate(2024, 3, 1)), false, true);  // shipped, not paid
    new_invoice(303, 13, QVariant(), at(QDate(2024, 3, 1)), true, true);   // both
    new_invoice(304, 14, QVariant(), at(QDate(2024, 3, 1)), false, false); // neither
    // The two negative filters are not built alike: not_paid takes only shipped invoices and so
    // leaves out 14, while not_shipped ignores payment and keeps both 11 and 14.
    const std::vector<std::pair<QString, QVariantList>> cases = {
        {"paid", {11, 13}},
        {"not_paid", {12}},
        {"not_shipped", {11, 14}},
        {"shipped", {12, 13}},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(selected<InvoiceSC>({name}), expected) << name.toStdString();

    new_rfq(2, at(QDate(2024, 3, 1)));
    // The four remarks are a text with "issued" in capitals, an empty text, an absent value and an
    // unrelated text. The absent one matters because a negated comparison with NULL is not true in
    // SQL, so quote 43 would drop out if NULL were not catered for.
    new_quote(401, 41, 2, at(QDate(2024, 3, 1)), QStringLiteral("Q"), 0, QStringLiteral("ISSUED on Monday"));
    new_quote(402, 42, 2, at(QDate(2024, 3, 1)), QStringLiteral("Q"), 0, QString());
    new_quote(403, 43, 2, at(QDate(2024, 3, 1)), QStringLiteral("Q"), 0, QVariant());
    new_quote(404, 44, 2, at(QDate(2024, 3, 1)), QStringLiteral("Q"), 0, QStringLiteral("call back"));
    EXPECT_EQ(selected<QuoteSC>({"not_issued"}), (QVariantList{42, 43, 44}))
        << "issued in any letter case is excluded; empty and absent remarks are not issued";
    // No reference contains "zzz", so the three quotes that pass the filter must vanish. They
    // would still show if the search and the filter were ORed.
    EXPECT_EQ(selected<QuoteSC>({"not_issued"}, QDate(2024, 3, 10), {{"_our_ref__icontains", "zzz"}}),
              QVariantList{})
        << "ANDed with the search";
}

// The locations are near misses of each other: "main" differs from "Main" in case only, and "Main
// Warehouse" merely begins with it. Either a case-blind or a prefix match would return more than
// key 2.
TEST_F(QuickFilters, LocationFiltersMatchTheLocationExactly) {
    inventory(2, QStringLiteral("Main"));
    inventory(3, QStringLiteral("main"));
    inventory(4, QStringLiteral("Dock"));
    inventory(5, QStringLiteral("Main Warehouse"));
    UserFilters::add_locations({QStringLiteral("Main"), QStringLiteral("Dock"), QStringLiteral("Main")});
    const QStringList names = UserFilters::names();
    EXPECT_EQ(names.count(QStringLiteral("Main_inventory")), 1) << "a location listed twice gives one filter";
    EXPECT_TRUE(names.contains(QStringLiteral("Dock_inventory")));
    EXPECT_EQ(selected<InventoryItem>({"Main_inventory"}), QVariantList{2}) << "letter case counts";
    EXPECT_EQ(selected<InventoryItem>({"Dock_inventory"}), QVariantList{4});

    UserFilters::load(); // the shipped settings: Main Warehouse, Consignment, In Transit
    EXPECT_TRUE(UserFilters::contains(QStringLiteral("Consignment_inventory")));
    EXPECT_EQ(selected<InventoryItem>({"Main Warehouse_inventory"}), QVariantList{5});
    // The filter registry is shared by the whole process, so names added here would otherwise
    // still be there for the tests that run later.
    for (const char* n : {"Main_inventory", "Dock_inventory", "Main Warehouse_inventory",
                          "Consignment_inventory", "In Transit_inventory"})
        UserFilters::remove(QString::fromLatin1(n));
}

TEST_F(QuickFilters, FourteenFixedFiltersAndNoOther) {
    const QStringList fixed = {"today",
                               "this_week",
                               "last_three_days",
                               "expired",
                               "quoted",
                               "rfq_pending",
                               "po_pending",
                               "no_proforma_invoice_sent",
                               "follow_up_required",
                               "not_issued",
                               "paid",
                               "not_paid",
                               "not_shipped",
                               "shipped"};
    // Compares the first fourteen names in their order; location filters listed after them do not
    // affect the result.
    EXPECT_EQ(UserFilters::names().mid(0, 14), fixed);
    EXPECT_THROW(UserFilters::call(QStringLiteral("Today")), UnknownQuickFilter) << "names are exact";
    UserFilters::remove(QStringLiteral("paid"));
    EXPECT_TRUE(UserFilters::contains(QStringLiteral("paid"))) << "the fixed filters stay";
    const QuickFilter f = UserFilters::call(QStringLiteral("not_paid"));
    // Stops the test here if the count is wrong, since the next check indexes the conditions. The
    // second condition is what keeps unshipped invoices out of not_paid.
    ASSERT_EQ(f.conditions.size(), 2u);
    EXPECT_EQ(f.conditions[0].first, QStringLiteral("negate__paid"));
    EXPECT_FALSE(f.annotation.has_value());
    EXPECT_EQ(UserFilters::call(QStringLiteral("expired")).annotation->type, orm::FieldType::Date);
}

} // namespace
