// The line models and the record lists under them: every announcement checked by Qt's model
// tester (fatal mode) through insertions, removals, rebinding and reorders, and by exact signal
// ranges; the role tables of 40 and 41 columns; staged deletions; the "#" reorder; the slots as
// QML calls them; the pick lists.
#include "WideRecords.h"
#include "gui/models/BasicList.h"
#include "gui/models/BasicTable.h"
#include "logger/Logger.h"
#include "object/ItemTestFixture.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "object/view/model_list/ModelList.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace object;
using gui::BasicList;
using gui::BasicTable;

namespace {

// A record list whose deletions and reads are recorded instead of sent to a database.
class RecordingList : public ModelList {
public:
    using ModelList::ModelList;
    // Throws before recording, so `deleted` holds the keys whose deletion went through, in the
    // order they were deleted. An unset failOn is an invalid QVariant and equals no real key, so
    // by default nothing is refused.
    void delete_entry(const QVariant& pk) override {
        if (pk == failOn)
            throw std::runtime_error("refused: " + pk.toString().toStdString());
        deleted << pk;
    }
    // The base implementation runs first, so a read that throws there leaves no entry here. A
    // refresh shows up as one more entry with the arguments it repeated.
    void read_all(const ReadArgs& args) override {
        ModelList::read_all(args);
        reads.push_back(args);
    }
    QVariantList deleted;
    QVariant failOn;
    std::vector<ReadArgs> reads;
};

// Wires a table to a record list owned by an RFQ and lets Qt's model tester watch the table. The
// tests act on the table or the list and then compare three things: the records' real order, the
// emitted signals and the observer count.
class Models : public ::testing::Test {
protected:
    void SetUp() override {
        // QSignalSpy can store signal arguments only of registered metatypes, and layoutChanged
        // carries both of these.
        qRegisterMetaType<QList<QPersistentModelIndex>>();
        qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
        itemtest::load_models_once();
        widetest::Wide40::declare();
        widetest::Wide41::declare();
        // The observer just counts its calls. Tests that check it set m_observed back to 0 first,
        // because filling the table may already have counted.
        m_table = std::make_unique<BasicTable>([this] { ++m_observed; }, record_kind<RFQItem>());
        // The lines of a document: their removals stay staged until the document is saved.
        m_doc = std::make_unique<RFQ>();
        m_list = std::make_unique<RecordingList>(record_kind<RFQItem>(), m_table.get(), m_doc.get());
        // Attached last, once the list is bound, so the tester sees each later change from a
        // consistent start. In fatal mode a broken model rule ends the program at the offending
        // signal instead of adding one more failed expectation.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_table.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // A line, saved when `key` is given (its key is set; nothing is stored).
    static RecordRef line(const QString& pn, int order = 0, QVariant key = {}) {
        // The record is created unbound. An `order` of 0 leaves its order unset, which is how the
        // tests ask the list to number it; a valid key makes the list treat it as already stored.
        auto r = std::make_shared<RFQItem>();
        r->setPn(pn);
        if (order)
            r->setOrder(order);
        if (key.isValid())
            r->set_pk(key);
        return r;
    }
    // Reads the records from the list and not through the model, so a test can tell a wrong record
    // order from a wrong announcement.
    QStringList pns() const {
        QStringList out;
        for (const RecordRef& r : *m_list)
            out << dynamic_cast<AVItemView*>(r.get())->pn();
        return out;
    }
    QVariantList orders() const {
        QVariantList out;
        for (const RecordRef& r : *m_list)
            out << dynamic_cast<AVItemView*>(r.get())->order();
        return out;
    }
    // Orders start at 1. `keys.value(i)` gives an invalid QVariant past the end, so a short key
    // list leaves the remaining lines unsaved: six names with five keys make a sixth line without
    // a key.
    void fill(const QStringList& names, const QVariantList& keys = {}) {
        for (int i = 0; i < names.size(); ++i)
            m_list->append(line(names[i], i + 1, keys.value(i)));
    }
    // rowsInserted and rowsRemoved both carry (parent, first, last), so arguments 1 and 2 are the
    // inclusive row range of the i-th signal.
    static QVariantList range(const QSignalSpy& spy, int i) { return {spy.at(i).at(1), spy.at(i).at(2)}; }

    int m_observed = 0;
    // Members are destroyed in reverse order: the tester first, then the list, then the table and
    // the document. The list was given pointers to both of these, so it has to go before them;
    // keep this order when adding members.
    std::unique_ptr<RFQ> m_doc;
    std::unique_ptr<BasicTable> m_table;
    std::unique_ptr<RecordingList> m_list;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(Models, InsertionsAreAnnouncedWithTheirExactRows) {
    QSignalSpy inserted(m_table.get(), &QAbstractItemModel::rowsInserted);
    fill({"A", "B", "C"});
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(range(inserted, 2), (QVariantList{2, 2}));
    inserted.clear();
    // A null record asks for a new one, and -1 means the end: three rows are present, so it lands
    // at row 3. Other negative positions count back from the end, as the -2 below shows with 5 - 2
    // = 3.
    ASSERT_TRUE(m_table->insertRows(nullptr, -1, 1));
    EXPECT_EQ(range(inserted, 0), (QVariantList{3, 3}));
    EXPECT_EQ(dynamic_cast<AVItemView*>(m_list->at(3).get())->order(), QVariant(4))
        << "a new empty line is numbered";
    // This brings the table to five rows and takes entry 1 of the spy, which is why the next
    // insertion is looked up as entry 2.
    m_table->append_new_row();
    ASSERT_TRUE(m_table->insertRows(line("X", 9), -2, 1));
    EXPECT_EQ(range(inserted, 2), (QVariantList{3, 3})) << "-2 on five rows: row 3";
    EXPECT_EQ(dynamic_cast<AVItemView*>(m_list->at(3).get())->order(), QVariant(9))
        << "a given line keeps its order";
    // The explicit QModelIndex selects Qt's (row, count, parent) form. Two rows starting at 2 are
    // announced as 2 to 3, and the six rows become eight.
    ASSERT_TRUE(m_table->insertRows(2, 2, QModelIndex())) << "Qt's form: two new records at row 2";
    EXPECT_EQ(range(inserted, 3), (QVariantList{2, 3}));
    EXPECT_EQ(m_table->rowCount(), 8);
    inserted.clear();
    EXPECT_FALSE(m_table->insertRows(line("Y"), 99, 1)) << "a position outside the model does nothing";
    EXPECT_FALSE(m_table->insertRows(0, 1, m_table->index(0, 0))) << "rows have no children";
    EXPECT_EQ(inserted.count(), 0);

    m_observed = 0;
    // Row 0 is the line "A" appended by fill(), so this also covers records that entered through
    // the list and not through insertRows.
    dynamic_cast<AVItemView*>(m_list->at(0).get())->setQty(QStringLiteral("2"));
    EXPECT_EQ(m_observed, 1) << "the table's observer is registered on every record it inserted";
}

// The lines read from a page or a PDF come in one insertion: a view takes in the whole batch at
// once. Lines without a whole-number order are numbered after the rows before them; a given order
// sorts its line into place.
TEST_F(Models, ReadLinesAreAppendedInOneInsertion) {
    fill({"A", "B"});
    QSignalSpy inserted(m_table.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(m_table.get(), &QAbstractItemModel::layoutChanged);
    // None of the three has an order, so they are numbered 3, 4 and 5 after the two rows present.
    // The one signal covers rows 2 to 2 + 3 - 1 = 4.
    m_list->append_all({line("C"), line("D"), line("E")});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(range(inserted, 0), (QVariantList{2, 4}));
    EXPECT_EQ(pns(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(orders(), (QVariantList{1, 2, 3, 4, 5}));
    EXPECT_EQ(moved.count(), 0) << "lines numbered as they came need no reorder";

    inserted.clear();
    // F shares order 1 with A. The batch is first announced at the end, rows 5 and 6, and sorted
    // afterwards; the sort is stable, so F settles behind A at row 1 while G stays last.
    m_list->append_all({line("F", 1), line("G")});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(range(inserted, 0), (QVariantList{5, 6}));
    EXPECT_EQ(pns().first(), QStringLiteral("A"));
    EXPECT_EQ(pns().mid(1, 1), QStringList{"F"}) << "a line with order 1 goes before the later ones";
    EXPECT_EQ(pns().last(), QStringLiteral("G"));

    inserted.clear();
    m_list->append_all({});
    EXPECT_EQ(inserted.count(), 0) << "nothing to add announces nothing";

    m_observed = 0;
    // Row 6 is G, the last of the seven lines, so the check reaches a record from the second
    // batch.
    dynamic_cast<AVItemView*>(m_list->at(6).get())->setQty(QStringLiteral("2"));
    EXPECT_EQ(m_observed, 1) << "the observer is registered on every appended line";

    // With neither a model nor a document there is nobody to announce to, and the append must
    // still work without touching a null model.
    RecordingList unbound(record_kind<RFQItem>(), nullptr, nullptr);
    unbound.append_all({line("U"), line("V")});
    EXPECT_EQ(unbound.size(), 2) << "a list without a model takes the lines directly";
}

TEST_F(Models, RemovalsStageStoredKeysAndCallTheObserverPerRow) {
    // R1, R3 and R4 have keys; R0 and R2 get an invalid one, and R5 lies past the end of the key
    // list. Removing a mix of the two shows which of them are staged.
    fill({"R0", "R1", "R2", "R3", "R4", "R5"}, {QVariant(), 11, QVariant(), 13, 14});
    QSignalSpy removed(m_table.get(), &QAbstractItemModel::rowsRemoved);
    m_observed = 0;
    // Rows 2 to 4 are R2, R3 and R4. The observer runs once for each of the three, but R2 has no
    // key, so just 13 and 14 are staged.
    ASSERT_TRUE(m_table->removeRows(2, 4)) << "QML's form: first and last row, both included";
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(range(removed, 0), (QVariantList{2, 4}));
    EXPECT_EQ(pns(), (QStringList{"R0", "R1", "R5"}));
    EXPECT_EQ(m_observed, 3);
    EXPECT_EQ(m_list->delete_stage_ids, (QVariantList{13, 14})) << "the keys of the saved ones";
    // This takes out R1 with key 11. Its third argument turns staging off, so 11 must not join 13
    // and 14.
    ASSERT_TRUE(m_table->remove_rows(1, 1, false));
    EXPECT_EQ(m_list->delete_stage_ids, (QVariantList{13, 14})) << "a removal without staging keeps the keys";
    // The QModelIndex argument picks the form with a count: one row from row 0. Read as first and
    // last row, the same numbers would remove both remaining rows.
    ASSERT_TRUE(m_table->removeRows(0, 1, QModelIndex())) << "Qt's form: row and count";
    EXPECT_EQ(m_table->rowCount(), 1);
    removed.clear();
    EXPECT_FALSE(m_table->removeRows(3, 5));
    EXPECT_FALSE(m_table->removeRows(0, -1));
    EXPECT_EQ(removed.count(), 0) << "a range outside the model announces nothing";
    // The second call below finds no rows. Announcing an empty model's rows would mean the range 0
    // to -1, which beginRemoveRows does not accept, so both clearing methods have to return
    // without a signal.
    m_table->clear_rows();
    EXPECT_EQ(m_table->rowCount(), 0);
    removed.clear();
    m_table->clear_rows();
    m_table->clear_local();
    EXPECT_EQ(removed.count(), 0) << "no empty range is announced";
}

TEST_F(Models, RebindingAndBulkFillingAreAResetThatMatchesTheRows) {
    fill({"A", "B"});
    QSignalSpy reset(m_table.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(m_table.get(), &QAbstractItemModel::rowsInserted);
    // The second argument makes the append silent: the list holds three records while views still
    // believe in two. Binding the list again with set_data_manager closes that gap with a reset,
    // so a bulk fill has to be followed by it.
    m_list->append(line("SILENT"), true);
    EXPECT_EQ(inserted.count(), 0) << "a bulk append tells the model nothing";
    m_table->set_data_manager(m_list.get());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m_table->rowCount(), 3);
    RecordingList other(record_kind<RFQItem>());
    other.append(line("OTHER"));
    // A table serves one list at a time. Binding `other` also clears the back pointer of m_list,
    // so later appends there cannot announce rows in a table that no longer shows them.
    m_table->set_data_manager(&other);
    EXPECT_EQ(m_table->rowCount(), 1);
    EXPECT_EQ(m_list->items_model(), nullptr) << "the list bound before is let go";
    m_list->append(line("AFTER"));
    EXPECT_EQ(m_table->rowCount(), 1) << "it no longer reaches the table";
    {
        // The constructor binds the list to the table in place of `other`. The end of the scope
        // then destroys it while the table lives on, so the table must let go of the list or
        // rowCount() would follow a dangling pointer.
        RecordingList shortLived(record_kind<RFQItem>(), m_table.get());
        shortLived.append(line("GONE"));
    }
    EXPECT_EQ(m_table->rowCount(), 0) << "a list that goes away leaves an empty table";
}

TEST_F(Models, AppendKeepsLinesInOrderWithOneLayoutChange) {
    fill({"A", "B", "C"});
    QSignalSpy layout(m_table.get(), &QAbstractItemModel::layoutChanged);
    // Built by hand instead of with line(), because the test needs the typed pointer to read the
    // order the list assigned.
    auto unnumbered = std::make_shared<RFQItem>();
    unnumbered->setPn(QStringLiteral("D"));
    m_list->append(unnumbered);
    EXPECT_EQ(unnumbered->order(), QVariant(4)) << "a line without order takes the new length";
    EXPECT_EQ(layout.count(), 0) << "nothing moved";
    const QPersistentModelIndex a = m_table->index(0, 0);
    // B already has order 2. The new line is appended last and the sort is stable, so B2 comes
    // right after B and ahead of C with order 3.
    m_list->append(line("B2", 2));
    EXPECT_EQ(pns(), (QStringList{"A", "B", "B2", "C", "D"})) << "a stable sort by order";
    EXPECT_EQ(layout.count(), 1) << "the re-sort is one layout change";
    EXPECT_EQ(a.row(), 0);
    m_list->sort_by_order();
    EXPECT_EQ(layout.count(), 1) << "sorting a sorted list changes nothing";
}

// One displaced line is moved to the position its order names; several displaced lines fall back
// to a stable sort. In both cases the orders are rewritten as 1 to n afterwards.
TEST_F(Models, TheNumberColumnMovesALineUpOrDown) {
    fill({"L1", "L2", "L3", "L4", "L5"});
    QSignalSpy layout(m_table.get(), &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(m_table.get(), &QAbstractItemModel::dataChanged);
    // Points at L5 in row 4. Views keep such indexes for selection and the current cell, so the
    // reorder has to carry this one along to row 1.
    const QPersistentModelIndex fifth = m_table->index(4, 1);
    // The orders now read 1, 2, 3, 4, 2. A stable sort would leave L5 behind L2, which also has 2,
    // so the result L1, L5, L2 proves that the single line is moved and not sorted.
    dynamic_cast<AVItemView*>(m_list->at(4).get())->setOrder(2);
    m_table->sortByOrderAttr();
    EXPECT_EQ(pns(), (QStringList{"L1", "L5", "L2", "L3", "L4"}))
        << "up: the line takes the position it names";
    EXPECT_EQ(orders(), (QVariantList{1, 2, 3, 4, 5}));
    EXPECT_EQ(fifth.row(), 1) << "persistent indexes follow the record";
    EXPECT_EQ(layout.count(), 1);
    // The renumbering can change the order of any row, so the last notice has to span the whole
    // table, from the first cell to the last column of row 4.
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toModelIndex(), m_table->index(0, 0));
    EXPECT_EQ(changed.last().at(1).toModelIndex(), m_table->index(4, m_table->columnCount() - 1));

    // L5 sits at row 1, and the orders become 1, 4, 3, 4, 5. A stable sort would put L5 ahead of
    // L3, which also has 4; the move puts it at row 3, the fourth position.
    dynamic_cast<AVItemView*>(m_list->at(1).get())->setOrder(4);
    m_table->sortByOrderAttr();
    EXPECT_EQ(pns(), (QStringList{"L1", "L2", "L3", "L5", "L4"})) << "down";
    EXPECT_EQ(orders(), (QVariantList{1, 2, 3, 4, 5}));

    // Several lines out of place: a stable sort.
    dynamic_cast<AVItemView*>(m_list->at(0).get())->setOrder(3);
    // The orders are now L1 3, L2 2, L3 3, L5 4 and L4 1. Sorted, that gives L4, L2, L1, L3, L5,
    // with L1 ahead of L3 because equal orders keep their sequence.
    dynamic_cast<AVItemView*>(m_list->at(4).get())->setOrder(1);
    m_table->sortByOrderAttr();
    EXPECT_EQ(pns(), (QStringList{"L4", "L2", "L1", "L3", "L5"}));
    EXPECT_EQ(orders(), (QVariantList{1, 2, 3, 4, 5}));

    m_table->clear_rows();
    layout.clear();
    m_table->sortByOrderAttr();
    EXPECT_EQ(layout.count(), 0) << "an empty table announces nothing";
}

TEST_F(Models, CellsAreWrittenThroughTheRecordsProperties) {
    fill({"A", "B", "C"});
    QSignalSpy changed(m_table.get(), &QAbstractItemModel::dataChanged);
    std::vector<std::tuple<QObject*, QString, QVariant>> undo;
    // Called with the record, the attribute name and the value held before the write, which is
    // what an undo step needs to put it back.
    m_table->undo_set_data_func = [&](QObject* r, const QString& a, const QVariant& old) {
        undo.emplace_back(r, a, old);
    };
    const QStringList headers = m_table->headers();
    const int qtyColumn = int(headers.indexOf(QStringLiteral("qty")));
    ASSERT_GE(qtyColumn, 0);
    // Each column has its own role, counted from the one after the text role. The role picks the
    // property to write, so it has to match the column of the index.
    const int qtyRole = gui::TEXT_ROLE_INDEX + 1 + qtyColumn;
    const QModelIndex cell = m_table->index(1, qtyColumn);
    // The quantity is already "0", yet the write succeeds, sends a notice and records an undo
    // step. The notice runs from the written cell to the end of the row, not just over the one
    // cell.
    ASSERT_TRUE(m_table->setData(cell, QStringLiteral("0"), qtyRole))
        << "writing the value held still counts";
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), cell);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), m_table->index(1, int(headers.size()) - 1));
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(std::get<2>(undo[0]), QVariant(QStringLiteral("0")));
    EXPECT_EQ(m_table->data(cell, qtyRole), QVariant(QStringLiteral("0")));
    EXPECT_FALSE(m_table->setData(cell, 5, Qt::EditRole)) << "a role that names no column";
    const int orderRole = gui::TEXT_ROLE_INDEX + 1 + int(headers.indexOf(QStringLiteral("order")));
    // A refused write must return false without a notice or an undo step; both counts below are
    // still 1 from the write before.
    EXPECT_FALSE(m_table->setData(m_table->index(1, 0), QStringLiteral("x"), orderRole))
        << "a value the property refuses";
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(undo.size(), 1u);

    changed.clear();
    // Writing by column name announces the row from column 0, unlike setData, which starts at the
    // written cell.
    ASSERT_TRUE(m_table->set_data_by_header(2, QStringLiteral("7"), QStringLiteral("price")));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), m_table->index(2, 0));
    EXPECT_EQ(undo.size(), 1u) << "no undo step by column name";
    EXPECT_FALSE(m_table->set_data_by_header(3, 1, QStringLiteral("price"))) << "a row outside the model";

