// End to end on an X display of its own (Xvfb), in-process with the real back end on a database of
// the test cluster: New Quotation from the home tab opens a quote tab; its contact and RFQ are
// chosen, three lines added with the add button, one price typed into its cell as "12,50"; the
// save stores the lines (12.5 by SQL) and the RFQ the save linked shows its contact; a price "abc"
// marks its field and leaves the stored price; an empty part number shows the validation message
// and writes nothing; Edit > Undo brings a changed price back; File > Close Tab closes it; selected
// in the quote table, the quote opens again with its lines, total, contacts and RFQ. An RFQ page posted to
// the intake server opens an RFQ tab. Each step is grabbed to a PNG in build/screenshots/ and checked not to
// be blank. The binary's screen is 1600x900: a new quote shows whole on it. Numbers typed key by
// key, a date undone, a saved quote's tab, Quit with a changed new quote and the start-up box
// follow.
#include "GuiTestSupport.h"
#include "gui/DialogScript.h"
#include "gui/Gui.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Extension.h"
#include "logger/Logger.h"
#include "object/models/UserConfig.h"
#include "support/QuickItems.h"
#include "support/StoredContact.h"
#include "support/TestSupport.h"
#include "utils/HttpServer.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace {

// The visible items under `root` (the item tree, where the table cells live) named `name`.
QList<QQuickItem*> named(QObject* root, const char* name) {
    return vxtest::visible_items(qobject_cast<QQuickItem*>(root), QString::fromLatin1(name));
}

// The record's message of `method` (getValidationMessage, getWriteMessage), for a failure's text.
std::string message(QObject* record, const char* method) {
    QString text;
    if (!QMetaObject::invokeMethod(record, method, Q_RETURN_ARG(QString, text)))
        return std::string("<no ") + method + ">";
    return text.toStdString();
}

QObject* error_box() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->objectName() == QLatin1String("errorDialog"))
            return w;
    return nullptr;
}

// As wait_until, also running the deletions QML posts (destroy()), which processEvents leaves
// for the event loop.
bool wait_deleting(const std::function<bool()>& done, int timeoutMs = 5000) {
    return guitest::wait_until(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        },
        timeoutMs);
}

bool is_dirty(QObject* record) {
    bool dirty = false;
    QMetaObject::invokeMethod(record, "isDirty", Q_RETURN_ARG(bool, dirty));
    return dirty;
}

QString edit_text(QObject* root, const char* name) {
    QObject* drop = root->findChild<QObject*>(QString::fromLatin1(name));
    return drop ? drop->property("editText").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

void type_into(QQuickWindow* window, QQuickItem* field, const std::string& text) {
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    QMetaObject::invokeMethod(field, "selectAll");
    for (const char ch : text)
        QTest::keyClick(window, ch);
}

} // namespace

