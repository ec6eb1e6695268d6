#pragma once
// The tests' one polling wait: checks `done` until it holds or `timeoutMs` pass, and answers
// whether it held in the end. With Poll::Events, on the thread of the Qt application, the
// application's events are processed between checks (queued calls, sockets, timers and child
// processes' output get through); with Poll::Sleep (threads, processes and servers that need no
// event of this thread) it only sleeps between checks, `stepMs` (default 5) each time: a check
// that asks a server takes a longer step, so the polling does not crowd the server.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <functional>
#include <thread>

namespace vxtest {

enum class Poll { Events, Sleep };

inline bool wait_until(const std::function<bool()>& done, int timeoutMs = 5000, Poll poll = Poll::Events,
                       int stepMs = 0) {
    const QDeadlineTimer deadline(timeoutMs);
    QCoreApplication* app = QCoreApplication::instance();
    const bool events = poll == Poll::Events && app && app->thread() == QThread::currentThread();
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        if (events)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs > 0 ? stepMs : events ? 1 : 5));
    }
    return true;
}

} // namespace vxtest
