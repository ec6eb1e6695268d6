// The inventory, customer and settings windows end to end on an Xvfb display of the binary's own,
// in-process with the real back end on a database of the test cluster. Inventory: an item without
// part number is refused and nothing is stored; a document attached from a path with a space
// before the item's first save is stored with it (item_id set, its bytes by SQL), an unreadable
// file is refused and marked; a three-line batch stores three stock lines; the read-only window of
// a part number lists its offers. Customers: a company saved from its pop-up is a row by SQL and a
// row of the table without a reload; an empty company name shows its message, writes nothing and
// keeps the pop-up open. Settings: an ID length and a check box changed reach the stored settings
// document, "abc" leaves it unchanged. Import: a 10-row sheet with 2 rows the records refuse stores
// 8 items and shows 2 red rows with their messages and the counts. KPI: the four charts drawn with
// their titles, and the example figures with their note. Each step is grabbed to a PNG in
// build/screenshots/ and checked not to be blank.
#include "GuiTestSupport.h"
#include "gui/DialogScript.h"
#include "gui/Gui.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/Worksheet.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace {

using guitest::first_named;
using guitest::shown_window;

QVariant call(QObject* o, const char* method, const QVariantList& args = {}) {
    QVariant result;
    QGenericArgument a[2];
    for (int i = 0; i < args.size() && i < 2; ++i)
        a[i] = Q_ARG(QVariant, args[i]);
    EXPECT_TRUE(QMetaObject::invokeMethod(o, method, Q_RETURN_ARG(QVariant, result), a[0], a[1])) << method;
    return result;
}

QObject* object_of(const QVariant& v) {
    return v.value<QObject*>();
}

std::string scalar(const QString& db, const std::string& sql) {
    pqxx::connection c(vxtest::pg_conninfo(db));
    pqxx::work w(c);
    const pqxx::result r = w.exec(sql);
    return r.empty() || r[0][0].is_null() ? std::string() : r[0][0].as<std::string>();
}

long long count(const QString& db, const std::string& sql) {
    return std::stoll(scalar(db, sql));
}

void type_into(QQuickWindow* window, QQuickItem* field, const QString& text) {
    window->requestActivate();
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    QMetaObject::invokeMethod(field, "selectAll");
    QTest::keyClick(window, Qt::Key_Delete);
    for (const QChar ch : text)
        QTest::keyClick(window, ch.toLatin1());
}

struct Session {
    QString db;
    guitest::InstallFolder install;
    gui::Gui g;
    QQuickWindow* main = nullptr;
    QObject* home = nullptr;
    bool start() {
        main = guitest::load_main_window(g);
        home = main ? main->findChild<QObject*>(QStringLiteral("homeTab")) : nullptr;
        return home != nullptr;
    }
};

} // namespace

