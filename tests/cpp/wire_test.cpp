/*
 * Writes MinerSettings with WireWriter and reads them back with WireReader, field by field. The
 * values include ordinary ones, both int32 extremes, negative infinity and NaN. Any prefix that
 * stops short of the full settings must make get_settings throw std::invalid_argument.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "cluster/wire.hpp"
#include "support.hpp"

namespace quarn {
namespace {

using namespace test;

// Settings cross the wire whole, the extremes the search defines a result
// for included.
TEST(Wire, SettingsRoundTrip) {
    const double inf = std::numeric_limits<double>::infinity();
    const MinerSettings cases[] = {
        {4, 1, 3, 1.5, 10, false},
        {2, 3, 5, 2.0, 1, true},
        {int32_max, int32_min, int32_max, -inf, int32_min, true},
        {-1, 0, 0, std::nan(""), 0, false},
    };
    for (const MinerSettings& settings : cases) {
        WireWriter writer;
        writer.put_settings(settings);
        // A byte after the settings, read back as 7 before finish, shows that get_settings
        // consumes exactly its own bytes.
        writer.put<std::uint8_t>(7);
        const std::string bytes = writer.take();
        WireReader reader(bytes);
        const MinerSettings read = reader.get_settings();
        EXPECT_EQ(reader.get<std::uint8_t>(), 7);
        reader.finish();
        EXPECT_EQ(read.alpha, settings.alpha);
        EXPECT_EQ(read.min_size, settings.min_size);
        EXPECT_EQ(read.max_size, settings.max_size);
        // NaN equals nothing, itself included: compared as bits.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read.duration),
                  std::bit_cast<std::uint64_t>(settings.duration));
        EXPECT_EQ(read.k, settings.k);
        EXPECT_EQ(read.sort_alpha, settings.sort_alpha);
        EXPECT_EQ(read.max_span, settings.max_span);
        EXPECT_EQ(read.max_gap, settings.max_gap);
        // Cut anywhere, the settings are refused.
        for (std::size_t size = 0; size < bytes.size() - 1; ++size) {
            WireReader cut(std::string_view(bytes).substr(0, size));
            EXPECT_THROW(cut.get_settings(), std::invalid_argument);
        }
    }
}

}  // namespace
}  // namespace quarn
