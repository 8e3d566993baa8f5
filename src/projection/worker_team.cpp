/*
 * Runs numbered tasks on a fixed team of threads with the caller taking part, and lends teams from
 * a pool kept per process. A run writes its task function, context and count into one of two
 * slots, then raises the run number in the high half of a shared ticket. Workers watch that ticket
 * briefly, then sleep on a condition variable; every thread claims task numbers by
 * compare-exchange on the low half. The task that completes the count notifies the caller, which
 * rethrows the first stored exception. LentTeam takes an idle team of the wanted size or starts
 * one, and hands it back on destruction, trimming the pool by count and by cores.
 */
#include "projection/worker_team.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "projection/tuning.hpp"

namespace quarn {

namespace {

// Whether `ready` turned true within the watch time.
template <typename Ready>
bool watch_for(Ready&& ready) {
    // The clock is read only every 64 rounds, which keeps the spin cheap; once past
    // tuning::watch_time the caller falls back to a blocking wait.
    const auto until = std::chrono::steady_clock::now() + tuning::watch_time;
    for (unsigned round = 1;; ++round) {
        if (ready()) return true;
        if (round % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
    }
}

}  // namespace

WorkerTeam::WorkerTeam(std::size_t threads) {
    // The caller is one of the threads, so a team of 4 starts 3 workers; 0 is taken as 1 and
    // starts none.
    const std::size_t workers = std::max<std::size_t>(threads, 1) - 1;
    workers_.reserve(workers);
    try {
        for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch)
        // Fewer threads than asked for still give the same results.
    }
}

WorkerTeam::~WorkerTeam() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so that a worker between its predicate check and its wait cannot
        // miss the notify.
        stopping_.store(true);
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void WorkerTeam::run_shared(std::size_t count, Trampoline trampoline, void* context) {
    finish_run(start_run(count, trampoline, context));
}

std::uint64_t WorkerTeam::start_run(std::size_t count, Trampoline trampoline, void* context) {
    // The ticket starts at 0, so the first run is 1. Run n uses slot n & 1, so run 3 writes slot 1
    // while a late reader of run 2 still reads slot 0.
    const std::uint64_t run = (ticket_.load(std::memory_order_relaxed) >> 32) + 1;
    Run& slot = runs_[run & 1];
    slot.trampoline.store(trampoline, std::memory_order_relaxed);
    slot.context.store(context, std::memory_order_relaxed);
    slot.count.store(count, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    {
        const std::lock_guard lock(mutex_);
        // Storing run << 32 publishes the slot's fields (release) and sets the next task to 0. It
        // is done under the mutex so that a worker about to wait either sees it or receives the
        // notify.
        ticket_.store(run << 32, std::memory_order_release);
    }
    wake_.notify_all();
    return run;
}

void WorkerTeam::finish_run(std::uint64_t run) {
    take_tasks(run);
    const std::size_t count = runs_[run & 1].count.load(std::memory_order_relaxed);
    // Spins first, then blocks. The last task notifies under the same mutex the condition is
    // rechecked under, so its wake-up cannot be lost.
    watch_for([&] { return done_.load(std::memory_order_acquire) == count; });
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return done_.load(std::memory_order_acquire) == count; });
    }
    // The exchange clears the error, so the next run starts with none.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

bool WorkerTeam::take_task(std::uint64_t run) {
    const Run& slot = runs_[run & 1];
    std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
    std::size_t count = 0;
    do {
        count = slot.count.load(std::memory_order_relaxed);
        // Gives up when the ticket belongs to another run or every number is taken: a ticket of (5
        // << 32) | 8 with a count of 8 has no task left.
        if ((ticket >> 32) != run || (ticket & 0xFFFFFFFFu) >= count) return false;
    } while (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel));
    try {
        slot.trampoline.load(std::memory_order_relaxed)(
            slot.context.load(std::memory_order_relaxed),
            static_cast<std::size_t>(ticket & 0xFFFFFFFFu));
    } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
    }
    // Tasks that threw are counted too, so finish_run still returns.
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
        const std::lock_guard lock(mutex_);
        finished_.notify_one();
    }
    return true;
}

