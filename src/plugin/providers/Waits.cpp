/*
 * Adapters wait through these functions, which report the requested seconds to the observer first
 * and then wait for the scaled time. Scale and observer are shared by the whole process.
 */
#include "plugin/providers/Waits.h"

#include "morvane/obj/Scraper.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace plugin::providers::waits {

namespace {

std::atomic<double> g_scale{1.0};
std::mutex g_mx;
Observer g_observer;

void observe(double seconds, bool interruptible) {
    Observer o;
    {
        // The observer is copied under the lock and called after it is released, so it may itself
        // call set_observer without a deadlock.
        std::lock_guard<std::mutex> g(g_mx);
        o = g_observer;
    }
    if (o)
        o(seconds, interruptible);
}

} // namespace

void plain(double seconds) {
    observe(seconds, false);
    const double s = seconds * g_scale.load();
    if (s > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

void interruptible(morvane::Scraper& page, double seconds) {
    observe(seconds, true);
    page._wait(seconds * g_scale.load());
}

void set_scale(double s) {
    // Negative scales become 0, which makes plain() return at once.
    g_scale.store(s < 0 ? 0 : s);
}

double scale() {
    return g_scale.load();
}

void set_observer(Observer observer) {
    std::lock_guard<std::mutex> g(g_mx);
    g_observer = std::move(observer);
}

ScopedScale::ScopedScale(double s, Observer observer) : m_old(scale()) {
    set_scale(s);
    set_observer(std::move(observer));
}

ScopedScale::~ScopedScale() {
    // Nested scopes must end in reverse order to restore the right scale; no observer remains set
    // afterwards.
    set_scale(m_old);
    set_observer({});
}

} // namespace plugin::providers::waits
