// The part numbers of an export table's rows for a price search: a document's lines in order,
// repeats kept, an offer's own part number, only the rows asked for (all when none are).
#include "ManagerFixture.h"
#include "gui/backend/Morvane.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// Checks get_pn_list, which turns rows of an export table into a flat list of part numbers. The
// RFQ and inventory export tables are loaded first, and the expected lists are built from the row
// order they show, since the call takes row indices and not record keys.
class PnList : public managertest::ManagerTest {};

TEST_F(PnList, DocumentsGiveTheirLinesOffersTheirOwnPartNumber) {
    // Document 1 repeats PN-A to show that repeats survive, and document 3 has no lines. The map's
    // number serves as the record key as well.
    const std::map<int, QStringList> lines{{1, {"PN-A", "PN-A", "PN-B"}}, {2, {"PN-C"}}, {3, {}}};
    for (const auto& [id, pns] : lines) {
        new_rfq(id, listtest::at(QDate(2024, 1, id)));
        for (const QString& pn : pns)
            new_rfq_line(id, pn);
    }
    new_offer({.pn = "PN-X"});
    new_offer({.pn = "PN-Y"});

    gui::SortProxyModel* rfqs = m().getExportTable("RFQ");
    ASSERT_TRUE(loaded(rfqs));
    ASSERT_EQ(rfqs->rowCount(), 3);
    QStringList all;
    std::map<int, int> rowOf;
    for (int r = 0; r < rfqs->rowCount(); ++r) {
        const int id = dynamic_cast<object::Viewtify&>(*rfqs->getItemByIndex(r)).record().pk().toInt();
        // The lines are gathered in table order, which need not be the order of the ids.
        all << lines.at(id);
        rowOf[id] = r;
    }
    ASSERT_EQ(all.size(), 4);
    ASSERT_EQ(rowOf.size(), 3u);

    gui::SortProxyModel* offers = m().getExportTable("Inventory");
    ASSERT_TRUE(loaded(offers));
    QStringList offerPns;
    for (int r = 0; r < offers->rowCount(); ++r)
        offerPns << offers->getItemByIndex(r)->property("pn").toString();
    std::sort(offerPns.begin(), offerPns.end());
    ASSERT_EQ(offerPns, (QStringList{"PN-X", "PN-Y"}));

    // Row 99 lies outside the three rows and is skipped without an error, leaving PN-A, PN-A,
    // PN-B.
    const struct {
        const char* name;
        QString kind;
        QVariantList rows;
        QStringList expected;
        bool sorted;
    } cases[] = {
        {"every document, lines in order", "rfq", {}, all, false},
        {"the kind as the tables name it", "RFQ", {}, all, false},
        {"one row", "rfq", {rowOf[2]}, {"PN-C"}, false},
        {"rows in table order, an outside row ignored", "rfq", {rowOf[1], 99, rowOf[3]}, lines.at(1), false},
        {"a document without lines", "rfq", {rowOf[3]}, {}, false},
        {"offers", "inventory", {}, offerPns, true},
    };
    for (const auto& c : cases) {
        QStringList got = b().morvane().get_pn_list(c.kind, c.rows);
        // The order of the two offers in the table is not fixed here, so both sides are compared
        // sorted.
        if (c.sorted)
            std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_THROW(b().morvane().get_pn_list("no_such_kind", {}), std::exception);
}

} // namespace
