// A record a window shows, held by the window's RecordHolder: the list under it reads again (a
// page, a search, a sort, a refresh) and frees its old records, and QML's collector runs; the
// held record still reads its values. A record nobody holds is freed, as the list promises.
#include "gui/RecordHolder.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"
#include "object/ListTestFixture.h"
#include "object/models/Customer.h"
#include "object/models/RFQ.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace object;
using listtest::at;

namespace {

// The RecordHolder is a property of the window object and so dies with it, which the end of the
// first test depends on. show() stores the record in `shown` and also hands it to the holder; the
// QML reference alone would not keep a record owned by C++ alive.
const char* kWindow = R"(
import QtQml 2.15
import Vandrelix 1.0
QtObject {
    property RecordHolder holder: RecordHolder {}
    property var shown: null
    function show(row) { shown = proxy.getItemByIndex(row); return holder.hold(shown) }
    function shownRef() { return shown ? shown.customer_ref : "gone" }
    function read(page, size, search, order) { proxy.readAll(page, size, search, [], order) }
    function refresh() { proxy.refresh() }
    function collect() { gc() }
}
)";

class RecordHolderTest : public listtest::ListDbTest {};

TEST_F(RecordHolderTest, AShownRecordOutlivesEveryNewReadOfItsList) {
    new_rfq(2, at(QDate(2024, 3, 1)), QStringLiteral("FIRST"));
    new_rfq(3, at(QDate(2024, 3, 2)), QStringLiteral("SECOND"));
    // Makes `import Vandrelix 1.0` and RecordHolder known, so it has to come before the component
    // is loaded.
    gui::registerQmlTypes();
    listtest::Listed<RFQ> l;
    gui::SortProxyModel proxy(&l.table);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("proxy"), &proxy);
    QQmlComponent component(&engine);
    component.setData(kWindow, QUrl());
    std::unique_ptr<QObject> window(component.create());
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    // An ASSERT in a lambda leaves only the lambda: a timeout is recorded as a failure, but the
    // test goes on with its next statement.
    const auto read = [&](int page, int size, const QVariantMap& search, const QString& order) {
        QMetaObject::invokeMethod(window.get(), "read", Q_ARG(QVariant, page), Q_ARG(QVariant, size),
                                  Q_ARG(QVariant, search), Q_ARG(QVariant, order));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !l.list.reading(); }, 10000));
    };
    read(0, 100, {}, QStringLiteral("-_date"));
    ASSERT_EQ(proxy.rowCount(), 2);

    QVariant held;
    // Row 0 under `-_date` is SECOND, the newer of the two.
    QMetaObject::invokeMethod(window.get(), "show", Q_RETURN_ARG(QVariant, held), Q_ARG(QVariant, 0));
    ASSERT_TRUE(held.toBool()) << "a list's record is held by shared ownership";
    // QPointers only watch: they become null on deletion and do not extend the life of either
    // record, so they can tell a held record from a freed one.
    QPointer<QObject> shown = proxy.getItemByIndex(0);
    QPointer<QObject> other = proxy.getItemByIndex(1);
    // Copied now, so that the steps compare against the value from before any new read.
    const QString ref = shown->property("customer_ref").toString();

    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"another page", [&] { read(1, 1, {}, QStringLiteral("-_date")); }},
        {"a search",
         [&] {
             // Neither customer reference contains zzz, so this read leaves the list without the
             // shown record.
             read(0, 100, {{QStringLiteral("_customer_ref__icontains"), QStringLiteral("zzz")}}, {});
         }},
        {"a sort", [&] { read(0, 100, {}, QStringLiteral("_customer_ref")); }},
        {"a refresh",
         [&] {
             QMetaObject::invokeMethod(window.get(), "refresh");
             ASSERT_TRUE(QTest::qWaitFor([&] { return !l.list.reading(); }, 10000));
         }},
        {"the collector",
         [&] {
             QMetaObject::invokeMethod(window.get(), "collect");
             engine.collectGarbage();
             QCoreApplication::processEvents();
         }},
    };
    // The steps run in sequence on one list, so the record has to survive all the earlier reads as
    // well, not just the latest.
    for (const Step& s : steps) {
        s.run();
        ASSERT_FALSE(shown.isNull()) << "after " << s.name << " the shown record is alive";
        QVariant now;
        QMetaObject::invokeMethod(window.get(), "shownRef", Q_RETURN_ARG(QVariant, now));
        EXPECT_EQ(now.toString(), ref) << "after " << s.name;
    }
    EXPECT_TRUE(other.isNull()) << "a record no window holds goes with the list's old page";

    // The window closes: its holder lets go.
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isNull()) << "released with the window";
}

TEST_F(RecordHolderTest, ARecordWithoutSharedOwnershipIsRefused) {
    gui::RecordHolder holder;
    Company onStack;
    // The stack object has no shared owner for the holder to join, so hold() answers false and
    // nothing is counted.
    EXPECT_FALSE(holder.hold(&onStack));
    EXPECT_FALSE(holder.hold(nullptr));
    EXPECT_EQ(holder.count(), 0);
    auto shared = std::make_shared<Company>();
    EXPECT_TRUE(holder.hold(shared.get()));
    // A repeated hold is accepted without raising the count, so the single release below is enough
    // to bring it to 0.
    EXPECT_TRUE(holder.hold(shared.get())) << "held once";
    EXPECT_EQ(holder.count(), 1);
    holder.release(shared.get());
    EXPECT_EQ(holder.count(), 0);
}

} // namespace
