// The inventory, customer and settings windows end to end on an Xvfb display of the binary's own,
// in-process with the real back end on a database of the test cluster. Inventory: an item without
// part number is refused and nothing is stored; a document attached from a path with a space before
// the item's first save is stored with it (item_id set, its bytes by SQL), an unreadable file is
// refused and marked; a three-line batch stores three stock lines; the read-only window of a part
// number lists its offers; a stored quote line's show button (in its editor tab) opens that window,
// whose tabs list the part number's offers, RFQ lines and quote lines alone, each line with its
// document's date and references, its contact and company as SQL has them; an offer edited from
// "Supplies" keeps its record while the list reads again as its pop-up shows and hides, and its
// save lands on it alone. Customers: a company saved from its pop-up is a row by SQL and a row of
// the table without a reload; an empty company name shows its message, writes nothing and keeps the
// pop-up open; a contact's pop-up keeps its record while its table pages and searches, and its save
// lands on that contact alone. Settings: an ID length (committed with Return) and a check box
// changed reach the stored settings document, "abc" leaves it unchanged. Import: a 10-row sheet
// with 2 rows the records refuse stores 8 items and shows 2 red rows with their messages and the
// counts. KPI: the four charts drawn with their titles, and the example figures with their note.
// History over 10 000
// stored quotes: the next and previous pages, a search read once after the typing pause, a column
// sort in the order SQL gives, the model holding one page, a selected quote's lines, edit opening
// its tab and a row deleted after one question gone by SQL; a column sort held across pages, a
// search and a quick filter, each page as SQL orders it, and a filter click reading the page shown
// alone; the date figures inside the window, an empty kind's note on one line. Stock list: a price
// sort held across a page and a location choice. Export: three selected quotes to the
// clipboard and to a file read back. Each step is grabbed to a PNG in build/screenshots/ and
// checked not to be blank.
#include "GuiTestSupport.h"
#include "gui/DialogScript.h"
#include "gui/Gui.h"
#include "gui/models/SortProxyModel.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/Worksheet.h"
#include "object/view/Viewtify.h"
#include "object/view/model_list/ModelList.h"
#include "support/QuickItems.h"
#include "support/SeededQuotes.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace {

using guitest::call;
using guitest::column_of;
using guitest::exec_all;
using guitest::first_named;
using guitest::scalar;
using guitest::shown_window;
using guitest::type_into;

// Unwraps the object a QML call or property handed back. A variant that holds no QObject pointer
// gives null, so a call that failed and one that returned nothing look alike, and the ASSERT_TRUE
// that follows at the callers stops the test before the pointer is used.
QObject* object_of(const QVariant& v) {
    return v.value<QObject*>();
}

// The first value of the query comes back as text and is parsed here. std::stoll throws on text
// that does not start with a number, such as an empty one, so the query has to yield a number; the
// count(*) queries passed in this file yield one even when no row matches.
long long count(const QString& db, const std::string& sql) {
    return std::stoll(scalar(db, sql));
}

// The first page's column of `role` of each record the proxy shows.
QStringList shown(gui::SortProxyModel* proxy, const char* role) {
    // The list follows the proxy's row order, so element 0 is the top row and callers can hold it
    // against an ORDER BY. The role is read with QObject::property, which takes a plain property
    // name: a dotted path such as "trans.date" does not resolve here and is read from the cells by
    // cell_texts instead.
    QStringList out;
    for (int r = 0; r < proxy->rowCount(); ++r)
        out << proxy->getItemByIndex(r)->property(role).toString();
    return out;
}

// A list as one text, so that a failed comparison reads.
std::string joined(const QStringList& list) {
    // Order counts: the same texts in another order give another string. The space is no safe
    // separator for values that contain spaces, but the part numbers and references joined in this
    // file have none.
    return list.join(QLatin1Char(' ')).toStdString();
}

// The first visible text item under `root` showing `text`, or null.
QQuickItem* showing(QQuickItem* root, const QString& text) {
    // An item counts as visible in Qt Quick when its parents are visible too, so a hidden branch
    // is cut off here with its whole subtree, and a match on a hidden page is not returned.
    if (!root->isVisible())
        return nullptr;
    // The "elide" property tells a Text item from other items that also have a "text", such as an
    // input field or a button. Without the test the search could stop at a field that happens to
    // hold the same value.
    if (root->property("text").toString() == text && root->metaObject()->indexOfProperty("elide") >= 0)
        return root;
    // Depth first, in the order of the children: the first match ends the search. When the same
    // text stands in several places, the caller narrows the result by passing a smaller root, as
    // the supplies table is passed for "West Spares".
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = showing(child, text))
            return found;
    return nullptr;
}

// A mouse click (or double click) in the middle of `item`, as its window receives it.
void click(QQuickItem* item, bool twice = false) {
    // The event goes to the window, not to the item, so whatever lies on top at that point
    // receives it. An item that is covered or scrolled out of its view is therefore not clicked,
    // just as for a user.
    QQuickWindow* window = item->window();
    window->requestActivate();
    // QTest wants window coordinates. An item of 40 by 20 whose top left corner is at (100, 50) in
    // the scene is clicked at (120, 60). The item has to be laid out by then: with a width and
    // height of 0 the point is its corner.
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    if (twice)
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    else
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

// A stock offer of `pn` by SQL, an item row of its own.
std::string offer_sql(const char* pn, const char* supplier, int price) {
    // One statement writes both rows: the item row returns its id, and the stock row takes it as
    // item_ptr_id. The texts are pasted between quotes unescaped, so neither may contain a single
    // quote. The quantity is fixed at 2, which makes two offers of a part number add up to 4, and
    // remarks is left out, so it is not part of the inserted values.
    return std::string("WITH i AS (INSERT INTO item (pn, \"desc\") VALUES ('") + pn +
           "', 'Starter') RETURNING id) INSERT INTO inventory_item_rel (item_ptr_id, delivery, price, qty, "
           "date, cond, supplier, location) SELECT id, 'Stock', " +
           std::to_string(price) + ", '2', current_date, 'NE', '" + supplier + "', 'Main Warehouse' FROM i";
}

// The visible item named `name` under `root` on the row of `cell` (the same height in the window).
QQuickItem* on_row_of(QQuickItem* root, const QString& name, QQuickItem* cell) {
    // Heights are compared in scene coordinates because the button and the cell can sit under
    // different parents, where their own y values have nothing to do with each other.
    const auto middle = [](QQuickItem* item) { return item->mapToScene(QPointF(0, item->height() / 2)).y(); };
    // The button's middle has to be less than 10 away from the cell's middle: for a cell at 205, a
    // button at 212 matches and one at 215 does not. That separates neighbouring rows as long as
    // they stand at least 20 apart. No match gives null, which the callers assert on.
    for (QQuickItem* item : vxtest::visible_items(root, name))
        if (std::abs(middle(item) - middle(cell)) < 10)
            return item;
    return nullptr;
}

// The texts of the visible cells of `table`'s column `role`, top row first.
QStringList cell_texts(QQuickItem* table, const char* role) {
    // The text item itself does not know its column; its parent carries the "role". The role is
    // compared as a whole, so "trans.contact.contact" does not match the cells of
    // "trans.contact.company.company". Hidden texts are left out, hence a table on a tab that is
    // not current gives an empty list.
    QStringList out;
    for (QQuickItem* text : vxtest::visible_items(table, QStringLiteral("cellText")))
        if (text->parentItem() && text->parentItem()->property("role").toString() == QLatin1String(role))
            out << text->property("text").toString();
    return out;
}

// The row of the proxy whose record's `role` is `value`, or -1.
int row_of(gui::SortProxyModel* proxy, const char* role, const QString& value) {
    // The row found is the proxy's own, in its present sort, so it can go straight back into
    // getItemByIndex. A null record is passed over, and the first of several equal values wins.
    // The number goes stale as soon as the list is read again.
    for (int r = 0; r < proxy->rowCount(); ++r)
        if (QObject* record = proxy->getItemByIndex(r); record && record->property(role).toString() == value)
            return r;
    return -1;
}

// The 10 000 quotes "PQ00001" (newest) to "PQ10000" of the binary's database, stored once; the
// newest has three lines.
void seed_quotes_once(const QString& db) {
    // The flag lives as long as the process and does not look at the name of the database, so this
    // relies on the calls of one run passing the same one. It is set after the seeding has
    // returned: if seed_quotes throws, the next call tries again.
    static bool seeded = false;
    if (!seeded)
        vxtest::seed_quotes(db, 10000, 3);
    seeded = true;
}

// A session on the 10 000 seeded quotes whose back-end boxes answer from an empty script; at its
// end no box was shown.
struct QuotesSession : guitest::Session {
    // Hides the base's start, and the tests call this one through the fixture's session. The
    // quotes are stored first, so the windows opened later find them. The script goes in last,
    // after the base has started: a failed start returns before it, and the destructor then has no
    // script of this session to check.
    bool start() {
        seed_quotes_once(db);
        if (!guitest::Session::start())
            return false;
        gui::DialogScript::install({});
        return true;
    }
    // Runs before the base's destructor, so the transcript is checked while the session still
    // stands. EXPECT is used because gtest's ASSERT macros return from the function, which a
    // destructor does not allow. The script is uninstalled even if boxes were shown, so it does
    // not carry over into the next test.
    ~QuotesSession() {
        if (gui::DialogScript* script = gui::DialogScript::active()) {
            const QStringList boxes = script->transcript();
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
            gui::DialogScript::uninstall();
        }
    }
};

using CustomerEndToEnd = guitest::SessionTest<>;
using SettingsEndToEnd = guitest::SessionTest<>;
using InventoryEndToEnd = guitest::SessionTest<>;
using ImportEndToEnd = guitest::SessionTest<>;
using KpiEndToEnd = guitest::SessionTest<>;
using HistoryEndToEnd = guitest::SessionTest<QuotesSession>;
using ExportEndToEnd = guitest::SessionTest<QuotesSession>;

} // namespace

