#pragma once
// Shared locks of the bots' live data, taken so that readers (the control API) do not sleep on
// them. Writers hold these locks only for a few field changes; a thread put to sleep on one is
// woken when the holder is done, but on a busy machine it then waits for a CPU, often for
// milliseconds, where a moment's retrying costs microseconds.
//
// read_lock: a reader tries for a few microseconds before it sleeps on the lock.
// write_lock: a writer tries, yielding its CPU between tries, for up to a millisecond before it
// waits in the lock's queue. A writer asleep in the queue is handed the lock by the last reader
// to leave, and every reader that comes meanwhile waits until that writer has had a CPU again.
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace morvane::utils {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

inline std::shared_lock<std::shared_mutex> read_lock(std::shared_mutex& mx) {
    // About 10 microseconds of retrying, then the ordinary wait.
    constexpr int kTries = 256;
    for (int i = 0; i < kTries; ++i) {
        if (mx.try_lock_shared())
            return std::shared_lock<std::shared_mutex>(mx, std::adopt_lock);
        cpu_relax();
    }
    return std::shared_lock<std::shared_mutex>(mx);
}

inline std::unique_lock<std::shared_mutex> write_lock(std::shared_mutex& mx) {
    constexpr int kSpins = 64;
    for (int i = 0; i < kSpins; ++i) {
        if (mx.try_lock())
            return std::unique_lock<std::shared_mutex>(mx, std::adopt_lock);
        cpu_relax();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < until) {
        if (mx.try_lock())
            return std::unique_lock<std::shared_mutex>(mx, std::adopt_lock);
        std::this_thread::yield();
    }
    return std::unique_lock<std::shared_mutex>(mx);
}

} // namespace morvane::utils