    changed.clear();
    // Row 3 is one past the last of the three rows and must be ignored. The notice for row 0 names
    // all published roles, so a delegate reads every value again.
    m_table->updateEntry(0);
    m_table->updateEntry(3);
    ASSERT_EQ(changed.count(), 1) << "one notice for a row, none outside";
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>().size(), m_table->roleNames().size());

    QObject* record = m_list->at(0).get();
    EXPECT_EQ(m_table->data(m_table->index(0, 0), Qt::DisplayRole).value<QObject*>(), record);
    // The record has been handed out through data() by now. An object without a parent could be
    // collected by the JavaScript engine if it owned it, while the list still holds the record.
    EXPECT_EQ(QQmlEngine::objectOwnership(record), QQmlEngine::CppOwnership) << "QML never takes a row over";
    EXPECT_FALSE(m_table->data(m_table->index(0, 0), Qt::EditRole).isValid()) << "an unpublished role";
    EXPECT_FALSE(m_table->data(QModelIndex(), Qt::DisplayRole).isValid());
    EXPECT_EQ(m_table->getObjectByIntIndex(9), nullptr);
    EXPECT_EQ(m_table->getItemAttr(QModelIndex(), QStringLiteral("pn")), QVariant());
    EXPECT_EQ(m_table->getItemAttr(m_table->index(1, 0), QStringLiteral("pn")),
              QVariant(QStringLiteral("B")));
    EXPECT_EQ(m_table->dataByAttr(QStringLiteral("pn")), (QVariantList{"A", "B", "C"}));
    EXPECT_EQ(m_table->dataByAttr(QStringLiteral("no_such")), QVariantList()) << "no partial answer";
    EXPECT_EQ(m_table->dataType(), QStringLiteral("RFQItem"));
    // The comparison is exact: the cell is editable, and neither the enabled nor the selectable
    // flag is set.
    EXPECT_EQ(m_table->flags(m_table->index(0, 0)), Qt::ItemIsEditable);
}