TEST(CustomerEndToEnd, ACompanyIsSavedAndAnEmptyNameIsRefused) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the test binary runs on an Xvfb display";
    Session s;
    if (!guitest::use_database(&s.db))
        GTEST_SKIP() << "no test PostgreSQL";
    ASSERT_TRUE(s.start());
    QMetaObject::invokeMethod(s.home, "addCompany");
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (popup = shown_window("editCompanyPopup")) != nullptr; }));
    QQuickWindow* window = shown_window("customerWindow");
    ASSERT_TRUE(window);
    QObject* company = popup->property("dbModel").value<QObject*>();
    ASSERT_TRUE(company);

    EXPECT_FALSE(call(popup, "saveQuietly").toBool()) << "an empty company name is refused";
    QQuickWindow* box = shown_window("errorDialog");
    ASSERT_TRUE(box) << "its validation message shows";
    EXPECT_FALSE(box->property("text").toString().isEmpty());
    guitest::grab_window(box, "e2e_customers_1_refused.png");
    box->close();
    EXPECT_EQ(scalar(s.db, "SELECT count(*) FROM company WHERE company = ''"), "0") << "nothing written";
    EXPECT_TRUE(popup->isVisible()) << "the pop-up stays open";

    QQuickItem* table = first_named(window->contentItem(), QStringLiteral("companyTable"));
    ASSERT_TRUE(table);
    QObject* proxy = table->property("tableModel").value<QObject*>();
    ASSERT_TRUE(proxy);
    ASSERT_TRUE(guitest::wait_until([&] { return !proxy->property("loading").toBool(); }, 10000));
    int before = -1;
    QMetaObject::invokeMethod(proxy, "rowCount", Q_RETURN_ARG(int, before));

    type_into(popup, first_named(popup->contentItem(), QStringLiteral("companyField")),
              QStringLiteral("Aero E2E"));
    EXPECT_EQ(company->property("company").toString(), QStringLiteral("Aero E2E")) << "typed into the record";
    company->setProperty("city", QStringLiteral("Luqa"));
    company->setProperty("country", QStringLiteral("Malta"));
    company->setProperty("address", QStringLiteral("Hangar 9"));
    ASSERT_TRUE(call(popup, "saveQuietly").toBool());
    EXPECT_EQ(scalar(s.db, "SELECT count(*) FROM company WHERE company = 'Aero E2E'"), "1");
    int after = -1;
    QMetaObject::invokeMethod(proxy, "rowCount", Q_RETURN_ARG(int, after));
    EXPECT_EQ(after, before + 1) << "the new company's row shows without a reload";
    guitest::grab_window(window, "e2e_customers_2_saved.png");
    call(popup, "finish");
}

TEST(SettingsEndToEnd, AnIdLengthAndACheckBoxReachTheStoredSettings) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Session s;
    if (!guitest::use_database(&s.db))
        GTEST_SKIP() << "no test PostgreSQL";
    ASSERT_TRUE(s.start());
    QMetaObject::invokeMethod(s.main, "openSettings");
    QQuickWindow* settings = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (settings = shown_window("configWindow")) != nullptr; }));
    ASSERT_TRUE(guitest::wait_until([&] { return !settings->property("isInitializing").toBool(); }));
    QQuickItem* length = first_named(settings->contentItem(), QStringLiteral("cfg_issuing.quote.id.length"));
    QQuickItem* box = first_named(settings->contentItem(), QStringLiteral("cfg_issuing.quote.increment_id"));
    ASSERT_TRUE(length && box);
    const std::string stored = "SELECT setting #>> '{issuing,quote,id,length}' || ' ' || "
                               "jsonb_typeof(setting #> '{issuing,quote,id,length}') || ' ' || "
                               "(setting #>> '{issuing,quote,increment_id}') FROM config";
    const bool wasChecked = box->property("checked").toBool();
    // The page that holds them, shown.
    QQuickItem* stack = first_named(settings->contentItem(), QStringLiteral("configStack"));
    QQuickItem* page = length;
    while (page && page->parentItem() != stack)
        page = page->parentItem();
    ASSERT_TRUE(page);
    settings->setProperty("currentStackLayoutIndex", int(stack->childItems().indexOf(page)));

    type_into(settings, length, QStringLiteral("8"));
    box->setProperty("checked", !wasChecked);
    QMetaObject::invokeMethod(box, "toggled");
    const std::string expected = std::string("8 number ") + (wasChecked ? "false" : "true");
    ASSERT_TRUE(guitest::wait_until([&] { return scalar(s.db, stored) == expected; }, 5000))
        << "stored: " << scalar(s.db, stored);
    guitest::grab_window(settings, "e2e_settings_1_saved.png");

    type_into(settings, length, QStringLiteral("abc"));
    QTest::qWait(800);
    EXPECT_EQ(scalar(s.db, stored), expected) << "a length that is no number is not written";
    QQuickItem* refusal = first_named(settings->contentItem(), QStringLiteral("refusal_issuing.quote.id"));
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->property("text").toString().isEmpty()) << "the field says why";
    guitest::grab_window(settings, "e2e_settings_2_refused.png");
    settings->close();
}

