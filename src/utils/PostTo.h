#pragma once
// "Run this later on that object's thread": the one way a worker thread hands a call to the
// thread a QObject lives on (the GUI thread's back end, models and windows) without waiting for it.
// Header-only: the bot framework's monitor and log handler use it too, without the desktop's
// utils library.
//
// The call goes through the receiver's event queue as a queued call, marked for ThreadSanitizer
// (TsanHandOff.h): TSan cannot see Qt's queue, so what the worker made before posting would
// otherwise look raced with the call that uses it.
#include "logger/Logger.h"
#include "utils/TsanHandOff.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace utils {

namespace detail {

// Keeps the call before it from becoming a jump: a function that jumps into a library built
// without ThreadSanitizer is missing from the stacks TSan reports, and the suppressions of the
// tsan run name these functions.
inline void no_tail_call() {
    asm volatile("" ::: "memory");
}

// Lets go of one copy of a call handed over by post_to; the last copy frees what the call
// captured, on the thread that drops it (the receiving one, or wherever Qt drops an undelivered
// call). Kept out of line: what it frees often goes inside libQt5Core (the last reference of a
// QString or QVariant), after the sender let go of its own share by Qt's atomic reference counts,
// which ThreadSanitizer does not see; the suppressions of the tsan run name this function.
[[gnu::noinline]] inline void drop_call(std::shared_ptr<std::function<void()>>& fn) {
    fn.reset();
    no_tail_call();
}

// A queued call that tells ThreadSanitizer it was handed over, whether the receiving thread runs
// it or drops it unrun (its receiver deleted first).
class HandedOver {
public:
    explicit HandedOver(std::function<void()> fn)
        : m_fn(std::make_shared<std::function<void()>>(std::move(fn))) {
        VX_TSAN_RELEASE(m_fn.get());
    }
    HandedOver(const HandedOver&) = default;
    HandedOver(HandedOver&&) = default;
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() {
        if (m_fn) {
            VX_TSAN_ACQUIRE(m_fn.get());
            drop_call(m_fn);
        }
    }
    void operator()() const {
        VX_TSAN_ACQUIRE(m_fn.get());
        (*m_fn)();
    }

private:
    std::shared_ptr<std::function<void()>> m_fn;
};

// The call into Qt's queue, out of line and never a tail call (see no_tail_call).
[[gnu::noinline]] inline bool queue_call(QObject* loop, HandedOver call) {
    const bool queued = QMetaObject::invokeMethod(loop, std::move(call), Qt::QueuedConnection);
    no_tail_call();
    return queued;
}

} // namespace detail

// Runs fn later in the thread of `loop`, as a queued call, and answers true. A loop object
// deleted before the call is delivered drops it. With no loop there is no thread to run fn on:
// it is refused (logged on "utils.Worker", fn not run) and the answer is false, never a call run
// on the caller's thread, which may be a worker's that must not touch what fn touches.
[[gnu::noinline]] inline bool post_to(QObject* loop, std::function<void()> fn) {
    if (!loop) {
        auto& log = vx::log::get_logger(QStringLiteral("utils.Worker"));
        LOG_ERROR(log, QStringLiteral("A call for no receiver was dropped"));
        return false;
    }
    const bool queued = detail::queue_call(loop, detail::HandedOver(std::move(fn)));
    detail::no_tail_call();
    return queued;
}

} // namespace utils
