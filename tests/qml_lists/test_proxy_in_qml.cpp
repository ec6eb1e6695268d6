// A record table's proxy seen from QML (a QQmlEngine with QtQml only, no window): records handed
// out by getItemByIndex stay C++'s and survive the collector, and bindings to `stats`, `loading`
// and `error` are read again at every changed_signal.
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"
#include "object/ListTestFixture.h"
#include "object/models/RFQ.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <gtest/gtest.h>

using namespace object;
using listtest::at;

namespace {

// Bindings on the context property `proxy` copy its values into properties the test can read.
// loadingSeen gets an entry only when `loading` changes, so the initial false is not recorded.
// hold() keeps a reference in `held`, while touch() drops its own on return, which gives the
// collector both cases.
const char* kComponent = R"(
import QtQml 2.15
QtObject {
    property var held: null
    property var stats: proxy.stats
    property bool loading: proxy.loading
    property string error: proxy.error
    property int changes: 0
    property var rowsCount: stats.rows_count
    property string earliestDate: stats.earliest ? (stats.earliest.date || "") : ""
    property var loadingSeen: []
    onLoadingChanged: loadingSeen.push(loading)
    property Connections watch: Connections {
        target: proxy
        function onChanged_signal() { changes += 1 }
    }
    function read(filters) { proxy.readAll(0, 100, {}, filters, "-_date") }
    function hold(row) { held = proxy.getItemByIndex(row) }
    function touch(row) { return proxy.getItemByIndex(row).customer_ref }
    function heldRef() { return held ? held.customer_ref : "gone" }
    function collect() { gc() }
}
)";

class ProxyInQml : public listtest::ListDbTest {};

// Row order matters below: `-_date` sorts newest first, so row 0 is NEWEST and row 1 is OLDEST.
TEST_F(ProxyInQml, RecordsSurviveTheCollectorAndBindingsFollowChangedSignal) {
    new_rfq(2, at(QDate(2024, 3, 1)), QStringLiteral("OLDEST"));
    new_rfq(3, at(QDate(2024, 3, 2)), QStringLiteral("NEWEST"));
    listtest::Listed<RFQ> l;
    gui::SortProxyModel proxy(&l.table);
    QQmlEngine engine;
    QStringList warnings;
    // Connected before the component is created, so errors from the first evaluation of the
    // bindings are caught too.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const QQmlError& e : list)
            warnings << e.toString();
    });
    // The name has to exist before create(), which evaluates the bindings that use it.
    engine.rootContext()->setContextProperty(QStringLiteral("proxy"), &proxy);
    QQmlComponent component(&engine);
    component.setData(kComponent, QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(root->property("rowsCount"), QVariant(QString())) << "the initial statistics";

    // QML functions with untyped parameters take QVariant, so the empty filter list is wrapped in
    // one.
    QMetaObject::invokeMethod(root.get(), "read", Q_ARG(QVariant, QVariant(QVariantList())));
    // The read finishes through the event loop: qWaitFor keeps it turning for up to 10 seconds
    // until the list is idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.list.reading(); }, 10000));
    EXPECT_EQ(root->property("rowsCount").toInt(), 2) << "stats read again";
    EXPECT_EQ(root->property("earliestDate").toString(), QStringLiteral("01-03-2024"))
        << "the record under earliest, as QML shows it";
    EXPECT_FALSE(root->property("loading").toBool());
    EXPECT_EQ(root->property("loadingSeen").toList(), (QVariantList{true, false}))
        << "loading re-read when the read starts and when it ends";
    EXPECT_GE(root->property("changes").toInt(), 4);

    // A record handed to QML stays C++'s: collected references leave it alone.
    QPointer<QObject> first = l.list.at(0).get();
    QVariant touched;
    QMetaObject::invokeMethod(root.get(), "touch", Q_RETURN_ARG(QVariant, touched), Q_ARG(QVariant, 1));
    EXPECT_EQ(touched.toString(), QStringLiteral("OLDEST"));
    QMetaObject::invokeMethod(root.get(), "hold", Q_ARG(QVariant, 0));
    // The collector disposes of an object QML owns through deleteLater(), and processEvents()
    // alone does not carry out such deletions here, where no event loop runs; hence the explicit
    // DeferredDelete flush. Without it a wrongly owned record could still look alive.
    for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(root.get(), "collect");
        engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(first.isNull()) << "the collector did not delete the record";
    EXPECT_FALSE(QPointer<QObject>(l.list.at(1).get()).isNull()) << "nor the one only touched";
    EXPECT_EQ(QQmlEngine::objectOwnership(first.data()), QQmlEngine::CppOwnership);
    QVariant ref;
    QMetaObject::invokeMethod(root.get(), "heldRef", Q_RETURN_ARG(QVariant, ref));
    EXPECT_EQ(ref.toString(), QStringLiteral("NEWEST"));

    // The unknown filter name makes this read fail, which is how the error path is reached.
    QMetaObject::invokeMethod(root.get(), "read", Q_ARG(QVariant, QVariant(QVariantList{"no_such_filter"})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.list.reading(); }, 10000));
    EXPECT_FALSE(root->property("error").toString().isEmpty()) << "the failure reaches QML";
    EXPECT_EQ(root->property("rowsCount"), QVariant(QString()));
    // The list let its records go with the failed read: C++ owned them, so they are gone, and
    // QML's reference reads as empty instead of dangling.
    EXPECT_TRUE(first.isNull());
    // The test never resets `held`: a QML reference to a deleted QObject turns to null by itself,
    // so heldRef() takes its "gone" branch.
    QMetaObject::invokeMethod(root.get(), "heldRef", Q_RETURN_ARG(QVariant, ref));
    EXPECT_EQ(ref.toString(), QStringLiteral("gone"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