// The refusal comes first and the save second on the same pop-up and record, so the test also
// shows that a refused save leaves the pop-up usable. The answer of saveQuietly tells the two
// apart: false for refused, true for stored.
TEST_F(CustomerEndToEnd, ACompanyIsSavedAndAnEmptyNameIsRefused) {
    ASSERT_TRUE(s.start());
    QMetaObject::invokeMethod(s.home, "addCompany");
    QQuickWindow* popup = nullptr;
    // The lambda both looks the window up and keeps it: popup stays null until a window of that
    // name shows, and the ASSERT ends the test if that does not happen in time. The same pattern
    // is used for the other windows below.
    ASSERT_TRUE(guitest::wait_until([&] { return (popup = shown_window("editCompanyPopup")) != nullptr; }));
    QQuickWindow* window = shown_window("customerWindow");
    ASSERT_TRUE(window);
    QObject* company = popup->property("dbModel").value<QObject*>();
    ASSERT_TRUE(company);

    EXPECT_FALSE(call(popup, "saveQuietly").toBool()) << "an empty company name is refused";
    // Looked up without waiting: the message has to be on screen by the time saveQuietly returns.
    // It is closed again below before anything is typed into the pop-up.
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
    // The count has to be taken after the table's first read. If that read ended between the two
    // counts, its rows would be added to the difference and "before + 1" would say nothing about
    // the saved company.
    ASSERT_TRUE(guitest::wait_until([&] { return !proxy->property("loading").toBool(); }, 10000));
    // The -1 stays if the meta call does not find rowCount. Both counts would then be -1, and the
    // comparison further down, -1 against 0, fails instead of passing unnoticed.
    int before = -1;
    QMetaObject::invokeMethod(proxy, "rowCount", Q_RETURN_ARG(int, before));

    // The name is typed with keys to cover the way from the field to the record; the next check
    // reads it back from the record before anything is saved. City, country and address are then
    // set on the record directly, past their fields.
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

// Covers a record that outlives the page it came from: the pop-up is opened from a row of page
// one, the table then drops that page twice, and the edit and save happen afterwards. The contacts
// are inserted before the session starts, so its first read already finds them.
TEST_F(CustomerEndToEnd, AContactsPopUpKeepsItsRecordWhileItsTablePagesAndSearches) {
    // 150 contacts, "Paged Contact 001" the newest: the first page holds 001 to 100.
    exec_all(s.db,
             {"INSERT INTO company (company, country, city, address, date) VALUES "
              "('Paging Aero', 'MT', 'Luqa', 'Hangar 5', now())",
              "INSERT INTO contact (contact, email, phone, company_id, date) "
              "SELECT 'Paged Contact ' || lpad(g::text, 3, '0'), 'c' || g || '@paging.aero', '100' || g, "
              "(SELECT max(id) FROM company), current_date - g FROM generate_series(1, 150) g"});
    ASSERT_TRUE(s.start());
    // The window is awaited by name next, and the contact table is taken from it. Its proxy is
    // asserted together with its data object, because the generation counter read in the loop
    // below belongs to that data object.
    QMetaObject::invokeMethod(s.home, "openCustomers", Q_ARG(QVariant, 1));
    QQuickWindow* window = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (window = shown_window("customerWindow")) != nullptr; }));
    QQuickItem* big = first_named(window->contentItem(), QStringLiteral("contactTable"));
    ASSERT_TRUE(big);
    auto* proxy = qobject_cast<gui::SortProxyModel*>(big->property("tableModel").value<QObject*>());
    ASSERT_TRUE(proxy && proxy->_data());
    // 150 contacts at 100 a page: the first page is full and the second holds 50. The dates run
    // backwards with the number, current_date - 1 for 001 and current_date - 150 for 150, so 001
    // is the newest and heads the list. Further contacts in the table would shift these figures.
    ASSERT_TRUE(guitest::wait_until([&] { return !proxy->loading() && proxy->rowCount() == 100; }, 15000))
        << "the first page of contacts, got " << proxy->rowCount();

    // The edit button on the row of "Paged Contact 004".
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (cell = showing(big, QStringLiteral("Paged Contact 004"))); }));
    QQuickItem* edit = on_row_of(big, QStringLiteral("editButton"), cell);
    ASSERT_TRUE(edit);
    click(edit);
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (popup = shown_window("editContactPopup")) != nullptr; }));
    // A QPointer turns null by itself when its object is destroyed. If a page read deleted the
    // record the pop-up is showing, the ASSERT_TRUE(contact) in the loop would fail, where a plain
    // pointer would dangle and be read.
    QPointer<QObject> contact = popup->property("dbModel").value<QObject*>();
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->property("contact").toString(), QStringLiteral("Paged Contact 004"));
    QQuickItem* name = first_named(popup->contentItem(), QStringLiteral("contactField"));
    QQuickItem* phone = first_named(popup->contentItem(), QStringLiteral("phoneField"));
    ASSERT_TRUE(name && phone);
    guitest::grab_window(popup, "e2e_customers_3_contact_popup.png");

    // The table reads other pages while the pop-up is open: its record stays the one it opened.
    const auto next = [&] {
        // Invoking the signal by name runs the button's handler without a mouse event, so neither
        // its position nor the window on top of it matters while the pop-up is open.
        QMetaObject::invokeMethod(first_named(big, QStringLiteral("nextPageButton")), "clicked");
    };
    // "Contact 14" is found in "Paged Contact 140" to "Paged Contact 149", ten rows with 140 the
    // newest. "Paged Contact 014" does not match, because a zero stands between the space and the
    // 14.
    const auto search = [&] {
        type_into(window, first_named(big, QStringLiteral("searchField")), QStringLiteral("Contact 14"));
    };
    // The order matters. The next page holds 101 to 150, hence 50 rows; the search then starts
    // from page two. Its ten hits would leave a second page empty, so finding 140 in row 0 also
    // shows that a search goes back to the first page.
    const std::vector<std::tuple<const char*, std::function<void()>, int, const char*>> reads{
        {"next page", next, 50, "Paged Contact 101"}, {"search", search, 10, "Paged Contact 140"}};
    for (const auto& [what, read, rows, first] : reads) {
        // Taken before the read is started, so that even a read that ends at once counts as new.
        // Waiting on loading alone could succeed before the read has begun, with the old page
        // still in place.
        const quint64 before = proxy->_data()->generation();
        read();
        ASSERT_TRUE(guitest::wait_until(
            [&] { return proxy->_data()->generation() > before && !proxy->loading(); }, 5000))
            << what;
        ASSERT_EQ(proxy->rowCount(), rows) << what;
        EXPECT_EQ(proxy->getItemByIndex(0)->property("contact").toString(), QString::fromLatin1(first))
            << what;
        ASSERT_TRUE(contact) << what << ": the pop-up's record is kept";
        // Three layers are checked after each read: the pop-up still points to the same object,
        // the object still has its values, and the fields still show them. The phone of contact 4
        // was stored as '100' followed by 4, hence "1004".
        EXPECT_EQ(popup->property("dbModel").value<QObject*>(), contact.data()) << what;
        EXPECT_EQ(contact->property("contact").toString(), QStringLiteral("Paged Contact 004")) << what;
        EXPECT_EQ(name->property("text").toString(), QStringLiteral("Paged Contact 004")) << what;
        EXPECT_EQ(phone->property("text").toString(), QStringLiteral("1004")) << what;
        guitest::grab_window(
            window,
            QStringLiteral("e2e_customers_4_%1.png").arg(QString::fromLatin1(what)).replace(' ', '_'));
    }

    // The field still holds "1004" at this point, and the record is expected to hold exactly
    // "5550104" afterwards, so the typed text has to replace the old one and not be added to it.
    type_into(popup, phone, QStringLiteral("5550104"));
    EXPECT_EQ(contact->property("phone").toString(), QStringLiteral("5550104")) << "typed into the record";
    ASSERT_TRUE(call(popup, "saveQuietly").toBool());
    EXPECT_EQ(scalar(s.db, "SELECT phone FROM contact WHERE contact = 'Paged Contact 004'"), "5550104")
        << "the save lands on the pop-up's contact";
    // The new number must occur once, which rules out a save over several rows, and the count
    // after it must still be 150, which rules out a save that inserted a copy of the contact
    // instead of updating it.
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM contact WHERE phone = '5550104'"), 1) << "on it alone";
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM contact WHERE contact LIKE 'Paged Contact %'"), 150);
    guitest::grab_window(popup, "e2e_customers_5_contact_saved.png");
    call(popup, "finish");
}

// Both settings are changed in one go and awaited as one text read from the config table. The
// refusal is then tried on top of the stored value, so an unwanted write would show as a change
// from that known text.
TEST_F(SettingsEndToEnd, AnIdLengthAndACheckBoxReachTheStoredSettings) {
    ASSERT_TRUE(s.start());
    QMetaObject::invokeMethod(s.main, "openSettings");
    QQuickWindow* settings = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (settings = shown_window("configWindow")) != nullptr; }));
    // The fields are read and changed only once the window has finished initializing. A check box
    // read earlier might not show the stored value yet, and the expectation below is built from
    // what is read here.
    ASSERT_TRUE(guitest::wait_until([&] { return !settings->property("isInitializing").toBool(); }));
    QQuickItem* length = first_named(settings->contentItem(), QStringLiteral("cfg_issuing.quote.id.length"));
    QQuickItem* box = first_named(settings->contentItem(), QStringLiteral("cfg_issuing.quote.increment_id"));
    ASSERT_TRUE(length && box);
    // Gives one text such as "8 number true". The #>> operator returns the JSON number 8 and the
    // JSON string "8" as the same text, so jsonb_typeof is added to tell them apart. If one of the
    // paths is absent, its null makes the whole text null, which does not equal the expectation.
    const std::string stored = "SELECT setting #>> '{issuing,quote,id,length}' || ' ' || "
                               "jsonb_typeof(setting #> '{issuing,quote,id,length}') || ' ' || "
                               "(setting #>> '{issuing,quote,increment_id}') FROM config";
    // Remembered so that the test does not depend on the preset: whichever state is stored, the
    // opposite is set and expected. A box that was checked leads to "8 number false".
    const bool wasChecked = box->property("checked").toBool();
    // The page that holds them, shown.
    QQuickItem* stack = first_named(settings->contentItem(), QStringLiteral("configStack"));
    // Climbs from the field to the ancestor that is a direct child of the stack. If the field did
    // not lie under the stack, the climb would run out of parents and leave null for the ASSERT.
    // The position among the stack's children is then used as the page index, and the page has to
    // be current for keys to reach its field.
    QQuickItem* page = length;
    while (page && page->parentItem() != stack)
        page = page->parentItem();
    ASSERT_TRUE(page);
    settings->setProperty("currentStackLayoutIndex", int(stack->childItems().indexOf(page)));

    type_into(settings, length, QStringLiteral("8"));
    // Return commits the typed length. Below, the refused text is committed the other way, by
    // leaving the field with Tab.
    QTest::keyClick(settings, Qt::Key_Return);
    // Setting checked from code does not emit toggled in Qt Quick Controls; that signal stands for
    // a user's action. It is therefore invoked on the next line, or the handler behind the box
    // would not run and nothing would be saved.
    box->setProperty("checked", !wasChecked);
    QMetaObject::invokeMethod(box, "toggled");
    const std::string expected = std::string("8 number ") + (wasChecked ? "false" : "true");
    ASSERT_TRUE(guitest::wait_until([&] { return scalar(s.db, stored) == expected; }, 5000))
        << "stored: " << scalar(s.db, stored);
    guitest::grab_window(settings, "e2e_settings_1_saved.png");

    type_into(settings, length, QStringLiteral("abc"));
    QTest::keyClick(settings, Qt::Key_Tab);
    // Has to come before the look at the database. With a save still pending on the timer, the
    // stored text would be unchanged for the moment and the SQL check would pass too early; a
    // timer that is not running shows that no such save was started.
    EXPECT_FALSE(settings->property("saveTimer").value<QObject*>()->property("running").toBool())
        << "a length that is no number starts no save";
    EXPECT_EQ(scalar(s.db, stored), expected) << "a length that is no number is not written";
    QQuickItem* refusal = first_named(settings->contentItem(), QStringLiteral("refusal_issuing.quote.id"));
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->property("text").toString().isEmpty()) << "the field says why";
    guitest::grab_window(settings, "e2e_settings_2_refused.png");
    settings->close();
}

