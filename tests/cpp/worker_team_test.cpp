#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "projection/worker_team.hpp"

namespace quarn {
namespace {

TEST(WorkerTeam, RunsEveryTaskOnceInManyQuickRuns) {
    for (const std::size_t threads : {1u, 2u, 5u}) {
        WorkerTeam team(threads);
        EXPECT_EQ(team.size(), threads);
        for (std::size_t run = 0; run < 20000; ++run) {
            const std::size_t count = run % 37;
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
                              if (i == 17) throw std::runtime_error("task 17");
                              finished.fetch_add(1);
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 99);
    std::atomic<int> again{0};
    team.run(10, [&](std::size_t) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 10);
}

TEST(WorkerTeam, ChunksCoverTheItemsInOrder) {
    WorkerTeam team(3);
    for (const std::size_t count : {0u, 1u, 5u, 4096u, 100000u}) {
        const std::size_t chunks = chunk_count(team, count, 1000);
        EXPECT_GE(chunks, 1u);
        EXPECT_EQ(chunk_begin(count, chunks, 0), 0u);
        EXPECT_EQ(chunk_begin(count, chunks, chunks), count);
        for (std::size_t c = 0; c < chunks; ++c) {
            EXPECT_LE(chunk_begin(count, chunks, c), chunk_begin(count, chunks, c + 1));
        }
    }
    EXPECT_EQ(chunk_count(serial_team(), 100000, 1000), 1u);
}

}  // namespace
}  // namespace quarn
