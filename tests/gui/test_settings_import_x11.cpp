// The settings window and the import window end to end on an Xvfb display of the binary's own,
// in-process with the real back end on a database of the test cluster, with the shipped settings
// schema and default settings. Settings: every page of the shipped schema is grabbed; no control
// shows a settings group as "[object Object]" and no settings group has a control of its own; the
// headings are the schema's labels; keys typed one at a time into a setting of a group inside a
// page reach the stored document with the group still a mapping; a group replaced by a text is
// refused with "Error with configuration" and the stored document keeps the group. Import: on a
// fresh start Tools > Import opens the import window at once; the one import window opened for
// RFQ and then for Quote offers each kind's own columns (as the stored settings have them), its
// header drop-downs show their texts whole and its quote sheet is stored as a quote with its
// lines; the customs and proforma invoice pages' imports offer their kinds' columns, and their
// sheets, mapped to those columns with a default contact, are stored linked to the order they
// name; the customer window's import offers the companies' and then the contacts'
// columns; Tools > Export shows the export window at once; a spreadsheet whose path holds a comma, dropped on
// "New Quotation" before the history window exists, opens the quote import window and loads that file.
#include "GuiTestSupport.h"
#include "gui/DialogScript.h"
#include "gui/Gui.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/Worksheet.h"
#include "support/QuickItems.h"
#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <tuple>
#include <vector>

namespace {

using guitest::call;
using guitest::column_of;
using guitest::each_item;
using guitest::first_named;
using guitest::scalar;
using guitest::shown_window;
using guitest::type_into;

// The shipped settings schema as the installation holds it.
QJsonObject shipped_schema() {
    QFile f(vxtest::source_dir() + QStringLiteral("/install/config_schema.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// What the schema says the pages are: the heading of each (the group's label, after its parent
// group's label for a sub-group) and the key paths of the settings groups that sit inside a page.
struct SchemaPages {
    QSet<QString> headings;
    QStringList groups;
};
SchemaPages pages_of(const QJsonObject& schema) {
    SchemaPages out;
    for (auto top = schema.begin(); top != schema.end(); ++top) {
        const QJsonObject group = top.value().toObject();
        const QJsonObject meta = group.value(QStringLiteral("meta")).toObject();
        const QString text = meta.value(QStringLiteral("text")).toString(top.key());
        out.headings << text + QStringLiteral(" Configuration");
        const QJsonObject members = group.value(QStringLiteral("schema")).toObject();
        for (auto m = members.begin(); m != members.end(); ++m) {
            const QJsonObject member = m.value().toObject();
            if (member.value(QStringLiteral("type")).toString() != QLatin1String("dict") ||
                !member.contains(QStringLiteral("meta")))
                continue;
            out.groups << top.key() + QLatin1Char('.') + m.key();
            if (meta.value(QStringLiteral("parent")).toBool())
                out.headings << text + QStringLiteral(" / ") +
                                    member.value(QStringLiteral("meta"))
                                        .toObject()
                                        .value(QStringLiteral("text"))
                                        .toString() +
                                    QStringLiteral(" Configuration");
        }
    }
    return out;
}

// The expected columns the stored settings give the import of `kind`: its line columns, then its
// document columns with "trans.", "None" in front.
QStringList stored_columns(const QString& db, const std::string& kind) {
    const std::string base = "SELECT e FROM config, jsonb_array_elements_text(setting #> '{database," + kind;
    QStringList out{QStringLiteral("None")};
    out << column_of(db, base + ",db_headers}') WITH ORDINALITY AS a(e, n) ORDER BY n");
    for (const QString& c :
         column_of(db, base + ",parent_db_headers}') WITH ORDINALITY AS a(e, n) ORDER BY n"))
        out << QStringLiteral("trans.") + c;
    return out;
}

// A sheet whose first row names the columns A, B, C: two lines of one document.
void write_sheet(const QString& path, const QString& ref) {
    vx::xlsx::Workbook wb;
    auto& ws = wb.activeSheet();
    for (int r = 0; r < 2; ++r) {
        ws.setValue(r + 2, 1, ref);
        ws.setValue(r + 2, 2, QStringLiteral("%1-PN-%2").arg(ref).arg(r));
        ws.setValue(r + 2, 3, QStringLiteral("%1").arg(r + 1));
    }
    wb.save(path);
}

QQuickWindow* window_of(const QVariant& v) {
    return qobject_cast<QQuickWindow*>(v.value<QObject*>());
}

using SettingsOnTheShippedSchema = guitest::SessionTest<>;
using ImportOnAFreshStart = guitest::SessionTest<>;

// The history window's import window, once Tools > Import for `kind` (0 RFQ, 1 Quote) has shown
// it and it is still shown after its record window's own showing has been handled.
QQuickWindow* tools_import(QObject* home, int kind) {
    QMetaObject::invokeMethod(home, "importDocuments", Q_ARG(QVariant, kind));
    QQuickWindow* history = window_of(home->property("historyWindowInstance"));
    if (!history)
        return nullptr;
    QQuickWindow* w = window_of(history->property("importWindow"));
    if (!w || !QTest::qWaitForWindowExposed(w, 10000))
        return nullptr;
    return w->isVisible() ? w : nullptr;
}

} // namespace

TEST_F(SettingsOnTheShippedSchema, EveryPageShowsItsSettingsAndNoGroupIsEditedAsText) {
    ASSERT_TRUE(s.start());
    QMetaObject::invokeMethod(s.main, "openSettings");
    QQuickWindow* settings = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (settings = shown_window("configWindow")) != nullptr; }));
    ASSERT_TRUE(guitest::wait_until([&] { return !settings->property("isInitializing").toBool(); }));
    QQuickItem* stack = first_named(settings->contentItem(), QStringLiteral("configStack"));
    ASSERT_TRUE(stack);
    const SchemaPages expected = pages_of(shipped_schema());
    ASSERT_EQ(expected.groups.size(), 19) << "the shipped schema's groups inside pages";