// One item goes through the whole sequence: layout, refusal, document, save. Its part number stays
// empty until the document is attached, so the document has to wait on an item that has no row
// yet, and the final save has to store both.
TEST_F(InventoryEndToEnd, ANewItemIsRefusedWithoutPartNumberAndStoredWithItsDocument) {
    ASSERT_TRUE(s.start()) << "the main window shows";
    // Compared as a difference, not with 0, so stock lines already in the database do not matter.
    const long long itemsBefore = count(s.db, "SELECT count(*) FROM inventory_item_rel");

    QObject* item = object_of(call(s.home, "addInventoryItem"));
    ASSERT_TRUE(item) << "Inventory > Add Item answers the new item";
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (popup = shown_window("editInventoryItem")) != nullptr; }));
    ASSERT_TRUE(shown_window("inventoryWindow")) << "the inventory window is made";
    // The price and additional boxes across both columns; a location's text shows in full.
    const QVariant presetLocation = item->property("location");
    item->setProperty("location", QStringLiteral("Main Warehouse"));
    QQuickItem* idBox = first_named(popup->contentItem(), QStringLiteral("idGroupBox"));
    QQuickItem* priceBox = first_named(popup->contentItem(), QStringLiteral("priceGroupBox"));
    QQuickItem* moreBox = first_named(popup->contentItem(), QStringLiteral("additionalGroupBox"));
    ASSERT_TRUE(idBox && priceBox && moreBox);
    // Before the first layout the boxes have a width of 0 and the comparisons of edges below would
    // mean nothing.
    ASSERT_TRUE(guitest::wait_until([&] { return priceBox->width() > 0; }));
    // The boxes' common parent, brought into scene coordinates. The boxes are mapped the same way
    // in the loop, so that left edges and widths can be compared directly.
    const QRectF form = priceBox->parentItem()->mapRectToScene(
        QRectF(0, 0, priceBox->parentItem()->width(), priceBox->parentItem()->height()));
    // A box spans both columns when its left edge and its width match the form's to within 1. It
    // must also start below the identification box: if that one ends at 300, the top has to be
    // greater than 299, which leaves room for rounding.
    for (QQuickItem* wide : {priceBox, moreBox}) {
        const QRectF at = wide->mapRectToScene(QRectF(0, 0, wide->width(), wide->height()));
        EXPECT_NEAR(at.left(), form.left(), 1) << wide->objectName().toStdString();
        EXPECT_NEAR(at.width(), form.width(), 1) << wide->objectName().toStdString() << " spans the form";
        EXPECT_GT(at.top(), idBox->mapRectToScene(QRectF(0, 0, 1, idBox->height())).bottom() - 1)
            << wide->objectName().toStdString() << " below the identification";
    }
    QQuickItem* location = nullptr;
    // Takes a location field that is really shown inside the price box; a hidden one of the same
    // name is not in the list. If several were visible, the last would be used.
    for (QQuickItem* field : vxtest::visible_items(priceBox, QStringLiteral("locationField")))
        location = field;
    ASSERT_TRUE(location);
    EXPECT_EQ(location->property("text").toString(), QStringLiteral("Main Warehouse"));
    // The text has the field's width less both paddings. With a field of 150 and paddings of 8 on
    // each side, "Main Warehouse" may take 134 at most; a wider text would be scrolled or cut
    // inside the field.
    EXPECT_LE(location->property("contentWidth").toReal(), location->width() -
                                                               location->property("leftPadding").toReal() -
                                                               location->property("rightPadding").toReal())
        << "the location's text fits its field";
    // The documents' columns within their table, each wide enough for its (bold) heading.
    QQuickItem* documents = first_named(popup->contentItem(), QStringLiteral("documentsTable"));
    ASSERT_TRUE(documents);
    // The headings are measured in the pop-up's own font, taken from the location field and made
    // bold, since a bold text is wider. A plain font here would let a column pass that cuts its
    // heading.
    QFont bold = location->property("font").value<QFont>();
    bold.setBold(true);
    const QFontMetricsF metrics(bold);
    qreal columnsWidth = 0;
    // Two opposite limits: each column must be at least as wide as its heading plus 9, and the sum
    // of the widths must not exceed the table. Widening one column to meet the first can break the
    // second.
    for (QObject* c : guitest::columns_of(documents)) {
        ASSERT_TRUE(c);
        columnsWidth += c->property("width").toReal();
        const QString title = c->property("title").toString();
        EXPECT_GE(c->property("width").toReal(), metrics.horizontalAdvance(title) + 9)
            << "the heading " << title.toStdString() << " shows in full";
    }
    EXPECT_LE(columnsWidth, documents->width()) << "the columns fit the documents table";
    guitest::grab_window(popup, "e2e_inventory_1_new_item.png");
    // The location was borrowed for the layout check. Putting the preset back keeps that value out
    // of the item saved at the end.
    item->setProperty("location", presetLocation);

    EXPECT_FALSE(call(popup, "saveQuietly").toBool()) << "no part number: refused";
    QWindow* box = shown_window("errorDialog");
    ASSERT_TRUE(box) << "the validation message shows";
    EXPECT_FALSE(box->property("text").toString().isEmpty());
    box->close();
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM inventory_item_rel"), itemsBefore) << "nothing stored";

    // The directory and the file in it are removed when the test ends, so the document has to be
    // read and stored before then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("release note.pdf"));
    // The size is the mark by which the file is recognised: the record shows "1234" once it is
    // attached, and octet_length of the stored column must give the same number.
    QByteArray bytes(1234, 'x');
    {
        // The block closes the file before the pop-up opens it. QFile buffers its writes, so with
        // the file still open the reader could find fewer than the 1234 bytes.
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

    // The missing file is chosen first. The "0" then shows that nothing was attached, and the good
    // choice after it shows that the mark of the refused file is cleared again. In the other order
    // neither could be seen.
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
    // Closing the document's pop-up must not write a row: the item has no key yet that item_id
    // could hold. The row appears with the item's own save below.
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM document WHERE name = 'Release note'"), 0)
        << "the document waits for its item";

    // The part number is the one thing changed on the item since the refusal, so the save that now
    // succeeds shows that its absence was the reason.
    item->setProperty("pn", QStringLiteral("E2E-INV-1"));
    ASSERT_TRUE(call(popup, "saveQuietly").toBool()) << "the item and its document are stored";
    // The document points to the stock row (inventory_item_rel.id), not to the item row; the part
    // number is reached from there through item_ptr_id. Joining item_id to item.id would compare
    // keys of different tables.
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

// The lines are filled through the batch's list model, not by typing, and one save of the pop-up
// has to store them together.
TEST_F(InventoryEndToEnd, AThreeLineBatchStoresThreeStockLines) {
    ASSERT_TRUE(s.start());
    QObject* batch = object_of(call(s.home, "addInventoryBatch"));
    ASSERT_TRUE(batch) << "Inventory > Add Batch answers the new batch";
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (popup = shown_window("editInventoryItemSet")) != nullptr; }));
    QObject* lines = batch->property("items_model").value<QObject*>();
    ASSERT_TRUE(lines);
    for (int i = 0; i < 3; ++i) {
        // Appends one blank line and fetches it by position. Index i is the line just added as
        // long as the batch starts without lines and new ones go to the end; the pass then gives
        // it the part number E2E-BATCH-0, -1 or -2.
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

// The window is opened here through the call behind the show button, with an item that is not
// stored. The offers it lists are stored beforehand through the edit pop-up and not by SQL, so
// this path is covered as well.
TEST_F(InventoryEndToEnd, TheReadOnlyWindowListsThePartNumbersOffers) {
    ASSERT_TRUE(s.start());
    // Two offers of the part number, stored through the edit pop-up's save.
    for (const char* supplier : {"North Spares", "South Spares"}) {
        // A new item and a new wait in each pass. The pop-up is finished at the end of the pass,
        // so the next one starts without the saved item's pop-up open.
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
    // A third item with the same part number that is not saved. It only lends its part number and
    // location to the read-only window, so "Supplies" has to show 2 offers and not 3.
    QObject* line = object_of(call(s.home, "addInventoryItem"));
    QQuickWindow* unsavedPopup = shown_window("editInventoryItem");
    ASSERT_TRUE(line && unsavedPopup);
    line->setProperty("pn", QStringLiteral("E2E-SHOW-1"));
    const QVariant presetLocation = line->property("location");
    line->setProperty("location", QStringLiteral("Main Warehouse"));
    QObject* reader = object_of(call(s.home, "showInventoryItem", {QVariant::fromValue(line)}));
    ASSERT_TRUE(reader) << "the show button's read-only window";
    // The price box's values show whole in its narrow column.
    auto* readerWindow = qobject_cast<QQuickWindow*>(reader);
    ASSERT_TRUE(readerWindow);
    QQuickItem* priceBox = first_named(readerWindow->contentItem(), QStringLiteral("priceGroupBox"));
    ASSERT_TRUE(priceBox);
    QQuickItem* locationValue = nullptr;
    // The text is searched anew on each try, because the item that shows it may be made only after
    // the window has appeared. The next wait is for its layout: its width means nothing before
    // that.
    ASSERT_TRUE(guitest::wait_until([&] {
        return (locationValue = showing(priceBox, QStringLiteral("Main Warehouse"))) != nullptr;
    })) << "the location shows";
    ASSERT_TRUE(guitest::wait_until([&] { return locationValue->width() > 20; }))
        << "laid out: " << locationValue->width();
    // "Main Warehouse" has two words, so two lines are enough when it breaks at the space, and a
    // third would mean a break inside a word. The 0.5 on the width allows for rounding of the
    // text's measure.
    EXPECT_FALSE(locationValue->property("truncated").toBool()) << "not cut";
    EXPECT_LE(locationValue->property("lineCount").toInt(), 2) << "broken between words at most";
    EXPECT_LE(locationValue->property("contentWidth").toReal(), locationValue->width() + 0.5)
        << "inside its cell";
    EXPECT_EQ(reader->property("pn").toString(), QStringLiteral("E2E-SHOW-1"));
    QObject* offers = reader->property("inventoryList").value<QObject*>();
    ASSERT_TRUE(offers);
    // The list is used here as a plain QObject, so its row count is called through the meta
    // object. The loading flag is awaited together with a check that the method exists, since a
    // call by a wrong name would leave the count at -1.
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
    // Here the other two lists need only exist. Their contents are checked in the next test, where
    // the database has RFQ and quote lines of the part number.
    EXPECT_TRUE(reader->property("rfqList").value<QObject*>()) << "the RFQ lines' tab has its list";
    EXPECT_TRUE(reader->property("quoteList").value<QObject*>()) << "the quote lines' tab has its list";
    guitest::grab_window(qobject_cast<QQuickWindow*>(reader), "e2e_inventory_5_read_item.png");
    QMetaObject::invokeMethod(reader, "close");
    // Takes the borrowed values off the unsaved item again before its pop-up is finished.
    line->setProperty("pn", QString());
    line->setProperty("location", presetLocation);
    call(unsavedPopup, "finish");
}

// Follows a user's way from the quote tab to the read-only window and then holds what the window
// shows against SQL at three levels: the quantities, the records of each tab's list, and the cells
// that reach through a line to its document, contact and company.
TEST_F(InventoryEndToEnd, AQuoteLinesShowColumnOpensTheReadOnlyWindowWithThePartNumbersOffersAndLines) {
    // Two offers, an RFQ line and a quote line of the part number, each beside one of another.
    exec_all(
        s.db,
        {"INSERT INTO company (company, country, city, address, date) VALUES "
         "('Show Aero', 'MT', 'Luqa', 'Hangar 3', now())",
         "INSERT INTO contact (contact, email, phone, company_id, date) "
         "SELECT 'Sue', 'sue@show.aero', '1', max(id), now() FROM company",
         "INSERT INTO rfq (date, customer_ref, contact_id) SELECT '2024-05-06 12:00+00', 'SHOW-RFQ', max(id) "
         "FROM contact",
         offer_sql("E2E-SHOW-2", "North Spares", 120), offer_sql("E2E-SHOW-2", "South Spares", 125),
         offer_sql("E2E-OTHER-2", "North Spares", 80),
         "WITH i AS (INSERT INTO item (pn, \"desc\") VALUES ('E2E-SHOW-2', 'Starter'), ('E2E-OTHER-2', "
         "'Pump') RETURNING id) INSERT INTO rfq_item_rel (item_ptr_id, rfq_id, qty, cond, target_price) "
         "SELECT id, (SELECT max(id) FROM rfq), '3', 'NE', 90 FROM i",
         "WITH c AS (INSERT INTO commit (date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, "
         "tax, freight, currency, minimum_order) SELECT '2024-05-07 12:00+00', max(id), 'Sales', 'Origin', "
         "'Net 30', 0, 0, "
         "0, 'USD', '0' FROM contact RETURNING id) INSERT INTO quote (commit_ptr_id, rfq_id, expiry, "
         "our_ref) SELECT id, (SELECT max(id) FROM rfq), interval '30 days', 'SHOW-Q1' FROM c",
         "WITH i AS (INSERT INTO item (pn, \"desc\", \"order\") VALUES ('E2E-SHOW-2', 'Starter', 1), "
         "('E2E-OTHER-2', 'Pump', 2) RETURNING id) INSERT INTO commit_item_rel (item_ptr_id, delivery, "
         "cond, qty, cert_source, quote_id, quote_price) SELECT id, 'Stock', 'NE', '1', 'FAA', "
         "(SELECT id FROM quote WHERE our_ref = 'SHOW-Q1'), 150 FROM i"});
    ASSERT_TRUE(s.start());

    // The stored quote in an editor tab, as the history window's edit opens it.
    QQuickItem* editor = guitest::open_stored_quote(s.g, s.main, QStringLiteral("SHOW-Q1"));
    ASSERT_TRUE(editor) << "the quote opens in a tab";
    QQuickItem* pn = nullptr;
    // Waits for both lines, not just for the wanted one: rows that are still being added can
    // shift, and the button is found by the height of its row. The part number picks the line, so
    // the order of the two does not matter.
    ASSERT_TRUE(guitest::wait_until([&] {
        for (QQuickItem* field : vxtest::visible_items(editor, QStringLiteral("pnField")))
            if (field->property("text").toString() == QLatin1String("E2E-SHOW-2"))
                pn = field;
        return pn != nullptr && vxtest::visible_items(editor, QStringLiteral("pnField")).size() == 2;
    })) << "the quote's two lines show";
    QQuickItem* show = on_row_of(editor, QStringLiteral("showButton"), pn);
    ASSERT_TRUE(show) << "the line's show button";
    EXPECT_TRUE(show->isEnabled()) << "the show column has its window";
    guitest::grab_window(s.main, "e2e_inventory_6_quote_tab.png");

    click(show);
    QQuickWindow* reader = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (reader = shown_window("readInventoryItem")) != nullptr; }))
        << "the read-only window, not an edit pop-up";
    EXPECT_EQ(reader->property("pn").toString(), QStringLiteral("E2E-SHOW-2"));
    // The edit pop-up must stay closed: the show button leads to the read-only window.
    EXPECT_FALSE(shown_window("editInventoryItem"));
    // "Total quantities": the part number's stored lines as SQL sums them (stock less invoiced,
    // quoted, ordered).
    const auto total = [&](const std::string& from) {
        return scalar(s.db, "SELECT coalesce(sum(r.qty::numeric), 0)::float8::text FROM " + from +
                                " r JOIN item i ON i.id = r.item_ptr_id WHERE i.pn = 'E2E-SHOW-2'");
    };
    const std::string stock = total("inventory_item_rel");
    // Lines of quotes, purchase orders and invoices share the table commit_item_rel; the key that
    // is not null tells which kind a line belongs to. The seeded quote line counts here, and the
    // two sums after it find no line.
    const std::string quoted = total("(SELECT * FROM commit_item_rel WHERE quote_id IS NOT NULL)");
    const std::string ordered = total("(SELECT * FROM commit_item_rel WHERE po_id IS NOT NULL)");
    const std::string invoiced = total("(SELECT * FROM commit_item_rel WHERE invoice_id IS NOT NULL)");
    // Pins the sums to the seeded data: two offers of 2 make 4, and the quote line has 1. Without
    // this, a part number without lines would give 0 everywhere and the figures could agree with
    // SQL while showing nothing.
    ASSERT_EQ(stock, "4");
    ASSERT_EQ(quoted, "1");
    // Stock less invoiced is 4 - 0, and QString::number writes it as "4" without decimals, the
    // form the window's text is compared with.
    const QString onHand = QString::number(std::stod(stock) - std::stod(invoiced));
    // Three of the five figures are expected to be the stock on hand. "onRequestedValue" is held
    // against the quoted quantity, 1, and not against the 3 of the RFQ line, so the name alone
    // does not tell the source.
    const std::vector<std::pair<const char*, QString>> quantities{
        {"appearedInValue", onHand},
        {"onHandValue", onHand},
        {"onRequestedValue", QString::fromStdString(quoted)},
        {"onOrderValue", QString::fromStdString(ordered)},
        {"netAvailableValue", onHand}};
    QQuickItem* quantityBox = first_named(reader->contentItem(), QStringLiteral("quantityGroupBox"));
    ASSERT_TRUE(quantityBox);
    for (const auto& [name, expected] : quantities) {
        // Looked up in two steps because the figures' value items share the name "value": first
        // the figure by its own name, then the value inside it.
        QQuickItem* figure = first_named(quantityBox, QString::fromLatin1(name));
        ASSERT_TRUE(figure) << name;
        QQuickItem* value = first_named(figure, QStringLiteral("value"));
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(value->property("text").toString(), expected) << name;
    }
    guitest::grab_window(reader, "e2e_inventory_6b_read_item_quantities.png");
    QObject* tabs = reader->property("tabBar").value<QObject*>();
    ASSERT_TRUE(tabs);
    // Each tab's list: that part number's records alone.
    const std::vector<std::tuple<int, const char*, const char*, QStringList>> lists{
        {0, "inventoryList", "supplier", {QStringLiteral("North Spares"), QStringLiteral("South Spares")}},
        {1, "rfqList", "qty", {QStringLiteral("3")}},
        {2, "quoteList", "qty", {QStringLiteral("1")}}};
    // The line tabs' columns that show the line's document, its contact and company and the RFQ a
    // quote answers, against SQL.
    const std::string rfq = " FROM rfq JOIN contact ON contact.id = rfq.contact_id JOIN company ON "
                            "company.id = contact.company_id WHERE customer_ref = 'SHOW-RFQ'";
    const std::string quote = " FROM quote JOIN commit ON commit.id = quote.commit_ptr_id JOIN rfq ON "
                              "rfq.id = quote.rfq_id JOIN contact ON contact.id = commit.contact_id JOIN "
                              "company ON company.id = contact.company_id WHERE our_ref = 'SHOW-Q1'";
    // The tab, the table, the column's role and the SQL for its one cell. The dates were stored at
    // noon UTC, so 2024-05-06 reads 06-05-2024 here and falls on the same day in local zones from
    // UTC-12 to UTC+11.
    const std::vector<std::tuple<int, const char*, const char*, std::string>> linked{
        {1, "rfqLinesTable", "trans.date", "SELECT to_char(rfq.date AT TIME ZONE 'UTC', 'DD-MM-YYYY')" + rfq},
        {1, "rfqLinesTable", "trans.customer_ref", "SELECT rfq.customer_ref" + rfq},
        {1, "rfqLinesTable", "trans.contact.company.company", "SELECT company.company" + rfq},
        {1, "rfqLinesTable", "trans.contact.contact", "SELECT contact.contact" + rfq},
        {2, "quoteLinesTable", "trans.date",
         "SELECT to_char(commit.date AT TIME ZONE 'UTC', 'DD-MM-YYYY')" + quote},
        {2, "quoteLinesTable", "trans.our_ref", "SELECT quote.our_ref" + quote},
        {2, "quoteLinesTable", "trans.rfq.customer_ref", "SELECT rfq.customer_ref" + quote},
        {2, "quoteLinesTable", "trans.contact.company.company", "SELECT company.company" + quote},
        {2, "quoteLinesTable", "trans.contact.contact", "SELECT contact.contact" + quote}};
    for (const auto& [tab, property, role, expected] : lists) {
        auto* list = qobject_cast<gui::SortProxyModel*>(reader->property(property).value<QObject*>());
        ASSERT_TRUE(list) << property;
        ASSERT_TRUE(guitest::wait_until(
            [&] { return !list->loading() && list->rowCount() == int(expected.size()); }, 10000))
            << property << " holds " << list->rowCount() << " rows";
        // The order of the offers is not under test, so the values are sorted first. The loop
        // after it checks the part number of each row: with the row count fixed above, a line of
        // E2E-OTHER-2 cannot hide among the right ones.
        QStringList got = shown(list, role);
        got.sort();
        EXPECT_EQ(got, expected) << property;
        for (const QString& linePn : shown(list, "pn"))
            EXPECT_EQ(linePn, QStringLiteral("E2E-SHOW-2")) << property;
        // The tab has to be current before its table is read, since cell_texts takes visible cells
        // only. The cells may appear a little later, which is why the comparison below is a wait
        // and not a single look.
        tabs->setProperty("currentIndex", tab);
        // Stays null for tab 0, which has no entry among the linked columns. The scrolling at the
        // end of the pass is skipped for it.
        QQuickItem* lines = nullptr;
        for (const auto& [cellTab, table, column, sql] : linked)
            if (cellTab == tab) {
                lines = first_named(reader->contentItem(), QString::fromLatin1(table));
                ASSERT_TRUE(lines) << table;
                const QStringList stored = column_of(s.db, sql);
                ASSERT_FALSE(stored.isEmpty()) << sql;
                EXPECT_TRUE(guitest::wait_until([&] { return cell_texts(lines, column) == stored; }))
                    << table << " " << column << ": shows '"
                    << cell_texts(lines, column).join("|").toStdString() << "', SQL '"
                    << stored.join("|").toStdString() << "'";
            }
        guitest::grab_window(reader,
                             QStringLiteral("e2e_inventory_7_read_item_%1.png").arg(QLatin1String(property)));
        // The linked columns stand at the right end of the line tables.
        if (QObject* flick = lines ? lines->property("flickableItem").value<QObject*>() : nullptr) {
            // The scroll position that puts the right end of the columns at the right edge: with
            // 1400 of content in a table 900 wide, that is 500.
            flick->setProperty("contentX", flick->property("contentWidth").toReal() - lines->width());
            guitest::grab_window(
                reader,
                QStringLiteral("e2e_inventory_7_read_item_%1_linked.png").arg(QLatin1String(property)));
        }
    }
    QMetaObject::invokeMethod(reader, "close");
}

