// The number fields of the windows end to end on an Xvfb display of the binary's own (1366x768),
// in-process with the real back end on a database of the test cluster and the shipped settings
// schema and defaults: the inventory item pop-up's price, the batch pop-up's price cells, a stored
// customs invoice's charges, number of pieces and line price, the settings' minimum line value and
// ID length. In each, texts typed one key at a time and committed with Tab or Return are read by
// the number rule ("1,250" is 1250, "12,50" 12.5, "1.250,5" 1250.5), saved and checked by SQL; a
// text that is no number (or not whole where a whole number is asked for) is refused: the stored
// value stays, and the field is marked with a message naming the kept value and what to type.
// Each window with a refused text is grabbed to a PNG in build/screenshots/.
#include "GuiTestSupport.h"
#include "gui/Gui.h"
#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/models/SortProxyModel.h"
#include "object/models/ItemSettings.h"
#include "support/QuickItems.h"
#include "support/TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using guitest::call;
using guitest::exec_all;
using guitest::first_named;
using guitest::scalar;
using guitest::shown_window;
using guitest::type_into;

using NumberFieldsEndToEnd = guitest::SessionTest<>;

// What a field's stored value is after a text was committed and saved: the number by SQL
// (float8 text), or refused (nullopt: the value before stays).
using Stored = std::optional<std::string>;
const Stored refused = std::nullopt;

// One text, the key that commits it, and what each field makes of it.
struct Case {
    const char* text;
    Qt::Key commit;
    Stored number; // a number field (a price, a charge, a setting)
    Stored whole;  // a field of whole numbers (pieces, an ID length)
    Stored empty;  // what the field's own rule makes of the empty text, where it differs
};

// The table every window runs through, in this order (each refusal keeps the value before it).
const std::vector<Case>& cases() {
    static const std::vector<Case> c{
        {"1,250", Qt::Key_Tab, "1250", "1250", {}},      {"12,50", Qt::Key_Return, "12.5", refused, {}},
        {"1.250,5", Qt::Key_Tab, "1250.5", refused, {}}, {"abc", Qt::Key_Return, refused, refused, {}},
        {"1,2,3x", Qt::Key_Tab, refused, refused, {}},   {"1,5", Qt::Key_Return, "1.5", refused, {}},
        {"", Qt::Key_Tab, refused, refused, {}},         {"7", Qt::Key_Return, "7", "7", {}},
    };
    return c;
}

// The field of a number: its refusal message (the field, or the labelled field around it).
QString refusal_of(QQuickItem* field) {
    return field->property("refusedMessage").toString();
}

// Types `text` into `field` key by key and commits it with `key`.
void commit_text(QQuickWindow* window, QQuickItem* field, const char* text, Qt::Key key) {
    type_into(window, field, QString::fromLatin1(text));
    QTest::keyClick(window, key);
}

// Checks what a field shows after a commit: a refusal marks it and keeps the text; a number leaves
// no mark. `what` names the field and case in failures.
void expect_marked(QQuickItem* field, bool refusedText, const QString& kept, const std::string& what) {
    const QString message = refusal_of(field);
    if (refusedText) {
        EXPECT_FALSE(message.isEmpty()) << what << ": the field says why";
        EXPECT_TRUE(message.contains(kept + QStringLiteral(" is kept")))
            << what << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Type a "))) << what << ": " << message.toStdString();
    } else {
        EXPECT_TRUE(message.isEmpty()) << what << ": " << message.toStdString();
    }
}

// The stored document of `kind` whose our_ref is `ref`, selected in its table and opened in an
// editor tab of the session's main window; the tab, or null.
QQuickItem* open_stored(guitest::Session& s, const char* kind, const QString& ref) {
    gui::SortProxyModel* table = s.g.backend()->db_object_manager().table_proxy(QString::fromLatin1(kind));
    QObject* layout = s.main->findChild<QObject*>(QStringLiteral("homeLayout"));
    if (!table || !layout)
        return nullptr;
    table->readAll(0, 100, QVariantMap{{QStringLiteral("_our_ref__icontains"), ref}}, {},
                   QStringLiteral("-_date"));
    if (!guitest::wait_until([&] { return !table->loading() && table->rowCount() == 1; }, 10000))
        return nullptr;
    s.g.backend()->setSelectedTrans(table, 0);
    QVariant opened;
    QMetaObject::invokeMethod(layout, "addTransTabButton", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, QString::fromLatin1(kind)), Q_ARG(QVariant, 1));
    return opened.value<QQuickItem*>();
}

} // namespace