TEST(EditorEndToEnd, NewQuotationWithThreeLinesIsSavedAsTyped) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the test binary runs on an Xvfb display";
    QString db;
    if (!guitest::use_database(&db))
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    const auto ann = vxtest::stored_contact(QStringLiteral("Ann"), QStringLiteral("ACME E2E"));
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    guitest::grab_window(main, "e2e_1_home.png");

    QObject* newQuote = main->findChild<QObject*>(QStringLiteral("newQuoteButton"));
    ASSERT_TRUE(newQuote);
    QMetaObject::invokeMethod(newQuote, "clicked");
    QObject* editor = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        return (editor = main->findChild<QObject*>("quoteTab")) != nullptr;
    })) << "New Quotation opens a quote tab";
    QObject* tabBar = main->findChild<QObject*>(QStringLiteral("rootTabBar"));
    EXPECT_EQ(tabBar->property("count").toInt(), 2);
    EXPECT_EQ(tabBar->property("currentIndex").toInt(), 1);
    QObject* view = editor->property("transViewObject").value<QObject*>();
    ASSERT_TRUE(view);
    QObject* quote = view->property("trans").value<QObject*>();
    ASSERT_TRUE(quote);
    guitest::grab_window(main, "e2e_2_new_quote.png");

    for (const char* key : {"contact", "bill_to", "ship_to"})
        quote->setProperty(key, QVariant::fromValue<QObject*>(ann.get()));
    // Written on the record, not chosen: the header's drop-downs show them all the same.
    for (const char* name : {"contactDropDown", "bill_toContactDropDown", "ship_toContactDropDown"})
        EXPECT_TRUE(guitest::wait_until([&] { return edit_text(editor, name) == "Ann"; }))
            << name << " shows '" << edit_text(editor, name).toStdString() << "'";
    EXPECT_EQ(edit_text(editor, "contactCompanyDropDown"), "ACME E2E");
    QMetaObject::invokeMethod(view, "assignNewRfq", Q_ARG(QString, QStringLiteral("E2E-RFQ")));
    const QList<QQuickItem*> add = named(editor, "addItemButton");
    ASSERT_EQ(add.size(), 1) << "the items table's add button";
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(add.front(), "clicked");
    auto* lines = quote->property("items_model").value<QObject*>();
    ASSERT_TRUE(lines);
    ASSERT_TRUE(guitest::wait_until([&] { return named(editor, "priceField").size() == 3; }))
        << "three lines show";
    for (int i = 0; i < 3; ++i) {
        QObject* line = nullptr;
        QMetaObject::invokeMethod(lines, "getObjectByIntIndex", Q_RETURN_ARG(QObject*, line), Q_ARG(int, i));
        ASSERT_TRUE(line) << i;
        line->setProperty("pn", QStringLiteral("E2E-PN-%1").arg(i + 1));
        line->setProperty("qty", QStringLiteral("2"));
        line->setProperty("cond", QStringLiteral("NE"));
        if (i > 0)
            line->setProperty("price", QStringLiteral("3"));
    }
    // The first line's price typed into its cell, with a decimal comma.
    type_into(main, named(editor, "priceField").front(), "12,50");
    guitest::grab_window(main, "e2e_3_lines.png");

    QObject* save = editor->property("saveButton").value<QObject*>();
    ASSERT_TRUE(save);
    const QVariant result = guitest::call(save, "writeDbModel", {true});
    ASSERT_EQ(result.toInt(), 0) << "saved as new: " << quote->metaObject()->className() << " "
                                 << message(quote, "getValidationMessage")
                                 << message(quote, "getWriteMessage");
    guitest::grab_window(main, "e2e_4_saved.png");

    pqxx::connection c(vxtest::pg_conninfo(db));
    pqxx::work w(c);
    const pqxx::result rows =
        w.exec("SELECT i.pn, l.quote_price::text FROM commit_item_rel l JOIN item i ON i.id = l.item_ptr_id "
               "WHERE i.pn LIKE 'E2E-PN-%' ORDER BY i.pn");
    ASSERT_EQ(rows.size(), 3u) << "three lines stored";
    EXPECT_EQ(rows[0][1].as<std::string>().rfind("12.5", 0), 0u)
        << "\"12,50\" is 12.5: " << rows[0][1].c_str();
    EXPECT_EQ(rows[1][1].as<std::string>().rfind("3", 0), 0u);

    // The RFQ the save linked (made for the reference) shows its contact at once.
    QObject* rfq = quote->property("rfq").value<QObject*>();
    ASSERT_TRUE(rfq);
    QObject* rfqContact = rfq->property("contact").value<QObject*>();
    ASSERT_TRUE(rfqContact) << "trans.rfq.contact reads the contact";
    EXPECT_EQ(rfqContact->property("contact").toString(), "Ann");

    // A price that is no number: the field is marked, the stored price stays.
    QQuickItem* second = named(editor, "priceField").at(1);
    type_into(main, second, "abc");
    QTest::keyClick(main, Qt::Key_Return);
    EXPECT_FALSE(second->property("refusedMessage").toString().isEmpty()) << "the field shows the refusal";
    guitest::grab_window(main, "e2e_5_refused_price.png");
    guitest::call(save, "writeDbModel", {true});
    EXPECT_EQ(guitest::scalar(
                  db, "SELECT l.quote_price::text FROM commit_item_rel l JOIN item i ON i.id = l.item_ptr_id "
                      "WHERE i.pn = 'E2E-PN-2'")
                  .rfind("3", 0),
              0u)
        << "the stored price is unchanged";

    // An empty part number: the validation message, nothing written.
    QObject* third = nullptr;
    QMetaObject::invokeMethod(lines, "getObjectByIntIndex", Q_RETURN_ARG(QObject*, third), Q_ARG(int, 2));
    ASSERT_TRUE(third);
    third->setProperty("pn", QString());
    third->setProperty("qty", QStringLiteral("9"));
    EXPECT_EQ(guitest::call(save, "writeDbModel", {true}).toInt(), 2) << "refused by validation";
    QObject* box = error_box();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->property("visible").toBool());
    EXPECT_FALSE(box->property("text").toString().isEmpty()) << "the validation message";
    guitest::grab_window(qobject_cast<QQuickWindow*>(box), "e2e_6_validation.png");
    QMetaObject::invokeMethod(box, "close");
    EXPECT_EQ(guitest::scalar(
                  db,
                  "SELECT i.pn || ':' || l.qty FROM commit_item_rel l JOIN item i ON i.id = l.item_ptr_id "
                  "WHERE i.pn = 'E2E-PN-3'"),
              "E2E-PN-3:2")
        << "nothing written";

    // Edit > Undo brings a changed price back.
    third->setProperty("pn", QStringLiteral("E2E-PN-3"));
    third->setProperty("qty", QStringLiteral("2"));
    QQuickItem* firstPrice = named(editor, "priceField").front();
    type_into(main, firstPrice, "7");
    QTest::keyClick(main, Qt::Key_Return);
    QObject* firstLine = nullptr;
    QMetaObject::invokeMethod(lines, "getObjectByIntIndex", Q_RETURN_ARG(QObject*, firstLine), Q_ARG(int, 0));
    ASSERT_EQ(firstLine->property("price").toString(), "7");
    QObject* undo = main->findChild<QObject*>(QStringLiteral("undoItem"));
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->property("enabled").toBool()) << "the edit can be undone";
    QMetaObject::invokeMethod(undo, "trigger");
    EXPECT_EQ(firstLine->property("price").toString(), "12.50") << "Undo brings the price back";
    ASSERT_EQ(guitest::call(save, "writeDbModel", {true}).toInt(), 1)
        << message(quote, "getValidationMessage");

    // File > Close Tab closes the saved tab (its editor goes after its view: nothing it showed
    // is left dangling).
    const QString ourRef = quote->property("our_ref").toString();
    const QString total = quote->property("total").toString();
    EXPECT_FALSE(is_dirty(quote)) << "saved: nothing left to ask about";
    QObject* closeTab = main->findChild<QObject*>(QStringLiteral("closeTabItem"));
    ASSERT_TRUE(closeTab);
    QPointer<QObject> closedEditor(editor);
    QMetaObject::invokeMethod(closeTab, "trigger");
    ASSERT_TRUE(wait_deleting([&] { return tabBar->property("count").toInt() == 1 && !closedEditor; }))
        << "the tab is closed: " << tabBar->property("count").toInt() << " tabs";
    EXPECT_EQ(tabBar->property("currentIndex").toInt(), 0) << "Home shows";
    EXPECT_EQ(main->findChild<QObject*>(QStringLiteral("quoteTab")), nullptr);

    // Selected in the quote table and opened again (edit): the same lines and total.
    const int tabsBefore = tabBar->property("count").toInt();
    QObject* again = guitest::open_stored_quote(g, main, ourRef);
    ASSERT_TRUE(again) << "the stored quote opens";
    EXPECT_EQ(tabBar->property("count").toInt(), tabsBefore + 1) << "in a tab of its own";
    QObject* stored =
        again->property("transViewObject").value<QObject*>()->property("trans").value<QObject*>();
    EXPECT_EQ(stored->property("our_ref").toString(), ourRef);
    EXPECT_EQ(stored->property("items_count").toInt(), 3);
    EXPECT_EQ(stored->property("total").toString(), total);
    ASSERT_TRUE(guitest::wait_until([&] { return named(again, "priceField").size() == 3; }));
    for (const char* name : {"contactDropDown", "bill_toContactDropDown", "ship_toContactDropDown"})
        EXPECT_TRUE(guitest::wait_until([&] { return edit_text(again, name) == "Ann"; }))
            << name << " shows '" << edit_text(again, name).toStdString() << "'";
    EXPECT_TRUE(guitest::wait_until([&] { return edit_text(again, "rfqTransDropDown") == "E2E-RFQ"; }))
        << "the stored RFQ the save linked shows: '" << edit_text(again, "rfqTransDropDown").toStdString()
        << "'";
    guitest::grab_window(main, "e2e_8_reopened.png");
}

