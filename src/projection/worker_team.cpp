#include "projection/worker_team.hpp"

#include <algorithm>

namespace quarn {

WorkerTeam::WorkerTeam(std::size_t threads) {
    const std::size_t workers = std::max<std::size_t>(threads, 1) - 1;
    workers_.reserve(workers);
    try {
        for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { serve(); });
    } catch (...) {
        // Fewer threads than asked for still give the same results.
    }
}

WorkerTeam::~WorkerTeam() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void WorkerTeam::run_shared(std::size_t count, Trampoline trampoline, void* context) {
    {
        const std::lock_guard lock(mutex_);
        trampoline_ = trampoline;
        context_ = context;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        error_ = nullptr;
        busy_workers_ = workers_.size();
        ++generation_;
    }
    wake_.notify_all();
    take_tasks();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return busy_workers_ == 0; });
    trampoline_ = nullptr;
    context_ = nullptr;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void WorkerTeam::take_tasks() {
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) {
        try {
            trampoline_(context_, i);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
        }
    }
}

void WorkerTeam::serve() {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        take_tasks();
        {
            const std::lock_guard lock(mutex_);
            if (--busy_workers_ == 0) finished_.notify_one();
        }
    }
}

WorkerTeam& serial_team() {
    static WorkerTeam team(1);
    return team;
}

std::size_t chunk_count(const WorkerTeam& team, std::size_t count, std::size_t min_chunk) {
    const std::size_t most = team.size() == 1 ? 1 : team.size() * 4;
    return std::clamp<std::size_t>(count / std::max<std::size_t>(min_chunk, 1), 1, most);
}

}  // namespace quarn
