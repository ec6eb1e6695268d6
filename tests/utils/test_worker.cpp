// Background work: pool threads, queued delivery to the GUI thread, errors caught.
#include "logger/Logger.h"
#include "support/WaitUntil.h"
#include "utils/OnThread.h"
#include "utils/OwnedThreads.h"
#include "utils/Worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace utils;

namespace {

// Processes GUI-thread events until pred holds (or 3 s pass).
template <class P> bool wait_until(P pred) {
    return vxtest::wait_until(pred, 3000);
}

// The thread the application object lives in. The tests create their QObjects on it and pump its
// events, so a queued call can only be delivered while a test is inside wait_until or
// processEvents.
QThread* gui() {
    return qApp->thread();
}

// The messages of "utils.Worker" while it lives.
class WorkerLog : public vx::log::Handler {
public:
    // The logger and the test share ownership of the handler. The caller keeps the returned
    // pointer because detach needs that same one to take the handler off again.
    static std::shared_ptr<WorkerLog> attach() {
        auto log = std::make_shared<WorkerLog>();
        vx::log::get_logger(QStringLiteral("utils.Worker")).addHandler(log);
        return log;
    }
    void detach(const std::shared_ptr<WorkerLog>& self) {
        vx::log::get_logger(QStringLiteral("utils.Worker")).removeHandler(self);
    }
    // Returns a copy made under the lock, so a test can read the list while another thread is
    // still logging.
    QStringList messages() const {
        std::lock_guard<std::mutex> g(m_mx);
        return m_messages;
    }

protected:
    // Runs on whichever thread logs, hence the lock. It keeps the record's bare message and
    // ignores the formatted line, so tests can compare exact text.
    void emitLine(const vx::log::Record& r, const QString&) override {
        std::lock_guard<std::mutex> g(m_mx);
        m_messages << r.message;
    }

private:
    mutable std::mutex m_mx;
    QStringList m_messages;
};

} // namespace

// A call posted to an object's thread runs there later, from any thread; with no object there is
// no thread to run it on: it is refused and logged, never run on the posting thread.
TEST(PostTo, RunsOnTheReceiversThreadOrIsRefusedWithoutOne) {
    struct Case {
        const char* name;
        bool receiver;
        bool fromWorker;
    };
    const Case cases[] = {
        {"from a worker to the GUI thread", true, true},
        {"from the GUI thread to itself, later", true, false},
        {"from a worker to no receiver", false, true},
        {"from the GUI thread to no receiver", false, false},
    };
    for (const Case& c : cases) {
        // A fresh handler for each case, so a refusal logged in one case cannot count in the next.
        const std::shared_ptr<WorkerLog> log = WorkerLog::attach();
        QObject here;
        QObject* receiver = c.receiver ? &here : nullptr;
        std::atomic<QThread*> ran{nullptr};
        // Starts as the opposite of what the case expects. With a receiver it begins false and
        // must become true, so the check fails if post_to's answer is never stored.
        bool answer = !c.receiver;
        bool ranAtOnce = false;
        auto post = [&] {
            answer = post_to(receiver, [&] { ran = QThread::currentThread(); });
            // Read right after post_to returns, before the GUI thread handles any events. A
            // non-null value here can only mean the call ran on the spot.
            ranAtOnce = ran.load() != nullptr;
        };
        if (c.fromWorker) {
            std::thread worker(post);
            // Joining blocks the GUI thread without handling events, so a call queued to it stays
            // pending until wait_until below.
            worker.join();
        } else {
            post();
        }
        EXPECT_FALSE(ranAtOnce) << c.name << ": nothing runs on the posting thread";
        EXPECT_EQ(answer, c.receiver) << c.name;
        if (c.receiver) {
            EXPECT_TRUE(wait_until([&] { return ran.load() != nullptr; })) << c.name;
            EXPECT_EQ(ran.load(), gui()) << c.name;
            EXPECT_TRUE(log->messages().isEmpty()) << c.name;
        } else {
            // Gives a wrongly queued call its chance to run; without this the null check would
            // pass even if the call were still waiting.
            QCoreApplication::processEvents();
            EXPECT_EQ(ran.load(), nullptr) << c.name << ": a refused call never runs";
            EXPECT_EQ(log->messages(), QStringList{QStringLiteral("A call for no receiver was dropped")})
                << c.name;
        }
        log->detach(log);
    }
}

