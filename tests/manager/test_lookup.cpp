// Part-number lookups on the test PostgreSQL: suggestions, filling a document line from an
// offer, the NQ mark, the lookup tables and the quote-sheet preselection with its cap.
#include "ManagerFixture.h"
#include "object/models/InventoryItem.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Part-number calls made through b() run against rows the tests insert first with helpers such as
// new_offer and new_rfq_line, and the checks then look at the returned values and at the lines or
// models those calls changed. A call that fills a line reaches it by its row in a quote's items
// model, so the line is appended before the call. Tables load in the background, so a test waits
// with loaded() or qWaitFor before it counts rows. The preselection works on the inventory export
// table held by m(), which therefore has to be made and loaded beforehand.
class Lookup : public managertest::ManagerTest {};

// A suggestion is itself a list, with the display text at position 0 and the offer's key at
// position 1. value(0) yields an invalid variant for an empty entry, so a malformed suggestion
// turns up as an empty text instead of an out-of-range access.
QStringList texts_of(const QVariantList& suggestions) {
    QStringList out;
    for (const QVariant& s : suggestions)
        out << s.toList().value(0).toString();
    return out;
}

} // namespace

TEST_F(Lookup, SuggestionsForWhatWasTyped) {
    const int abc1 = new_offer({.pn = "ABC-1", .price = 12.5, .cond = "OH", .date = "2024-03-01"});
    new_offer({.pn = "ABC-10", .price = 8, .location = "Hangar", .date = "2024-03-05"});
    new_offer({.pn = "ABC-2", .price = 9, .cond = "AR", .supplier = QVariant(), .date = "2024-03-07"});
    // This is the newest of the ABC offers, so if price 0 were not filtered out it would come
    // ahead of ABC-2.
    new_offer({.pn = "ABC-3", .price = 0, .date = "2024-03-08"});
    new_offer({.pn = "XYZ-1", .price = 3, .date = "2024-03-09"});

    const QVariantList abc = b().suggestPn("ABC");
    ASSERT_EQ(abc.size(), 3);
    // ABC-2 and ABC-1 both have five characters, so the date decides and 2024-03-07 precedes
    // 2024-03-01. ABC-10 has six and comes last although it is newer than ABC-1. A null supplier
    // is written as None, and the whole price 9 as 9.0.
    EXPECT_EQ(texts_of(abc), (QStringList{"ABC-2, 9.0$ AR supplier: None, location: Partners ",
                                          "ABC-1, 12.5$ OH supplier: ACME, location: Partners ",
                                          "ABC-10, 8.0$ NE supplier: ACME, location: Hangar "}))
        << "shortest part numbers first, then the newest; no offer at price 0";
    EXPECT_EQ(abc[1].toList().value(1).toInt(), abc1) << "each text with its offer's key";

    struct Case {
        const char* typed;
        QStringList pns;
    };
    // Matching is by prefix and respects case, so "abc" finds nothing. An empty text gives no
    // suggestions, but three spaces give all the priced offers. A leading space is ignored: "
    // ABC-1" finds ABC-1 and also ABC-10.
    const std::vector<Case> cases = {
        {"", {}},
        {"abc", {}},
        {"   ", {"XYZ-1", "ABC-2", "ABC-1", "ABC-10"}},
        {" ABC-1", {"ABC-1", "ABC-10"}},
        {"Q", {}},
    };
    for (const Case& c : cases) {
        QStringList pns;
        // The part number is the text before the first comma, which works because no part number
        // here contains one.
        for (const QString& t : texts_of(b().suggestPn(c.typed)))
            pns << t.section(',', 0, 0);
        EXPECT_EQ(pns, c.pns) << "typed '" << c.typed << "'";
    }
}

