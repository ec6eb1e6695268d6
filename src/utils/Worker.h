#pragma once
// Background work off the GUI thread, with results and errors handed back by queued calls.
//
//  * fire_and_forget(f) turns a blocking function into one that returns a Task. Nothing runs
//    until the task is started with then() (the "await"): f then runs on the bounded default
//    executor, and the result or the error is delivered in the thread of the given context
//    object (normally the GUI thread), as a queued call. A context deleted in the meantime
//    receives nothing. An error without an error handler is logged; it never ends the process.
//
//  * dbWorker().fire_and_forget_2(f) turns f(QObject* event_loop, args...) into a plain
//    function that returns at once; each call runs f on the worker's own pool (so it never waits
//    behind fire_and_forget work) with the worker's main_event_loop as it is at the time of the
//    call. f hands its results back itself (post_to(event_loop, ...)); its errors are caught and
//    logged. Both pools are bounded: there is never a thread per call.
//
// Worker threads never touch GUI objects directly; they post to them (post_to, PostTo.h).
#include "utils/PostTo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace utils {

// The pool that fire_and_forget work runs on (bounded: min(32, cores + 4) threads).
QThreadPool& default_executor();

// Text of a caught exception ("unknown error" for non-standard ones).
QString describe_exception(std::exception_ptr e);
// Logs an error of background work on the logger "utils.Worker".
void log_background_error(const QString& where, std::exception_ptr e);

namespace detail {
// Runs work on a thread of the pool; the hand-over through the pool's queue is marked for
// ThreadSanitizer (see TsanHandOff.h).
void start_on(QThreadPool& pool, std::function<void()> work);

template <class R> struct Handler { using type = std::function<void(R)>; };
template <> struct Handler<void> { using type = std::function<void()>; };

// Carries one call from a worker thread to the thread of a context object. Made in the context's
// thread (connect there), sent from any thread; a context deleted before delivery gets nothing.
class Delivery : public QObject {
    Q_OBJECT
public:
    explicit Delivery(QObject* context);
    ~Delivery() override;
    void send(std::function<void()> fn);

signals:
    void ready();

private:
    struct Slot {
        std::mutex mx; // the hand-over between the worker and the receiving thread
        std::function<void()> fn;
    };
    std::shared_ptr<Slot> m_slot;
};
} // namespace detail

template <class R> class Task {
public:
    using ResultHandler = typename detail::Handler<R>::type;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    explicit Task(std::function<R()> work, QThreadPool* pool = nullptr)
        : m_work(std::move(work)), m_pool(pool ? pool : &default_executor()) {}

    // Starts the work. onResult / onError run later in the thread of `context`.
    void then(QObject* context, ResultHandler onResult, ErrorHandler onError = {}) && {
        std::shared_ptr<detail::Delivery> delivery;
        if (context)
            delivery = std::make_shared<detail::Delivery>(context);
        auto work = std::move(m_work);
        // The work and both handlers go over with the outcome: what they captured (a QPointer, a
        // share of a record) is let go of on the context's thread, where it came from, not on the
        // pool's.
        detail::start_on(*m_pool, [work = std::move(work), delivery, onResult = std::move(onResult),
                                   onError = std::move(onError)]() mutable {
            std::function<void()> deliver;
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    deliver = [onResult = std::move(onResult), onError = std::move(onError),
                               work = std::move(work)] {
                        if (onResult)
                            onResult();
                    };
                } else {
                    auto value = std::make_shared<R>(work());
                    deliver = [onResult = std::move(onResult), onError = std::move(onError),
                               work = std::move(work), value] {
                        if (onResult)
                            onResult(std::move(*value));
                    };
                }
            } catch (...) {
                auto err = std::current_exception();
                deliver = [onResult = std::move(onResult), onError = std::move(onError),
                           work = std::move(work), err] {
                    if (onError)
                        onError(err);
                    else
                        log_background_error(QStringLiteral("Background task failed"), err);
                };
            }
            auto guarded = [deliver = std::move(deliver)] {
                try {
                    deliver();
                } catch (...) {
                    log_background_error(QStringLiteral("Result handler failed"), std::current_exception());
                }
            };
            if (delivery)
                delivery->send(std::move(guarded));
            else
                guarded();
        });
    }

    // Starts the work and gives its future (for code that may block, e.g. other workers).
    std::future<R> start() && {
        auto promise = std::make_shared<std::promise<R>>();
        auto fut = promise->get_future();
        auto work = std::move(m_work);
        detail::start_on(*m_pool, [work = std::move(work), promise]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return fut;
    }

private:
    std::function<R()> m_work;
    QThreadPool* m_pool;
};

// wrapped(args...) -> Task<result of f(args...)>; the arguments are copied into the task.
template <class F> auto fire_and_forget(F f) {
    return [f = std::move(f)](auto&&... args) {
        using R = std::invoke_result_t<F&, std::decay_t<decltype(args)>&...>;
        auto bound = [f, tup = std::make_tuple(std::decay_t<decltype(args)>(std::forward<decltype(args)>(
                             args))...)]() mutable -> R { return std::apply(f, tup); };
        return Task<R>(std::function<R()>(std::move(bound)));
    };
}

class DBWorker {
public:
    DBWorker();
    DBWorker(const DBWorker&) = delete;
    DBWorker& operator=(const DBWorker&) = delete;

    // The object (in the GUI thread) that results are handed back to; none until the launcher
    // sets it. Read anew at every wrapped call.
    QObject* main_event_loop() const;
    void set_main_event_loop(QObject* loop);

    QThreadPool& pool() { return *m_pool; }

    // wrapped(args...) runs f(event_loop, args...) in the background and returns at once.
    template <class F> auto fire_and_forget_2(F f) {
        return [this, f = std::move(f)](auto&&... args) -> void {
            QObject* loop = main_event_loop();
            auto tup = std::make_tuple(std::decay_t<decltype(args)>(std::forward<decltype(args)>(args))...);
            detail::start_on(*m_pool, [f, loop, tup = std::move(tup)]() mutable {
                try {
                    std::apply([&](auto&... a) { f(loop, a...); }, tup);
                } catch (...) {
                    log_background_error(QStringLiteral("Background thread failed"),
                                         std::current_exception());
                }
            });
        };
    }

private:
    mutable std::mutex m_mx;
    QPointer<QObject> m_loop;
    QThreadPool* m_pool;
};

// The one DBWorker of the process.
DBWorker& dbWorker();

} // namespace utils
