// The read-only tree over indented text: its shapes as a table of texts and expected outlines,
// checked through Qt's model tester (fatal mode), plus the roles, headers, flags and indexes.
#include "gui/models/TreeModel.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using gui::TreeModel;

namespace {

// The tree as text: each row's values joined by "|", children in brackets after their parent.
QString outline(const QAbstractItemModel& m, const QModelIndex& parent = QModelIndex()) {
    QStringList rows;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex first = m.index(r, 0, parent);
        QStringList values;
        // The width is asked of the row itself, not of its parent, because rows differ: in "A|B[C
        // D] E" the first row has two values and E has one.
        for (int c = 0; c < m.columnCount(first); ++c)
            values << m.data(m.index(r, c, parent), Qt::DisplayRole).toString();
        QString row = values.join(QLatin1Char('|'));
        // Children are looked up through the column 0 index, since an index in another column has
        // none. A leaf adds no brackets, which also ends the recursion.
        if (m.rowCount(first) > 0)
            row += QLatin1Char('[') + outline(m, first) + QLatin1Char(']');
        rows << row;
    }
    return rows.join(QLatin1Char(' '));
}

TEST(TreeModel, ShapesOfIndentedText) {
    struct Case {
        const char* name;
        QString text;
        QString tree;
    };
    // The indents of the case between two levels are 0, 4, 8 and 6: D closes C's level and, with
    // no level recorded at 6, lands beside B (4) under A.
    const std::vector<Case> cases = {
        {"an empty text", "", ""},
        {"children and columns", "A\tB\n  C\n  D\nE", "A|B[C D] E"},
        {"an indented first line stays at the top", "    X\n    Y", "X[Y]"},
        {"a level between two recorded ones", "A\n    B\n        C\n      D", "A[B[C] D]"},
        {"a tab ends the indentation", "\tX", "X"},
        {"two spaces then a tab", "A\n  \tX", "A[X]"},
        {"empty pieces between tabs are left out", "A\t\tB", "A|B"},
        {"pieces keep their inner blanks", "A \t B", "A | B"},
        {"blank lines do not end a level", "A\n  B\n \t \n\n  C", "A[B C]"},
        {"carriage returns", "A\r\n  B\r\nC\r\n", "A[B] C"},
        {"back to the top", "A\n  B\n    C\nD\n  E", "A[B[C]] D[E]"},
    };
    for (const Case& c : cases) {
        TreeModel model(c.text);
        // The tester walks the model as it is constructed, so broken index or parent links abort
        // the run here, before outline() recurses through them.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(outline(model), c.tree) << c.name;
        EXPECT_EQ(model.columnCount(), 2) << c.name << ": the root has the two headers";
    }
}

TEST(TreeModel, RolesHeadersFlagsAndIndexes) {
    TreeModel model(QStringLiteral("A\tB\n  C\n  D\nE"));
    const QModelIndex a = model.index(0, 0), e = model.index(1, 0);
    EXPECT_EQ(model.columnCount(a), 2);
    EXPECT_EQ(model.columnCount(e), 1);
    // The root reports two columns, so a view can ask for this cell although E has one value; the
    // answer is an invalid QVariant.
    EXPECT_FALSE(model.data(model.index(1, 1), Qt::DisplayRole).isValid()) << "E has no column 1";
    EXPECT_FALSE(model.data(a, Qt::EditRole).isValid()) << "the display role only";
    EXPECT_EQ(model.headerData(0, Qt::Horizontal), QVariant(QStringLiteral("Title")));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal), QVariant(QStringLiteral("Summary")));
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    // Sections 2 and -1 lie just outside the valid range 0 to 1, one on each side.
    EXPECT_FALSE(model.headerData(-1, Qt::Horizontal).isValid());
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(model.flags(a), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // This is the cell "B" in A's row: A has two children, but they hang only on its column 0
    // index.
    const QModelIndex b = model.index(0, 1);
    EXPECT_EQ(model.rowCount(b), 0) << "an index in column 1 has no children";
    EXPECT_FALSE(model.index(0, 0, b).isValid());
    const QModelIndex d = model.index(1, 0, a);
    EXPECT_EQ(model.data(d, Qt::DisplayRole), QVariant(QStringLiteral("D")));
    // QModelIndex equality compares row, column, internal pointer and model, so parent() has to
    // rebuild exactly what index(0, 0) gave.
    EXPECT_EQ(model.parent(d), a) << "a parent index is in column 0 and carries its item";
    EXPECT_FALSE(model.parent(a).isValid()) << "a top-level row's parent is the root";
    // A and E are the only top-level rows, so row 2 is the first one past the end.
    EXPECT_FALSE(model.index(2, 0).isValid());
    EXPECT_FALSE(model.index(-1, 0).isValid());
    EXPECT_FALSE(model.setData(a, QStringLiteral("x"))) << "read-only";
}

} // namespace