// Threads the process owns: an owner waits for its own one a bounded time, quitting waits for all
// of them, a thread that does not end in time is still owned and waited for later, and what a
// thread throws is logged.
TEST(OwnedThreads, OwnersAndQuittingWaitForThemABoundedTime) {
    // The list of owned threads is shared by the whole process. A leftover thread would make the
    // bounded wait further down time out for the wrong reason.
    ASSERT_TRUE(wait_for_owned_threads(30000)) << "no thread left by an earlier test";
    QSemaphore go;
    std::atomic<int> ended{0};
    // Blocks on a semaphore that starts empty, so this thread cannot end before go.release(). That
    // makes both 50 ms waits below certain to time out.
    auto held = start_owned_thread([&] {
        go.acquire();
        ++ended;
    });
    auto quick = start_owned_thread([&] { ++ended; });
    EXPECT_TRUE(quick->wait_for(30000)) << "a thread that ends is joined by its owner's wait";
    EXPECT_TRUE(quick->ended());
    EXPECT_FALSE(held->wait_for(50)) << "the owner's wait is bounded";
    EXPECT_FALSE(held->ended());
    EXPECT_FALSE(wait_for_owned_threads(50)) << "quitting's wait is bounded too";
    go.release();
    EXPECT_TRUE(wait_for_owned_threads(30000)) << "the thread given up on is still waited for";
    EXPECT_TRUE(held->ended());
    EXPECT_EQ(ended.load(), 2);

    const std::shared_ptr<WorkerLog> log = WorkerLog::attach();
    auto failing = start_owned_thread([] { throw std::runtime_error("owned failure"); });
    EXPECT_TRUE(failing->wait_for(30000));
    // Stops the test unless there is exactly one message, because the next check indexes the first
    // entry.
    ASSERT_EQ(log->messages().size(), 1);
    EXPECT_TRUE(log->messages()[0].contains(QStringLiteral("owned failure")))
        << log->messages()[0].toStdString();
    log->detach(log);
}