TEST(EditorEndToEnd, APostedRfqPageOpensAnRfqTab) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    gui::DialogScript::install({});
    const quint16 port = g.backend()->extension().httpd_server()->port();
    const QByteArray body =
        R"({"trans":"rfq","html_body":"<p>RFQ 1</p>","download_file":null,"host":"proton"})";
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write("POST / HTTP/1.0\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(socket.waitForBytesWritten(3000));
    ASSERT_TRUE(guitest::wait_until([&] { return main->findChild<QObject*>("rfqTab") != nullptr; }, 10000))
        << "the posted page opens an RFQ tab";
    // The editor hands the page to the intake; a body that is no JSON list of pages gets the
    // reader's box.
    ASSERT_TRUE(guitest::wait_until([] {
        return gui::DialogScript::active()->transcript().join('\n').contains(
            "Cannot read email due to error in parsing email. Try browsing an email");
    })) << gui::DialogScript::active()->transcript().join('\n').toStdString();
    gui::DialogScript::uninstall();
    guitest::grab_window(main, "e2e_7_posted_rfq.png");
}

namespace {

// The back end's process end, recorded: Quit's last step.
struct RecordedExit {
    std::vector<int> statuses;
};

QQuickWindow* load_recording_exit(gui::Gui& g, RecordedExit& exits) {
    gui::backend::BackendOptions options;
    options.pluginServerPort = 0;
    options.exitFunction = [&exits](int status) { exits.statuses.push_back(status); };
    auto* main = qobject_cast<QQuickWindow*>(g.load(nullptr, {}, options));
    if (!main || !guitest::wait_until([main] { return main->isExposed(); }))
        return nullptr;
    return main;
}

// Keys typed one at a time into a field that has the focus; `seen` receives the field's text
// after each key.
void type_keys(QQuickWindow* window, QQuickItem* field, const std::string& text,
               QStringList* seen = nullptr) {
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    QMetaObject::invokeMethod(field, "selectAll");
    for (const char ch : text) {
        QTest::keyClick(window, ch);
        if (seen)
            *seen << field->property("text").toString();
    }
}

// The right edge of an item in its window's coordinates.
qreal right_edge(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width(), 0)).x();
}