TEST(InventoryEndToEnd, ANewItemIsRefusedWithoutPartNumberAndStoredWithItsDocument) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the test binary runs on an Xvfb display";
    Session s;
    if (!guitest::use_database(&s.db))
        GTEST_SKIP() << "no test PostgreSQL";
    ASSERT_TRUE(s.start()) << "the main window shows";
    const long long itemsBefore = count(s.db, "SELECT count(*) FROM inventory_item_rel");

    QObject* item = object_of(call(s.home, "addInventoryItem"));
    ASSERT_TRUE(item) << "Inventory > Add Item answers the new item";
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (popup = shown_window("editInventoryItem")) != nullptr; }));
    ASSERT_TRUE(shown_window("inventoryWindow")) << "the inventory window is made";
    guitest::grab_window(popup, "e2e_inventory_1_new_item.png");

    EXPECT_FALSE(call(popup, "saveQuietly").toBool()) << "no part number: refused";
    QWindow* box = shown_window("errorDialog");
    ASSERT_TRUE(box) << "the validation message shows";
    EXPECT_FALSE(box->property("text").toString().isEmpty());
    box->close();
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM inventory_item_rel"), itemsBefore) << "nothing stored";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("release note.pdf"));
    QByteArray bytes(1234, 'x');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QQuickItem* files = first_named(popup->contentItem(), QStringLiteral("filesGroupBox"));
    ASSERT_TRUE(files);
    QObject* docPopup = object_of(call(files, "addDocument"));
    ASSERT_TRUE(docPopup) << "the document pop-up opens for the new item";
    QObject* doc = docPopup->property("dbModel").value<QObject*>();
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->property("waitsForItem").toBool());

    call(docPopup, "chooseFile",
         {QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing file.pdf"))).toString()});
    EXPECT_FALSE(docPopup->property("refusedFile").toString().isEmpty()) << "an unreadable file is marked";
    EXPECT_EQ(doc->property("data").toString(), QStringLiteral("0")) << "and nothing is attached";
    call(docPopup, "chooseFile", {QUrl::fromLocalFile(path).toString()});
    EXPECT_TRUE(docPopup->property("refusedFile").toString().isEmpty());
    EXPECT_EQ(doc->property("data").toString(), QStringLiteral("1234"));
    doc->setProperty("name", QStringLiteral("Release note"));
    guitest::grab_window(qobject_cast<QQuickWindow*>(docPopup), "e2e_inventory_2_document.png");
    call(docPopup, "finish");
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM document WHERE name = 'Release note'"), 0)
        << "the document waits for its item";

    item->setProperty("pn", QStringLiteral("E2E-INV-1"));
    ASSERT_TRUE(call(popup, "saveQuietly").toBool()) << "the item and its document are stored";
    EXPECT_EQ(
        count(s.db,
              "SELECT count(*) FROM document d JOIN inventory_item_rel r ON r.id = d.item_id "
              "JOIN item i ON i.id = r.item_ptr_id WHERE i.pn = 'E2E-INV-1' AND d.name = 'Release note' "
              "AND octet_length(d.data) = 1234"),
        1)
        << "the document's row holds the item's key and the file's bytes";
    guitest::grab_window(popup, "e2e_inventory_3_saved.png");
    call(popup, "finish");
}

TEST(InventoryEndToEnd, AThreeLineBatchStoresThreeStockLines) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Session s;
    if (!guitest::use_database(&s.db))
        GTEST_SKIP() << "no test PostgreSQL";
    ASSERT_TRUE(s.start());
    QObject* batch = object_of(call(s.home, "addInventoryBatch"));
    ASSERT_TRUE(batch) << "Inventory > Add Batch answers the new batch";
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (popup = shown_window("editInventoryItemSet")) != nullptr; }));
    QObject* lines = batch->property("items_model").value<QObject*>();
    ASSERT_TRUE(lines);
    for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(lines, "userAppendNewRow");
        QObject* line = nullptr;
        QMetaObject::invokeMethod(lines, "getObjectByIntIndex", Q_RETURN_ARG(QObject*, line), Q_ARG(int, i));
        ASSERT_TRUE(line) << i;
        line->setProperty("pn", QStringLiteral("E2E-BATCH-%1").arg(i));
        line->setProperty("qty", QStringLiteral("1"));
    }
    guitest::grab_window(popup, "e2e_inventory_4_batch.png");
    ASSERT_TRUE(call(popup, "saveQuietly").toBool());
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM inventory_item_rel r JOIN item i ON i.id = r.item_ptr_id "
                          "WHERE i.pn LIKE 'E2E-BATCH-%'"),
              3)
        << "three stock lines, and the batch has no row of its own";
    call(popup, "finish");
}