TEST(FireAndForget, RunsOnAPoolThreadAndDeliversInTheGuiThread) {
    QObject ctx;
    QThread* workThread = nullptr;
    QThread* resultThread = nullptr;
    int result = 0;
    auto wrapped = fire_and_forget([&] {
        workThread = QThread::currentThread();
        return 42;
    });
    std::move(wrapped()).then(&ctx, [&](int v) {
        resultThread = QThread::currentThread();
        result = v;
    });
    // Zero means "not delivered yet", which works because the job returns 42. The handler sets
    // result last, so resultThread is already filled in when the wait ends.
    ASSERT_TRUE(wait_until([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_NE(workThread, gui()) << "the work leaves the GUI thread";
    EXPECT_EQ(resultThread, gui()) << "the result comes back to the GUI thread";
}

TEST(FireAndForget, FunctionsWithoutResultReportCompletion) {
    QObject ctx;
    std::atomic<int> runs{0};
    bool done = false;
    // The argument 2 is added to runs once, so a total of 2 shows both that it was passed on and
    // that the function ran a single time.
    std::move(fire_and_forget([&](int n) { runs += n; })(2)).then(&ctx, [&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }));
    EXPECT_EQ(runs, 2);
    // Without a context the handlers run on the pool thread.
    std::atomic<bool> offGui{false};
    std::move(fire_and_forget([] { return 1; })()).then(nullptr, [&](int) {
        offGui = QThread::currentThread() != qApp->thread();
    });
    // No event reaches the GUI thread in this case, so the test waits for the pool itself before
    // reading the flag.
    default_executor().waitForDone(2000);
    EXPECT_TRUE(offGui);
}

TEST(FireAndForget, NothingRunsUntilStarted) {
    std::atomic<int> runs{0};
    auto wrapped = fire_and_forget([&] { ++runs; });
    auto task = wrapped();
    // Any work started too early would finish during this wait and show up in runs.
    default_executor().waitForDone(1000);
    EXPECT_EQ(runs, 0) << "creating the task runs nothing";
    std::move(task).start().get();
    EXPECT_EQ(runs, 1);
}

TEST(FireAndForget, PassesExactlyTheGivenArguments) {
    auto wrapped = fire_and_forget(
        [](int a, const QString& b, double c) { return QString("%1|%2|%3").arg(a).arg(b).arg(c); });
    EXPECT_EQ(std::move(wrapped(7, QString("x"), 2.5)).start().get(), "7|x|2.5");
}

TEST(FireAndForget, ErrorsReachTheErrorHandlerInTheGuiThread) {
    QObject ctx;
    QString message;
    QThread* errThread = nullptr;
    bool gotResult = false;
    // The lambda needs its explicit int return type: its body only throws, so the type would be
    // deduced as void and would not match a result handler that takes an int.
    std::move(fire_and_forget([]() -> int { throw std::runtime_error("boom"); })())
        .then(
            &ctx, [&](int) { gotResult = true; },
            [&](std::exception_ptr e) {
                errThread = QThread::currentThread();
                message = describe_exception(e);
            });
    ASSERT_TRUE(wait_until([&] { return !message.isEmpty(); }));
    EXPECT_EQ(message, "boom");
    EXPECT_EQ(errThread, gui());
    EXPECT_FALSE(gotResult);
    // With start().get() there is no handler, so the exception comes out of get() in the calling
    // thread.
    EXPECT_THROW(std::move(fire_and_forget([]() -> int { throw std::runtime_error("x"); })()).start().get(),
                 std::runtime_error);
}

TEST(FireAndForget, UnhandledErrorsAndDeletedContextsAreHarmless) {
    // An error without a handler is logged; a throwing result handler is caught too.
    QObject ctx;
    bool later = false;
    std::move(fire_and_forget([]() -> int { throw std::logic_error("unhandled"); })()).then(&ctx, [](int) {});
    std::move(fire_and_forget([] { return 1; })()).then(&ctx, [](int) {
        throw std::runtime_error("handler");
    });
    std::move(fire_and_forget([] { return 2; })()).then(&ctx, [&](int) { later = true; });
    EXPECT_TRUE(wait_until([&] { return later; })) << "the process and later work carry on";

    // A context that is gone before the result arrives receives nothing.
    bool delivered = false;
    QSemaphore go;
    auto* gone = new QObject;
    std::move(fire_and_forget([&] {
        go.acquire();
        return 3;
    })())
        .then(gone, [&](int) { delivered = true; });
    // The job is still held at go, so the context is certainly gone before there is a result to
    // deliver. Releasing first would turn this into a race.
    delete gone;
    go.release();
    default_executor().waitForDone(2000);
    // Runs whatever the finished job may have queued, so that a wrong delivery would be seen by
    // the check below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(DbWorker, ReturnsAtOnceAndPassesTheCurrentEventLoop) {
    DBWorker& w = dbWorker();
    EXPECT_EQ(&w, &dbWorker()) << "one worker per process";
    // The worker is shared by the whole process, so the loop is set explicitly here and reset at
    // the end rather than relying on what another test left.
    w.set_main_event_loop(nullptr);
    // The start value is a non-null marker that is never dereferenced. Finding nullptr later
    // therefore proves that the job stored it.
    std::atomic<QObject*> seen{reinterpret_cast<QObject*>(1)};
    QSemaphore started, release, done;
    auto wrapped = w.fire_and_forget_2([&](QObject* event_loop, int) {
        seen = event_loop;
        started.release();
        release.acquire();
        done.release();
    });
    wrapped(1); // wrapped before the loop is set: receives no loop
    ASSERT_TRUE(started.tryAcquire(1, 2000));
    EXPECT_EQ(seen.load(), nullptr);
    EXPECT_EQ(done.available(), 0) << "the call returned while the work is still running";
    release.release();
    // Waits for the first job to pass its last step, which leaves all three semaphores at zero for
    // the second call.
    ASSERT_TRUE(done.tryAcquire(1, 2000));

    w.set_main_event_loop(qApp);
    wrapped(2);
    ASSERT_TRUE(started.tryAcquire(1, 2000));
    EXPECT_EQ(seen.load(), qApp) << "the loop is read at each call, also for functions wrapped earlier";
    release.release();
    ASSERT_TRUE(done.tryAcquire(1, 2000));
    w.set_main_event_loop(nullptr);
}

TEST(DbWorker, ConcurrentCallsRunTogetherAndErrorsStayInTheirThread) {
    DBWorker& w = dbWorker();
    w.set_main_event_loop(qApp);
    QSemaphore arrived, go;
    std::atomic<int> finished{0};
    auto pair = w.fire_and_forget_2([&](QObject*) {
        arrived.release();
        go.acquire(); // both calls must be inside at the same time to get past this
        ++finished;
    });
    auto failing = w.fire_and_forget_2([](QObject*) { throw std::runtime_error("background failure"); });
    pair();
    failing();
    pair();
    // Neither call can get past go yet, so two arrivals mean both are inside together. If calls
    // ran one after another, the second would never arrive and this would time out.
    ASSERT_TRUE(arrived.tryAcquire(2, 2000)) << "two calls in quick succession run at the same time";
    go.release(2);
    // Also covers the failing job, and ends all use of the local variables the jobs hold by
    // reference.
    ASSERT_TRUE(w.pool().waitForDone(2000));
    EXPECT_EQ(finished, 2);

    // Results go back to the GUI thread through the loop handed in.
    QThread* where = nullptr;
    auto handBack =
        w.fire_and_forget_2([&](QObject* loop) { post_to(loop, [&] { where = QThread::currentThread(); }); });
    handBack();
    EXPECT_TRUE(wait_until([&] { return where != nullptr; }));
    EXPECT_EQ(where, gui());
    w.set_main_event_loop(nullptr);
}

TEST(DbWorker, WorkIsBoundedByThePool) {
    DBWorker& w = dbWorker();
    const int cap = w.pool().maxThreadCount();
    EXPECT_GT(cap, 0);
    EXPECT_LE(cap, 32);
    std::atomic<int> running{0}, peak{0}, total{0};
    auto job = w.fire_and_forget_2([&](QObject*) {
        const int now = ++running;
        int p = peak;
        // Raises peak to now without losing a higher value from another thread. A failed exchange
        // reloads p: with now 3 and p 2, if another job has just stored 4, p becomes 4 and the
        // loop ends.
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        std::atomic<int> spin{0}; // a short piece of blocking work
        while (spin.fetch_add(1) < 20000) {
        }
        --running;
        ++total;
    });
    // Four times as many jobs as threads, so some have to queue: with a cap of 8, 32 jobs are
    // submitted and at most 8 may overlap.
    for (int i = 0; i < cap * 4; ++i)
        job();
    ASSERT_TRUE(w.pool().waitForDone(5000));
    EXPECT_EQ(total, cap * 4);
    EXPECT_LE(peak, cap) << "never more threads than the pool allows";
}

// A worker's step on the GUI thread: it runs there while the worker waits, its error reaches the
// worker, and a thread that runs no event loop refuses it unrun.
TEST(RunOnThreadOf, TheStepRunsThereWhileTheCallerWaitsAndItsErrorComesBack) {
    QObject here;
    std::atomic<bool> done{false};
    QThread* ran = nullptr;
    int value = 0;
    bool answered = false;
    std::string error;
    // The plain variables written here and in the steps are read by the test only after join().
    std::thread worker([&] {
        answered = run_on_thread_of(&here, [&] {
            ran = QThread::currentThread();
            value = 42;
        });
        try {
            (void)run_on_thread_of(&here, [] { throw std::runtime_error("refused by the model"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        done = true;
    });
    // Has to come before join(): the steps need this thread to handle events while the worker
    // waits for them. Joining first would leave each thread waiting for the other.
    EXPECT_TRUE(wait_until([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(ran, gui());
    EXPECT_EQ(value, 42) << "the caller sees what the step did";
    EXPECT_EQ(error, "refused by the model");

    bool atOnce = false;
    // Queueing the step and then waiting would block forever here, since the waiting thread is the
    // one that would have to run it.
    EXPECT_TRUE(run_on_thread_of(&here, [&] { atOnce = true; }));
    EXPECT_TRUE(atOnce) << "on the object's own thread the step runs at once";

    QThread idle; // never started: no event loop takes the step
    // Declared after idle, so it is destroyed first, while the thread object it belongs to still
    // exists.
    QObject there;
    there.moveToThread(&idle);
    bool ranThere = false;
    EXPECT_FALSE(run_on_thread_of(&there, [&] { ranThere = true; }));
    EXPECT_FALSE(ranThere);
}