// Inventory > Add Item: the pop-up's price, typed and committed, then Save; SQL has the number.
TEST_F(NumberFieldsEndToEnd, TheItemPopUpsPriceIsReadWhenCommitted) {
    ASSERT_TRUE(s.start());
    QObject* item = call(s.home, "addInventoryItem").value<QObject*>();
    ASSERT_TRUE(item);
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (popup = shown_window("editInventoryItem")) != nullptr; }));
    QQuickItem* price = nullptr;
    for (QQuickItem* field : vxtest::visible_items(popup->contentItem(), QStringLiteral("priceField")))
        price = field;
    ASSERT_TRUE(price) << "the price field";
    item->setProperty("pn", QStringLiteral("NUM-INV-1"));
    ASSERT_TRUE(call(popup, "saveQuietly").toBool());
    const std::string stored = "SELECT r.price::float8::text FROM inventory_item_rel r JOIN item i "
                               "ON i.id = r.item_ptr_id WHERE i.pn = 'NUM-INV-1'";
    std::string before = scalar(s.db, stored);
    bool pictured = false;
    for (const Case& c : cases()) {
        const std::string what = std::string("price '") + c.text + "'";
        commit_text(popup, price, c.text, c.commit);
        expect_marked(price, !c.number, QString::fromStdString(before), what);
        if (c.number) {
            EXPECT_EQ(item->property("price").toDouble(), std::stod(*c.number)) << what;
        } else {
            EXPECT_EQ(price->property("text").toString(), QString::fromLatin1(c.text))
                << what << ": the refused text stays to be corrected";
        }
        if (!c.number && !pictured && *c.text) {
            guitest::grab_window(popup, "numbers_1_item_price_refused.png");
            pictured = true;
        }
        call(popup, "saveQuietly");
        const std::string expected = c.number ? *c.number : before;
        EXPECT_EQ(scalar(s.db, stored), expected) << what;
        before = expected;
    }
    call(popup, "finish");
}

// Inventory > Add Batch: each line's price cell, typed and committed, then Save; a refused cell
// keeps the line's price.
TEST_F(NumberFieldsEndToEnd, TheBatchPopUpsPriceCellsAreReadWhenCommitted) {
    ASSERT_TRUE(s.start());
    QObject* batch = call(s.home, "addInventoryBatch").value<QObject*>();
    ASSERT_TRUE(batch);
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (popup = shown_window("editInventoryItemSet")) != nullptr; }));
    QObject* lines = batch->property("items_model").value<QObject*>();
    ASSERT_TRUE(lines);
    const std::vector<Case>& all = cases();
    for (std::size_t i = 0; i < all.size(); ++i) {
        QMetaObject::invokeMethod(lines, "userAppendNewRow");
        QObject* line = nullptr;
        QMetaObject::invokeMethod(lines, "getObjectByIntIndex", Q_RETURN_ARG(QObject*, line),
                                  Q_ARG(int, int(i)));
        ASSERT_TRUE(line) << i;
        line->setProperty("pn", QStringLiteral("NUM-BATCH-%1").arg(i));
        line->setProperty("qty", QStringLiteral("1"));
        line->setProperty("cond", QStringLiteral("NE"));
    }
    // The price cell of each row, by its row.
    std::vector<QQuickItem*> cells(all.size(), nullptr);
    ASSERT_TRUE(guitest::wait_until([&] {
        for (QQuickItem* cell : vxtest::visible_items(popup->contentItem(), QStringLiteral("priceField"))) {
            const int row = cell->property("rowIndex").toInt();
            if (row >= 0 && row < int(cells.size()))
                cells[std::size_t(row)] = cell;
        }
        return std::find(cells.begin(), cells.end(), nullptr) == cells.end();
    })) << "a price cell per line";
    QQuickItem* table = first_named(popup->contentItem(), QStringLiteral("batchItemsTable"));
    ASSERT_TRUE(table);
    auto* view = table->property("flickableItem").value<QQuickItem*>();
    ASSERT_TRUE(view);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        commit_text(popup, cells[i], c.text, c.commit);
        expect_marked(cells[i], !c.number, QStringLiteral("0"), std::string("cell '") + c.text + "'");
        if (std::string(c.text) == "abc") {
            // The price column in view: the cell keeps the focus after Return and shows why.
            const qreal x =
                cells[i]->mapToItem(view->property("contentItem").value<QQuickItem*>(), QPointF()).x();
            view->setProperty("contentX", std::max(0.0, x - 300));
            EXPECT_TRUE(cells[i]->property("messageShown").toBool());
            guitest::grab_window(popup, "numbers_2_batch_cell_refused.png");
        }
    }
    ASSERT_TRUE(call(popup, "saveQuietly").toBool());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        EXPECT_EQ(scalar(s.db, "SELECT r.price::float8::text FROM inventory_item_rel r JOIN item i ON i.id = "
                               "r.item_ptr_id WHERE i.pn = 'NUM-BATCH-" +
                                   std::to_string(i) + "'"),
                  c.number ? *c.number : "0")
            << "cell '" << c.text << "'";
    }
    call(popup, "finish");
}