    QSet<QString> headings;
    const QVariantList pages = settings->property("pages").toList();
    for (int i = 0; i < pages.size(); ++i) {
        settings->setProperty("currentStackLayoutIndex", i);
        const QString key = pages[i].toMap().value(QStringLiteral("key")).toString();
        headings << pages[i].toMap().value(QStringLiteral("heading")).toString();
        QString file = key;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        guitest::grab_window(
            settings,
            QStringLiteral("e2e_settings_page_%1_%2.png").arg(i, 2, 10, QLatin1Char('0')).arg(file));
    }
    EXPECT_EQ(headings, expected.headings) << "each page is headed by the schema's labels";
    each_item(settings->contentItem(), [&](QQuickItem* item) {
        EXPECT_NE(item->property("text").toString(), QStringLiteral("[object Object]"))
            << item->objectName().toStdString();
    });
    for (const QString& group : expected.groups)
        EXPECT_EQ(first_named(settings->contentItem(), QStringLiteral("cfg_") + group), nullptr)
            << group.toStdString() << " has no control of its own";

    // A setting of the group inside the E-mail page, typed key by key.
    QQuickItem* inbox =
        first_named(settings->contentItem(), QStringLiteral("cfg_email.template_map.kestrow"));
    ASSERT_TRUE(inbox) << "the group's settings are a form inside its page";
    QQuickItem* page = inbox;
    while (page && page->parentItem() != stack)
        page = page->parentItem();
    ASSERT_TRUE(page);
    settings->setProperty("currentStackLayoutIndex", int(stack->childItems().indexOf(page)));
    // Scrolled to the group, for the picture.
    if (auto* content = page->property("contentItem").value<QQuickItem*>())
        page->setProperty("contentY", std::max(0.0, inbox->mapToItem(content, QPointF()).y() - 200));
    const std::string stored = "SELECT (setting #>> '{email,template_map,kestrow}') || ' ' || "
                               "jsonb_typeof(setting #> '{email,template_map}') || ' ' || "
                               "jsonb_typeof(setting #> '{database,rfq}') FROM config";
    type_into(settings, inbox, QStringLiteral("kw@mail.test"));
    ASSERT_TRUE(
        guitest::wait_until([&] { return scalar(s.db, stored) == "kw@mail.test object object"; }, 5000))
        << "stored: " << scalar(s.db, stored);
    EXPECT_EQ(scalar(s.db, "SELECT setting #>> '{email,template_map,tarvel}' FROM config"), "")
        << "the group's other setting is kept";
    guitest::grab_window(settings, "e2e_settings_group_typed.png");

