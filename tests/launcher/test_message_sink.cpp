/*
 * Proves that a message box requested on a worker thread is built and answered on the GUI thread,
 * and that the clicked button comes back as the worker's result. For each case a worker calls the
 * sink while this thread keeps processing events, and a timer finds the visible box, notes its
 * thread and text, and clicks. The worker passes its result through an atomic, and the other
 * captured values are read after the join.
 */
#include "gui/MessageSink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

TEST(MessageSinkBoxes, ABoxAskedForOnAWorkerIsShownOnTheGuiThread) {
    // The test still calls through message_sink() after this, so a null sink has to leave one in
    // place that shows boxes.
    set_message_sink(nullptr);
    struct Case {
        MessageSink::Icon icon;
        int buttons;
        QMessageBox::StandardButton click;
        int answer;
    };
    const std::vector<Case> cases = {
        {MessageSink::Icon::Critical, MessageSink::Ok, QMessageBox::Ok, MessageSink::Ok},
        {MessageSink::Icon::Question, MessageSink::Yes | MessageSink::No, QMessageBox::No, MessageSink::No},
        {MessageSink::Icon::Warning, MessageSink::Ok | MessageSink::Cancel, QMessageBox::Cancel,
         MessageSink::Cancel},
    };
    for (const Case& c : cases) {
        // The box runs its own modal loop on this thread; a timer of that loop answers it.
        bool onGuiThread = false;
        QString text;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            // Look the box up among the top-level widgets: which widget counts as the active
            // modal one depends on window activation, which a loaded offscreen run may not give.
            QMessageBox* box = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                    box = b;
            if (!box)
                return;
            // Stopped before the click, so one tick answers the box and later ticks cannot
            // overwrite what was recorded.
            answerer.stop();
            onGuiThread = box->thread() == qApp->thread() && QThread::currentThread() == qApp->thread();
            text = box->text();
            if (QAbstractButton* b = box->button(c.click))
                b->click();
            else
                box->reject();
        });
        answerer.start(10);
        // -1 means no answer yet, so it must differ from every answer in the table.
        std::atomic<int> answer{-1};
        std::thread worker([&] {
            answer = message_sink()->show(c.icon, QStringLiteral("Error"),
                                          QStringLiteral("Error: from a worker"), c.buttons);
        });
        QDeadlineTimer deadline(5000);
        // Joining here instead would hang: the worker waits for an answer that needs this thread's
        // event loop.
        while (answer.load() == -1 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (answer.load() == -1) {
            // Destroying a joinable std::thread ends the process, so the worker is let go before
            // FAIL returns.
            worker.detach();
            FAIL() << "the box was never shown or answered";
        }
        worker.join();
        EXPECT_TRUE(onGuiThread) << "widgets are built on the GUI thread only";
        EXPECT_EQ(text, QStringLiteral("Error: from a worker"));
        EXPECT_EQ(answer.load(), c.answer);
    }
}
