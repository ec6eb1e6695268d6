// End to end on an X display of its own (Xvfb), in-process with the real back end on a database of
// the test cluster: New Quotation from the home tab opens a quote tab; its contact and RFQ are
// chosen, three lines added with the add button, one price typed into its cell as "12,50"; the
// save stores the lines (12.5 by SQL) and the RFQ the save linked shows its contact. Each step is
// grabbed to a PNG in build/screenshots/ and checked not to be blank.
#include "GuiTestSupport.h"
#include "gui/Gui.h"
#include "gui/backend/Backend.h"
#include "support/StoredContact.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace {

QString shot(const QString& name) {
    QString dir = QString::fromLocal8Bit(qgetenv("VX_SCREENSHOT_DIR"));
    if (dir.isEmpty())
        dir = vxtest::bin_dir() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

void grab(QQuickWindow* window, const QString& name) {
    bool framed = false;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { framed = true; });
    window->update();
    guitest::wait_until([&] { return framed; }, 5000);
    QObject::disconnect(c);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(shot(name))) << name.toStdString();
    EXPECT_GE(guitest::distinct_colours(image), 8) << name.toStdString() << " looks blank";
}

// The visible items under `root` (the item tree, where the table cells live) named `name`.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == name)
        out << item;
    for (QQuickItem* child : item->childItems())
        collect(child, name, out);
}

QList<QQuickItem*> named(QObject* root, const char* name) {
    QList<QQuickItem*> out;
    collect(qobject_cast<QQuickItem*>(root), QString::fromLatin1(name), out);
    return out;
}

QVariant call(QObject* o, const char* method, const QVariant& arg = {}) {
    QVariant result;
    if (arg.isValid())
        QMetaObject::invokeMethod(o, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arg));
    else
        QMetaObject::invokeMethod(o, method);
    return result;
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
    gui::backend::BackendOptions options;
    options.pluginServerPort = 0;
    options.exitFunction = [](int) {};
    auto* main = qobject_cast<QQuickWindow*>(g.load(nullptr, {}, options));
    ASSERT_TRUE(main);
    ASSERT_TRUE(guitest::wait_until([main] { return main->isExposed(); }));
    grab(main, "e2e_1_home.png");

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
    grab(main, "e2e_2_new_quote.png");

    for (const char* key : {"contact", "bill_to", "ship_to"})
        quote->setProperty(key, QVariant::fromValue<QObject*>(ann.get()));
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
    QQuickItem* price = named(editor, "priceField").front();
    QMetaObject::invokeMethod(price, "forceActiveFocus");
    QMetaObject::invokeMethod(price, "selectAll");
    for (const char ch : std::string("12,50"))
        QTest::keyClick(main, ch);
    grab(main, "e2e_3_lines.png");

    QObject* save = editor->property("saveButton").value<QObject*>();
    ASSERT_TRUE(save);
    const QVariant result = call(save, "writeDbModel", true);
    ASSERT_EQ(result.toInt(), 0) << "saved as new: " << quote->metaObject()->className() << " "
                                 << call(quote, "getValidationMessage").toString().toStdString()
                                 << call(quote, "getWriteMessage").toString().toStdString();
    grab(main, "e2e_4_saved.png");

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
}