// The list behind the pop-up is read twice, once as the pop-up shows and once as it hides. The
// test catches each read by the generation counter and checks that the pop-up's record is neither
// replaced nor destroyed, and that the save reaches the right row.
TEST_F(InventoryEndToEnd, AnOfferEditedFromSuppliesKeepsItsRecordWhileTheListRefreshes) {
    exec_all(s.db, {offer_sql("E2E-SUP-1", "East Spares", 110), offer_sql("E2E-SUP-1", "West Spares", 130)});
    ASSERT_TRUE(s.start());
    auto* window = qobject_cast<QQuickWindow*>(object_of(call(s.home, "openInventory")));
    ASSERT_TRUE(window) << "the inventory window";
    QQuickItem* big = first_named(window->contentItem(), QStringLiteral("inventoryBigDataTable"));
    ASSERT_TRUE(big);
    auto* stock = qobject_cast<gui::SortProxyModel*>(big->property("tableModel").value<QObject*>());
    ASSERT_TRUE(stock && stock->_data());
    // The first read has to be over before the baseline is taken. If it ended during the typing,
    // the counter would rise and that read could be taken for the search's.
    ASSERT_TRUE(guitest::wait_until([&] { return stock->_data()->generation() > 0 && !stock->loading(); }));
    const quint64 unsearched = stock->_data()->generation();
    // The search narrows the stock list to the two seeded offers, so both rows are near the top
    // and their supplier texts can be found and clicked.
    type_into(window, first_named(big, QStringLiteral("searchField")), QStringLiteral("E2E-SUP-1"));
    ASSERT_TRUE(guitest::wait_until(
        [&] {
            return stock->_data()->generation() > unsearched && !stock->loading() && stock->rowCount() == 2;
        },
        5000));

    // A double click on East Spares' row: the read-only window with both offers in "Supplies".
    QQuickItem* east = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (east = showing(big, QStringLiteral("East Spares"))); }));
    click(east, true);
    QQuickWindow* reader = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (reader = shown_window("readInventoryItem")) != nullptr; }));
    auto* offers = qobject_cast<gui::SortProxyModel*>(reader->property("inventoryList").value<QObject*>());
    ASSERT_TRUE(offers && offers->_data());
    ASSERT_TRUE(guitest::wait_until([&] { return !offers->loading() && offers->rowCount() == 2; }, 10000));
    QQuickItem* supplies = first_named(reader->contentItem(), QStringLiteral("suppliesTable"));
    ASSERT_TRUE(supplies);
    QQuickItem* west = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (west = showing(supplies, QStringLiteral("West Spares"))); }));
    QQuickItem* edit = on_row_of(supplies, QStringLiteral("editButton"), west);
    ASSERT_TRUE(edit) << "West Spares' edit button";
    guitest::grab_window(reader, "e2e_inventory_8_supplies.png");

    // Shown, the pop-up has the list read again: the list's rows are records of their own, the
    // pop-up keeps the one it opened.
    const quint64 listed = offers->_data()->generation();
    click(edit);
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (popup = shown_window("editInventoryItem")) != nullptr; }));
    QPointer<QObject> offer = popup->property("dbModel").value<QObject*>();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->property("supplier").toString(), QStringLiteral("West Spares"));
    ASSERT_TRUE(guitest::wait_until([&] {
        return offers->_data()->generation() > listed && !offers->loading() && offers->rowCount() == 2;
    })) << "the list reads again as the pop-up shows";
    // The rows must be new objects. The comparison is meaningful only while the pop-up's record is
    // alive: if it were destroyed, the QPointer would be null and no row would equal it. The
    // ASSERT right after the loop covers that case.
    for (int r = 0; r < offers->rowCount(); ++r)
        EXPECT_NE(offers->getItemByIndex(r), offer.data()) << "row " << r << " is a record of the new read";
    ASSERT_TRUE(offer) << "the pop-up's record is kept";
    EXPECT_EQ(popup->property("dbModel").value<QObject*>(), offer.data());
    EXPECT_EQ(offer->property("supplier").toString(), QStringLiteral("West Spares"));
    QQuickItem* price = first_named(popup->contentItem(), QStringLiteral("priceField"));
    QQuickItem* remarks = first_named(popup->contentItem(), QStringLiteral("remarksField"));
    ASSERT_TRUE(price && remarks);
    // Compared as a number, so "130" and "130.00" both pass; the way the field writes decimals is
    // not under test.
    EXPECT_EQ(price->property("text").toDouble(), 130.0) << price->property("text").toString().toStdString();
    guitest::grab_window(popup, "e2e_inventory_9_offer_popup.png");

    type_into(popup, price, QStringLiteral("145"));
    type_into(popup, remarks, QStringLiteral("Checked"));
    ASSERT_TRUE(call(popup, "saveQuietly").toBool());
    EXPECT_EQ(scalar(s.db, "SELECT price::text || ' ' || remarks FROM inventory_item_rel WHERE supplier = "
                           "'West Spares'"),
              "145 Checked")
        << "the save lands on the pop-up's offer";
    // The East Spares offer was stored without remarks. The coalesce is needed because a null
    // joined with || makes the whole text null, and the price would be lost with it.
    EXPECT_EQ(scalar(s.db,
                     "SELECT price::text || ' ' || coalesce(remarks, '-') FROM inventory_item_rel WHERE "
                     "supplier = 'East Spares'"),
              "110 -")
        << "and on it alone";

    // Hidden, the pop-up has the list read again: it shows the saved offer.
    const quint64 saved = offers->_data()->generation();
    QQuickItem* close = first_named(popup->contentItem(), QStringLiteral("closeButton"));
    ASSERT_TRUE(close);
    // A real click on the close button, not a call of finish, so the pop-up hides in the way a
    // user makes it hide.
    click(close);
    ASSERT_TRUE(guitest::wait_until([&] {
        return offers->_data()->generation() > saved && !offers->loading() && offers->rowCount() == 2;
    })) << "the list reads again as the pop-up hides";
    EXPECT_FALSE(shown_window("editInventoryItem")) << "the pop-up is closed";
    // Looked up by supplier, since the new read made new records and their order is not fixed
    // here. The 145 comes from a record of the list itself, which shows that the list has the
    // saved price and not just the database.
    const int row = row_of(offers, "supplier", QStringLiteral("West Spares"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(offers->getItemByIndex(row)->property("price").toDouble(), 145.0);
    guitest::grab_window(reader, "e2e_inventory_10_supplies_saved.png");
    QMetaObject::invokeMethod(reader, "close");
}

// The stock list sorted by price keeps that order on its next page and after a location is
// chosen (one read), each page the slice of SQL's order.
TEST_F(InventoryEndToEnd, APriceSortHoldsAcrossPagesAndTheLocationFilter) {
    // 300 offers with distinct prices above any other test's, every other one in "Consignment".
    exec_all(s.db,
             {"WITH i AS (INSERT INTO item (pn, \"desc\") SELECT 'SORT-PN-' || g, 'Valve' FROM "
              "generate_series(1, 300) g RETURNING id, pn) INSERT INTO inventory_item_rel (item_ptr_id, "
              "delivery, price, qty, date, cond, supplier, location) SELECT id, 'Stock', 2000 + "
              "((substr(pn, 9)::int * 7919) % 1009), '1', current_date, 'NE', 'Sort Spares', CASE WHEN "
              "substr(pn, 9)::int % 2 = 0 THEN 'Consignment' ELSE 'Main Warehouse' END FROM i"});
    ASSERT_TRUE(s.start());
    QQuickWindow* window = nullptr;
    QMetaObject::invokeMethod(s.home, "openInventory");
    ASSERT_TRUE(guitest::wait_until([&] { return (window = shown_window("inventoryWindow")) != nullptr; }));
    auto* big = window->property("bigDataTable").value<QQuickItem*>();
    ASSERT_TRUE(big);
    auto* proxy = qobject_cast<gui::SortProxyModel*>(big->property("tableModel").value<QObject*>());
    ASSERT_TRUE(proxy && proxy->_data());
    // Both the data object's and the proxy's flags have to be down, and a read that ended in an
    // error counts as a failure. The answer says nothing about whether a new read has started;
    // read_with below adds that.
    const auto settle = [&] {
        return guitest::wait_until([&] { return !proxy->_data()->reading() && !proxy->loading(); }, 15000) &&
               proxy->error().isEmpty();
    };
    // Has to precede the first settle: before the first read starts both flags may be down, and
    // settle would succeed on an empty list.
    ASSERT_TRUE(guitest::wait_until([&] { return proxy->_data()->generation() > 0; }, 15000));
    ASSERT_TRUE(settle());
    // Runs one action and waits until the list has been read after it. The counter is taken first,
    // so the answer is false if the action starts no read at all, even though the list looks
    // settled.
    const auto read_with = [&](const std::function<void()>& act) {
        const quint64 from = proxy->_data()->generation();
        act();
        return guitest::wait_until([&] { return proxy->_data()->generation() > from; }, 5000) && settle();
    };
    auto* table = big->property("tableView").value<QQuickItem*>();
    ASSERT_TRUE(table);
    const int price = guitest::column_with_role(table, QStringLiteral("price"));
    ASSERT_GE(price, 0);
    const std::string offers = "SELECT i.pn FROM inventory_item_rel r JOIN item i ON i.id = r.item_ptr_id ";
    // Descending, although the steps set an ascending indicator: the list reads an ascending
    // indicator as highest first. The text starts with a space and ends with the limit, so a
    // condition can go before it and an OFFSET after it.
    const std::string sorted = " ORDER BY r.price DESC LIMIT 100";
    QObject* locations = window->property("inventoryDropDown").value<QObject*>();
    ASSERT_TRUE(locations);
    // The steps build on each other. The sort stays set, the second step moves to page two, and
    // the location is chosen while page two is shown, which is why its SQL still skips 100. The
    // order is set before the column, so that the sort is complete when the column changes.
    const std::vector<std::tuple<const char*, std::function<void()>, std::string>> steps{
        {"sort by price",
         [&] {
             table->setProperty("sortIndicatorOrder", int(Qt::AscendingOrder));
             table->setProperty("sortIndicatorColumn", price);
         },
         offers + sorted},
        {"next page",
         [&] { QMetaObject::invokeMethod(first_named(big, QStringLiteral("nextPageButton")), "clicked"); },
         offers + sorted + " OFFSET 100"},
        {"location Consignment", [&] { QMetaObject::invokeMethod(locations, "choose", Q_ARG(QVariant, 2)); },
         offers + "WHERE r.location = 'Consignment'" + sorted + " OFFSET 100"}};
    for (const auto& [what, act, sql] : steps) {
        const quint64 from = proxy->_data()->generation();
        ASSERT_TRUE(read_with(act)) << what << ": " << proxy->error().toStdString();
        // Leaves time for a second, unwanted read to show up. Without the pause the count after it
        // could be taken between two reads and still come out as one.
        QTest::qWait(200);
        EXPECT_EQ(proxy->_data()->generation(), from + 1) << what << ": one read";
        const QStringList expected = column_of(s.db, sql);
        ASSERT_FALSE(expected.isEmpty()) << sql;
        EXPECT_EQ(joined(shown(proxy, "pn")), joined(expected)) << what;
        guitest::grab_window(
            window, QStringLiteral("e2e_inventory_9_%1.png").arg(QLatin1String(what)).replace(' ', '_'));
    }
    EXPECT_EQ(proxy->rowCount(), 50) << "the second page of the 150 offers in Consignment";
    window->close();
}

// The sheet goes through the window as a user would bring it: load, assign the file's columns,
// save. The result is then checked in three places: the dialog's counts, the item rows by SQL and
// the messages on the window's own rows.
TEST_F(ImportEndToEnd, TwoRefusedRowsOfTenAreShownAndEightAreStored) {
    ASSERT_TRUE(s.start());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stock list.xlsx"));
    {
        vx::xlsx::Workbook wb;
        auto& ws = wb.activeSheet();
        // Row 1 of the sheet stays empty and the data fill rows 2 to 11. An r of 3 lands in sheet
        // row 5, the fourth data row, and an r of 7 in sheet row 9, the eighth. These two get an
        // empty part number but a quantity and a text, so they are rows with data, not blank ones.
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
    // The rows appear some time after the call, so the next step waits until the table holds ten.
    // Choosing columns earlier would work on a table that is not filled yet.
    call(importWindow, "load", {QUrl::fromLocalFile(path).toString()});
    ASSERT_TRUE(
        guitest::wait_until([&] { return table->property("tableItemList").toList().size() == 10; }, 15000))
        << "the sheet's rows show, got " << table->property("tableItemList").toList().size();
    const std::vector<std::pair<const char*, const char*>> choices{{"A", "pn"}, {"B", "qty"}, {"C", "desc"}};
    for (const auto& [column, expected] : choices)
        call(table, "choose", {QString::fromLatin1(column), QString::fromLatin1(expected)});
    // Reads the assignment back before saving: a choice that did not take hold would otherwise
    // show up only as wrong counts. The list may be longer than the three columns of the sheet,
    // hence the comparison of its first three entries.
    const QVariantList picked = call(table, "choices").toList();
    ASSERT_GE(picked.size(), 3);
    EXPECT_EQ(picked.mid(0, 3),
              (QVariantList{QStringLiteral("pn"), QStringLiteral("qty"), QStringLiteral("desc")}))
        << "each file column has its expected column";
    call(importWindow, "save");
    QObject* result = importWindow->property("resultDialog").value<QObject*>();
    ASSERT_TRUE(result);
    ASSERT_TRUE(guitest::wait_until([&] { return result->property("visible").toBool(); }, 20000));
    // The two counts together make up the ten rows of the sheet, so no row is dropped without
    // being reported. The SQL count confirms the eight independently of the dialog.
    EXPECT_EQ(result->property("insertedRows").toInt(), 8);
    EXPECT_EQ(result->property("errorRows").toInt(), 2);
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM item WHERE pn LIKE 'IMP-E2E-%'"), 8);
    // Read again after the save, because the messages are put on the rows then. A row without an
    // "error" entry gives an empty text and is not counted.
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

// Each chart is checked for its title, a size above 50 in both directions and at least one series;
// a chart with a title but no data, or one squeezed to nothing, fails. The figures themselves are
// not compared with the database, and the note has to say that they are examples.
TEST_F(KpiEndToEnd, TheFourChartsAreDrawnWithTheirTitlesAndTheFiguresWithTheirNote) {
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

// One long sequence on one window, in which each step starts from the state the last one left:
// paging returns to page one, the search is cleared, and the second sort puts PQ00001 on top for
// the selection, the edit and the deletion.
TEST_F(HistoryEndToEnd, TenThousandQuotesPageSearchSortSelectEditAndDelete) {
    ASSERT_TRUE(s.start());
    QQuickItem* page = nullptr;
    gui::SortProxyModel* proxy = nullptr;
    // Opens the history on kind 1 and fills page and proxy; a null window means they must not be
    // used, hence the ASSERT before the first access.
    QQuickWindow* window = guitest::history_on(s.home, 1, &page, &proxy);
    ASSERT_TRUE(window) << "the history window shows its quotes";
    ASSERT_TRUE(proxy->_data() && proxy->sourceModel());
    const auto settle = [&] {
        return guitest::wait_until([&] { return !proxy->loading(); }, 15000) && proxy->error().isEmpty();
    };
    // The page's own first read (made before its columns): every quote, also those without lines.
    ASSERT_TRUE(settle()) << proxy->error().toStdString();
    ASSERT_EQ(proxy->rowCount(), 100) << "the first page";
    // The proxy could show 100 rows of a larger model. Counting the source model as well shows
    // that just one page was loaded and not all the quotes.
    EXPECT_EQ(proxy->sourceModel()->rowCount(), 100) << "the model holds one page of the 10 000";
    EXPECT_EQ(shown(proxy, "our_ref").value(0), QStringLiteral("PQ00001")) << "newest first";
    guitest::grab_window(window, "e2e_history_1_first_page.png");

    // Next and previous, by their buttons.
    const std::vector<std::pair<const char*, const char*>> paging{{"nextPageButton", "PQ00101"},
                                                                  {"previousPageButton", "PQ00001"}};
    for (const auto& [button, first] : paging) {
        QQuickItem* b = first_named(page, QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        QMetaObject::invokeMethod(b, "clicked");
        ASSERT_TRUE(settle()) << button << ": " << proxy->error().toStdString();
        EXPECT_EQ(proxy->rowCount(), 100) << button;
        EXPECT_EQ(proxy->sourceModel()->rowCount(), 100) << button;
        EXPECT_EQ(shown(proxy, "our_ref").value(0), QString::fromLatin1(first)) << button;
        guitest::grab_window(window, QStringLiteral("e2e_history_2_%1.png").arg(QLatin1String(button)));
    }

    // A search typed key by key: one read, after the pause.
    QQuickItem* search = first_named(page, QStringLiteral("searchField"));
    ASSERT_TRUE(search);
    const quint64 before = proxy->_data()->generation();
    type_into(window, search, QStringLiteral("PQ0424"));
    // Checked straight after the last key: a search that read on each key would have raised the
    // counter by now. The single read is awaited next.
    EXPECT_EQ(proxy->_data()->generation(), before) << "nothing read while typing";
    ASSERT_TRUE(guitest::wait_until([&] { return proxy->_data()->generation() > before; }, 3000));
    ASSERT_TRUE(settle()) << proxy->error().toStdString();
    // Time for a late second read, so that the count of exactly one is not taken too early.
    // "PQ0424" leaves one digit open, which makes ten references.
    QTest::qWait(300);
    EXPECT_EQ(proxy->_data()->generation(), before + 1) << "one read for the whole search";
    EXPECT_EQ(proxy->rowCount(), 10) << "PQ04240 to PQ04249";
    guitest::grab_window(window, "e2e_history_3_search.png");
    // The search is cleared and the full list awaited again, because the sorts below are compared
    // with SQL over all quotes without a condition.
    const quint64 searched = proxy->_data()->generation();
    type_into(window, search, QString());
    ASSERT_TRUE(guitest::wait_until([&] { return proxy->_data()->generation() > searched; }, 3000));
    ASSERT_TRUE(settle());
    ASSERT_EQ(proxy->rowCount(), 100);

    // A sort by the header of "Our ref": the page in the order SQL gives. An ascending indicator
    // reads newest-key first ("-" prefix), a descending one the other way.
    auto* table = page->property("tableView").value<QQuickItem*>();
    ASSERT_TRUE(table);
    const int ourRef = guitest::column_with_role(table, QStringLiteral("our_ref"));
    ASSERT_GE(ourRef, 0) << "the quote table has its \"Our ref\" column";
    // The references have five digits with leading zeros, so their order as text is their order as
    // numbers. The descending indicator comes last on purpose for what follows: it leaves the
    // lowest reference, PQ00001, in row 0 and PQ00002 in row 1. Swapping the two entries would
    // make the selection and the deletion hit other quotes.
    const std::vector<std::pair<Qt::SortOrder, const char*>> sorts{
        {Qt::AscendingOrder, "SELECT our_ref FROM quote ORDER BY our_ref DESC LIMIT 100"},
        {Qt::DescendingOrder, "SELECT our_ref FROM quote ORDER BY our_ref LIMIT 100"}};
    for (const auto& [order, sql] : sorts) {
        const quint64 sortedFrom = proxy->_data()->generation();
        table->setProperty("sortIndicatorOrder", int(order));
        table->setProperty("sortIndicatorColumn", ourRef);
        ASSERT_TRUE(guitest::wait_until([&] { return proxy->_data()->generation() > sortedFrom; }, 3000))
            << "the sort reads";
        ASSERT_TRUE(settle()) << proxy->error().toStdString();
        EXPECT_EQ(shown(proxy, "our_ref"), column_of(s.db, sql)) << sql;
    }
    guitest::grab_window(window, "e2e_history_4_sorted.png");

    // A selection shows its lines (PQ00001 heads the ascending page).
    ASSERT_EQ(shown(proxy, "our_ref").value(0), QStringLiteral("PQ00001"));
    // Selects row 0 alone. The edit further down works on this selection, so it has to stay in
    // place until then.
    QMetaObject::invokeMethod(table, "selectOnly", Q_ARG(QVariant, 0));
    QQuickItem* lower = first_named(window->contentItem(), QStringLiteral("lowerPage1"));
    ASSERT_TRUE(lower);
    // The table of lines is the loader's item and not the loader itself. Its row count is awaited,
    // since the lines are shown after the selection.
    QQuickItem* linesLoader = first_named(lower, QStringLiteral("itemsTableLoader"));
    ASSERT_TRUE(linesLoader);
    auto* lines = linesLoader->property("item").value<QQuickItem*>();
    ASSERT_TRUE(lines);
    EXPECT_TRUE(guitest::wait_until([&] { return lines->property("rowCount").toInt() == 3; }))
        << "the selected quote's three lines, got " << lines->property("rowCount").toInt();
    guitest::grab_window(window, "e2e_history_5_selected_lines.png");

    // Edit opens the selected quote in a tab of the main window.
    QMetaObject::invokeMethod(table, "editItem");
    // The tab leads to its document in two steps: the tab's view object, then the view's record.
    // The reference of that record, not a title on screen, tells which quote was opened.
    QObject* tab = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (tab = s.main->property("currentTab").value<QObject*>()); }))
        << "the quote's tab is the current one";
    QObject* view = tab->property("transViewObject").value<QObject*>();
    ASSERT_TRUE(view);
    QObject* trans = view->property("trans").value<QObject*>();
    ASSERT_TRUE(trans);
    EXPECT_EQ(trans->property("our_ref").toString(), QStringLiteral("PQ00001"));
    guitest::grab_window(s.main, "e2e_history_6_edit_tab.png");

    // The second row deleted after one question.
    QMetaObject::invokeMethod(table, "openDelete", Q_ARG(QVariant, QVariantList{1}));
    QQuickWindow* question = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (question = shown_window("confirmDeleteDialog")) != nullptr; }));
    EXPECT_EQ(question->property("text").toString(),
              QStringLiteral("Are you sure you want to delete 1 items?"));
    guitest::grab_window(question, "e2e_history_7_question.png");
    QQuickItem* yes = nullptr;
    // A button's label also has the text "Yes" but no clicked() signal; asking for the signal
    // finds the button. The first match is kept while the walk goes on. A std::function is used
    // because a plain lambda held in auto cannot name itself for the recursion.
    std::function<void(QQuickItem*)> find_yes = [&](QQuickItem* item) {
        if (!yes && item->property("text").toString() == QLatin1String("Yes") &&
            item->metaObject()->indexOfSignal("clicked()") >= 0)
            yes = item;
        for (QQuickItem* child : item->childItems())
            find_yes(child);
    };
    find_yes(question->contentItem());
    ASSERT_TRUE(yes) << "the question's Yes button";
    const QPointF centre = yes->mapToScene(QPointF(yes->width() / 2, yes->height() / 2));
    QTest::mouseClick(question, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(guitest::wait_until([&] { return !question->isVisible(); })) << "the question closes";
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM quote WHERE our_ref = 'PQ00002'"), 0) << "gone by SQL";
    // One less than the 10 000 stored: the deletion took a single quote. Together with the check
    // before it, this shows that the one missing is PQ00002.
    EXPECT_EQ(count(s.db, "SELECT count(*) FROM quote WHERE our_ref LIKE 'PQ%'"), 9999);
    EXPECT_NE(shown(proxy, "our_ref").value(1), QStringLiteral("PQ00002")) << "and gone from the page";
    guitest::grab_window(window, "e2e_history_8_deleted.png");
    window->close();
}

