// Deleting rows from the record tables and from a document's lines on the test PostgreSQL: one row
// at once, several under the progress dialog, refusals, staging and a cancel. The database (by
// SQL) and the message boxes are the oracles.
#include "ManagerFixture.h"
#include "gui/backend/Dialogs.h"

#include <QProgressDialog>
#include <gtest/gtest.h>

namespace {

// Drives the back end's row deletion from the test side and compares two views after each run: the
// names held in the table model and the names stored in the database. A test first fills and loads
// a table, keeps the returned row order as its reference, starts the deletion, then works out the
// expected remainder from that reference. A run with exactly one row is finished when the call
// returns, so its result is checked directly. Runs of several rows or none go on in the event loop
// and must be waited for, by the closing box or by the closed progress dialog.
class Deletion : public managertest::ManagerTest {
protected:
    // Companies C01..Cnn, those listed with a contact (which makes them refuse deletion); the
    // company table loaded; answers the companies in row order.
    QStringList companies(int n, const QList<int>& withContact = {}) {
        // The number is padded to two digits so that text order equals number order: C02 sorts
        // before C10, where C2 would sort after it.
        for (int i = 1; i <= n; ++i) {
            const int id = new_company(QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')));
            if (withContact.contains(i))
                new_contact(QStringLiteral("Contact of %1").arg(i), id);
        }
        gui::SortProxyModel* proxy = m().table_proxy(QStringLiteral("company"));
        proxy->readAll(0, 100);
        // An EXPECT and not an ASSERT, because a fatal assertion can only return from a function
        // without a result.
        EXPECT_TRUE(loaded(proxy));
        return rows();
    }
    // Reads the names from the loaded model without asking the database, so it shows what the
    // table displays even where the two differ.
    QStringList rows() {
        QStringList out;
        gui::SortProxyModel* proxy = m().table_proxy(QStringLiteral("company"));
        for (int r = 0; r < proxy->rowCount(); ++r)
            out << proxy->getItemByIndex(r)->property("company").toString();
        return out;
    }
    // Asks the database itself, ordered by name. The table may have another order, so a caller
    // sorts its expected names before comparing them with this list.
    QStringList stored() {
        QStringList out;
        for (const auto& row : orm::exec("SELECT company FROM company ORDER BY company"))
            out << QString::fromStdString(row[0].as<std::string>());
        return out;
    }
    // The transcript keeps growing during a test, so n is the total since the test began and not
    // the number of new boxes. Answers false when 10 seconds pass first.
    bool boxes(int n) {
        return QTest::qWaitFor([&] { return shown().size() >= n; }, 10000);
    }
    QVariantList list(std::initializer_list<int> r) {
        QVariantList out;
        for (int i : r)
            out << i;
        return out;
    }
};

// Removes from the highest index down, so that a removal never shifts an index still to come: {2,
// 5, 9} goes as 9, 5, 2. The indexes must exist in the list.
QStringList without(QStringList names, std::vector<int> rows) {
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows)
        names.removeAt(r);
    return names;
}

} // namespace

TEST_F(Deletion, OneRowIsDeletedAtOnceWithoutAProgressDialog) {
    const QStringList before = companies(3);
    b().deleteItemsFromModel(m().table_proxy(QStringLiteral("company")), list({1}));
    EXPECT_EQ(rows(), without(before, {1}));
    QStringList sorted = without(before, {1});
    sorted.sort();
    EXPECT_EQ(stored(), sorted);
    EXPECT_TRUE(shown().isEmpty()) << "a successful deletion shows nothing";
    EXPECT_FALSE(b().status().progress()) << "no progress dialog";
}

TEST_F(Deletion, ARefusedSingleRowStaysAndTheBoxNamesTheDependants) {
    const QStringList before = companies(3, {2});
    // The row is looked up by name because the table's order need not be the order of insertion.
    const int row = before.indexOf(QStringLiteral("C02"));
    b().deleteItemsFromModel(m().table_proxy(QStringLiteral("company")), list({row}));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(stored().size(), 3);
    EXPECT_EQ(shown(), QStringList{"Error | Can't delete item, due to dependancies"});
    EXPECT_TRUE(last_error_detail().contains(QStringLiteral("Contact"))) << last_error_detail().toStdString();
    EXPECT_FALSE(b().status().progress());
}

TEST_F(Deletion, SeveralRowsAreDeletedInTurnFromTheShrinkingTable) {
    const QStringList before = companies(10);
    // Each deletion moves the later rows up by one, so 5 becomes 5 - 1 = 4 and 9 becomes 9 - 2 =
    // 7. Used unshifted, 5 would hit the original row 6, and 9 would lie outside the eight rows
    // left.
    b().deleteItemsFromModel(m().table_proxy(QStringLiteral("company")), list({2, 5, 9}));
    ASSERT_TRUE(boxes(1));
    EXPECT_EQ(shown(), QStringList{"Success | 3 items deleted successfully."});
    EXPECT_EQ(rows(), without(before, {2, 5, 9})) << "rows 2, 4 and 7 of the shrinking table went";
    EXPECT_EQ(stored().size(), 7);
    auto display = b().status().progress();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->progress()->maximum(), 3);
    EXPECT_TRUE(display->closed());
}