TEST_F(Lookup, ALineIsFilledFromTheChosenOffer) {
    struct Case {
        const char* name;
        managertest::Offer offer;
        bool ctrl;
        QString qty;
        QString desc;
        QString cert;
        // expected
        QString price, lineDesc, cond, delivery, lineCert;
    };
    using O = managertest::Offer;
    // With ctrl true the offer's price text is copied, so 12.5 stays 12.5; with false the broker
    // price is computed, and 12 at quantity 2 becomes 37.00. Texts are normalised on the way: "In
    // Stock " with its trailing space becomes "1 week", and "faa tag" becomes "FAA 8130-3". A
    // certificate on the offer replaces the line's, while a null one leaves it.
    const std::vector<Case> cases = {
        {"Ctrl: the offer's own price text", O{.pn = "P-1", .price = 12.5, .cond = "OH"}, true, "2", "", "",
         "12.5", "Valve", "OH", "2 weeks", ""},
        {"broker price with two decimals", O{.pn = "P-2", .price = 12}, false, "2", "", "", "37.00", "Valve",
         "NE", "2 weeks", ""},
        {"a line's description stays", O{.pn = "P-3"}, true, "1", "Mine", "", "10.0", "Mine", "NE", "2 weeks",
         ""},
        {"a blank offer description is not taken", O{.pn = "P-4", .desc = "   "}, true, "1", "", "", "10.0",
         "", "NE", "2 weeks", ""},
        {"NQ offer: NQ line at price 0", O{.pn = "P-5", .cond = "NQ"}, true, "1", "", "", "", "Valve", "NQ",
         "NQ", "None"},
        {"no certificate: the line's stays", O{.pn = "P-6", .cert = QVariant()}, true, "1", "", "EASA F1",
         "10.0", "Valve", "NE", "2 weeks", "EASA F1"},
        {"certificate and stock delivery converted",
         O{.pn = "P-7", .delivery = "In Stock ", .cert = "faa tag"}, true, "1", "", "EASA F1", "10.0",
         "Valve", "NE", "1 week", "FAA 8130-3"},
    };
    for (const Case& c : cases) {
        const int pk = new_offer(c.offer);
        object::QuoteSC quote;
        auto line = std::make_shared<object::QuoteItem>();
        line->setQty(c.qty);
        line->setDesc(c.desc);
        line->setCert_source(c.cert);
        // The call finds its line through row 0 of the items model, so the line has to be in the
        // quote first. The test's own shared pointer lets it inspect the same object afterwards.
        quote.items()->append(line);
        b().setTransItemsTableByPk(quote.items_model(), 0, QString::number(pk), c.ctrl);
        EXPECT_EQ(line->pn(), c.offer.pn) << c.name;
        EXPECT_EQ(line->qty(), c.qty) << c.name << ": the quantity is never changed";
        EXPECT_EQ(line->price(), c.price) << c.name;
        EXPECT_EQ(line->desc(), c.lineDesc) << c.name;
        EXPECT_EQ(line->cond(), c.cond) << c.name;
        EXPECT_EQ(line->delivery(), c.delivery) << c.name;
        EXPECT_EQ(line->cert_source(), c.lineCert) << c.name;
        auto* offer = qobject_cast<object::InventoryItem*>(line->inventory_item());
        // A failed cast has to stop the test here, since the next checks dereference the offer.
        ASSERT_TRUE(offer) << c.name;
        EXPECT_EQ(offer->record().pk().toInt(), pk) << c.name;
        // A QObject deletes its children, so having the line as parent ties the offer's lifetime
        // to the line.
        EXPECT_EQ(offer->parent(), line.get()) << c.name << ": the line keeps its offer";
        // price() gives an empty text for an NQ line, which would not tell a stored 0 from an old
        // price, so the record's own value is read.
        if (c.cond == "NQ") {
            EXPECT_EQ(line->record().value("_price").toDouble(), 0.0);
        }
    }
    // None of the cases, the NQ one included, may raise a message to the user.
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(Lookup, ABrokerPriceThatCannotBeComputedLeavesTheLineAsItWas) {
    const int pk = new_offer({.pn = "P-9", .price = 12, .cond = "OH"});
    object::QuoteSC quote;
    auto line = std::make_shared<object::QuoteItem>();
    // "some" is not a number, so no price can be worked out from this quantity.
    line->setQty("some");
    line->setPn("OLD-1");
    line->setPrice("4");
    quote.items()->append(line);
    // Condition and price are read back as the baseline, so the checks do not depend on the
    // default condition or on how the line formats "4".
    const QString cond = line->cond();
    const QString price = line->price();
    b().setTransItemsTableByPk(quote.items_model(), 0, QString::number(pk), false);
    EXPECT_EQ(line->pn(), "OLD-1") << "never the new part number with the old price";
    EXPECT_EQ(line->price(), price);
    EXPECT_EQ(line->cond(), cond);
    EXPECT_FALSE(line->inventory_item());
    EXPECT_EQ(shown(), QStringList{"Error | Cannot compute the broker price for this line"});
    EXPECT_FALSE(last_error_detail().isEmpty());

    // No offer of that key: nothing happens to the line.
    b().setTransItemsTableByPk(quote.items_model(), 0, "999999", true);
    // A key that is not a number is treated like an unknown one. Passing true for ctrl keeps the
    // broker computation out of both calls.
    b().setTransItemsTableByPk(quote.items_model(), 0, "not a key", true);
    EXPECT_EQ(line->pn(), "OLD-1");
}

TEST_F(Lookup, NqMarksOnlyLinesWithoutQuotableOffers) {
    new_offer({.pn = "GOOD"});
    // BAD has two offers and neither counts, one for its price of 0 and the other for its supplier
    // partsbase. Having offers is therefore not enough to escape the NQ mark.
    new_offer({.pn = "BAD", .price = 0});
    new_offer({.pn = "BAD", .supplier = "partsbase"});
    struct Case {
        const char* pn;
        QString cond;
    };
    // " GOOD " shows that spaces around the part number are ignored in the search. NONE has no
    // offer at all and ends up like BAD.
    for (const Case& c : {Case{"GOOD", "NE"}, Case{" GOOD ", "NE"}, Case{"BAD", "NQ"}, Case{"NONE", "NQ"}}) {
        object::QuoteSC quote;
        auto line = std::make_shared<object::QuoteItem>();
        // The line starts as NE with a price, so both the change to NQ and the untouched case can
        // be seen.
        line->setCond("NE");
        line->setPrice("5");
        quote.items()->append(line);
        b().setTransItemsTableNQ(quote.items_model(), 0, c.pn);
        EXPECT_EQ(line->cond(), c.cond) << c.pn;
        if (c.cond == "NQ") {
            EXPECT_EQ(line->price(), QString()) << c.pn << ": an NQ line shows no price";
        }
    }
}

TEST_F(Lookup, LookupTablesAreMadeOnceAndReloadedForEachPartNumber) {
    new_offer({.pn = "PN-1"});
    new_offer({.pn = "PN-1", .supplier = "S2"});
    new_offer({.pn = "PN-2"});
    // PN-10 begins with PN-1, so a prefix search would return three rows below instead of two.
    new_offer({.pn = "PN-10"});
    const int rfq = new_rfq(1, listtest::at(QDate(2024, 1, 1)));
    new_rfq_line(rfq, "PN-1");
    new_rfq_line(rfq, "PN-2");

    QObject* first = b().getAVItemInventoryList("PN-1");
    auto* proxy = qobject_cast<gui::SortProxyModel*>(first);
    ASSERT_TRUE(loaded(proxy));
    EXPECT_EQ(proxy, m().temp_inventory_table());
    EXPECT_EQ(proxy->rowCount(), 2) << "exactly that part number";
    EXPECT_EQ(b().getAVItemInventoryList("PN-2"), first) << "the same proxy";
    // The proxy may still hold the two PN-1 rows when the call returns. Waiting for one row and
    // for the end of reading shows that the PN-2 rows have replaced them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->rowCount() == 1 && !proxy->_data()->reading(); }));
    EXPECT_EQ(proxy->getItemByIndex(0)->property("pn").toString(), "PN-2");

    auto* rfqLines = qobject_cast<gui::SortProxyModel*>(b().getAVItemTransList("PN-1", "rfq"));
    ASSERT_TRUE(loaded(rfqLines));
    EXPECT_EQ(rfqLines->rowCount(), 1);
    EXPECT_EQ(rfqLines->dataType(), "RFQItem");
    // Each kind of document has a proxy of its own. This one is empty because the test made no
    // quotes.
    auto* quoteLines = qobject_cast<gui::SortProxyModel*>(b().getAVItemTransList("PN-1", "quote"));
    ASSERT_TRUE(loaded(quoteLines));
    EXPECT_NE(quoteLines, rfqLines);
    EXPECT_EQ(quoteLines->rowCount(), 0);
    EXPECT_EQ(b().getAVItemTransList("PN-2", "rfq"), rfqLines);
    // Both part numbers have one RFQ line, so the row count alone cannot show that the reload took
    // place and the part number is compared too. The count is tested before row 0 is accessed,
    // because the table can be empty during the reload.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !rfqLines->_data()->reading() && rfqLines->rowCount() == 1 &&
               rfqLines->getItemByIndex(0)->property("pn").toString() == "PN-2";
    }));

    EXPECT_EQ(b().getAVItemTransList("PN-1", "opo"), nullptr) << "no line class for outbound POs";
    // The two entries are rfq and quote: asking again for PN-2 reused the first, and the refused
    // kind must not leave an empty entry behind.
    EXPECT_EQ(m().temp_trans_table_dict().size(), 2u) << "nothing kept for it";
}

