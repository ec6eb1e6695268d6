/*
 * Keeps the launches in a vector behind one mutex, keyed by the owner's address, and leaves the
 * signalling to processes::end(). Ending can take many seconds, so it works on copies after the
 * lock is released.
 */
#include "morvane/chrome_driver/LaunchRegistry.h"

#include "morvane/chrome_driver/Processes.h"

#include <signal.h>

#include <algorithm>
#include <thread>

namespace morvane {

LaunchRegistry& LaunchRegistry::instance() {
    static LaunchRegistry registry;
    return registry;
}

// The owner pointer is compared and never dereferenced. A second put() by the same owner
// overwrites its entry, so an owner has at most one.
void LaunchRegistry::put(const void* owner, const Launch& launch) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& [o, l] : m_launches)
        if (o == owner) {
            l = launch;
            return;
        }
    m_launches.emplace_back(owner, launch);
}

void LaunchRegistry::remove(const void* owner) {
    std::lock_guard<std::mutex> g(m_lock);
    m_launches.erase(
        std::remove_if(m_launches.begin(), m_launches.end(), [&](const auto& e) { return e.first == owner; }),
        m_launches.end());
}

std::vector<Launch> LaunchRegistry::launches() const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<Launch> out;
    for (const auto& e : m_launches)
        out.push_back(e.second);
    return out;
}

// An entry whose browser has died does not count, even if its owner has not removed it yet. pid is
// written only when the answer is true.
bool LaunchRegistry::profile_in_use(const std::string& profileDir, long* pid) const {
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& [o, l] : m_launches)
        if (l.profileDir == profileDir && processes::alive(l.browserPid)) {
            if (pid)
                *pid = l.browserPid;
            return true;
        }
    return false;
}

// A pid of -1 means there is no such process and is skipped. With a grace of 10 the waits add up
// to at most about 10 + 5 seconds for the browser and 2 + 5 for its chromedriver.
void LaunchRegistry::end(const Launch& launch, double graceSec) {
    if (launch.browserPid > 0)
        processes::end(launch.browserPid, launch.browserMarker, SIGHUP, graceSec);
    if (launch.driverPid > 0)
        processes::end(launch.driverPid, launch.driverMarker, SIGTERM, 2);
}

void LaunchRegistry::end_all(double graceSec) {
    std::vector<Launch> all;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& e : m_launches)
            all.push_back(e.second);
        // Emptied under the same lock as the copy, so a second call does not end the same launches
        // again.
        m_launches.clear();
    }
    // Every browser gets its hang-up at once, so they close side by side within one grace period.
    std::vector<std::thread> enders;
    for (const auto& l : all)
        enders.emplace_back([l, graceSec] { end(l, graceSec); });
    for (auto& t : enders)
        t.join();
}

} // namespace morvane