TEST_F(Models, RecordsAreFoundByClassAndKey) {
    fill({"A", "B", "C"}, {QVariant(), 5, 6});
    // The record searched for is a separate object with key 6, so the match cannot rest on the
    // pointer. C has that key in row 2.
    EXPECT_EQ(m_table->findObject(line("OTHER", 0, 6).get()), 2)
        << "the same class and key is the same record";
    EXPECT_EQ(m_table->findObject(m_list->at(0).get()), 0);
    // 0 is the answer both for a match in the first row and for no match, so a caller cannot take
    // 0 alone as proof that the record is present.
    EXPECT_EQ(m_table->findObject(line("NEW").get()), 0) << "none: 0";
    InventoryItem stock;
    // B in row 1 has key 5 as well. An answer of 1 here would mean that the key was compared
    // without the class.
    stock.set_pk(5);
    EXPECT_EQ(m_table->findObject(&stock), 0) << "a record of another class is another record";
}

TEST_F(Models, StagedDeletionsRunInStagingOrderAndStopAtTheFirstFailure) {
    fill({"S7", "S3", "S9", "NEW"}, {7, 3, 9});
    auto sink = std::make_shared<vx::log::MemoryHandler>();
    vx::log::get_logger(QStringLiteral("dbmodel")).addHandler(sink);
    vx::log::get_logger(QStringLiteral("dbmodel")).setLevel(vx::log::Level::DEBUG);
    // Without the stage flag the removal runs the staged deletions at once. NEW has no key, so
    // that run finds an empty stage, which the log line below shows.
    ASSERT_EQ(m_table->removeItemByIndex(3), QVariantList{true}) << "a line never saved: nothing to delete";
    EXPECT_TRUE(m_list->deleted.isEmpty());
    bool emptyLogged = false;
    for (const QString& l : sink->lines())
        emptyLogged = emptyLogged || l.contains(QStringLiteral("Deleting staged models: []"));
    EXPECT_TRUE(emptyLogged);
    // Row 0 is taken three times because the rows move up after each removal. The keys are
    // therefore staged in the order 7, 3, 9.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m_table->removeItemByIndex(0, true), QVariantList{true}) << "staged only";
    EXPECT_EQ(m_list->delete_stage_ids, (QVariantList{7, 3, 9}));
    EXPECT_TRUE(m_list->deleted.isEmpty());
    m_list->failOn = 3;
    // 7 is deleted, 3 throws and ends the run before 9. The result holds false and the message,
    // and the stage is emptied even so: a later run does not try 3 and 9 again.
    const QVariantList outcome = m_list->delete_staged();
    EXPECT_EQ(outcome.value(0), QVariant(false));
    EXPECT_TRUE(outcome.value(1).toString().contains(QStringLiteral("refused: 3")));
    EXPECT_EQ(m_list->deleted, QVariantList{7}) << "the first stays deleted, the third is never tried";
    EXPECT_TRUE(m_list->delete_stage_ids.isEmpty());
    vx::log::get_logger(QStringLiteral("dbmodel")).removeHandler(sink);

    m_list->failOn = QVariant();
    m_list->append(line("S1", 1, 1));
    m_list->append(line("S2", 2, 2));
    m_table->removeItemByIndex(0, true);
    // Clearing concerns the rows and not the pending deletions: key 1 stays staged and goes to the
    // database with the next run, ahead of key 4.
    m_list->clear();
    EXPECT_EQ(m_list->delete_stage_ids, QVariantList{1}) << "emptying the list keeps the staged keys";
    m_list->append(line("S4", 1, 4));
    EXPECT_EQ(m_table->removeItemByIndex(0), QVariantList{true}) << "removing a saved line deletes at once";
    EXPECT_EQ(m_list->deleted, (QVariantList{7, 1, 4})) << "together with what was staged before";
    EXPECT_EQ(m_table->removeItemByIndex(5),
              (QVariantList{false, QStringLiteral("Row 5 is not in the table")}));

    auto kept = line("HELD", 1, 8);
    m_list->append(kept);
    // With `true` the pop leaves the record's key out of the stage, as needed when the record is
    // to live on elsewhere. The list is empty afterwards, so the pop of row 3 throws instead of
    // returning a null record.
    const RecordRef popped = m_list->pop(0, true);
    EXPECT_EQ(popped, kept) << "a removed record lives on while someone holds it";
    EXPECT_TRUE(m_list->delete_stage_ids.isEmpty()) << "moving a record stages nothing";
    EXPECT_THROW(m_list->pop(3), std::out_of_range);

    RecordingList plain(record_kind<RFQItem>());
    plain.append(line("P"));
    EXPECT_EQ(plain.size(), 1) << "a list without a model appends directly";
}

