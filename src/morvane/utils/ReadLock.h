#pragma once
// A shared lock taken the way a reader of the bots' live data takes it: it tries for a few
// microseconds before it sleeps on the lock. Writers hold these locks only for a few field
// changes; a reader put to sleep behind one is woken when the writer is done, but on a busy
// machine it then waits for a CPU, often for milliseconds, where a moment's retrying costs a
// few microseconds at most.
#include <atomic>
#include <shared_mutex>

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

} // namespace morvane::utils
