// Part information rows and the stock reconciliation on the test PostgreSQL: the rows of offers
// and quotes, the quote summary, the cache, the "po" marks and the reconciliation's cases.
#include "ManagerFixture.h"

#include <gtest/gtest.h>

using gui::backend::DBObjectManager;

namespace {

// Builds offers, quotes and orders through the fixture's helpers and checks the rows the backend
// returns for a part number. Those rows are cached per part number, so data added after the first
// request shows only after a forced rebuild or a removal. Marks for pending orders are worked out
// while the rows are built, by the reconciliation that the later tests call directly.
class Info : public managertest::ManagerTest {
protected:
    // A quote of the default contact (company ACME) on that day with one line of `pn`.
    void quote_on(int n, const QDate& day, const QString& pn, const QString& desc) {
        // The quotes of a test share one RFQ, made on first use; 0 stands for not made yet.
        if (!m_rfq)
            m_rfq = new_rfq(1, listtest::at(QDate(2024, 1, 1)));
        const int quote = new_quote(100 + n, n, m_rfq, listtest::at(day), QStringLiteral("Q-%1").arg(n));
        new_commit_line("quote", quote, pn, "1", "NE", desc);
    }
    QVariantList rows(const QVariant& pn, bool with_po = false, bool force = false) {
        return b().getAVItemInfoList(pn, with_po, force).toList();
    }
    static QStringList values(const QVariantList& rows, const QString& key) {
        QStringList out;
        for (const QVariant& r : rows)
            out << (r.toMap().contains(key) ? r.toMap().value(key).toString() : QStringLiteral("<none>"));
        return out;
    }
    int m_rfq = 0;
};

} // namespace

TEST_F(Info, OffersThenQuotesByDateWithTheirRowValues) {
    new_offer({.pn = "PN-1", .location = "Hangar 1", .date = "2024-02-03"});
    new_offer({.pn = "PN-1", .supplier = QVariant(), .location = "Partners"});
    // Stored as third, first, second, so the expected order can only come from sorting by date.
    // The PN-2 quote must stay out, which leaves two offers and three quotes.
    quote_on(3, QDate(2024, 3, 3), "PN-1", "third");
    quote_on(1, QDate(2024, 3, 1), "PN-1", "first");
    quote_on(2, QDate(2024, 3, 2), "PN-1", "second");
    quote_on(9, QDate(2024, 3, 9), "PN-2", "other part");

    const QVariantList r = rows("PN-1");
    ASSERT_EQ(r.size(), 5);
    EXPECT_EQ(values(r, "desc"), (QStringList{"Valve", "Valve", "first", "second", "third"}))
        << "three quotes are all shown, oldest first";
    const QVariantMap offer = r[0].toMap();
    // QVariantMap keeps its keys sorted, so this is an exact check of the key set, not of the
    // order in which they were filled.
    EXPECT_EQ(offer.keys(), (QStringList{"cert_source", "cond", "date", "delivery", "desc", "location", "pk",
                                         "pn", "price", "qty", "supplier"}));
    EXPECT_EQ(offer.value("location").toString(), "Hangar 1");
    EXPECT_EQ(offer.value("supplier").toString(), "ACME");
    EXPECT_EQ(offer.value("date").toString(), "2024-02-03");
    EXPECT_EQ(offer.value("price").toString(), "10.0");
    EXPECT_TRUE(r[1].toMap().value("supplier").isNull()) << "an offer without a supplier has none";
    const QVariantMap quote = r[2].toMap();
    EXPECT_EQ(quote.value("location").toString(), "None") << "the text, not an absent value";
    EXPECT_FALSE(quote.value("location").isNull());
    EXPECT_EQ(quote.value("supplier").toString(), "Quote (ACME)");
    // Quote rows write the day first, so 1 March 2024 becomes 01-03-2024, while offer rows keep
    // the year first.
    EXPECT_EQ(quote.value("date").toString(), "01-03-2024");
    EXPECT_FALSE(quote.contains("po"));
}