// The visible button under `root` whose text is `text` (a dialog's standard buttons have no name).
QQuickItem* button_with_text(QQuickItem* root, const QString& text) {
    if (!root || !root->isVisible())
        return nullptr;
    if (root->inherits("QQuickAbstractButton") && root->property("text").toString() == text)
        return root;
    for (QQuickItem* c : root->childItems())
        if (QQuickItem* hit = button_with_text(c, text))
            return hit;
    return nullptr;
}

QObject* line_at(QObject* lines, int row) {
    QObject* line = nullptr;
    QMetaObject::invokeMethod(lines, "getObjectByIntIndex", Q_RETURN_ARG(QObject*, line), Q_ARG(int, row));
    return line;
}

} // namespace

// The binary runs on a 1600x900 screen (CMake): the window opens reduced to the available area
// and every control of a new quote is within it; its empty drop-downs show "Select Value", its
// empty line table its empty text, and no column header is cut.
TEST(EditorEndToEnd, ANewQuoteOnASmallScreenShowsEverythingWhole) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    const QRect available = main->screen()->availableGeometry();
    EXPECT_EQ(main->width(), std::min(1660, available.width()))
        << "the main window's own width (1660), or the screen's";
    EXPECT_EQ(main->height(), std::min(900, available.height()))
        << "the main window's own height (900), or the screen's";
    EXPECT_EQ(main->minimumSize(), QSize(660, 260));

    QMetaObject::invokeMethod(main->findChild<QObject*>(QStringLiteral("newQuoteButton")), "clicked");
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (editor = main->findChild<QQuickItem*>("quoteTab")) != nullptr; }));
    ASSERT_TRUE(guitest::wait_until([&] { return named(editor, "addItemButton").size() == 1; }));
    for (const char* name : {"addItemButton", "readPdfButton"}) {
        QQuickItem* item = named(editor, name).value(0);
        ASSERT_TRUE(item) << name;
        EXPECT_LE(right_edge(item), main->width()) << name << " is within the window";
    }
    QQuickItem* refresh = named(main->contentItem(), "botPanelRefresh").value(0);
    ASSERT_TRUE(refresh) << "the bot panel's Refresh";
    EXPECT_LE(right_edge(refresh), main->width()) << "the bot panel's Refresh is within the window";

    // "Select Value" is what an empty drop-down draws: the contact drop-down of a new quote.
    QObject* contact = editor->findChild<QObject*>(QStringLiteral("contactDropDown"));
    ASSERT_TRUE(contact);
    QQuickItem* placeholder = vxtest::find_item(qobject_cast<QQuickItem*>(contact), "selectValueText");
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->isVisible()) << "the empty contact drop-down shows Select Value";
    EXPECT_EQ(placeholder->property("text").toString(), "Select Value");
    // And it is painted: its area of the window changes when its text goes.
    const QRectF area =
        placeholder->mapRectToScene(QRectF(0, 0, placeholder->width(), placeholder->height()));
    const auto grab_area = [&] {
        const QImage frame = main->grabWindow();
        const qreal ratio = frame.width() / qreal(main->width());
        return frame.copy(
            QRect(QPointF(area.topLeft() * ratio).toPoint(), QPointF(area.bottomRight() * ratio).toPoint()));
    };
    const QImage shown = grab_area();
    placeholder->setProperty("text", QString());
    EXPECT_NE(grab_area(), shown) << "Select Value is painted, not hidden behind the box";
    placeholder->setProperty("text", QStringLiteral("Select Value"));

    const QList<QQuickItem*> empty = named(editor, "emptyText");
    EXPECT_EQ(empty.size(), 1) << "the new quote's empty line table shows its empty text";
    if (!empty.isEmpty()) {
        EXPECT_EQ(empty.front()->property("text").toString(), "No data to display");
    }
    EXPECT_TRUE(named(editor, "busyIndicator").isEmpty() ||
                !named(editor, "busyIndicator").front()->property("running").toBool())
        << "nothing is loading";

    const QList<QQuickItem*> headers = named(editor, "headerText");
    ASSERT_GE(headers.size(), 10) << "the line table's headers";
    for (QQuickItem* h : headers)
        EXPECT_FALSE(h->property("truncated").toBool())
            << "header '" << h->property("text").toString().toStdString() << "' is shown whole";
    guitest::grab_window(main, "e2e_9_new_quote_1600x900.png");
}

