// The editor's thread hand-overs: the bot-engine loop writes a view's search flag and results from
// its worker (the signal reaches QML's thread, the GUI thread), and reads the open views through
// the manager's snapshot while the GUI thread opens and closes editors.
#include "EditorFixture.h"
#include "gui/backend/TransMaps.h"

#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <thread>

using namespace gui::backend;

namespace {

// The views here make no lists: the hand-overs under test are the editor's own, not the record
// lists' reads.
class EditorThreads : public editortest::EditorTest {
protected:
    bool wants_tables() const override { return false; }
};

TEST_F(EditorThreads, SearchFlagAndResultsWrittenFromAWorkerSignalOnTheGuiThread) {
    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(view);
    settle();
    QSignalSpy spy(view, &TransView::loading_signal);
    std::vector<QThread*> emitters;
    QObject::connect(view, &TransView::loading_signal, view,
                     [&] { emitters.push_back(QThread::currentThread()); });

    const QVariantList results{QVariantMap{{QStringLiteral("pn"), QStringLiteral("PN-1")}},
                               QVariantMap{{QStringLiteral("pn"), QStringLiteral("PN-2")}}};
    std::atomic<bool> seen{false};
    std::thread worker([&] {
        view->setMorvaneResults(results);
        view->setLoadingMorvane(true);
        // Reads are safe from the worker while the GUI thread stores.
        for (int i = 0; i < 100 && !seen; ++i) {
            seen = view->loading() && view->morvaneResults().size() == 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        view->setLoadingMorvane(false);
    });
    ASSERT_TRUE(wait_for([&] { return spy.count() == 3; })) << "one signal per write";
    worker.join();
    EXPECT_TRUE(seen) << "the worker read back what it wrote";
    EXPECT_FALSE(view->property("loading").toBool()) << "the writes arrive in their order";
    EXPECT_EQ(view->property("morvaneResults").toList(), results);
    ASSERT_EQ(emitters.size(), 3u);
    for (QThread* t : emitters)
        EXPECT_EQ(t, view->thread()) << "the signal is emitted on the view's own (GUI) thread";
}

TEST_F(EditorThreads, TheLoopReadsASnapshotWhileEditorsOpenAndClose) {
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread loop([&] {
        while (!stop) {
            for (const std::shared_ptr<TransView>& view : manager().trans_arr_snapshot()) {
                if (view->loading())
                    view->setLoadingMorvane(false);
                view->setMorvaneResults(view->morvaneResults());
            }
            ++reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 15; ++i) {
        auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("quote")));
        ASSERT_TRUE(view);
        view->setLoadingMorvane(true);
        QCoreApplication::processEvents();
        if (i % 2 == 0)
            view->clean();
    }
    ASSERT_TRUE(wait_for([&] { return reads > 20; }));
    stop = true;
    loop.join();
    settle();
    EXPECT_EQ(manager().trans_arr().size(), 7u) << "the views left open";
    EXPECT_EQ(manager().trans_arr_snapshot().size(), 7u);
}

} // namespace