TEST(InventoryEndToEnd, TheReadOnlyWindowListsThePartNumbersOffers) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Session s;
    if (!guitest::use_database(&s.db))
        GTEST_SKIP() << "no test PostgreSQL";
    ASSERT_TRUE(s.start());
    // Two offers of the part number, stored through the edit pop-up's save.
    for (const char* supplier : {"North Spares", "South Spares"}) {
        QObject* item = object_of(call(s.home, "addInventoryItem"));
        ASSERT_TRUE(item);
        item->setProperty("pn", QStringLiteral("E2E-SHOW-1"));
        item->setProperty("supplier", QString::fromLatin1(supplier));
        QQuickWindow* popup = nullptr;
        ASSERT_TRUE(
            guitest::wait_until([&] { return (popup = shown_window("editInventoryItem")) != nullptr; }));
        ASSERT_TRUE(call(popup, "saveQuietly").toBool()) << supplier;
        call(popup, "finish");
    }
    QObject* line = object_of(call(s.home, "addInventoryItem"));
    QQuickWindow* unsavedPopup = shown_window("editInventoryItem");
    ASSERT_TRUE(line && unsavedPopup);
    line->setProperty("pn", QStringLiteral("E2E-SHOW-1"));
    QObject* reader = object_of(call(s.home, "showInventoryItem", {QVariant::fromValue(line)}));
    ASSERT_TRUE(reader) << "the show button's read-only window";
    EXPECT_EQ(reader->property("pn").toString(), QStringLiteral("E2E-SHOW-1"));
    QObject* offers = reader->property("inventoryList").value<QObject*>();
    ASSERT_TRUE(offers);
    ASSERT_TRUE(guitest::wait_until([&] {
        return offers->property("loading").toBool() == false &&
               offers->metaObject()->indexOfMethod("rowCount()") >= 0;
    }));
    int rows = -1;
    ASSERT_TRUE(guitest::wait_until(
        [&] {
            QMetaObject::invokeMethod(offers, "rowCount", Q_RETURN_ARG(int, rows));
            return rows == 2;
        },
        10000))
        << "Supplies lists the part number's two offers, got " << rows;
    EXPECT_TRUE(reader->property("rfqList").value<QObject*>()) << "the RFQ lines' tab has its list";
    EXPECT_TRUE(reader->property("quoteList").value<QObject*>()) << "the quote lines' tab has its list";
    guitest::grab_window(qobject_cast<QQuickWindow*>(reader), "e2e_inventory_5_read_item.png");
    QMetaObject::invokeMethod(reader, "close");
    line->setProperty("pn", QString());
    call(unsavedPopup, "finish");
}

