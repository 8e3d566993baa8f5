#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn {

// A fixed team of threads that runs numbered tasks, the calling thread
// included. A team of one starts no thread and runs every task inline.
class WorkerTeam {
public:
    explicit WorkerTeam(std::size_t threads);
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    std::size_t size() const { return workers_.size() + 1; }

    // Calls task(i) for every i below `count` and returns once all are done.
    // Tasks are taken in the order of their numbers, so a task may wait for
    // one numbered before it. The first exception a task throws is rethrown
    // here, after the others have finished. One run at a time: a team serves one caller. A run has
    // fewer than 2^32 tasks.
    template <typename Task>
    void run(std::size_t count, Task&& task) {
        if (workers_.empty() || count <= 1) {
            for (std::size_t i = 0; i < count; ++i) task(i);
            return;
        }
        run_shared(
            count, [](void* context, std::size_t i) { (*static_cast<Task*>(context))(i); }, &task);
    }

    // Like run, but the calling thread first runs `alongside(help)` while
    // the other threads take tasks: `help()` runs one task not yet taken on
    // the calling thread and says whether there was one. Returns once
    // `alongside` has returned and every task is done; when it throws, once
    // no task runs any more.
    template <typename Task, typename Alongside>
    void run_alongside(std::size_t count, Task&& task, Alongside&& alongside) {
        if (workers_.empty()) {
            std::size_t next = 0;
            alongside([&] {
                if (next == count) return false;
                task(next++);
                return true;
            });
            return;
        }
        const std::uint64_t run = start_run(
            count, [](void* context, std::size_t i) { (*static_cast<Task*>(context))(i); }, &task);
        try {
            alongside([&] { return take_task(run); });
        } catch (...) {
            finish_run(run);
            throw;
        }
        finish_run(run);
    }

private:
    using Trampoline = void (*)(void*, std::size_t);

    void run_shared(std::size_t count, Trampoline trampoline, void* context);
    std::uint64_t start_run(std::size_t count, Trampoline trampoline, void* context);
    // Takes the run's remaining tasks, waits for the others' and rethrows
    // the first exception a task threw.
    void finish_run(std::uint64_t run);
    bool take_task(std::uint64_t run);
    void take_tasks(std::uint64_t run);
    void serve();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::atomic<bool> stopping_{false};

    // The run in the high half, the next task in the low half: a task is
    // claimed only while its run is the current one, so a thread that wakes
    // late never takes a task of a run that has ended. A run ends when its
    // tasks are done, whoever did them. Consecutive runs keep their tasks in
    // different slots, so a thread still reading the last run's slot never
    // sees the next run's count.
    struct Run {
        std::atomic<Trampoline> trampoline{nullptr};
        std::atomic<void*> context{nullptr};
        std::atomic<std::size_t> count{0};
    };
    std::array<Run, 2> runs_;
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<std::size_t> done_{0};
    std::exception_ptr error_;
};

// A serial team for callers that must not start threads.
WorkerTeam& serial_team();

// Calls each(i, team) for every i below `count`: the items share the team,
// or a single item has all of it.
template <typename Each>
void for_each_on_team(WorkerTeam& team, std::size_t count, Each&& each) {
    if (count == 1) {
        each(0, team);
        return;
    }
    team.run(count, [&](std::size_t i) { each(i, serial_team()); });
}

// The cores this process may run on, at least 1.
std::size_t usable_cores();

// A team of `threads` lent for one call, but never of more threads than the
// cores: more would only wait for one, and give the same results. Teams are
// kept between calls, since starting threads costs more than many a call,
// with no more idle threads in all than the cores. One thread is the serial
// team, which callers on many threads share without a lock.
class LentTeam {
public:
    explicit LentTeam(std::size_t threads);
    ~LentTeam();
    LentTeam(const LentTeam&) = delete;
    LentTeam& operator=(const LentTeam&) = delete;

    WorkerTeam& operator*() const { return team_ ? *team_ : serial_team(); }

private:
    // None for one thread.
    std::unique_ptr<WorkerTeam> team_;
};

// Splits `count` items into chunks of at least `min_chunk` items, at most
// tuning::chunks_per_thread per thread.
std::size_t chunk_count(const WorkerTeam& team, std::size_t count, std::size_t min_chunk);

// The first item of chunk `chunk` of `chunks`; chunk `chunks` gives the end.
inline std::size_t chunk_begin(std::size_t count, std::size_t chunks, std::size_t chunk) {
    return count / chunks * chunk + std::min(chunk, count % chunks);
}

}  // namespace quarn
