#pragma once

#include <atomic>
#include <cstdint>

#include "model/stop_check.hpp"

namespace quarn {

// How far a running search has got, for a watcher on another thread.
struct SearchProgress {
    std::atomic<std::uint64_t> patterns_taken{0};
    // The weakest support among the patterns kept, -1 while none is.
    std::atomic<std::int64_t> weakest_kept{-1};

    void taken(std::uint64_t patterns, std::int64_t weakest) {
        patterns_taken.fetch_add(patterns, std::memory_order_relaxed);
        weakest_kept.store(weakest, std::memory_order_relaxed);
    }
};

}  // namespace quarn