// A stored customs invoice in its editor tab: the charges, the number of pieces (a whole number)
// and a line's price, each typed and committed, then Save; SQL has the numbers. An empty charge is
// 0 (the document's rule); an empty count or price is refused.
TEST_F(NumberFieldsEndToEnd, ACustomsInvoicesChargesPiecesAndPricesAreReadWhenCommitted) {
    exec_all(
        s.db,
        {"INSERT INTO company (id, company, country, city, address, date) VALUES "
         "(910001, 'Numbers Aero', 'MT', 'Luqa', 'Hangar 7', now())",
         "INSERT INTO contact (id, contact, email, phone, company_id, date) VALUES "
         "(910001, 'Nina', 'nina@numbers.test', '7', 910001, now())",
         "INSERT INTO rfq (id, date, customer_ref, contact_id) VALUES (910001, now(), 'NUM-RFQ', 910001)",
         "INSERT INTO commit (id, date, contact_id, bill_to, ship_to, prepared_by, fob, terms_of_payment, "
         "misc_charge, tax, freight, currency, minimum_order) SELECT id, now(), 910001, 910001, 910001, "
         "'Sales', 'Origin', 'Net 30', 0, 0, 0, 'USD', '0' FROM generate_series(910001, 910003) id",
         "INSERT INTO quote (id, commit_ptr_id, rfq_id, expiry, our_ref) VALUES "
         "(910001, 910001, 910001, interval '30 days', 'NUM-Q')",
         "INSERT INTO po (id, commit_ptr_id, quote_id, customer_ref) VALUES (910002, 910002, 910001, "
         "'NUM-PO')",
         "INSERT INTO cust_invoice (id, commit_ptr_id, our_ref, weight, dim, awb, no_of_pieces, po_id) "
         "VALUES (910003, 910003, 'NUM-CI', '2 kg', '1x1', 'AWB', 3, 910002)"});
    ASSERT_TRUE(s.start());
    QQuickItem* editor = open_stored(s, "cust_invoice", QStringLiteral("NUM-CI"));
    ASSERT_TRUE(editor) << "the stored customs invoice opens";
    QObject* doc = editor->property("transViewObject").value<QObject*>()->property("trans").value<QObject*>();
    ASSERT_TRUE(doc);
    QMetaObject::invokeMethod(vxtest::visible_items(editor, QStringLiteral("addItemButton")).value(0),
                              "clicked");
    ASSERT_TRUE(guitest::wait_until(
        [&] { return vxtest::visible_items(editor, QStringLiteral("priceField")).size() == 1; }));
    QObject* line = nullptr;
    QMetaObject::invokeMethod(doc->property("items_model").value<QObject*>(), "getObjectByIntIndex",
                              Q_RETURN_ARG(QObject*, line), Q_ARG(int, 0));
    ASSERT_TRUE(line);
    line->setProperty("pn", QStringLiteral("NUM-CI-PN"));
    line->setProperty("qty", QStringLiteral("2"));
    line->setProperty("cond", QStringLiteral("NE"));

    struct Field {
        const char* name;  // the field's objectName
        const char* sql;   // its stored value as float8 text
        bool whole;        // a whole number is asked for
        const char* empty; // what the empty text stores (nullptr: refused)
        std::string before;
    };
    const std::string commit =
        "FROM cust_invoice ci JOIN commit c ON c.id = ci.commit_ptr_id WHERE ci.our_ref = "
        "'NUM-CI'";
    std::vector<Field> fields{
        {"misc_chargeField", "c.misc_charge", false, "0", "0"},
        {"freightField", "c.freight", false, "0", "0"},
        {"no_of_piecesField", "ci.no_of_pieces", true, nullptr, "3"},
        {"priceField", nullptr, false, nullptr, "0"},
    };
    const auto stored = [&](const Field& f) {
        if (!f.sql)
            return scalar(s.db,
                          "SELECT l.cust_invoice_price::float8::text FROM commit_item_rel l JOIN item i "
                          "ON i.id = l.item_ptr_id WHERE i.pn = 'NUM-CI-PN'");
        return scalar(s.db, std::string("SELECT ") + f.sql + "::float8::text " + commit);
    };
    QObject* save = editor->property("saveButton").value<QObject*>();
    ASSERT_TRUE(save);
    QQuickWindow* window = s.main;
    bool pictured = false;
    for (const Case& c : cases()) {
        for (Field& f : fields) {
            QQuickItem* field = vxtest::find_item(editor, QString::fromLatin1(f.name));
            ASSERT_TRUE(field) << f.name;
            Stored expected = f.whole ? c.whole : c.number;
            if (!*c.text)
                expected = f.empty ? Stored(f.empty) : refused;
            const std::string what = std::string(f.name) + " '" + c.text + "'";
            commit_text(window, field, c.text, c.commit);
            expect_marked(field, !expected, QString::fromStdString(f.before), what);
        }
        if (!pictured && std::string(c.text) == "abc") {
            guitest::grab_window(window, "numbers_3_cust_invoice_refused.png");
            pictured = true;
        }
        const QVariant result = guitest::call(save, "writeDbModel", {true});
        ASSERT_EQ(result.toInt(), 1) << "saved with '" << c.text << "'";
        for (Field& f : fields) {
            Stored expected = f.whole ? c.whole : c.number;
            if (!*c.text)
                expected = f.empty ? Stored(f.empty) : refused;
            const std::string now = expected ? *expected : f.before;
            EXPECT_EQ(stored(f), now) << f.name << " '" << c.text << "'";
            f.before = now;
        }
    }
}