    // A whole group replaced by a text is refused by the store.
    QObject* box = settings->property("errorBox").value<QObject*>();
    ASSERT_TRUE(box);
    QMetaObject::invokeMethod(settings, "write", Q_ARG(QVariant, QStringLiteral("database.rfq")),
                              Q_ARG(QVariant, QStringLiteral("x")));
    ASSERT_TRUE(guitest::wait_until([&] { return box->property("visible").toBool(); }, 5000));
    EXPECT_EQ(box->property("title").toString(), QStringLiteral("Error with configuration"));
    EXPECT_TRUE(box->property("text").toString().contains(QStringLiteral("database.rfq")))
        << box->property("text").toString().toStdString();
    EXPECT_EQ(scalar(s.db, stored), "kw@mail.test object object") << "the stored document keeps its group";
    QMetaObject::invokeMethod(box, "close");
    settings->close();
}

TEST_F(ImportOnAFreshStart, ToolsImportShowsTheWindowAtOnceAndEachKindOffersItsOwnColumns) {
    // Ann and her order PO-X11, which the invoice sheets below answer.
    guitest::exec_all(
        s.db, {"INSERT INTO company (company, country, city, address, date) VALUES ('ACME X11', 'DE', "
               "'Berlin', 'Street 1', current_date)",
               "INSERT INTO contact (contact, email, phone, company_id, date) SELECT 'Ann X11', "
               "'ann@x11.example', '1', id, current_date FROM company WHERE company = 'ACME X11'",
               "INSERT INTO commit (date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, tax, "
               "freight, "
               "currency, minimum_order) SELECT current_date, id, 'me', 'FOB', 'net 30', 0, 0, 0, 'USD', '0' "
               "FROM contact WHERE contact = 'Ann X11'",
               "INSERT INTO po (commit_ptr_id, customer_ref) SELECT max(c.id), 'PO-X11' FROM commit c JOIN "
               "contact a ON a.id = c.contact_id WHERE a.contact = 'Ann X11'"});
    ASSERT_TRUE(s.start());
    gui::DialogScript::install({});
    QQuickWindow* w = tools_import(s.home, 0);
    ASSERT_TRUE(w) << "Tools > Import > RFQ shows the import window on its first use";
    QObject* table = w->property("importTable").value<QObject*>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->property("headersImplicitMap").toStringList(), stored_columns(s.db, "rfq"));
    w->close();

    ASSERT_EQ(tools_import(s.home, 1), w) << "the same window, shown again";
    EXPECT_EQ(w->property("avItemType").toString(), QStringLiteral("quote"));
    EXPECT_EQ(table->property("headersImplicitMap").toStringList(), stored_columns(s.db, "quote"))
        << "the second opening offers the quote's columns";
    QTemporaryDir dir;
    const QString quotes = dir.filePath(QStringLiteral("quotes.xlsx"));
    write_sheet(quotes, QStringLiteral("QI-1"));
    call(w, "load", {QUrl::fromLocalFile(quotes).toString()});
    ASSERT_TRUE(
        guitest::wait_until([&] { return table->property("tableItemList").toList().size() == 2; }, 15000));
    QQuickItem* header = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        return (header = first_named(w->contentItem(), QStringLiteral("importHeader_A"))) != nullptr &&
               header->width() > 0;
    }));
    EXPECT_EQ(header->property("displayText").toString(), QStringLiteral("Select column"));
    QQuickItem* text = header->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(text);
    EXPECT_LE(text->implicitWidth(), text->width() + 0.5) << "the header shows its text whole";
    QObject* result = w->property("resultDialog").value<QObject*>();
    ASSERT_TRUE(result);
    const auto choose = [&] {
        for (const auto& [column, choice] : {std::pair{"A", "trans.our_ref"}, {"B", "pn"}, {"C", "qty"}})
            call(table, "choose", {QString::fromLatin1(column), QString::fromLatin1(choice)});
    };
    choose();
    guitest::grab_window(w, "e2e_import_2_second_opening.png");
    // Each file column given its expected column, saved, and the rows' errors.
    const auto save = [&]() -> QStringList {
        choose();
        call(w, "save");
        EXPECT_TRUE(guitest::wait_until([&] { return result->property("visible").toBool(); }, 20000));
        QStringList errors;
        for (const QVariant& row : table->property("tableItemList").toList())
            errors << row.toMap().value(QStringLiteral("error")).toString();
        QMetaObject::invokeMethod(result, "close");
        return errors;
    };
    EXPECT_EQ(save(), (QStringList{QString(), QString()}));
    EXPECT_EQ(result->property("insertedRows").toInt(), 2);
    EXPECT_EQ(scalar(s.db, "SELECT count(*) FROM commit_item_rel WHERE quote_id IN "
                           "(SELECT id FROM quote WHERE our_ref = 'QI-1')"),
              "2")
        << "the quote is stored with its two lines";
    w->close();

    // History > Import of customs and proforma invoices: the page's button offers the kind's own
    // columns; the sheet's columns are given the shipped ones the documents need, Ann is chosen as
    // the default contact, and the save stores both rows under one document linked to Ann's order.
    QQuickWindow* history = window_of(s.home->property("historyWindowInstance"));
    ASSERT_TRUE(history);
    struct InvoiceSheet {
        int page;
        const char* kind;
        std::vector<std::pair<const char*, const char*>> columns; // expected column, cell
        std::string stored;                                       // SELECT ... FROM kind d
        std::string expected;
    };
    const std::vector<InvoiceSheet> kinds{
        {5,
         "cust_invoice",
         {{"trans.po.customer_ref", "PO-X11"},
          {"trans.weight", "12 kg"},
          {"trans.dim", "40x30x20 cm"},
          {"trans.awb", "AWB-X11"},
          {"trans.no_of_pieces", "2"}},
         "d.weight || '|' || d.dim || '|' || d.awb || '|' || d.no_of_pieces",
         "12 kg|40x30x20 cm|AWB-X11|2"},
        {6,
         "proforma_invoice",
         {{"trans.po.customer_ref", "PO-X11"}, {"trans.shipping", "DHL"}},
         "d.shipping",
         "DHL"},
    };
    for (const InvoiceSheet& k : kinds) {
        SCOPED_TRACE(k.kind);
        const std::string kind = k.kind;
        QObject* pageTable = call(history, "page", {k.page}).value<QObject*>();
        ASSERT_TRUE(pageTable);
        QObject* importButton = pageTable->property("importButton").value<QObject*>();
        ASSERT_TRUE(importButton);
        QMetaObject::invokeMethod(importButton, "clicked");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 10000));
        EXPECT_EQ(w->property("avItemType").toString(), QString::fromStdString(kind));
        const QStringList offered = table->property("headersImplicitMap").toStringList();
        EXPECT_EQ(offered, stored_columns(s.db, kind));
        // Columns A (our_ref), B (pn), C (qty), D (price), then the document's own.
        const QString ref = QStringLiteral("IMP-%1").arg(k.page);
        const QString sheet = dir.filePath(QStringLiteral("%1.xlsx").arg(QString::fromStdString(kind)));
        {
            vx::xlsx::Workbook wb;
            auto& ws = wb.activeSheet();
            for (int r = 0; r < 2; ++r) {
                ws.setValue(r + 2, 1, ref);
                ws.setValue(r + 2, 2, QStringLiteral("%1-PN-%2").arg(ref).arg(r));
                ws.setValue(r + 2, 3, QStringLiteral("%1").arg(r + 1));
                ws.setValue(r + 2, 4, QStringLiteral("10.5"));
                for (int c = 0; c < int(k.columns.size()); ++c)
                    ws.setValue(r + 2, 5 + c, QString::fromLatin1(k.columns[std::size_t(c)].second));
            }
            wb.save(sheet);
        }
        call(w, "load", {QUrl::fromLocalFile(sheet).toString()});
        ASSERT_TRUE(guitest::wait_until([&] { return table->property("tableItemList").toList().size() == 2; },
                                        15000));
        std::vector<std::pair<QString, QString>> choices{
            {"A", "trans.our_ref"}, {"B", "pn"}, {"C", "qty"}, {"D", "price"}};
        for (int c = 0; c < int(k.columns.size()); ++c)
            choices.emplace_back(QString(QChar('E' + c)),
                                 QString::fromLatin1(k.columns[std::size_t(c)].first));
        for (const auto& [column, choice] : choices) {
            EXPECT_TRUE(offered.contains(choice)) << choice.toStdString() << " is offered";
            call(table, "choose", {column, choice});
        }
        // "Set Default Contact", then Ann in its drop-down.
        QQuickItem* box = w->property("defaultContactBox").value<QQuickItem*>();
        ASSERT_TRUE(box);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier,
                          box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        ASSERT_TRUE(guitest::wait_until([&] { return box->property("checked").toBool(); }));
        QObject* drop = w->property("defaultContactDropDown").value<QObject*>();
        ASSERT_TRUE(drop);
        auto* contacts = qobject_cast<QAbstractItemModel*>(drop->property("model").value<QObject*>());
        ASSERT_TRUE(contacts);
        int ann = -1;
        ASSERT_TRUE(guitest::wait_until(
            [&] {
                for (int i = 0; i < contacts->rowCount() && ann < 0; ++i) {
                    QVariant name;
                    QMetaObject::invokeMethod(contacts, "getItemAttr", Q_RETURN_ARG(QVariant, name),
                                              Q_ARG(QModelIndex, contacts->index(i, 0)),
                                              Q_ARG(QString, QStringLiteral("contact")));
                    if (name.toString() == QLatin1String("Ann X11"))
                        ann = i;
                }
                return ann >= 0;
            },
            10000));
        drop->setProperty("currentIndex", ann);
        QMetaObject::invokeMethod(drop, "activated", Q_ARG(int, ann));
        guitest::grab_window(w, QStringLiteral("e2e_import_%1_mapped.png").arg(QString::fromStdString(kind)));
        call(w, "save");
        ASSERT_TRUE(guitest::wait_until([&] { return result->property("visible").toBool(); }, 20000));
        QStringList errors;
        for (const QVariant& row : table->property("tableItemList").toList())
            errors << row.toMap().value(QStringLiteral("error")).toString();
        EXPECT_EQ(errors, (QStringList{QString(), QString()}));
        EXPECT_EQ(result->property("insertedRows").toInt(), 2);
        guitest::grab_window(w, QStringLiteral("e2e_import_%1_saved.png").arg(QString::fromStdString(kind)));
        QMetaObject::invokeMethod(result, "close");
        const std::string doc = " FROM " + kind +
                                " d JOIN commit c ON c.id = d.commit_ptr_id JOIN contact a ON a.id = "
                                "c.contact_id JOIN po p ON p.id = d.po_id WHERE d.our_ref = '" +
                                ref.toStdString() + "'";
        EXPECT_EQ(scalar(s.db, "SELECT " + k.stored + " || '|' || a.contact || '|' || p.customer_ref" + doc),
                  k.expected + "|Ann X11|PO-X11")
            << "the document's fields, its default contact and the order it answers";
        EXPECT_EQ(scalar(s.db, "SELECT count(*) FROM commit_item_rel WHERE " + kind + "_id IN (SELECT d.id" +
                                   doc + ")"),
                  "2")
            << "its two lines";
        w->close();
    }
    const QStringList boxes = gui::DialogScript::active()->transcript();
    for (const QString& b : boxes)
        EXPECT_FALSE(b.startsWith(QLatin1String("Error"))) << b.toStdString();
    gui::DialogScript::uninstall();
}

