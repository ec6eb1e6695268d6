/*
 * Guards one flag with a mutex and notifies on both changes, because wait() sleeps until the flag
 * is set while wait_clear() and pause() sleep until it is cleared.
 */
#include "morvane/obj/InterruptableEvent.h"

#include <chrono>
#include <iostream>

namespace morvane {

namespace {
std::chrono::nanoseconds to_ns(double sec) {
    if (sec <= 0)
        return std::chrono::nanoseconds(0);
    // 1e9 seconds make 1e18 nanoseconds, which fits a long long (about 9.2e18); much longer waits
    // would overflow the cast.
    if (sec > 1e9)
        sec = 1e9;
    return std::chrono::nanoseconds(static_cast<long long>(sec * 1e9));
}
} // namespace

void InterruptableEvent::set() {
    {
        std::lock_guard<std::mutex> g(m_mx);
        m_flag = true;
    }
    m_cv.notify_all();
}

void InterruptableEvent::clear() {
    {
        std::lock_guard<std::mutex> g(m_mx);
        m_flag = false;
    }
    m_cv.notify_all();
}

bool InterruptableEvent::is_set() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_flag;
}

bool InterruptableEvent::wait(double timeoutSec) {
    std::unique_lock<std::mutex> lk(m_mx);
    if (m_flag || timeoutSec <= 0)
        return m_flag;
    return m_cv.wait_for(lk, to_ns(timeoutSec), [this] { return m_flag; });
}

bool InterruptableEvent::wait_clear(double timeoutSec) {
    std::unique_lock<std::mutex> lk(m_mx);
    return m_cv.wait_for(lk, to_ns(timeoutSec), [this] { return !m_flag; });
}

void InterruptableEvent::pause() {
    pause({});
}

void InterruptableEvent::pause(const std::function<bool()>& stopEarly) {
    std::cout << "Pausing thread\n" << std::flush;
    std::unique_lock<std::mutex> lk(m_mx);
    // stopEarly runs with the mutex held, so it must not call this object's methods. The 3-second
    // limit notices its answer changing without a notification.
    while (m_flag && !(stopEarly && stopEarly()))
        m_cv.wait_for(lk, std::chrono::seconds(3), [&] { return !m_flag || (stopEarly && stopEarly()); });
}

} // namespace morvane
