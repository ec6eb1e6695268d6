#pragma once
// A thread-safe flag on a condition variable: set() wakes every waiter. A scraper's flag means
// "stop" when set (paused, aborting, waiting for the user) and "run" when clear.
#include <condition_variable>
#include <functional>
#include <mutex>

namespace morvane {

class InterruptableEvent {
public:
    void set();
    void clear();
    bool is_set() const;
    // True at once when set; else blocks until set (true) or the time-out passes (false).
    bool wait(double timeoutSec);
    // Writes "Pausing thread" to standard output, then sleeps (never spins) while the flag is
    // set, checking at least every 3 seconds.
    void pause();
    // The same, also returning as soon as stopEarly() answers true (checked on every wake-up).
    void pause(const std::function<bool()>& stopEarly);
    // Blocks while the flag is set, at most timeoutSec; true when it was cleared.
    bool wait_clear(double timeoutSec);

private:
    mutable std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_flag = false;
};

} // namespace morvane