TEST_F(ImportOnAFreshStart, ASheetDroppedOnNewQuotationWithACommaInItsPathIsLoaded) {
    ASSERT_TRUE(s.start());
    gui::DialogScript::install({});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prices, march.xlsx"));
    write_sheet(path, QStringLiteral("QD-1"));
    ASSERT_EQ(s.home->property("historyWindowInstance").value<QObject*>(), nullptr);

    // A drag of the file over the button's drop area, and the drop, as the window receives them.
    QQuickItem* area = first_named(s.main->contentItem(), QStringLiteral("quoteDropArea"));
    ASSERT_TRUE(area);
    const QPoint centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(s.main, &enter);
    QDragMoveEvent move(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(s.main, &move);
    QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(s.main, &drop);

    QQuickWindow* history = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        return (history = window_of(s.home->property("historyWindowInstance"))) != nullptr;
    })) << "the drop opens the history window";
    QQuickWindow* w = window_of(history->property("importWindow"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 10000)) << "and its import window, on the first drop";
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->property("avItemType").toString(), QStringLiteral("quote"));
    QObject* table = w->property("importTable").value<QObject*>();
    ASSERT_TRUE(table);
    ASSERT_TRUE(
        guitest::wait_until([&] { return table->property("tableItemList").toList().size() == 2; }, 15000))
        << "the dropped file is read whole";
    guitest::grab_window(w, "e2e_import_3_dropped.png");
    w->close();
    const QStringList boxes = gui::DialogScript::active()->transcript();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Success | Finishd reading excel file")})
        << boxes.join('\n').toStdString();
    gui::DialogScript::uninstall();
}

