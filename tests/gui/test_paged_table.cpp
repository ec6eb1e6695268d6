// The paged table over the real quote table on 10 000 stored quotes (a database of the test
// cluster of its own): each page holds its 100 rows and the list only its page; paging, a search
// and a sort on every column read without an error (the lists refuse unknown keys), and the
// search finds what it asks for. In a window, with the quote table of the program: while a page
// of 1000 rows scrolls, the live row delegates stay near the rows that fit (counted), and three
// quick keystrokes in the search field make one read.
#include "BackendFixture.h"
#include "gui/Gui.h"
#include "gui/models/SortProxyModel.h"
#include "support/SeededQuotes.h"
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The root is an Item whose alias hands the table to the test as the property big. The names
// quoteTableModel and probeTable are context properties, so both must be set before create() runs.
const char* kWindow = R"(
import QtQuick 2.15
import "qrc:/qml/primitives"
Item {
    width: 1400; height: 800
    property alias big: big
    BigDataTable {
        id: big
        anchors.fill: parent
        modelName: "Quote"
        tableModel: quoteTableModel
        tableComponentSource: probeTable
    }
}
)";

// Here the table itself is the root object, so it can be cast to QQuickItem and set as the content
// of a QQuickView.
const char* kProgramTable = R"(
import QtQuick 2.15
import "qrc:/qml/primitives"
BigDataTable {
    width: 1400; height: 800
    modelName: "Quote"
    tableModel: quoteTableModel
    tableComponentSource: "qrc:/qml/views/table/trans/QuoteTable.qml"
}
)";

// The row delegates the table's list view holds now (its header is no row).
int live_rows(QQuickItem* contentItem) {
    // The height test sorts the rows from the other children of the content item: a row is 25
    // pixels high and counts, while a child of height 0 or above 40 does not. Each comparison adds
    // 0 or 1.
    int n = 0;
    for (QQuickItem* child : contentItem->childItems())
        n += child->isVisible() && child->height() > 0 && child->height() <= 40;
    return n;
}

} // namespace