TEST_F(Deletion, TheFirstRefusalEndsTheRunWithOneBoxThatCountsTheDeletedRows) {
    const QStringList before = companies(3);
    // The second row of the three gets a dependant after loading.
    new_contact(QStringLiteral("Late contact"),
                itemtest::insert_id("SELECT id FROM company WHERE company = " + managertest::q(before[1])));
    // Row 0 goes, row 1 is refused, row 2 is never tried. The box counts rows from 1, hence item 2
    // for index 1.
    b().deleteItemsFromModel(m().table_proxy(QStringLiteral("company")), list({0, 1, 2}));
    ASSERT_TRUE(boxes(1));
    // Gives a run that wrongly went on the time to show a second box or delete the third row
    // before the checks.
    settle();
    EXPECT_EQ(shown(),
              QStringList{"Error | Can't delete item:2, due to dependancies, 1 items deleted successfully."});
    EXPECT_TRUE(last_error_detail().contains(QStringLiteral("Contact"))) << last_error_detail().toStdString();
    EXPECT_EQ(rows(), without(before, {0})) << "the refused row and the one after it stay";
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(Deletion, AnEmptySelectionEndsWithZeroDeleted) {
    companies(2);
    // No rows takes the path with the progress dialog, not the one for a single row, so a dialog
    // with maximum 0 exists afterwards.
    b().deleteItemsFromModel(m().table_proxy(QStringLiteral("company")), {});
    ASSERT_TRUE(boxes(1));
    EXPECT_EQ(shown(), QStringList{"Success | 0 items deleted successfully."});
    ASSERT_TRUE(b().status().progress());
    EXPECT_EQ(b().status().progress()->progress()->maximum(), 0);
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(Deletion, RowsGivenOutOfOrderAreStillTheRowsChosen) {
    const QStringList before = companies(6);
    // Both numbers mean rows of the table as it was at the start. Taking 4 first and then lowering
    // 1 by the one row already deleted would remove row 0 instead.
    b().deleteItemsFromModel(m().table_proxy(QStringLiteral("company")), list({4, 1}));
    ASSERT_TRUE(boxes(1));
    EXPECT_EQ(rows(), without(before, {1, 4}));
}

TEST_F(Deletion, CancellingStopsTheRunAndKeepsWhatIsDeleted) {
    const QStringList before = companies(5);
    int incs = 0;
    // The user cancels while the first row's step is shown.
    QObject::connect(
        &b(), &gui::backend::Backend::inc_progress_signal, &b(),
        [&] {
            // Only the first step cancels. The connection is queued, so this runs from the event
            // loop after the step was announced, not inside the emit.
            if (++incs == 1)
                emit b().status().progress()->progress()->canceled(); // the Cancel button
        },
        Qt::QueuedConnection);
    b().deleteItemsFromModel(m().table_proxy(QStringLiteral("company")), list({0, 1, 2, 3}));
    // A cancelled run shows no box, so the closed dialog is the only sign of its end to wait for.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return b().status().progress() && b().status().progress()->closed(); }));
    settle(500);
    EXPECT_EQ(rows(), without(before, {0, 1})) << "the row in hand when the user cancelled is deleted too";
    EXPECT_EQ(stored().size(), 3);
    EXPECT_TRUE(shown().isEmpty()) << "no closing message after a cancel";
}

TEST_F(Deletion, DocumentLinesHonourTheStageFlagForOneAndForSeveralRows) {
    const int rfq = new_rfq(1, listtest::at(QDate(2024, 2, 1)));
    const int quote = new_quote(10, 20, rfq, listtest::at(QDate(2024, 2, 2)));
    std::vector<int> lines;
    for (int i = 0; i < 6; ++i)
        lines.push_back(new_commit_line("quote", quote, QStringLiteral("PN-%1").arg(i)));
    gui::SortProxyModel* quotes = m().table_proxy(QStringLiteral("quote"));
    quotes->readAll(0, 100);
    ASSERT_TRUE(loaded(quotes));
    auto* doc = qobject_cast<object::AVTransView*>(quotes->getItemByIndex(0));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->items()->size(), 6);
    // Counts in the database by the quote's key, 20, so that lines merely taken out of the model
    // are still seen as stored.
    auto stored_lines = [&] { return count("SELECT count(*) FROM commit_item_rel WHERE quote_id = 20"); };

    // Several rows, staged: removed from the table, deleted only with the document's save.
    b().deleteItemsFromModel(doc->items_model(), list({0, 1}), true);
    ASSERT_TRUE(boxes(1));
    EXPECT_EQ(shown().back(), "Success | 2 items deleted successfully.");
    EXPECT_EQ(doc->items()->size(), 4);
    EXPECT_EQ(stored_lines(), 6);
    EXPECT_EQ(doc->items()->delete_stage_ids.size(), 2);

    // One row, staged: the same.
    b().deleteItemsFromModel(doc->items_model(), list({0}), true);
    EXPECT_EQ(doc->items()->size(), 3);
    EXPECT_EQ(stored_lines(), 6);
    EXPECT_EQ(doc->items()->delete_stage_ids.size(), 3);

    // Several rows, not staged: deleted at once (with what was staged before).
    b().deleteItemsFromModel(doc->items_model(), list({0, 1}), false);
    // The second box of the whole test: the staged single row in between showed none.
    ASSERT_TRUE(boxes(2));
    EXPECT_EQ(doc->items()->size(), 1);
    // Of six lines, three were staged earlier and two are chosen now, so one is left.
    EXPECT_EQ(stored_lines(), 1);
    EXPECT_TRUE(doc->items()->delete_stage_ids.isEmpty());
}