TEST_F(ImportOnAFreshStart, ToolsExportShowsTheWindowAtOnce) {
    ASSERT_TRUE(s.start());
    QMetaObject::invokeMethod(s.home, "exportDocuments", Q_ARG(QVariant, 2));
    QQuickWindow* history = window_of(s.home->property("historyWindowInstance"));
    ASSERT_TRUE(history);
    QQuickWindow* w = window_of(history->property("exportWindow"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 10000)) << "Tools > Export > Purchase order, first use";
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->property("transType").toString(), QStringLiteral("PO"));
    w->close();
}

TEST_F(ImportOnAFreshStart, TheCustomerWindowsImportOffersCompaniesThenContactsColumns) {
    ASSERT_TRUE(s.start());
    const std::vector<std::tuple<int, const char*, const char*>> pages{{0, "companyTable", "company"},
                                                                       {1, "contactTable", "contact"}};
    for (const auto& [index, tableName, kind] : pages) {
        SCOPED_TRACE(kind);
        QMetaObject::invokeMethod(s.home, "openCustomers", Q_ARG(QVariant, index));
        QQuickWindow* customers = window_of(s.home->property("customerWindowInstance"));
        ASSERT_TRUE(customers);
        QQuickItem* page = nullptr;
        ASSERT_TRUE(guitest::wait_until([&] {
            return (page = first_named(customers->contentItem(), QString::fromLatin1(tableName))) != nullptr;
        }));
        QObject* importButton = page->property("importButton").value<QObject*>();
        ASSERT_TRUE(importButton);
        QMetaObject::invokeMethod(importButton, "clicked");
        QQuickWindow* w = window_of(customers->property("importWindow"));
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 10000));
        QObject* table = w->property("importTable").value<QObject*>();
        ASSERT_TRUE(table);
        EXPECT_EQ(table->property("headersImplicitMap").toStringList(), stored_columns(s.db, kind));
        w->close();
    }
}