TEST(PagedTable, TenThousandQuotesPageSearchAndSortWithoutError) {
    QString db;
    if (!guitest::use_database(&db))
        GTEST_SKIP() << "no test PostgreSQL";
    // The quotes are stored before the backend fixture exists, and the resources are registered
    // before an engine has to resolve the qrc import.
    vxtest::seed_quotes(db);
    guitest::BackendFixture f;
    gui::init_resources();
    QQmlEngine engine;
    QQmlContext* c = engine.rootContext();
    // This has to come before the component is created, because the QML text binds tableModel to
    // one of the published names.
    f.backend->publish_context_properties(
        [c](const QString& name, const QVariant& value) { c->setContextProperty(name, value); });
    c->setContextProperty(
        QStringLiteral("probeTable"),
        QUrl::fromLocalFile(vxtest::source_dir() + "/tests/gui/qml/trans/QuoteProbeTable.qml"));
    QQmlComponent component(&engine);
    component.setData(kWindow, QUrl());
    // Declared after the engine, so it is destroyed first and the QML objects never outlive their
    // engine.
    std::unique_ptr<QObject> window(component.create());
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    QObject* big = window->property("big").value<QObject*>();
    auto* proxy = c->contextProperty(QStringLiteral("quoteTableModel")).value<gui::SortProxyModel*>();
    ASSERT_TRUE(big && proxy);
    // False means either a timeout after 20 seconds or an error left on the model. The wait checks
    // its condition at once, so it helps only if loading() is already true when settle is called.
    const auto settle = [&] {
        return QTest::qWaitFor([&] { return !proxy->loading(); }, 20000) && proxy->error().isEmpty();
    };
    // Only the order is an argument. The page and the search text are written to their fields
    // first, and the call then reads with them.
    const auto apply = [&](const QString& order) {
        QMetaObject::invokeMethod(big, "applyFilters", Q_ARG(QVariant, order));
        return settle();
    };

    ASSERT_TRUE(apply(QStringLiteral("-_date"))) << proxy->error().toStdString();
    ASSERT_EQ(proxy->rowCount(), 100) << "the first page";
    ASSERT_TRUE(proxy->sourceModel());
    EXPECT_EQ(proxy->sourceModel()->rowCount(), 100) << "the table model holds only its page";
    const QString first = proxy->getItemByIndex(0)->property("our_ref").toString();
    EXPECT_EQ(first, "PQ00001") << "newest first";

    QObject* pageField = big->property("pageField").value<QObject*>();
    // Page 2 of 100 rows skips the first 100 quotes, so with the same order it starts at number
    // 101, PQ00101.
    pageField->setProperty("text", QStringLiteral("2"));
    ASSERT_TRUE(apply(QStringLiteral("-_date")));
    ASSERT_EQ(proxy->rowCount(), 100) << "the second page holds its 100 rows";
    EXPECT_EQ(proxy->getItemByIndex(0)->property("our_ref").toString(), "PQ00101");

    // Every column of the table sorts without error, both ways.
    for (const char* role : {"our_ref", "rfq.customer_ref", "contact.company.company", "contact.contact"}) {
        for (int order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            QVariant text;
            // Functions written in QML without types take and return QVariant, hence the wrapped
            // arguments. The returned text is the order for this role and direction and goes
            // straight into apply.
            QMetaObject::invokeMethod(big, "sortOrder", Q_RETURN_ARG(QVariant, text), Q_ARG(QVariant, role),
                                      Q_ARG(QVariant, order));
            // An EXPECT lets the remaining columns run after one fails. The page field still says
            // 2, so these sorts read the second page, which must be full too.
            EXPECT_TRUE(apply(text.toString()))
                << role << " " << text.toString().toStdString() << ": " << proxy->error().toStdString();
            EXPECT_EQ(proxy->rowCount(), 100) << role;
        }
    }

    // A search over every column (and the lines' headers) finds the one quote.
    QObject* search = big->property("searchField").value<QObject*>();
    search->setProperty("text", QStringLiteral("PQ04242"));
    // The page goes back to 1 because a search with a single match has no second page to show.
    pageField->setProperty("text", QStringLiteral("1"));
    ASSERT_TRUE(apply(QStringLiteral("-_date"))) << proxy->error().toStdString();
    ASSERT_EQ(proxy->rowCount(), 1);
    EXPECT_EQ(proxy->getItemByIndex(0)->property("our_ref").toString(), "PQ04242");
}