// Settings > Issuing > Quote: the minimum line value and the ID length, typed and committed; the
// stored settings document (by SQL) and the settings the store reads back hold the number; a
// refused text starts no save and the line below the field says why.
TEST_F(NumberFieldsEndToEnd, TheSettingsNumbersAreReadWhenCommitted) {
    ASSERT_TRUE(s.start());
    QMetaObject::invokeMethod(s.main, "openSettings");
    QQuickWindow* settings = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (settings = shown_window("configWindow")) != nullptr; }));
    ASSERT_TRUE(guitest::wait_until([&] { return !settings->property("isInitializing").toBool(); }));
    QObject* timer = settings->property("saveTimer").value<QObject*>();
    ASSERT_TRUE(timer);

    struct Setting {
        const char* path;    // dotted, as the field's name has it
        const char* refusal; // the name of the line that says why
        bool whole;
    };
    for (const Setting& setting :
         {Setting{"issuing.quote.min_line_item_cost", "issuing.quote.min_line_item_cost", false},
          Setting{"issuing.quote.id.length", "issuing.quote.id", true}}) {
        QQuickItem* field = first_named(settings->contentItem(), QStringLiteral("cfg_%1").arg(setting.path));
        QQuickItem* why =
            first_named(settings->contentItem(), QStringLiteral("refusal_%1").arg(setting.refusal));
        ASSERT_TRUE(field && why) << setting.path;
        // The page that holds it, shown.
        QQuickItem* stack = first_named(settings->contentItem(), QStringLiteral("configStack"));
        QQuickItem* page = field;
        while (page && page->parentItem() != stack)
            page = page->parentItem();
        ASSERT_TRUE(page);
        settings->setProperty("currentStackLayoutIndex", int(stack->childItems().indexOf(page)));
        const std::string json =
            "{" + QString::fromLatin1(setting.path).replace('.', ',').toStdString() + "}";
        const std::string stored = "SELECT (setting #>> '" + json + "')::float8::text FROM config";
        std::string before = scalar(s.db, stored);
        bool pictured = false;
        for (const Case& c : cases()) {
            const Stored expected = setting.whole ? c.whole : c.number;
            const std::string what = std::string(setting.path) + " '" + c.text + "'";
            commit_text(settings, field, c.text, c.commit);
            if (expected) {
                EXPECT_TRUE(why->property("text").toString().isEmpty()) << what;
                ASSERT_TRUE(guitest::wait_until([&] { return scalar(s.db, stored) == *expected; }, 5000))
                    << what << ": stored " << scalar(s.db, stored);
                EXPECT_EQ(item_settings::current(QString::fromLatin1(setting.path)).toDouble(),
                          std::stod(*expected))
                    << what << ": the store reads the number back";
                before = *expected;
                continue;
            }
            EXPECT_FALSE(timer->property("running").toBool()) << what << ": a refused text starts no save";
            EXPECT_EQ(scalar(s.db, stored), before) << what;
            const QString message = why->property("text").toString();
            EXPECT_TRUE(why->isVisible() && message.contains(QString::fromStdString(before) + " is kept"))
                << what << ": " << message.toStdString();
            EXPECT_EQ(field->property("text").toString(), QString::fromLatin1(c.text)) << what;
            if (!pictured && *c.text) {
                guitest::grab_window(settings, QStringLiteral("numbers_4_settings_%1_refused.png")
                                                   .arg(QString::fromLatin1(setting.path).replace('.', '_')));
                pictured = true;
            }
        }
    }
    settings->close();
}
