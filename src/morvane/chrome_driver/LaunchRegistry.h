#pragma once
// The process-wide list of live launches: each browser this process started (pid, marker,
// profile) with its chromedriver (pid, marker). A launched driver adds itself when its browser is
// up and removes itself when it quits; end_all() ends whatever is still listed, so nothing the
// engine started outlives it by accident and every browser is asked to close gracefully first.
#include <mutex>
#include <string>
#include <vector>

namespace morvane {

struct Launch {
    long browserPid = -1;
    std::string browserMarker;
    long driverPid = -1;
    std::string driverMarker;
    std::string profileDir;
};

class LaunchRegistry {
public:
    static LaunchRegistry& instance();

    // Records (or updates) the launch made by owner.
    void put(const void* owner, const Launch& launch);
    // Forgets owner's launch (no-op when absent).
    void remove(const void* owner);
    std::vector<Launch> launches() const;
    // The live launch whose browser uses this profile folder, if any.
    bool profile_in_use(const std::string& profileDir, long* pid = nullptr) const;

    // Ends every listed browser (SIGHUP, up to graceSec, then SIGKILL) and chromedriver, then
    // empties the list. Processes whose command line lacks their marker are left alone.
    void end_all(double graceSec = 10);

    // Ends one launch's processes the same way (browser first, then its chromedriver).
    static void end(const Launch& launch, double graceSec = 10);

private:
    LaunchRegistry() = default;
    mutable std::mutex m_lock;
    std::vector<std::pair<const void*, Launch>> m_launches;
};

} // namespace morvane