TEST_F(Info, MoreThanThreeQuotesAreSummedUpInTheNewest) {
    quote_on(2, QDate(2024, 3, 2), "PN-1", "b");
    quote_on(4, QDate(2024, 3, 4), "PN-1", "newest");
    quote_on(1, QDate(2024, 3, 1), "PN-1", "a");
    quote_on(3, QDate(2024, 3, 3), "PN-1", "c");
    QVariantList r = rows("PN-1");
    ASSERT_EQ(r.size(), 1);
    // With four quotes, the one dated 4 March supplies the row and its description gets the count
    // of the others, 4 - 1 = 3, appended without a space.
    EXPECT_EQ(values(r, "desc"), QStringList{"newest, and other older: 3quotes"});

    // A line whose quote is gone is left out (and not counted).
    orm::exec("UPDATE commit_item_rel SET quote_id = NULL WHERE quote_id = 1");
    r = rows("PN-1", false, true);
    EXPECT_EQ(values(r, "desc"), (QStringList{"b", "c", "newest"}));
    EXPECT_TRUE(log_messages().contains(
        "A similar item with non trans object appeared (Dangling commit item). Need to be deleted"));
}

TEST_F(Info, RowsAreCachedPerPartNumberUntilRebuiltOrRemoved) {
    new_offer({.pn = "PN-1"});
    EXPECT_EQ(rows("PN-1").size(), 1);
    new_offer({.pn = "PN-1", .supplier = "S2"});
    EXPECT_EQ(rows("PN-1").size(), 1) << "answered from the cache";
    EXPECT_EQ(rows("PN-1", true).size(), 1) << "whatever with_po asks";
    // The rows were first built without marks, and the cache does not record that. Asking with
    // marks later gives the same unmarked rows until they are rebuilt.
    EXPECT_EQ(values(rows("PN-1", true), "po"), QStringList{"<none>"});
    EXPECT_EQ(rows("PN-1", false, true).size(), 2) << "a forced rebuild";
    new_offer({.pn = "PN-1", .supplier = "S3"});
    m().remove_cached_pn_info("PN-1");
    EXPECT_FALSE(m().cache_pn_invo_dict().contains("PN-1"));
    EXPECT_EQ(rows("PN-1").size(), 3) << "rebuilt after the removal";

    // The size is taken before the null requests to show that they leave no entry behind.
    const std::size_t kept = m().cache_pn_invo_dict().size();
    EXPECT_TRUE(b().getAVItemInfoList(QVariant()).isNull()) << "a null part number gives nothing";
    EXPECT_TRUE(b().getAVItemInfoList(QVariant::fromValue(nullptr)).isNull());
    EXPECT_EQ(m().cache_pn_invo_dict().size(), kept);
    EXPECT_EQ(rows(QString("")), QVariantList());
    EXPECT_TRUE(m().cache_pn_invo_dict().contains("")) << "an empty part number is an ordinary key";
}

TEST_F(Info, OffersAtALocationWithStockForPendingOrdersAreMarked) {
    // The order needs 2 of PN-9 and its offers have 5 each, so stock suffices; "ne" against "NE"
    // shows that the condition is compared without regard to case.
    const int po = new_po(21, 1, QVariant(), listtest::at(QDate(2024, 3, 1)));
    new_commit_line("po", po, "PN-9", "2", "NE");
    new_offer({.pn = "PN-9", .cond = "ne", .location = "Hangar 1", .qty = "5"});
    new_offer({.pn = "PN-9", .supplier = "S2", .location = "Partners", .qty = "5"});
    new_offer({.pn = "PN-9", .supplier = "S4", .location = "", .qty = "5"});
    new_offer({.pn = "PN-1", .location = "Hangar 1"});
    new_offer({.pn = "PN-1", .supplier = "S2", .location = "Partners"});
    new_offer({.pn = "PN-1", .supplier = QVariant(), .location = "Partners"});
    new_offer({.pn = "PN-1", .supplier = "S4", .location = ""});

    // The rows follow the order in which the PN-1 offers were made. The first matches PN-9 at
    // Hangar 1, the second at supplier S2. The fourth stays unmarked although S4 also offers PN-9,
    // because its location is empty.
    const QVariantList r = rows("PN-1", true);
    ASSERT_EQ(r.size(), 4);
    QStringList marks;
    for (const QVariant& row : r)
        marks << (row.toMap().contains("po") ? row.toMap().value("po").toStringList().join(',')
                                             : QStringLiteral("-"));
    EXPECT_EQ(marks, (QStringList{"PN-9", "PN-9", "-", "-"}))
        << "a location, a supplier at Partners; no supplier or an empty location get no mark";
}