// A column sort of the quote page holds while the user pages, searches and clicks a quick filter:
// each page is the slice of SQL's order; with every kind's page made, a filter click reads the
// quote page alone, once. An empty kind's note stays on one line; the date figures stay inside
// the window.
TEST_F(HistoryEndToEnd, ASortHoldsAcrossPagesSearchAndFiltersAndAFilterClickReadsOnePage) {
    ASSERT_TRUE(s.start());
    QQuickItem* page = nullptr;
    gui::SortProxyModel* proxy = nullptr;
    QQuickWindow* window = guitest::history_on(s.home, 1, &page, &proxy);
    ASSERT_TRUE(window) << "the history window shows its quotes";
    // Every kind's page made and read, the quote page shown again.
    std::vector<gui::SortProxyModel*> kinds;
    // Asks the window for the page of each of the seven kinds and keeps their proxies in that
    // order, so kinds[1] is the quotes' list. The reads this starts have to be over before a
    // filter is clicked, or they would be counted as reads of the click.
    for (int k = 0; k < 7; ++k) {
        QVariant made;
        QMetaObject::invokeMethod(window, "page", Q_RETURN_ARG(QVariant, made), Q_ARG(QVariant, k));
        auto* big = made.value<QQuickItem*>();
        ASSERT_TRUE(big) << "page " << k;
        auto* kindProxy = qobject_cast<gui::SortProxyModel*>(big->property("tableModel").value<QObject*>());
        ASSERT_TRUE(kindProxy && kindProxy->_data()) << "page " << k;
        kinds.push_back(kindProxy);
    }
    // A generation of 0 means that the list has not been read yet; with the flags alone such a
    // list would look settled. One list that is still busy is enough for the answer to be false.
    const auto settled = [&] {
        for (gui::SortProxyModel* k : kinds)
            if (k->_data()->generation() == 0 || k->_data()->reading() || k->loading())
                return false;
        return true;
    };
    ASSERT_TRUE(guitest::wait_until(settled, 20000)) << "every page read";
    QObject* selector = window->property("tableSelector").value<QObject*>();
    ASSERT_TRUE(selector);
    QMetaObject::invokeMethod(selector, "clickRow", Q_ARG(QVariant, 1));
    ASSERT_TRUE(guitest::wait_until(settled, 20000));
    // Ties the proxy from history_on to its place among the kinds. Below, reads are started and
    // awaited on the one and counted on the other, which is only right if both are the same
    // object.
    ASSERT_EQ(proxy, kinds[1]);

    // As in the stock list's test, but waits for the lists of all kinds, so a read on another page
    // cannot run on into the next step.
    const auto read_with = [&](const std::function<void()>& act) {
        const quint64 from = proxy->_data()->generation();
        act();
        return guitest::wait_until([&] { return proxy->_data()->generation() > from; }, 5000) &&
               guitest::wait_until(settled, 15000) && proxy->error().isEmpty();
    };
    auto* table = page->property("tableView").value<QQuickItem*>();
    ASSERT_TRUE(table);
    const int ourRef = guitest::column_with_role(table, QStringLiteral("our_ref"));
    ASSERT_GE(ourRef, 0);
    // An ascending indicator reads the highest reference first.
    ASSERT_TRUE(read_with([&] {
        table->setProperty("sortIndicatorOrder", int(Qt::AscendingOrder));
        table->setProperty("sortIndicatorColumn", ourRef);
    })) << proxy->error().toStdString();
    // The join to commit serves the filter at the end, since the quote's date is stored there. The
    // pieces are put together as quotes, condition, sorted and offset; sorted therefore starts
    // with a space and ends with its limit.
    const std::string quotes = "SELECT q.our_ref FROM quote q JOIN commit c ON c.id = q.commit_ptr_id ";
    const std::string sorted = " ORDER BY q.our_ref DESC LIMIT 100";
    EXPECT_EQ(joined(shown(proxy, "our_ref")), joined(column_of(s.db, quotes + sorted)))
        << "the sorted first page";

    // Makes a step out of a button's name. The name is captured by value because the parameter is
    // gone when the step runs; the page is captured by reference and lives as long as the test.
    const auto press = [&](const char* button) {
        return [&, button] {
            QMetaObject::invokeMethod(first_named(page, QString::fromLatin1(button)), "clicked");
        };
    };
    QQuickItem* search = first_named(page, QStringLiteral("searchField"));
    ASSERT_TRUE(search);
    // Each read and the SQL of the page it must show.
    const std::vector<std::tuple<const char*, std::function<void()>, std::string>> steps{
        {"next page", press("nextPageButton"), quotes + sorted + " OFFSET 100"},
        {"third page", press("nextPageButton"), quotes + sorted + " OFFSET 200"},
        {"previous page", press("previousPageButton"), quotes + sorted + " OFFSET 100"},
        {"search", [&] { type_into(window, search, QStringLiteral("PQ09")); },
         quotes + "WHERE q.our_ref ILIKE '%PQ09%'" + sorted},
        {"next page of the search", press("nextPageButton"),
         quotes + "WHERE q.our_ref ILIKE '%PQ09%'" + sorted + " OFFSET 100"}};
    for (const auto& [what, act, sql] : steps) {
        ASSERT_TRUE(read_with(act)) << what << ": " << proxy->error().toStdString();
        const QStringList expected = column_of(s.db, sql);
        // A full page is required of SQL, so that the comparison after it cannot pass on two empty
        // lists. The search was chosen with enough hits, 1000, to fill both of its pages.
        ASSERT_EQ(expected.size(), 100) << sql;
        EXPECT_EQ(joined(shown(proxy, "our_ref")), joined(expected)) << what;
        EXPECT_EQ(table->property("sortIndicatorColumn").toInt(), ourRef) << what << ": the header as read";
        // Converted to std::string because comparing two char pointers would compare addresses.
        // The whole text has to match, so "next page of the search" does not count here.
        if (std::string(what) == "next page") {
            // Scrolled to the right end, where the sorted "Our ref" column stands.
            if (QObject* flick = table->property("flickableItem").value<QObject*>())
                flick->setProperty("contentX", flick->property("contentWidth").toReal() - table->width());
            guitest::grab_window(window, "e2e_history_9_sorted_second_page.png");
        }
    }

    // "Last Week" under Quote: the quote page alone reads, once, the same page in the same sort.
    std::vector<quint64> before;
    for (gui::SortProxyModel* k : kinds)
        before.push_back(k->_data()->generation());
    // Kind 1 and its inner row 2, which the SQL below takes as the quotes of the last seven days.
    // The list is on the search's second page at this point and has to stay there, hence the same
    // OFFSET 100.
    QMetaObject::invokeMethod(selector, "clickInner", Q_ARG(QVariant, 1), Q_ARG(QVariant, 2));
    ASSERT_TRUE(guitest::wait_until([&] { return proxy->_data()->generation() > before[1]; }, 5000));
    ASSERT_TRUE(guitest::wait_until(settled, 15000)) << proxy->error().toStdString();
    // Gives the other kinds time to start a read they should not make; without it, counts taken at
    // once could miss a late one.
    QTest::qWait(300);
    // The counters are compared with those taken just before the click: one more for the quotes,
    // kind 1, and no change for the other six.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(kinds[k]->_data()->generation(), before[k] + (k == 1 ? 1 : 0)) << "reads of kind " << k;
    EXPECT_EQ(
        joined(shown(proxy, "our_ref")),
        joined(column_of(s.db, quotes + "WHERE q.our_ref ILIKE '%PQ09%' AND c.date >= current_date - 7" +
                                   sorted + " OFFSET 100")))
        << "the filtered page in the sort chosen";
    guitest::grab_window(window, "e2e_history_10_filtered_sorted.png");

    // The statistics tab: the date figures inside the window.
    QQuickItem* lower = first_named(window->contentItem(), QStringLiteral("lowerPage1"));
    ASSERT_TRUE(lower);
    QQuickItem* statsTab = first_named(lower, QStringLiteral("statsTabButton"));
    ASSERT_TRUE(statsTab);
    click(statsTab);
    QQuickItem* latest = first_named(lower, QStringLiteral("latestStat"));
    ASSERT_TRUE(latest);
    QQuickItem* latestValue = first_named(latest, QStringLiteral("value"));
    ASSERT_TRUE(latestValue);
    ASSERT_TRUE(guitest::wait_until([&] {
        return latestValue->isVisible() && !latestValue->property("text").toString().isEmpty();
    })) << "the latest date shows";
    // Uses the width of the text and not of its item, because a text can run beyond the item that
    // holds it. An item at 900 with a text of 80 ends at 980, and that is the edge that must lie
    // inside the window.
    const QRectF shownAt = latestValue->mapRectToScene(
        QRectF(0, 0, latestValue->property("contentWidth").toReal(), latestValue->height()));
    EXPECT_LE(shownAt.right(), window->width()) << "the latest date ends inside the window";
    EXPECT_LE(shownAt.bottom(), window->height()) << "above its lower edge";
    QQuickItem* grid = first_named(lower, QStringLiteral("statsGrid"));
    ASSERT_TRUE(grid);
    EXPECT_LE(grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height())).right(), window->width())
        << "the figures' boxes end inside the window";
    guitest::grab_window(window, "e2e_history_11_statistics.png");

    // An empty kind: its note on one line.
    QMetaObject::invokeMethod(selector, "clickRow", Q_ARG(QVariant, 3));
    QVariant opoPage;
    // The page was made in the loop above, so this fetches it to find the note on it. If no page
    // comes back, the note stays null and the ASSERT reports it, where a search under a null item
    // would crash.
    QMetaObject::invokeMethod(window, "page", Q_RETURN_ARG(QVariant, opoPage), Q_ARG(QVariant, 3));
    QQuickItem* note = opoPage.value<QQuickItem*>()
                           ? first_named(opoPage.value<QQuickItem*>(), QStringLiteral("emptyText"))
                           : nullptr;
    ASSERT_TRUE(note);
    ASSERT_TRUE(guitest::wait_until([&] { return note->isVisible(); })) << "no purchase orders stored";
    EXPECT_EQ(note->property("text").toString(), QStringLiteral("No Data To Display"));
    EXPECT_EQ(note->property("lineCount").toInt(), 1) << "on one line";
    guitest::grab_window(window, "e2e_history_12_empty_table.png");
    window->close();
}