TEST_F(Lookup, ThePreselectionPicksOneOfferPerPartAndConditionAndExportsItsValuesOnCopies) {
    using O = managertest::Offer;
    const int rfq = new_rfq(1, listtest::at(QDate(2024, 1, 1)));
    // P-4's offer has no description, so this RFQ line is the only source for one. P-6 has neither
    // and is refused.
    new_rfq_line(rfq, "P-4", QStringLiteral("From RFQ"));
    // pk stays 0 until the offer is inserted; its default lets the table below leave it out.
    struct Made {
        const char* name;
        O offer;
        bool selected;
        int pk = 0;
    };
    // An offer is refused for an empty delivery, a 60 day lead time, no description, the supplier
    // partsbase or a remark about available suppliers. Odd quantities do not exclude it. Only one
    // offer is taken per part number and condition, so P-1 appears once for NE and once for AR.
    std::vector<Made> made = {
        {"first of P-1 NE", O{.pn = "P-1"}, true},
        {"second of P-1 NE", O{.pn = "P-1", .supplier = "S2"}, false},
        {"no delivery", O{.pn = "P-2", .delivery = ""}, false},
        {"long lead time", O{.pn = "P-3", .delivery = "60 days"}, false},
        {"out of stock, description from the RFQ", O{.pn = "P-4", .qty = "OUT OF STOCK", .desc = QVariant()},
         true},
        {"quantity text 0", O{.pn = "P-5", .qty = "0"}, true},
        {"no description anywhere", O{.pn = "P-6", .desc = QVariant()}, false},
        {"partsbase", O{.pn = "P-7", .supplier = "partsbase"}, false},
        {"P-1 in another condition", O{.pn = "P-1", .cond = "AR"}, true},
        {"quantity []", O{.pn = "P-8", .qty = "[]"}, true},
        {"suppliers available", O{.pn = "P-9", .remarks = "3 suppliers available"}, false},
    };
    // The loop takes references so that the new keys stay in made, where the row lookups below
    // need them.
    for (Made& x : made)
        x.pk = new_offer(x.offer);
    EXPECT_EQ(b().getQuotableItemsIndices(), QVariantList()) << "no inventory export table yet";
    gui::SortProxyModel* proxy = m().getExportTable("Inventory");
    ASSERT_TRUE(loaded(proxy));
    ASSERT_EQ(proxy->rowCount(), int(made.size()));
    // The table's row order is not assumed. Rows are found through the record keys, and the
    // expected indices are built from them.
    std::map<int, int> rowOfPk;
    for (int r = 0; r < proxy->rowCount(); ++r)
        rowOfPk[dynamic_cast<object::Viewtify*>(proxy->getItemByIndex(r))->record().pk().toInt()] = r;
    QList<int> expected;
    const int p1a = rowOfPk[made[0].pk], p1b = rowOfPk[made[1].pk];
    for (const Made& x : made)
        if (x.selected)
            expected << rowOfPk[x.pk];
    // Of two equal offers the one met first in the table wins, whichever was inserted first. If
    // the first sat at row 10 and the second at row 9, 10 would be removed here and 9 added.
    expected.removeOne(rowOfPk[made[0].pk]);
    expected << std::min(p1a, p1b); // the lower row of the two P-1 NE offers
    // The picks are returned in ascending row order, so the expected rows must be sorted before
    // the comparison.
    std::sort(expected.begin(), expected.end());
    QVariantList expectedRows;
    for (int r : expected)
        expectedRows << r;
    EXPECT_EQ(b().getQuotableItemsIndices(), expectedRows);
    for (int r = 0; r < proxy->rowCount(); ++r) {
        auto* offer = qobject_cast<object::InventoryItem*>(proxy->getItemByIndex(r));
        // The preselection works out new quantities and descriptions, but the loaded records must
        // not look edited because of it.
        EXPECT_FALSE(offer->has_changed()) << "row " << r;
        EXPECT_FALSE(offer->isDirty()) << "row " << r;
    }
    auto* p4 = qobject_cast<object::InventoryItem*>(proxy->getItemByIndex(rowOfPk[made[4].pk]));
    EXPECT_EQ(p4->qty(), "OUT OF STOCK");
    EXPECT_EQ(p4->desc(), QString()) << "the loaded record keeps its values";

    // The next inventory export writes the preselected values.
    QGuiApplication::clipboard()->clear();
    // The reply holds the success flag and the number of rows written, 11 here: refused offers are
    // exported too.
    EXPECT_EQ(b().exportTransTable("inventory", true, {}, ""), (QVariantList{true, int(made.size())}));
    QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    // The column names are on the second line and the data starts on the third. Columns are looked
    // up by name, so their order does not matter to the test.
    const QStringList names = lines.value(1).split('\t');
    const int pnAt = names.indexOf("pn"), qtyAt = names.indexOf("qty"), descAt = names.indexOf("desc");
    std::map<QString, std::pair<QString, QString>> byPn; // P-4, P-5, P-8 are unique part numbers
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split('\t');
        byPn[cells.value(pnAt)] = {cells.value(qtyAt), cells.value(descAt)};
    }
    // For preselected offers "OUT OF STOCK" and "[]" are exported as 99, and the empty description
    // is taken from the RFQ line.
    EXPECT_EQ(byPn["P-4"], std::make_pair(QString("99"), QString("From RFQ")));
    EXPECT_EQ(byPn["P-5"].first, "0") << "a quantity held as text 0 is a quantity";
    EXPECT_EQ(byPn["P-8"].first, "99");
    EXPECT_EQ(byPn["P-3"].first, "5") << "offers not preselected are written as they are";
    EXPECT_EQ(p4->qty(), "OUT OF STOCK") << "the export wrote a copy";
    EXPECT_FALSE(p4->has_changed());
}