TEST_F(Info, ReconciliationCases) {
    // Pending customer-PO lines: X-1 10 NE, X-2 12 NE, X-3 1 (no condition), X-4 1 AR; X-5 is invoiced.
    const int open = new_po(21, 1, QVariant(), listtest::at(QDate(2024, 3, 1)));
    new_commit_line("po", open, "X-1", "10", "NE");
    new_commit_line("po", open, "X-2", "12", "NE");
    new_commit_line("po", open, "X-3", "1", "");
    new_commit_line("po", open, "X-4", "1", "AR");
    const int done = new_po(22, 2, QVariant(), listtest::at(QDate(2024, 3, 2)));
    new_commit_line("po", done, "X-5", "1", "NE");
    const int invoice = new_invoice(31, 1, done, listtest::at(QDate(2024, 3, 3)), false, false);
    new_commit_line("invoice", invoice, "X-5", "1", "NE");

    using O = managertest::Offer;
    // Only X-1 may come back. "10 pcs" is read as 10, enough for X-1 but short of the 12 for X-2;
    // X-3's line has no condition, X-4's offer has none to match AR, and X-5 is already invoiced.
    // The ASK parts have no orders and serve only to ask from one location each.
    for (const O& o :
         {O{.pn = "X-1", .cond = "ne", .location = "Hangar", .qty = "10 pcs"},
          O{.pn = "X-2", .location = "Hangar", .qty = "10 pcs"},
          O{.pn = "X-3", .location = "Hangar", .qty = "5"},
          O{.pn = "X-4", .cond = "", .location = "Hangar", .qty = "5"},
          O{.pn = "X-1", .supplier = "S9", .location = "   ", .qty = "20"},
          O{.pn = "X-1", .supplier = QVariant(), .location = "Partners", .qty = "20"},
          O{.pn = "X-1", .location = "Hangar", .qty = "30"}, O{.pn = "X-5", .location = "Hangar", .qty = "5"},
          O{.pn = "ASK-1", .location = "Hangar"}, O{.pn = "ASK-2", .supplier = "S9", .location = "  "},
          O{.pn = "ASK-3", .supplier = QVariant(), .location = "Partners"}})
        new_offer(o);

    using Map = std::map<QString, QStringList>;
    struct Case {
        const char* pn;
        Map expected;
    };
    // Keys are effective locations of the asked part's own offers, values the pending parts in
    // stock there. X-1 has two fitting offers at Hangar but is listed once, and a part without
    // offers gives an empty map.
    const std::vector<Case> cases = {
        {"NOSTOCK", {}},
        {"ASK-1", {{"Hangar", {"X-1"}}}},
        {"ASK-2", {{"S9", {"X-1"}}}},
        {"ASK-3", {{"Unknown_Supplier", {"X-1"}}}},
        {"X-1", {{"Hangar", {"X-1"}}, {"S9", {"X-1"}}, {"Unknown_Supplier", {"X-1"}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DBObjectManager::same_location_pending_po_inventory_items(c.pn), c.expected) << c.pn;
}

TEST(EffectiveLocation, LocationElseSupplierElseUnknown) {
    struct Case {
        QVariant location, supplier;
        const char* expected;
    };
    // A blank location, even one of spaces only, falls back to the supplier, and so does exactly
    // "Partners"; "partners" in lower case counts as a real place. Spaces are ignored only for the
    // blank test, so " Hangar " comes back untrimmed. A null or empty supplier ends in
    // "Unknown_Supplier".
    const std::vector<Case> cases = {
        {"Hangar", "S1", "Hangar"}, {" Hangar ", "S1", " Hangar "},
        {"Partners", "S1", "S1"},   {"Partners", QVariant(), "Unknown_Supplier"},
        {"", "S1", "S1"},           {"  ", "", "Unknown_Supplier"},
        {QVariant(), "S1", "S1"},   {"partners", "S1", "partners"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DBObjectManager::effective_location(c.location, c.supplier), c.expected)
            << c.location.toString().toStdString() << "/" << c.supplier.toString().toStdString();
}