TEST(PagedTable, APageOfAThousandScrollsOnFewDelegatesAndASearchReadsOnce) {
    QString db;
    if (!guitest::use_database(&db))
        GTEST_SKIP() << "no test PostgreSQL";
    vxtest::seed_quotes(db);
    guitest::BackendFixture f;
    gui::init_resources();
    // The scene graph backend must be chosen before the first Quick window is created. The
    // software one needs no graphics hardware.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQuickView window;
    QQmlContext* c = window.engine()->rootContext();
    f.backend->publish_context_properties(
        [c](const QString& name, const QVariant& value) { c->setContextProperty(name, value); });
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(window.engine());
    component.setData(kProgramTable, QUrl());
    auto* big = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(big, nullptr) << component.errorString().toStdString();
    window.setContent(QUrl(), &component, big);
    window.resize(1400, 800);
    window.show();
    window.requestActivate();
    // The keystrokes at the end go to the item with active focus, which needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* proxy = c->contextProperty(QStringLiteral("quoteTableModel")).value<gui::SortProxyModel*>();
    ASSERT_TRUE(proxy);
    int reads = 0;
    // Starting from the present state keeps a read that is already running out of the count.
    bool wasLoading = proxy->loading();
    QObject::connect(proxy, &gui::SortProxyModel::changed_signal, [&] {
        // The signal may come several times during one read, so only a change from idle to loading
        // counts. The states idle, loading, loading, idle add 1.
        reads += proxy->loading() && !wasLoading;
        wasLoading = proxy->loading();
    });
    const auto settle = [&] {
        return QTest::qWaitFor([&] { return !proxy->loading(); }, 20000) && proxy->error().isEmpty();
    };

    // A page of 1000 rows.
    QObject* sizes = big->property("pageSizeBox").value<QObject*>();
    ASSERT_TRUE(sizes);
    int thousand = -1;
    // The index stays -1 when the box has no such entry, and the next check stops the test there.
    QMetaObject::invokeMethod(sizes, "find", Q_RETURN_ARG(int, thousand),
                              Q_ARG(QString, QStringLiteral("1000")));
    ASSERT_GE(thousand, 0) << "the settings offer pages of 1000";
    sizes->setProperty("currentIndex", thousand);
    // Setting currentIndex from code does not emit activated, which stands for a choice by the
    // user, so the test emits it itself.
    QMetaObject::invokeMethod(sizes, "activated", Q_ARG(int, thousand));
    ASSERT_TRUE(settle()) << proxy->error().toStdString();
    ASSERT_EQ(proxy->rowCount(), 1000);

    auto* table = big->property("tableView").value<QQuickItem*>();
    ASSERT_TRUE(table);
    auto* list = table->property("__listView").value<QQuickItem*>();
    ASSERT_TRUE(list) << "the table's list view";
    // The delegates are child items of the list's contentItem, not of the list, so this is what
    // live_rows must be given.
    auto* content = list->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(content);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live_rows(content) > 0; }, 5000)) << "rows show";
    // The extra 1 stands for a row cut by the edge. A list 700 pixels high gives 28 + 1 = 29, so
    // at least 27 rows must show and at most 62 delegates may live.
    const int fit = static_cast<int>(list->height() / 25.0) + 1;
    int most = 0;
    // The largest contentY that still fills the view. 1000 rows of 25 pixels make 25000, and less
    // a list of at most 800 that leaves 24200 or more.
    const double end = list->property("contentHeight").toDouble() - list->height();
    ASSERT_GT(end, 20000) << "1000 rows of 25 pixels";
    for (int step = 0; step <= 40; ++step) {
        // Step 0 is the top and step 40 the end. Each step moves about 600 pixels, some 24 rows,
        // so the delegates in view are nearly all replaced.
        list->setProperty("contentY", end * step / 40.0);
        // The wait runs the event loop, which gives the list time to lay out its rows before they
        // are counted.
        QTest::qWait(5);
        const int live = live_rows(content);
        most = std::max(most, live);
        EXPECT_GE(live, fit - 2) << "at step " << step << " the rows that fit show";
    }
    EXPECT_LE(most, 2 * fit + 4) << fit << " rows fit; at most " << most << " delegates lived at once";
    // The one read is that of the new page size, counted before the scrolling began.
    EXPECT_EQ(reads, 1) << "scrolling reads nothing";

    // Three quick keystrokes: one read, a second after the last.
    reads = 0;
    QObject* search = big->property("searchField").value<QObject*>();
    QMetaObject::invokeMethod(search, "forceActiveFocus");
    // Six keys with 30 ms each take about 180 ms, well within the second of delay, so no read has
    // started when the loop ends.
    for (const char ch : std::string("PQ0424"))
        QTest::keyClick(&window, ch, Qt::NoModifier, 30);
    EXPECT_EQ(reads, 0) << "no read while typing";
    // This outlasts the delay after the last key. Without it settle would return at once, since
    // nothing is loading yet.
    QTest::qWait(1500);
    ASSERT_TRUE(settle()) << proxy->error().toStdString();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(proxy->rowCount(), 10) << "PQ04240 to PQ04249";
}
