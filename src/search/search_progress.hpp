#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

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

// Asked by a search, on the thread that runs it, between its steps (each a
// short piece of work) whether to stop.
class StopCheck {
public:
    virtual ~StopCheck() = default;
    virtual bool stop_requested() = 0;
};

// How a search asked to stop ends: it keeps nothing of what it found.
class SearchStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the search was asked to stop"; }
};

// Ends the search with SearchStopped when `stop` is given and asks it to.
inline void stop_if_requested(StopCheck* stop) {
    if (stop != nullptr && stop->stop_requested()) throw SearchStopped();
}

}  // namespace quarn
