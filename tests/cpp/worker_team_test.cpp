/*
 * Checks WorkerTeam: run and run_alongside must call every task index exactly once. A task's error
 * is rethrown only after the other tasks finish, and the team stays usable afterwards. With
 * run_alongside, the caller's function pulls tasks through help, and no task may still run once
 * either side's error escapes. Also checks that chunk_count and chunk_begin split items into
 * ordered covering ranges. LentTeam sizes must be capped at usable_cores, with the process's
 * threads counted from /proc/self/task.
 */
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "projection/worker_team.hpp"

namespace quarn {
namespace {

TEST(WorkerTeam, RunsEveryTaskOnceInManyQuickRuns) {
    // Many short runs back to back, with counts cycling from 0 to 36 (zero tasks included), on
    // teams of 1, 2 and 5 threads.
    for (const std::size_t threads : {1u, 2u, 5u}) {
        WorkerTeam team(threads);
        EXPECT_EQ(team.size(), threads);
        for (std::size_t run = 0; run < 20000; ++run) {
            const std::size_t count = run % 37;
            // One counter per index; requiring exactly 1 catches both a skipped index and a
            // repeated one.
            std::vector<std::atomic<int>> calls(count);
            team.run(count, [&](std::size_t i) { calls[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << run;
        }
    }
}

TEST(WorkerTeam, RethrowsATaskErrorAndStaysUsable) {
    WorkerTeam team(4);
    std::atomic<int> finished{0};
    EXPECT_THROW(team.run(100,
                          [&](std::size_t i) {
                              // Only task 17 throws; finished reaching 99 shows that every other
                              // task still ran before run rethrew.
                              if (i == 17) throw std::runtime_error("task 17");
                              finished.fetch_add(1);
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 99);
    std::atomic<int> again{0};
    // The same team, right after the error, runs all ten tasks of a new run.
    team.run(10, [&](std::size_t) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 10);
}

TEST(WorkerTeam, RunsEveryTaskOnceBesideTheCallersOwnWork) {
    for (const std::size_t threads : {1u, 2u, 5u}) {
        WorkerTeam team(threads);
        for (std::size_t run = 0; run < 5000; ++run) {
            const std::size_t count = run % 37;
            std::vector<std::atomic<int>> calls(count);
            std::size_t helped = 0;
            // The caller calls help until it returns false, and helped counts its true returns,
            // which may not exceed the number of tasks.
            team.run_alongside(
                count,
                [&](std::size_t i) { calls[i].fetch_add(1); },
                [&](const auto& help) {
                    while (help()) ++helped;
                });
            ASSERT_LE(helped, count);
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << run;
        }
    }
}

// Tasks may use the caller's frame: no task may still run once either
// side's error is out.
TEST(WorkerTeam, AlongsideWaitsForEveryTaskWhicheverSideThrows) {
    for (const std::size_t threads : {1u, 4u}) {
        WorkerTeam team(threads);
        std::vector<std::atomic<int>> calls(200);
        EXPECT_THROW(team.run_alongside(
                         calls.size(),
                         [&](std::size_t i) {
                             // The sleep keeps tasks busy when the caller throws after a single
                             // help, so other threads are still working at that moment.
                             std::this_thread::sleep_for(std::chrono::microseconds(50));
                             calls[i].fetch_add(1);
                         },
                         [&](const auto& help) {
                             help();
                             throw std::runtime_error("caller");
                         }),
                     std::runtime_error);
        // A snapshot of every counter, compared again after 5 ms. Any change would mean a task ran
        // after run_alongside threw, and no counter may pass 1.
        std::vector<int> seen;
        for (const auto& call : calls) seen.push_back(call.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (std::size_t i = 0; i < calls.size(); ++i) {
            ASSERT_EQ(calls[i].load(), seen[i]);
            ASSERT_LE(seen[i], 1);
        }
    }
    // With other threads, a task's error waits for the caller's side too.
    WorkerTeam team(4);
    std::atomic<int> finished{0};
    bool alongside_returned = false;
    // Task 17 throws, yet the caller's loop still ends normally before the error comes out, and
    // the other 99 tasks finish.
    EXPECT_THROW(team.run_alongside(
                     100,
                     [&](std::size_t i) {
                         if (i == 17) throw std::runtime_error("task 17");
                         finished.fetch_add(1);
                     },
                     [&](const auto& help) {
                         while (help()) {
                         }
                         alongside_returned = true;
                     }),
                 std::runtime_error);
    EXPECT_TRUE(alongside_returned);
    EXPECT_EQ(finished.load(), 99);
}

TEST(WorkerTeam, ChunksCoverTheItemsInOrder) {
    WorkerTeam team(3);
    for (const std::size_t count : {0u, 1u, 5u, 4096u, 100000u}) {
        // For every count, 0 included, there is at least one chunk. The begins run from 0 at chunk
        // 0 to count at chunk chunks, never decreasing, so the ranges from begin(c) to begin(c +
        // 1) cover the items in order without overlap.
        const std::size_t chunks = chunk_count(team, count, 1000);
        EXPECT_GE(chunks, 1u);
        EXPECT_EQ(chunk_begin(count, chunks, 0), 0u);
        EXPECT_EQ(chunk_begin(count, chunks, chunks), count);
        for (std::size_t c = 0; c < chunks; ++c) {
            EXPECT_LE(chunk_begin(count, chunks, c), chunk_begin(count, chunks, c + 1));
        }
    }
    // The serial team makes one chunk even for 100000 items.
    EXPECT_EQ(chunk_count(serial_team(), 100000, 1000), 1u);
}

// The threads of this process, as the kernel lists them.
std::size_t process_threads() {
    // Each entry under /proc/self/task is one thread of this process on Linux.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST(LentTeam, NeverHoldsMoreThreadsThanTheCores) {
    const std::size_t cores = usable_cores();
    // Sizes far past, just past, below and equal to the core count, in a mixed order.
    for (const std::size_t threads : {std::size_t{1'000'000},
                                      cores + 5,
                                      std::size_t{2},
                                      std::size_t{3},
                                      cores,
                                      std::size_t{7},
                                      std::size_t{100}}) {
        const LentTeam team(threads);
        EXPECT_LE((*team).size(), cores);
        // A lent team's size is the asked size clipped to the cores.
        EXPECT_EQ((*team).size(), std::min(threads, cores));
        std::vector<std::atomic<int>> calls(1000);
        (*team).run(calls.size(), [&](std::size_t i) { calls[i].fetch_add(1); });
        for (const auto& call : calls) ASSERT_EQ(call.load(), 1);
    }
    // Whatever sizes were lent, the idle teams kept hold no more threads
    // than the cores, beside this one.
    EXPECT_LE(process_threads(), cores + 1);
}

}  // namespace
}  // namespace quarn