// Numbers typed key by key are read when committed by the number rule ("1,250" is 1250) in the
// line cells and the charges; a date choice is undone in the document and in the field; the saved
// quote's tab shows its key; Quit with a changed new quote and Discard ends the program without a
// look-up.
TEST(EditorEndToEnd, TypedNumbersDatesTabsAndQuit) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QString db;
    if (!guitest::use_database(&db))
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    const auto bea = vxtest::stored_contact(QStringLiteral("Bea"), QStringLiteral("ACME NUM"));
    gui::Gui g;
    RecordedExit exits;
    QQuickWindow* main = load_recording_exit(g, exits);
    ASSERT_TRUE(main);
    QObject* newQuote = main->findChild<QObject*>(QStringLiteral("newQuoteButton"));
    QMetaObject::invokeMethod(newQuote, "clicked");
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(
        guitest::wait_until([&] { return (editor = main->findChild<QQuickItem*>("quoteTab")) != nullptr; }));
    QObject* quote =
        editor->property("transViewObject").value<QObject*>()->property("trans").value<QObject*>();
    ASSERT_TRUE(quote);
    for (const char* key : {"contact", "bill_to", "ship_to"})
        quote->setProperty(key, QVariant::fromValue<QObject*>(bea.get()));
    QMetaObject::invokeMethod(editor->property("transViewObject").value<QObject*>(), "assignNewRfq",
                              Q_ARG(QString, QStringLiteral("NUM-RFQ")));
    quote->setProperty("our_ref", QStringLiteral("NUM-Q-1"));

    QMetaObject::invokeMethod(named(editor, "addItemButton").front(), "clicked");
    ASSERT_TRUE(guitest::wait_until([&] { return named(editor, "priceField").size() == 1; }));
    QObject* line = line_at(quote->property("items_model").value<QObject*>(), 0);
    ASSERT_TRUE(line);
    line->setProperty("pn", QStringLiteral("NUM-PN-1"));
    line->setProperty("cond", QStringLiteral("NE"));
    type_keys(main, named(editor, "qtyField").front(), "2");
    QTest::keyClick(main, Qt::Key_Return);
    EXPECT_EQ(line->property("qty").toString(), "2");

    // The price, key by key: the field keeps what is typed; Return hands it to the line.
    QQuickItem* price = named(editor, "priceField").front();
    const QString priceBefore = line->property("price").toString();
    QStringList seen;
    type_keys(main, price, "1,250", &seen);
    EXPECT_EQ(seen, (QStringList{"1", "1,", "1,2", "1,25", "1,250"}))
        << "nothing is re-read under the cursor";
    EXPECT_EQ(line->property("price").toString(), priceBefore) << "not read while typed";
    QTest::keyClick(main, Qt::Key_Return);
    EXPECT_EQ(line->property("price").toString(), "1250") << "\"1,250\" is 1250";
    EXPECT_EQ(price->property("text").toString(), "1250") << "the field shows what the line holds";
    EXPECT_EQ(line->property("line_amt").toDouble(), 2500.0) << "2 x 1250";

    // Misc charges, key by key: the total keeps its value while typing, then adds the charge.
    QQuickItem* totalLabel = vxtest::find_item(editor, "totalLabel");
    ASSERT_TRUE(totalLabel);
    EXPECT_EQ(totalLabel->property("text").toString(), "2,500");
    QQuickItem* misc = vxtest::find_item(editor, "misc_chargeField");
    ASSERT_TRUE(misc);
    seen.clear();
    type_keys(main, misc, "1,250", &seen);
    EXPECT_EQ(seen.back(), "1,250");
    EXPECT_EQ(totalLabel->property("text").toString(), "2,500") << "the total is never blank while typing";
    QTest::keyClick(main, Qt::Key_Tab); // leaving the field commits too
    EXPECT_EQ(quote->property("misc_charge").toString(), "1250");
    EXPECT_EQ(totalLabel->property("text").toString(), "3,750");
    QQuickItem* freight = vxtest::find_item(editor, "freightField");
    ASSERT_TRUE(freight);
    // A text the field lets through but that is no number.
    type_keys(main, freight, ",");
    QTest::keyClick(main, Qt::Key_Return);
    EXPECT_FALSE(freight->parentItem()->property("refusedMessage").toString().isEmpty())
        << "a charge that is no number is refused at once, marked";
    EXPECT_EQ(totalLabel->property("text").toString(), "3,750") << "the total keeps its value";
    QMetaObject::invokeMethod(misc, "forceActiveFocus");

    // A date chosen in the calendar, then Edit > Undo: document and field show the old date.
    const QString oldDate = quote->property("date").toString();
    QQuickItem* picker = vxtest::find_item(editor, "transDatePicker");
    ASSERT_TRUE(picker);
    QQuickItem* dateField = vxtest::find_item(picker, "dateField");
    ASSERT_EQ(dateField->property("text").toString(), oldDate);
    QQuickItem* toggle = vxtest::find_item(picker, "dateToggle");
    ASSERT_TRUE(toggle);
    QTest::mouseClick(main, Qt::LeftButton, {},
                      toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
    QObject* calendar = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        return (calendar = main->findChild<QObject*>("calendar")) != nullptr;
    })) << "the calendar opens";
    const QDate chosen = QDate::fromString(oldDate, "dd-MM-yyyy").addDays(-3);
    // The calendar's own click handler, with the day a click on its cell hands it.
    ASSERT_TRUE(
        QMetaObject::invokeMethod(calendar, "clicked", Q_ARG(QDateTime, QDateTime(chosen, QTime(0, 0)))));
    EXPECT_EQ(quote->property("date").toString(), chosen.toString("dd-MM-yyyy"));
    EXPECT_EQ(dateField->property("text").toString(), chosen.toString("dd-MM-yyyy"));
    QObject* undo = main->findChild<QObject*>(QStringLiteral("undoItem"));
    QMetaObject::invokeMethod(undo, "trigger");
    EXPECT_EQ(quote->property("date").toString(), oldDate) << "the document holds the old date";
    EXPECT_EQ(dateField->property("text").toString(), oldDate) << "and the field shows it";
    QMetaObject::invokeMethod(undo, "trigger");
    EXPECT_EQ(freight->property("text").toString(), "0")
        << "Undo of the refused text shows the stored charge";
    EXPECT_EQ(quote->property("freight").toString(), "0");
    EXPECT_EQ(misc->property("text").toString(), "1250") << "each field shows what its record holds";
    EXPECT_EQ(quote->property("misc_charge").toString(), "1250");
    EXPECT_EQ(price->property("text").toString(), line->property("price").toString());

    // Saved: the numbers as read; the tab shows the quote's key.
    const QVariant saved =
        guitest::call(editor->property("saveButton").value<QObject*>(), "writeDbModel", {true});
    ASSERT_EQ(saved.toInt(), 0) << message(quote, "getValidationMessage");
    EXPECT_EQ(
        guitest::scalar(
            db,
            "SELECT l.quote_price::float8::text FROM commit_item_rel l JOIN item i ON i.id = l.item_ptr_id "
            "WHERE i.pn = 'NUM-PN-1'"),
        "1250")
        << "the stored price";
    const std::string key = guitest::scalar(db, "SELECT id FROM quote WHERE our_ref = 'NUM-Q-1'");
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(guitest::scalar(db, "SELECT c.misc_charge::float8::text FROM commit c JOIN quote q ON "
                                  "q.commit_ptr_id = c.id WHERE q.our_ref = 'NUM-Q-1'"),
              "1250")
        << "the stored misc charges";
    QObject* tabBar = main->findChild<QObject*>(QStringLiteral("rootTabBar"));
    QQuickItem* tabButton = nullptr;
    QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem*, tabButton), Q_ARG(int, 1));
    ASSERT_TRUE(tabButton);
    EXPECT_EQ(tabButton->property("text").toString(),
              quote->property("label").toString() + QStringLiteral(": %1").arg(QString::fromStdString(key)))
        << "the label, then the quote's key";
    guitest::grab_window(main, "e2e_10_numbers_saved.png");

    // A second, new quote changed and never saved: Quit asks, Discard ends the program.
    QMetaObject::invokeMethod(newQuote, "clicked");
    ASSERT_TRUE(guitest::wait_until([&] { return tabBar->property("count").toInt() == 3; }));
    QQuickItem* second = qobject_cast<QQuickItem*>(main->findChildren<QObject*>("quoteTab").last());
    QObject* fresh =
        second->property("transViewObject").value<QObject*>()->property("trans").value<QObject*>();
    ASSERT_NE(fresh, quote);
    QQuickItem* remarks = vxtest::find_item(second, "remarksField");
    ASSERT_TRUE(remarks);
    type_keys(main, remarks, "changed");
    ASSERT_EQ(fresh->property("remarks").toString(), "changed");
    ASSERT_TRUE(is_dirty(fresh));
    auto log = std::make_shared<vx::log::MemoryHandler>();
    vx::log::root_logger().addHandler(log);
    main->close();
    QQuickItem* discard = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        return (discard = button_with_text(main->contentItem(), "Discard")) != nullptr;
    })) << "the save-changes box asks";
    guitest::grab_window(main, "e2e_11_quit_asks.png");
    EXPECT_TRUE(exits.statuses.empty()) << "the program waits for the answer";
    QMetaObject::invokeMethod(discard, "clicked");
    EXPECT_TRUE(guitest::wait_until([&] { return !exits.statuses.empty(); })) << "Discard ends the program";
    EXPECT_EQ(exits.statuses, std::vector<int>{0});
    vx::log::root_logger().removeHandler(log);
    for (const QString& l : log->lines())
        EXPECT_FALSE(l.contains("matching query does not exist"))
            << "no look-up for a new quote: " << l.toStdString();
}