// The same selection is exported twice, to the clipboard and to a file, and both results are
// searched for the three lines of the newest quote. The selection is made once and must survive
// the first export.
TEST_F(ExportEndToEnd, ThreeSelectedQuotesGoToTheClipboardAndToAFileReadBack) {
    ASSERT_TRUE(s.start());
    QMetaObject::invokeMethod(s.home, "exportDocuments", Q_ARG(QVariant, 1));
    QQuickWindow* exporter = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        return (exporter = shown_window("exportExcelWindow")) != nullptr;
    })) << "Tools > Export > Quote shows the export window";
    auto* big = exporter->property("bigTable").value<QQuickItem*>();
    ASSERT_TRUE(big);
    auto* proxy = qobject_cast<gui::SortProxyModel*>(big->property("tableModel").value<QObject*>());
    ASSERT_TRUE(proxy) << "the export window's own quote table";
    ASSERT_TRUE(guitest::wait_until([&] { return !proxy->loading() && proxy->rowCount() >= 3; }, 15000))
        << "its first page, got " << proxy->rowCount();
    auto* table = big->property("tableView").value<QQuickItem*>();
    ASSERT_TRUE(table);
    QObject* selection = table->property("selection").value<QObject*>();
    ASSERT_TRUE(selection);
    // Both ends belong to the range, so 0 to 2 selects three rows. The check of the first three
    // references right after it makes sure that they are the quotes the expected texts belong to.
    QMetaObject::invokeMethod(selection, "select", Q_ARG(QVariant, 0), Q_ARG(QVariant, 2));
    ASSERT_EQ(shown(proxy, "our_ref").mid(0, 3),
              (QStringList{QStringLiteral("PQ00001"), QStringLiteral("PQ00002"), QStringLiteral("PQ00003")}));
    // The lines are exported: the newest quote's three (the other two have none).
    const QStringList refs{QStringLiteral("PQ-LINE-1"), QStringLiteral("PQ-LINE-2"),
                           QStringLiteral("PQ-LINE-3")};
    guitest::grab_window(exporter, "e2e_export_1_selected.png");

    // The same dialog reports both exports. It is closed after the first one; left open, it would
    // already be visible and the second wait would pass before the file was written.
    QObject* done = exporter->property("confirmExportDialog").value<QObject*>();
    ASSERT_TRUE(done);
    QQuickItem* copy = first_named(exporter->contentItem(), QStringLiteral("copyButton"));
    ASSERT_TRUE(copy);
    // Emptied first, so that a text left over from before cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    QMetaObject::invokeMethod(copy, "clicked");
    ASSERT_TRUE(guitest::wait_until([&] { return done->property("visible").toBool(); }));
    EXPECT_EQ(done->property("text").toString(), QStringLiteral("3 Quote items copied to clipboard"));
    const QString copied = QGuiApplication::clipboard()->text();
    for (const QString& ref : refs)
        EXPECT_TRUE(copied.contains(QStringLiteral("PQ00001\t")) && copied.contains(ref))
            << ref.toStdString() << " on the clipboard:\n"
            << copied.toStdString();
    guitest::grab_window(qobject_cast<QQuickWindow*>(done), "e2e_export_2_clipboard.png");
    QMetaObject::invokeMethod(done, "close");

    // The file dialog's choice, as its accept hands it over.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quote export.xlsx"));
    // Stays an invalid variant if the call does not go through, which converts to false, so a
    // failed call is reported like a refused export.
    QVariant ok;
    QMetaObject::invokeMethod(exporter, "exportItems", Q_RETURN_ARG(QVariant, ok),
                              Q_ARG(QVariant, QUrl::fromLocalFile(path).toString()),
                              Q_ARG(QVariant, QStringLiteral("exportTransTable")));
    EXPECT_TRUE(ok.toBool());
    ASSERT_TRUE(guitest::wait_until([&] { return done->property("visible").toBool(); }));
    // Only the start of the message is compared: what follows it depends on the temporary
    // directory, which has another name in each run.
    EXPECT_TRUE(done->property("text").toString().startsWith(
        QStringLiteral("3 Quote items exported succesfully to ")))
        << done->property("text").toString().toStdString();
    ASSERT_TRUE(QFile::exists(path)) << "the file is written";
    vx::xlsx::Workbook wb(path);
    const vx::xlsx::Worksheet& ws = wb.sheet(0);
    QStringList cells;
    // Rows and columns count from 1, and row 1 is left out. The cells go into one flat list, in
    // which contains matches a whole cell and not a part of one, unlike the search in the
    // clipboard text.
    for (int r = 2; r <= ws.maxRow(); ++r)
        for (int c = 1; c <= ws.maxColumn(); ++c)
            cells << ws.value(r, c).toString();
    for (const QString& ref : refs)
        EXPECT_TRUE(cells.contains(ref))
            << ref.toStdString() << " in the file: " << cells.join('|').toStdString();
    // The quote's reference is repeated on each of its lines: three lines of PQ00001 make three
    // cells with that text.
    EXPECT_EQ(cells.count(QStringLiteral("PQ00001")), 3) << "each line under its quote";
    guitest::grab_window(qobject_cast<QQuickWindow*>(done), "e2e_export_3_file.png");
    QMetaObject::invokeMethod(done, "close");
    exporter->close();
}
