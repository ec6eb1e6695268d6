// End to end on an X display of its own (Xvfb), in-process with the real back end on a database of
// the test cluster: New Quotation from the home tab opens a quote tab; its contact and RFQ are
// chosen, three lines added with the add button, one price typed into its cell as "12,50"; the
// save stores the lines (12.5 by SQL) and the RFQ the save linked shows its contact; a price "abc"
// marks its field and leaves the stored price; an empty part number shows the validation message
// and writes nothing; Edit > Undo brings a changed price back; File > Close Tab closes it; selected
// in the quote table, the quote opens again with its lines, total, contacts and RFQ. An RFQ page posted to
// the intake server opens an RFQ tab. Each step is grabbed to a PNG in build/screenshots/ and checked not to
// be blank.
#include "GuiTestSupport.h"
#include "gui/DialogScript.h"
#include "gui/Gui.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Extension.h"
#include "support/QuickItems.h"
#include "support/StoredContact.h"
#include "support/TestSupport.h"
#include "utils/HttpServer.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace {

// The visible items under `root` (the item tree, where the table cells live) named `name`.
QList<QQuickItem*> named(QObject* root, const char* name) {
    return vxtest::visible_items(qobject_cast<QQuickItem*>(root), QString::fromLatin1(name));
}

QVariant call(QObject* o, const char* method, const QVariant& arg = {}) {
    QVariant result;
    if (arg.isValid())
        QMetaObject::invokeMethod(o, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arg));
    else
        QMetaObject::invokeMethod(o, method);
    return result;
}

std::string scalar(const std::string& db, const std::string& sql) {
    pqxx::connection c(vxtest::pg_conninfo(QString::fromStdString(db)));
    pqxx::work w(c);
    const pqxx::result r = w.exec(sql);
    return r.empty() || r[0][0].is_null() ? std::string() : r[0][0].as<std::string>();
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
    const QVariant result = call(save, "writeDbModel", true);
    ASSERT_EQ(result.toInt(), 0) << "saved as new: " << quote->metaObject()->className() << " "
                                 << call(quote, "getValidationMessage").toString().toStdString()
                                 << call(quote, "getWriteMessage").toString().toStdString();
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
    EXPECT_FALSE(second->property("refusedMessage").toString().isEmpty()) << "the field shows the refusal";
    guitest::grab_window(main, "e2e_5_refused_price.png");
    call(save, "writeDbModel", true);
    EXPECT_EQ(scalar(db.toStdString(),
                     "SELECT l.quote_price::text FROM commit_item_rel l JOIN item i ON i.id = l.item_ptr_id "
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
    EXPECT_EQ(call(save, "writeDbModel", true).toInt(), 2) << "refused by validation";
    QObject* box = error_box();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->property("visible").toBool());
    EXPECT_FALSE(box->property("text").toString().isEmpty()) << "the validation message";
    guitest::grab_window(qobject_cast<QQuickWindow*>(box), "e2e_6_validation.png");
    QMetaObject::invokeMethod(box, "close");
    EXPECT_EQ(scalar(db.toStdString(),
                     "SELECT i.pn || ':' || l.qty FROM commit_item_rel l JOIN item i ON i.id = l.item_ptr_id "
                     "WHERE i.pn = 'E2E-PN-3'"),
              "E2E-PN-3:2")
        << "nothing written";

    // Edit > Undo brings a changed price back.
    third->setProperty("pn", QStringLiteral("E2E-PN-3"));
    third->setProperty("qty", QStringLiteral("2"));
    QQuickItem* firstPrice = named(editor, "priceField").front();
    type_into(main, firstPrice, "7");
    QObject* firstLine = nullptr;
    QMetaObject::invokeMethod(lines, "getObjectByIntIndex", Q_RETURN_ARG(QObject*, firstLine), Q_ARG(int, 0));
    ASSERT_EQ(firstLine->property("price").toString(), "7");
    QObject* undo = main->findChild<QObject*>(QStringLiteral("undoItem"));
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->property("enabled").toBool()) << "the edit can be undone";
    QMetaObject::invokeMethod(undo, "trigger");
    EXPECT_EQ(firstLine->property("price").toString(), "12.50") << "Undo brings the price back";
    ASSERT_EQ(call(save, "writeDbModel", true).toInt(), 1)
        << call(quote, "getValidationMessage").toString().toStdString();

    // File > Close Tab closes the saved tab (its editor goes after its view: nothing it showed
    // is left dangling).
    const QString ourRef = quote->property("our_ref").toString();
    const QString total = quote->property("total").toString();
    EXPECT_FALSE(call(quote, "isDirty").toBool()) << "saved: nothing left to ask about";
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