TEST_F(Lookup, ThePreselectionStopsAfter1501Keys) {
    // One statement inserts 1503 items and uses the returned ids for their offers. lpad makes the
    // part numbers CAP-0001 to CAP-1503, all different, so the rule of one offer per part and
    // condition removes none and only the cap can shorten the result.
    orm::exec(
        "WITH items AS (INSERT INTO item (pn, \"desc\") SELECT 'CAP-' || lpad(n::text, 4, '0'), 'Valve' "
        "FROM generate_series(1, 1503) n RETURNING id) "
        "INSERT INTO inventory_item_rel (item_ptr_id, delivery, price, qty, date, cond, supplier, location) "
        "SELECT id, '5 days', 10, '1', '2024-01-01', 'NE', 'ACME', 'Partners' FROM items");
    gui::SortProxyModel* proxy = m().getExportTable("Inventory");
    ASSERT_TRUE(loaded(proxy));
    // The first load brings just a page, so a range wide enough for all 1503 rows is requested
    // before the preselection runs.
    proxy->readAll(0, 2000);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return proxy->rowCount() == 1503 && !proxy->_data()->reading(); }, 30000));
    const QVariantList rows = b().getQuotableItemsIndices();
    // Rows 0 to 1500 are picked, which makes 1501, and the last two rows are left out even though
    // they qualify.
    ASSERT_EQ(rows.size(), 1501) << "the test comes before a row is examined";
    EXPECT_EQ(rows.front().toInt(), 0);
    EXPECT_EQ(rows.back().toInt(), 1500);
}
