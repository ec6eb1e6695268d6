// The line cells of a new quote end to end on an X display of their own (Xvfb, 1600x900), in-process
// with the real back end on a database of the test cluster: a click puts the cursor into the part
// number's cell, keys typed one at a time fill it, Tab goes from cell to cell (quantity,
// description, the condition's drop-down, whose Down key chooses, the delivery's and certificate's
// drop-downs, on to the price; Ctrl+A where a text is replaced), each cell left
// lets its control go; Edit > Undo puts back a price whose cell was left; the save stores what was
// typed, checked by SQL. The row while it is typed is grabbed to a PNG in build/screenshots/.
#include "GuiTestSupport.h"
#include "gui/Gui.h"
#include "support/QuickItems.h"
#include "support/StoredContact.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QQuickItem* cell_named(QQuickItem* editor, const char* name) {
    return vxtest::visible_items(editor, QString::fromLatin1(name)).value(0);
}

// The cell whose control has the window's focus, or null.
QQuickItem* focused_cell(QQuickWindow* window) {
    for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem())
        if (item->property("lookName").isValid() && item->property("control").value<QObject*>())
            return item;
    return nullptr;
}

bool has_control(QQuickItem* cell) {
    return cell->property("control").value<QObject*>() != nullptr;
}

void type(QQuickWindow* window, const char* text) {
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

} // namespace

TEST(LineCellsEndToEnd, TypedByKeyboardFromCellToCellUndoneAfterTheyAreLeftAndSaved) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the test binary runs on an Xvfb display";
    QString db;
    if (!guitest::use_database(&db))
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    const auto cel = vxtest::stored_contact(QStringLiteral("Cel"), QStringLiteral("ACME CELLS"));
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    QMetaObject::invokeMethod(main->findChild<QObject*>(QStringLiteral("newQuoteButton")), "clicked");
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (editor = main->findChild<QQuickItem*>("quoteTab")) != nullptr; }));
    QObject* view = editor->property("transViewObject").value<QObject*>();
    QObject* quote = view->property("trans").value<QObject*>();
    ASSERT_TRUE(quote);
    for (const char* key : {"contact", "bill_to", "ship_to"})
        quote->setProperty(key, QVariant::fromValue<QObject*>(cel.get()));
    QMetaObject::invokeMethod(view, "assignNewRfq", Q_ARG(QString, QStringLiteral("CELL-RFQ")));
    quote->setProperty("our_ref", QStringLiteral("CELL-Q-1"));
    QMetaObject::invokeMethod(cell_named(editor, "addItemButton"), "clicked");
    ASSERT_TRUE(guitest::wait_until([&] { return cell_named(editor, "priceField") != nullptr; }));
    QObject* line = nullptr;
    QMetaObject::invokeMethod(quote->property("items_model").value<QObject*>(), "getObjectByIntIndex",
                              Q_RETURN_ARG(QObject*, line), Q_ARG(int, 0));
    ASSERT_TRUE(line);
    QQuickItem* pn = cell_named(editor, "pnField");
    QQuickItem* qty = cell_named(editor, "qtyField");
    QQuickItem* desc = cell_named(editor, "descField");
    QQuickItem* cond = cell_named(editor, "condBox");
    QQuickItem* price = cell_named(editor, "priceField");
    ASSERT_TRUE(pn && qty && desc && cond && price);
    for (QQuickItem* cell : {pn, qty, desc, cond, price})
        EXPECT_FALSE(has_control(cell)) << cell->objectName().toStdString() << ": nothing made while shown";

    main->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::mouseClick(main, Qt::LeftButton, {},
                      pn->mapToScene(QPointF(pn->width() / 2, pn->height() / 2)).toPoint());
    ASSERT_EQ(focused_cell(main), pn) << "the click makes the part number's control, with the focus";
    type(main, "cell-pn-1");
    EXPECT_EQ(line->property("pn").toString(), "CELL-PN-1") << "part numbers are kept upper-case";
    QTest::keyClick(main, Qt::Key_Tab);
    ASSERT_EQ(focused_cell(main), qty) << "Tab: the quantity";
    QTest::keyClick(main, Qt::Key_A, Qt::ControlModifier);
    type(main, "3");
    QTest::keyClick(main, Qt::Key_Tab);
    ASSERT_EQ(focused_cell(main), desc) << "Tab: the description";
    type(main, "valve");
    guitest::grab_window(main, "e2e_13_line_cells_typed.png");
    QTest::keyClick(main, Qt::Key_Tab);
    ASSERT_EQ(focused_cell(main), cond) << "Tab: the condition's drop-down";
    const QVariantList choices = cond->property("__column").value<QObject*>()->property("choices").toList();
    ASSERT_GE(choices.size(), 2);
    const QString was = line->property("cond").toString();
    int at = 0;
    while (at < choices.size() && choices[at].toMap().value("value").toString() != was)
        ++at;
    ASSERT_LT(at + 1, choices.size()) << "the line's condition is a choice with one after it";
    QTest::keyClick(main, Qt::Key_Down);
    const QString chosen = choices[at + 1].toMap().value("value").toString();
    EXPECT_EQ(line->property("cond").toString(), chosen) << "Down chooses the next condition";
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(main, Qt::Key_Tab);
    ASSERT_EQ(focused_cell(main), price) << "Tab past delivery and certificate: the price";
    const QString priceBefore = line->property("price").toString();
    QTest::keyClick(main, Qt::Key_A, Qt::ControlModifier);
    type(main, "1,5");
    QTest::keyClick(main, Qt::Key_Tab);
    EXPECT_EQ(line->property("price").toString(), "1.5") << "\"1,5\" read when the cell was left";
    EXPECT_EQ(line->property("qty").toString(), "3");
    EXPECT_EQ(line->property("desc").toString(), "valve");
    EXPECT_TRUE(guitest::wait_until([&] {
        for (QQuickItem* cell : {pn, qty, desc, cond, price})
            if (has_control(cell))
                return false;
        return true;
    })) << "every cell left lets its control go";
    EXPECT_EQ(price->property("text").toString(), "1.5") << "the cell shows what the line holds";

    // Undo reaches the price whose control is gone.
    QObject* undo = main->findChild<QObject*>(QStringLiteral("undoItem"));
    ASSERT_TRUE(undo);
    QMetaObject::invokeMethod(undo, "trigger");
    EXPECT_EQ(line->property("price").toString(), priceBefore) << "Undo puts the price back";
    EXPECT_TRUE(guitest::wait_until([&] { return !has_control(price); }));
    EXPECT_EQ(price->property("text").toString(), priceBefore);

    QTest::mouseClick(main, Qt::LeftButton, {},
                      price->mapToScene(QPointF(price->width() / 2, price->height() / 2)).toPoint());
    ASSERT_EQ(focused_cell(main), price);
    QTest::keyClick(main, Qt::Key_A, Qt::ControlModifier);
    type(main, "2");
    QTest::keyClick(main, Qt::Key_Return);
    QObject* save = editor->property("saveButton").value<QObject*>();
    ASSERT_EQ(guitest::call(save, "writeDbModel", {true}).toInt(), 0);
    EXPECT_EQ(guitest::scalar(db,
                              "SELECT i.pn || '|' || i.\"desc\" || '|' || l.qty || '|' || l.cond || '|' || "
                              "l.quote_price::float8::text FROM commit_item_rel l JOIN item i ON i.id = "
                              "l.item_ptr_id WHERE i.pn = 'CELL-PN-1'"),
              "CELL-PN-1|valve|3|" + chosen.toStdString() + "|2")
        << "what was typed is stored";
}