TEST(ImportEndToEnd, TwoRefusedRowsOfTenAreShownAndEightAreStored) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Session s;
    if (!guitest::use_database(&s.db))
        GTEST_SKIP() << "no test PostgreSQL";
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stock list.xlsx"));
    {
        vx::xlsx::Workbook wb;
        auto& ws = wb.activeSheet();
        for (int r = 0; r < 10; ++r) {
            // Rows 4 and 8 have no part number. The file's columns are named A, B, C.
            ws.setValue(r + 2, 1,
                        r == 3 || r == 7 ? QVariant() : QVariant(QStringLiteral("IMP-E2E-%1").arg(r)));
            ws.setValue(r + 2, 2, QStringLiteral("%1").arg(r + 1));
            ws.setValue(r + 2, 3, QStringLiteral("Valve %1").arg(r));
        }
        wb.save(path);
    }
    // Boxes of the back end answer from the script: the run never waits on one.
    gui::DialogScript::install({});
    QObject* importWindow = object_of(call(s.home, "importInventory"));
    ASSERT_TRUE(importWindow) << "Tools > Import > Inventory shows the inventory window's import window";
    QObject* table = importWindow->property("importTable").value<QObject*>();
    ASSERT_TRUE(table);
    call(importWindow, "load", {QUrl::fromLocalFile(path).toString()});
    ASSERT_TRUE(
        guitest::wait_until([&] { return table->property("tableItemList").toList().size() == 10; }, 15000))
        << "the sheet's rows show, got " << table->property("tableItemList").toList().size();
    const std::vector<std::pair<const char*, const char*>> choices{{"A", "pn"}, {"B", "qty"}, {"C", "desc"}};
    for (const auto& [column, expected] : choices)
        call(table, "choose", {QString::fromLatin1(column), QString::fromLatin1(expected)});
    const QVariantList picked = call(table, "choices").toList();
    ASSERT_GE(picked.size(), 3);
    EXPECT_EQ(picked.mid(0, 3),
              (QVariantList{QStringLiteral("pn"), QStringLiteral("qty"), QStringLiteral("desc")}))
        << "each file column has its expected column";
    call(importWindow, "save");
    QObject* result = importWindow->property("resultDialog").value<QObject*>();
    ASSERT_TRUE(result);
    ASSERT_TRUE(guitest::wait_until([&] { return result->property("visible").toBool(); }, 20000));
    EXPECT_EQ(result->property("insertedRows").toInt(), 8);
    EXPECT_EQ(result->property("errorRows").toInt(), 2);
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM item WHERE pn LIKE 'IMP-E2E-%'"), 8);
    const QVariantList rows = table->property("tableItemList").toList();
    int red = 0;
    for (const QVariant& row : rows)
        if (!row.toMap().value(QStringLiteral("error")).toString().isEmpty())
            ++red;
    EXPECT_EQ(red, 2) << "the refused rows carry their messages";
    guitest::grab_window(qobject_cast<QQuickWindow*>(importWindow), "e2e_import_1_result.png");
    QMetaObject::invokeMethod(result, "close");
    QMetaObject::invokeMethod(importWindow, "close");
    // The read's completion box only; no error box.
    const QStringList boxes = gui::DialogScript::active()->transcript();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Success | Finishd reading excel file")})
        << boxes.join('\n').toStdString();
    gui::DialogScript::uninstall();
}

TEST(KpiEndToEnd, TheFourChartsAreDrawnWithTheirTitlesAndTheFiguresWithTheirNote) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Session s;
    if (!guitest::use_database(&s.db))
        GTEST_SKIP() << "no test PostgreSQL";
    ASSERT_TRUE(s.start());
    QMetaObject::invokeMethod(s.main, "openKpi");
    QQuickWindow* kpi = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (kpi = shown_window("kpiWindow")) != nullptr; }));
    const std::vector<std::pair<const char*, const char*>> charts{
        {"marginChart", "Monthly Gross Profit Margin"},
        {"yearlyReturnChart", "Yearly Return"},
        {"returnRateChart", "Monthly Return Rate by Category"},
        {"orderSizeChart", "Average Order Size By City"}};
    for (const auto& [name, title] : charts) {
        QQuickItem* chart = first_named(kpi->contentItem(), QString::fromLatin1(name));
        ASSERT_TRUE(chart) << name;
        EXPECT_EQ(chart->property("title").toString(), QString::fromLatin1(title)) << name;
        EXPECT_GT(chart->width(), 50) << name << " is drawn";
        EXPECT_GT(chart->height(), 50) << name << " is drawn";
        EXPECT_GT(chart->property("count").toInt(), 0) << name << " has its series";
    }
    QQuickItem* note = first_named(kpi->contentItem(), QStringLiteral("exampleNote"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->property("text").toString(),
              QStringLiteral("Example figures, not computed from your records"));
    QQuickItem* figure = first_named(kpi->contentItem(), QStringLiteral("figureValue0"));
    ASSERT_TRUE(figure);
    EXPECT_FALSE(figure->property("text").toString().isEmpty()) << "the first figure shows its value";
    guitest::grab_window(kpi, "e2e_kpi_1_charts.png");
    kpi->close();
}
