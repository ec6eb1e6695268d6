#include "utils/OwnedThreads.h"

#include "utils/Worker.h"

#include "logger/Logger.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace utils {

namespace {

using Clock = std::chrono::steady_clock;

struct Registry;

class Entry : public OwnedThread {
public:
    explicit Entry(Registry& r) : m_r(r) {}
    bool wait_for(int msecs) override;
    bool ended() const override;

    // Set under the registry's mutex.
    std::thread thread;
    bool finished = false;
    int waiters = 0; // waits in progress: one of them joins the thread once it has finished

private:
    Registry& m_r;
};

struct Registry {
    std::mutex mx;
    std::condition_variable cv;
    std::list<std::shared_ptr<Entry>> running;

    // Waits until e has finished or the deadline passed; joins it when it has. Called with mx held
    // through `lock`, which it may release for a while.
    bool settle(std::unique_lock<std::mutex>& lock, Entry& e, Clock::time_point deadline) {
        ++e.waiters;
        const bool finished = cv.wait_until(lock, deadline, [&] { return e.finished; });
        --e.waiters;
        if (!finished)
            return false;
        std::thread t = std::move(e.thread);
        running.remove_if([&](const std::shared_ptr<Entry>& p) { return p.get() == &e; });
        if (t.joinable()) {
            // It has finished its work; what is left is the thread's own end.
            lock.unlock();
            t.join();
            lock.lock();
        }
        return true;
    }
};

Registry& registry() {
    static Registry* r = new Registry; // never destroyed (see the header)
    return *r;
}

bool Entry::wait_for(int msecs) {
    std::unique_lock<std::mutex> lock(m_r.mx);
    return m_r.settle(lock, *this, Clock::now() + std::chrono::milliseconds(msecs));
}

bool Entry::ended() const {
    std::lock_guard<std::mutex> g(m_r.mx);
    return finished;
}

} // namespace

std::shared_ptr<OwnedThread> start_owned_thread(std::function<void()> fn, const QString& name) {
    Registry& r = registry();
    auto entry = std::make_shared<Entry>(r);
    std::lock_guard<std::mutex> g(r.mx);
    // The thread marks itself finished under the mutex, which is held until it is stored.
    entry->thread = std::thread([&r, e = entry.get(), fn = std::move(fn), name]() mutable {
        if (!name.isEmpty())
            vx::log::set_thread_name(name);
        try {
            fn();
        } catch (...) {
            log_background_error(QStringLiteral("An owned thread failed"), std::current_exception());
        }
        try {
            fn = nullptr; // what it captured goes before it counts as finished
        } catch (...) {
            log_background_error(QStringLiteral("An owned thread failed at its end"),
                                 std::current_exception());
        }
        {
            std::lock_guard<std::mutex> done(r.mx);
            e->finished = true;
            // Nobody waits for it now: it lets go of itself, so that no finished thread is left
            // unjoined; one that is waited for is joined by its waiter. Nothing of the entry is
            // touched after this.
            if (e->waiters == 0) {
                e->thread.detach();
                r.running.remove_if([e](const std::shared_ptr<Entry>& p) { return p.get() == e; });
            }
        }
        r.cv.notify_all();
    });
    r.running.push_back(entry);
    return entry;
}

bool wait_for_owned_threads(int msecs) {
    Registry& r = registry();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(msecs);
    std::unique_lock<std::mutex> lock(r.mx);
    while (!r.running.empty()) {
        const std::shared_ptr<Entry> e = r.running.front();
        if (!r.settle(lock, *e, deadline))
            return false;
    }
    return true;
}

int owned_threads_running() {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mx);
    return int(std::count_if(r.running.begin(), r.running.end(),
                             [](const std::shared_ptr<Entry>& e) { return !e->finished; }));
}

} // namespace utils
