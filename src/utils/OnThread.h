#pragma once
// "Run this on that object's thread and wait": the one way a worker thread hands a step to the
// thread a QObject lives on (the GUI thread's widgets, models and documents) and waits for it.
// Header-only: the bot engine's adapters use it too, without the desktop's utils library.
#include "utils/TsanHandOff.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace utils {

namespace detail {

// The answer of one step, settled when the last copy of the call goes: after the step ran, or
// unrun when its receiver was deleted first. Everything in it passes under the mutex.
struct StepAnswer {
    std::mutex mx;
    std::condition_variable cv;
    bool settled = false;
    bool ran = false;
    std::exception_ptr error;
};

class StepSettles {
public:
    explicit StepSettles(std::shared_ptr<StepAnswer> a) : m_a(std::move(a)) {}
    StepSettles(const StepSettles&) = delete;
    StepSettles& operator=(const StepSettles&) = delete;
    ~StepSettles() {
        {
            std::lock_guard<std::mutex> g(m_a->mx);
            m_a->settled = true;
        }
        m_a->cv.notify_all();
    }
    void done(std::exception_ptr error) {
        std::lock_guard<std::mutex> g(m_a->mx);
        m_a->ran = true;
        m_a->error = std::move(error);
    }

private:
    std::shared_ptr<StepAnswer> m_a;
};

// The call into Qt's queue of one hop (see queue_step).
template <class F> [[gnu::noinline]] void post_hop(QObject* obj, F hop) {
    QMetaObject::invokeMethod(obj, std::move(hop), Qt::QueuedConnection);
    asm volatile("" ::: "memory");
}

// One hop of a step through obj's event queue, marked for ThreadSanitizer on the settling object
// (released before posting, acquired where the hop runs). Kept out of line, calling Qt only
// through post_hop and never ending in a tail call, so that it is in the stacks TSan reports for
// what Qt does there (the suppressions of the tsan run name it).
template <class F>
[[gnu::noinline]] void queue_step(QObject* obj, const std::shared_ptr<StepSettles>& settles, F f) {
    VX_TSAN_RELEASE(settles.get());
    post_hop(obj, [settles, f = std::move(f)] {
        VX_TSAN_ACQUIRE(settles.get());
        f();
    });
    asm volatile("" ::: "memory");
}

} // namespace detail

// Runs fn on obj's thread and waits until it has run; an error of fn passes on to the caller. On
// that thread already, fn runs at once. Answers false without running fn when that thread runs no
// event loop that could take the call (refused rather than waited for in vain), or when obj is
// deleted before the call is delivered.
//
// The step takes two turns of that thread's queue: what the caller handed to that thread before
// it (queued calls, Status's signals), and the queued signals those emitted there in turn, have all
// run before the step. A receiver connected by a queued connection thus sees a worker's signal
// before the worker's next step, as when the worker emits it itself.
[[nodiscard]] inline bool run_on_thread_of(QObject* obj, const std::function<void()>& fn) {
    QThread* thread = obj->thread();
    if (QThread::currentThread() == thread) {
        fn();
        return true;
    }
    if (!thread || !thread->eventDispatcher() || thread->isFinished())
        return false;
    auto answer = std::make_shared<detail::StepAnswer>();
    auto settles = std::make_shared<detail::StepSettles>(answer);
    // fn stays the caller's: the caller waits below until every copy of the call is gone.
    const std::function<void()>* step = &fn;
    detail::queue_step(obj, settles, [obj, step, settles] {
        // Queued once more, behind what the calls before this one queued on this thread.
        detail::queue_step(obj, settles, [step, settles] {
            try {
                (*step)();
                settles->done(nullptr);
            } catch (...) {
                settles->done(std::current_exception());
            }
        });
    });
    settles.reset();
    std::unique_lock<std::mutex> lk(answer->mx);
    answer->cv.wait(lk, [&] { return answer->settled; });
    if (!answer->ran)
        return false;
    if (answer->error)
        std::rethrow_exception(answer->error);
    return true;
}

} // namespace utils