void WorkerTeam::take_tasks(std::uint64_t run) {
    while (take_task(run)) {
    }
}

void WorkerTeam::serve() {
    // 0 is the ticket's initial run, so a new worker waits for run 1.
    std::uint64_t seen = 0;
    for (;;) {
        watch_for([&] {
            return (ticket_.load(std::memory_order_acquire) >> 32) != seen ||
                   stopping_.load(std::memory_order_relaxed);
        });
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] {
                return stopping_.load() || (ticket_.load(std::memory_order_acquire) >> 32) != seen;
            });
            if (stopping_.load()) return;
            // A worker that slept through several runs joins only the latest; take_task refuses
            // older ones.
            seen = ticket_.load(std::memory_order_acquire) >> 32;
        }
        take_tasks(seen);
    }
}

WorkerTeam& serial_team() {
    static WorkerTeam team(1);
    return team;
}

namespace {

// Idle teams, kept for the next call. A forked child has none of the
// parent's threads: it starts its own.
struct IdleTeams {
    std::mutex mutex;
    std::vector<std::unique_ptr<WorkerTeam>> teams;
    pid_t owner = getpid();

    std::size_t threads() const {
        std::size_t count = 0;
        // A team's calling thread is not its own, so only its workers count.
        for (const auto& team : teams) count += team->size() - 1;
        return count;
    }
};

IdleTeams& idle_teams() {
    // Never destroyed: threads must not be joined while the process exits.
    static auto* idle = new IdleTeams;
    return *idle;
}

}  // namespace

std::size_t usable_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0) {
        return std::max(static_cast<std::size_t>(CPU_COUNT(&cores)), std::size_t{1});
    }
    return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

LentTeam::LentTeam(std::size_t threads) {
    if (threads <= 1) return;
    threads = std::min(threads, usable_cores());
    if (threads == 1) return;
    IdleTeams& idle = idle_teams();
    {
        const std::lock_guard lock(idle.mutex);
        if (idle.owner != getpid()) {
            // Released rather than destroyed: destroying them would join threads the child does
            // not have.
            for (auto& team : idle.teams) static_cast<void>(team.release());
            idle.teams.clear();
            idle.owner = getpid();
        }
        const auto found = std::find_if(idle.teams.begin(),
                                        idle.teams.end(),
                                        [&](const auto& team) { return team->size() == threads; });
        if (found != idle.teams.end()) {
            team_ = std::move(*found);
            idle.teams.erase(found);
            return;
        }
    }
    team_ = std::make_unique<WorkerTeam>(threads);
}

LentTeam::~LentTeam() {
    if (!team_) return;
    // Joined once the lock is released, so that no caller waits on it.
    std::vector<std::unique_ptr<WorkerTeam>> dropped;
    IdleTeams& idle = idle_teams();
    const std::lock_guard lock(idle.mutex);
    if (idle.owner != getpid()) return;
    idle.teams.push_back(std::move(team_));
    // The oldest go first.
    const std::size_t cores = usable_cores();
    // With 8 cores, idle teams of 4, 4 and 2 threads plus a returned team of 4 hold 3 + 3 + 1 + 3
    // = 10 workers, so the oldest goes, leaving 7.
    while (idle.teams.size() > tuning::most_idle_teams || idle.threads() > cores) {
        dropped.push_back(std::move(idle.teams.front()));
        idle.teams.erase(idle.teams.begin());
    }
}

std::size_t chunk_count(const WorkerTeam& team, std::size_t count, std::size_t min_chunk) {
    // A team of 1 gets one chunk and a team of 4 at most 16. For example, 10,000 items with a
    // min_chunk of 256 give 39, which is clamped to 16.
    const std::size_t most = team.size() == 1 ? 1 : team.size() * tuning::chunks_per_thread;
    return std::clamp<std::size_t>(count / std::max<std::size_t>(min_chunk, 1), 1, most);
}

}  // namespace quarn