TEST_F(Models, RoleTablesOfFortyAndFortyOneColumns) {
    BasicTable wide(nullptr, record_kind<widetest::Wide40>(), QStringLiteral("p01"));
    ASSERT_EQ(wide.columnCount(), 40);
    // Column roles run from 298 upwards, so column 0 has 298 and column 39 has 298 + 39 = 337.
    // Display and the text role make 42 with the forty columns, and 41 when no text attribute is
    // given.
    const auto roles = wide.roleNames();
    EXPECT_EQ(roles.size(), 42) << "display, the text role and one role per column";
    EXPECT_EQ(roles.value(Qt::DisplayRole), QByteArray("display"));
    EXPECT_EQ(roles.value(gui::TEXT_ROLE_INDEX), QByteArray("p01"));
    EXPECT_EQ(roles.value(298), QByteArray("p01"));
    EXPECT_EQ(roles.value(337), QByteArray("compact_repr"))
        << "the fortieth column takes the first filter role";
    EXPECT_EQ(wide.filter_role_dict.value(QStringLiteral("p02")), 299);
    EXPECT_EQ(wide.headerData(0, Qt::Horizontal), QVariant(QStringLiteral("P01")));
    EXPECT_EQ(wide.headerData(0, Qt::Vertical), QVariant(QStringLiteral("P01")));
    EXPECT_FALSE(wide.headerData(40, Qt::Horizontal).isValid());
    EXPECT_FALSE(wide.headerData(-1, Qt::Horizontal).isValid());
    EXPECT_FALSE(wide.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    RecordingList rows(record_kind<widetest::Wide40>(), &wide);
    QAbstractItemModelTester tester(&wide, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto record = std::make_shared<widetest::Wide40>();
    record->setP38(QStringLiteral("plain"));
    rows.append(record);
    // p38 is column 37 and so has role 298 + 37 = 335. This checks the top of the range through
    // data() and not just in the role table.
    EXPECT_EQ(wide.data(wide.index(0, 37), 335), QVariant(QStringLiteral("plain")));
    EXPECT_EQ(wide.data(wide.index(0, 39), 337), QVariant(record->compact_repr()))
        << "a fortieth column is answered as a filter role";

    BasicTable plain(nullptr, record_kind<widetest::Wide40>());
    EXPECT_EQ(plain.roleNames().size(), 41) << "without a text role";
    try {
        // The refusal comes from the constructor, so a table with more columns than there are
        // roles cannot come into being.
        BasicTable tooWide(nullptr, record_kind<widetest::Wide41>());
        FAIL() << "41 columns are refused";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "No way this is working, max header count is smaller than my header");
    }
}

TEST_F(Models, FilterRolesAnswerAReferencedRecordByItsKey) {
    Company company;
    company.set_pk(42);
    Contact contact;
    contact.setContact(QStringLiteral("Ann"));
    contact.setCompany(&company);
    auto records = std::make_unique<RecordingList>(record_kind<Contact>());
    // The first attribute feeds the filter role and the second the text role. The dotted path in
    // the next list is followed through the referenced record to its own attribute.
    BasicList byCompany(QStringLiteral("company"), QStringLiteral("contact"));
    BasicList byPath(QStringLiteral("company.company"));
    RecordingList list1(record_kind<Contact>(), &byCompany);
    RecordingList list2(record_kind<Contact>(), &byPath);
    company.setCompany(QStringLiteral("ACME"));
    auto shared = std::make_shared<Contact>();
    shared->setContact(QStringLiteral("Bob"));
    shared->setCompany(&company);
    // Both lists share one record, so the differing answers below, key 42 and the text ACME, come
    // from the filter attribute alone.
    list1.append(shared);
    list2.append(shared);
    QAbstractItemModelTester tester(&byCompany, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(byCompany.data(byCompany.index(0), gui::FILTER_ROLE_INDEX), QVariant(42));
    EXPECT_EQ(byCompany.data(byCompany.index(0), gui::TEXT_ROLE_INDEX), QVariant(QStringLiteral("Bob")));
    EXPECT_EQ(byPath.data(byPath.index(0), gui::FILTER_ROLE_INDEX), QVariant(QStringLiteral("ACME")));
    EXPECT_EQ(byCompany.roleNames(), byCompany.roleNames());
    EXPECT_EQ(byCompany.filter_role_dict.value(QStringLiteral("company")), gui::FILTER_ROLE_INDEX);
    // QAbstractListModel makes columnCount private, so the call has to go through the base class.
    EXPECT_EQ(static_cast<QAbstractItemModel&>(byCompany).columnCount(QModelIndex()), 1);
    QSignalSpy changed(&byCompany, &QAbstractItemModel::dataChanged);
    // A pick list refuses writes: the call returns false, the record keeps "Bob" and no notice
    // goes out.
    EXPECT_FALSE(byCompany.setData(byCompany.index(0), QStringLiteral("X"), gui::TEXT_ROLE_INDEX));
    EXPECT_EQ(shared->contact(), QStringLiteral("Bob"));
    EXPECT_EQ(changed.count(), 0);
    BasicList bare;
    EXPECT_EQ(bare.roleNames().size(), 1);
    EXPECT_TRUE(bare.filter_role_dict.isEmpty());
    (void)records;
}

TEST_F(Models, TheSlotsAsQmlCallsThem) {
    fill({"A", "B", "C", "D"});
    QJSEngine js;
    js.globalObject().setProperty(QStringLiteral("table"), js.newQObject(m_table.get()));
    // The table belongs to a unique_ptr. Without this the engine could take over an object that
    // has no parent and delete it in a garbage collection.
    QQmlEngine::setObjectOwnership(m_table.get(), QQmlEngine::CppOwnership);
    const QJSValue removed = js.evaluate(QStringLiteral("table.removeRows(1, 2)"));
    EXPECT_TRUE(removed.toBool()) << removed.toString().toStdString();
    EXPECT_EQ(pns(), (QStringList{"A", "D"})) << "QML's removeRows takes the last row, not a count";
    js.evaluate(QStringLiteral("table.userAppendNewRow()"));
    EXPECT_EQ(m_table->rowCount(), 3);
    // Page 3 at 100 records a page starts at 3 * 100 = 300. The empty ordering reaches the list as
    // no ordering at all, while the table's own temp_locals keeps the empty text as it was passed.
    js.evaluate(QStringLiteral("table.readAll(3, 100, {_pn__icontains: 'x'}, [], '')"));
    ASSERT_EQ(m_list->reads.size(), 1u);
    EXPECT_EQ(m_list->reads[0].start, 300);
    EXPECT_EQ(m_list->reads[0].limit, 100);
    EXPECT_TRUE(m_list->reads[0].prefetch_av_items);
    EXPECT_FALSE(m_list->reads[0].order_by.has_value()) << "an empty ordering is none";
    EXPECT_EQ(m_list->reads[0].django_filters.value(QStringLiteral("_pn__icontains")),
              QVariant(QStringLiteral("x")));
    EXPECT_EQ(m_table->temp_locals->value(QStringLiteral("order_by")), QVariant(QString()));
    js.evaluate(QStringLiteral("table.refresh()"));
    ASSERT_EQ(m_list->reads.size(), 2u);
    EXPECT_EQ(m_list->reads[1].start, 300) << "refresh repeats the last read";
    js.evaluate(QStringLiteral("table.refreshIfNeedRefresh()"));
    EXPECT_EQ(m_list->reads.size(), 2u) << "nothing to refresh";
    const QJSValue outcome = js.evaluate(QStringLiteral("table.removeItemByIndex(7, true)"));
    EXPECT_FALSE(outcome.property(0).toBool());
    EXPECT_TRUE(js.evaluate(QStringLiteral("table.headers.length")).toInt() > 0);
    EXPECT_EQ(js.evaluate(QStringLiteral("table.dataType")).toString(), QStringLiteral("RFQItem"));
}

TEST_F(Models, SiblingListsAreMarkedByTheTableAndReadAgainOnce) {
    BasicTable contacts(nullptr, record_kind<Contact>(), QStringLiteral("contact"));
    ModelList records(record_kind<Contact>(), &contacts);
    // The argument is the read limit the new list starts with, -1 here and 1 when left out. It can
    // be seen in temp_locals before any row has been read.
    BasicList* first = contacts.init_sibling_list(-1);
    BasicList* second = contacts.init_sibling_list();
    ASSERT_EQ(contacts.sibling_list().size(), 2u);
    EXPECT_EQ(first->rowCount(), 0) << "rows arrive with the read";
    auto* firstRecords = dynamic_cast<ModelList*>(first->get_items());
    ASSERT_NE(firstRecords, nullptr);
    EXPECT_EQ(firstRecords->temp_locals->value(QStringLiteral("limit")), QVariant(qlonglong(-1)));
    EXPECT_EQ(dynamic_cast<ModelList*>(second->get_items())->temp_locals->value(QStringLiteral("limit")),
              QVariant(qlonglong(1)));
    contacts.userAppendNewRow();
    EXPECT_TRUE(first->need_refresh && second->need_refresh) << "a row appended for the user marks both";
    // Clears the mark and reads again with a limit of 9999999999 in place of the initial -1, so
    // the list takes in the record whose append marked it.
    first->refreshIfNeedRefresh();
    EXPECT_FALSE(first->need_refresh);
    EXPECT_EQ(firstRecords->temp_locals->value(QStringLiteral("limit")), QVariant(qlonglong(9999999999LL)))
        << "the refresh reads every record";
    // Takes the list out of the table's siblings but leaves the object alive, as the accesses
    // below need. Its mark is lowered by hand so that a new one would show.
    contacts.delete_sibling_list(second);
    second->need_refresh = false;
    contacts.userAppendNewRow();
    EXPECT_TRUE(first->need_refresh);
    EXPECT_FALSE(second->need_refresh) << "a dropped list is no longer marked";
    EXPECT_EQ(contacts.sibling_list().size(), 1u);
}

TEST_F(Models, TheLoadingFlagSignalsEveryAssignment) {
    QSignalSpy changed(m_table.get(), &BasicTable::changed_signal_b);
    EXPECT_TRUE(m_table->loading()) << "a table starts loading";
    // The value is true already, and the signal still comes: the setter does not compare. Handlers
    // must therefore cope with notices that change nothing.
    m_table->setLoading(true);
    EXPECT_EQ(changed.count(), 1);
    fill({"A"});
    changed.clear();
    m_table->removeRows(0, 0);
    EXPECT_EQ(changed.count(), 2) << "raised and lowered around a removal";
    EXPECT_FALSE(m_table->loading());
}

} // namespace
