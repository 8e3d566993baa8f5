/*
 * Tests how PatternMiner derives max_span and max_gap from max_size and duration, and that its
 * constructor stores every setting as given and starts with no results and an empty queue. It also
 * tests truncate_to_int32, which rounds toward zero, saturates at the int32 bounds and maps NaN to
 * 0.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "search/pattern_miner.hpp"
#include "support.hpp"

namespace quarn {
namespace {

using namespace test;

struct LimitsCase {
    std::int32_t max_size;
    double duration;
    std::int32_t max_span;
    std::int32_t max_gap;
};

TEST(MinerSettings, DerivedLimits) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // max_span is max_size x duration truncated toward zero, and max_gap is max_span - max_size,
    // saturated. For example, 5 x 1.3 = 6.5 gives span 6 and gap 1, and -2 x -inf gives int32_max,
    // whose gap of int32_max + 2 stays at int32_max.
    const LimitsCase cases[] = {
        {4, 1.5, 6, 2},
        {3, 2.0, 6, 3},
        {5, 1.3, 6, 1},
        {10, 0.99, 9, -1},
        {5, -1.3, -6, -11},
        {100, 0.57, 56, -44},  // the product is 56.99999999999999
        {0, 123.0, 0, 0},
        {0, nan, 0, 0},
        {7, nan, 0, -7},
        // Clamped products: the gap saturates instead of overflowing.
        {2, inf, int32_max, int32_max - 2},
        {-2, inf, int32_min, int32_min + 2},
        {-2, -inf, int32_max, int32_max},
        {int32_max, -2.0, int32_min, int32_min},
    };
    for (const auto& c : cases) {
        // alpha 3, min_size 1 and k 10 play no part in the limits.
        const PatternMiner miner(3, 1, c.max_size, c.duration, 10, false);
        EXPECT_EQ(miner.max_span, c.max_span) << c.max_size << " x " << c.duration;
        EXPECT_EQ(miner.max_gap, c.max_gap) << c.max_size << " x " << c.duration;
    }
}

TEST(MinerSettings, StoresSettingsAndStartsEmpty) {
    // Negative and zero settings are stored unchanged.
    const PatternMiner miner(-1, 0, -3, -0.5, 0, true);
    EXPECT_EQ(miner.alpha, -1);
    EXPECT_EQ(miner.min_size, 0);
    EXPECT_EQ(miner.max_size, -3);
    EXPECT_EQ(miner.duration, -0.5);
    EXPECT_EQ(miner.k, 0);
    EXPECT_TRUE(miner.sort_alpha);
    EXPECT_EQ(miner.result_count, 0);
    EXPECT_TRUE(miner.results.empty());
    EXPECT_TRUE(miner.queue.empty());
}

TEST(TruncateToInt32, TowardZeroSaturatingNanZero) {
    EXPECT_EQ(truncate_to_int32(6.99), 6);
    EXPECT_EQ(truncate_to_int32(-6.99), -6);
    EXPECT_EQ(truncate_to_int32(2147483647.9), int32_max);
    // 2^31 is one past int32_max and saturates to it.
    EXPECT_EQ(truncate_to_int32(2147483648.0), int32_max);
    EXPECT_EQ(truncate_to_int32(-2147483648.9), int32_min);
    EXPECT_EQ(truncate_to_int32(-1e300), int32_min);
    EXPECT_EQ(truncate_to_int32(std::nan("")), 0);
}

}  // namespace
}  // namespace quarn
