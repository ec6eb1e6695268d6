#pragma once
// "Run this on that object's thread and wait": the one way a worker thread hands a step to the
// thread a QObject lives on (the GUI thread's widgets, models and documents) and waits for it.
#include "utils/TsanHandOff.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>
#include <functional>

namespace utils {

// Runs fn on obj's thread and waits until it has run; an error of fn passes on to the caller. On
// that thread already, fn runs at once. Answers false without running fn when that thread runs no
// event loop that could take the call (refused rather than waited for in vain).
[[nodiscard]] inline bool run_on_thread_of(QObject* obj, const std::function<void()>& fn) {
    QThread* thread = obj->thread();
    if (QThread::currentThread() == thread) {
        fn();
        return true;
    }
    if (!thread || !thread->eventDispatcher() || thread->isFinished())
        return false;
    // The call and its answer pass through Qt's queue and semaphore, which ThreadSanitizer does not
    // see: both directions are marked on the error's address.
    std::exception_ptr error;
    VX_TSAN_RELEASE(&error);
    const bool called = QMetaObject::invokeMethod(
        obj,
        [&] {
            VX_TSAN_ACQUIRE(&error);
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
            VX_TSAN_RELEASE(&error);
        },
        Qt::BlockingQueuedConnection);
    VX_TSAN_ACQUIRE(&error);
    if (!called)
        return false;
    if (error)
        std::rethrow_exception(error);
    return true;
}

} // namespace utils