// A start-up the back end survives with a fault (the stored settings unreadable) shows the
// entry's "Error on startup" box with the reason beside the main window.
TEST(EditorEndToEnd, AStartupErrorShowsTheStartupBox) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QString db;
    if (!guitest::use_database(&db))
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    {
        pqxx::connection c(vxtest::pg_conninfo(db));
        pqxx::work w(c);
        w.exec("ALTER TABLE config RENAME TO config_away");
        w.commit();
    }
    object::load_cfg();
    {
        pqxx::connection c(vxtest::pg_conninfo(db));
        pqxx::work w(c);
        w.exec("ALTER TABLE config_away RENAME TO config");
        w.commit();
    }
    {
        gui::Gui g;
        QQuickWindow* main = guitest::load_main_window(g);
        ASSERT_TRUE(main) << "the main window shows all the same";
        QObject* box = nullptr;
        ASSERT_TRUE(guitest::wait_until([&] {
            box = error_box();
            return box && box->property("visible").toBool();
        })) << "the start-up box shows";
        EXPECT_EQ(box->property("text").toString(), "Error on startup");
        EXPECT_TRUE(box->property("detailedText").toString().startsWith("Could not load global config: "))
            << box->property("detailedText").toString().toStdString();
        EXPECT_TRUE(main->isVisible()) << "beside the main window";
        guitest::grab_window(qobject_cast<QQuickWindow*>(box), "e2e_12_startup_error.png");
        // Its answer ends the program (the engine's quit ends the event loop).
        QSignalSpy quit(g.engine(), &QQmlEngine::quit);
        QQuickItem* ok = button_with_text(qobject_cast<QQuickWindow*>(box)->contentItem(), "OK");
        ASSERT_TRUE(ok) << "the box's OK";
        QMetaObject::invokeMethod(ok, "clicked");
        EXPECT_TRUE(guitest::wait_until([&] { return quit.count() > 0; })) << "OK quits";
    }
    object::load_cfg();
    EXPECT_TRUE(object::cfg_load_error().isEmpty()) << "the settings read again once the table is back";
}
