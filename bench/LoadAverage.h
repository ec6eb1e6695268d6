#pragma once
// The machine's load average as a benchmark starts and as it ends, so that every figure it prints
// is read beside the load it was taken at (other builds on the machine slow every side of a
// comparison, but not alike). Declare one first thing in main:
//   const vxbench::LoadAverage loadAverage;
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace vxbench {

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them ("?" where it cannot be read).
inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen))
        return "?";
    return one + " " + five + " " + fifteen;
}

class LoadAverage {
public:
    LoadAverage() { print("start"); }
    ~LoadAverage() { print("end"); }
    LoadAverage(const LoadAverage&) = delete;
    LoadAverage& operator=(const LoadAverage&) = delete;

private:
    static void print(const char* when) {
        std::fflush(stderr);
        std::printf("load average at the %s: %s (1, 5, 15 min; %u processors)\n", when,
                    load_average().c_str(), std::thread::hardware_concurrency());
        std::fflush(stdout);
    }
};

} // namespace vxbench
