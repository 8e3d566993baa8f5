/*
 * Holds the decoding that the fuzz targets share: decode reads each field of a FuzzCase from the
 * input in one fixed order through setting, real and symbols, so the bytes each read consumes
 * decide where the next read begins. FuzzCase carries the built miner, the soft-match tolerance,
 * the pattern to locate, the database and the cut point. check_projection and CutDatabase are the
 * shape checks and the in-process shard link that targets apply to a decoded case. require turns
 * any broken rule into an abort, which the fuzzing engine records as a crashing input.
 */
#pragma once

// What every fuzz target makes of its bytes: settings (extreme ones
// included), a pattern and a small database with any bytes, and a place to
// cut the database in two. The targets decode alike, so that a kept input
// means the same case to each.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "cluster/shard.hpp"
#include "cluster/sharded_search.hpp"
#include "search/pattern_miner.hpp"

namespace quarn::fuzz {

// Prints the name of the broken rule to stderr, then aborts; a true condition returns with no
// output.
inline void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Chooses one of three readings for a 32-bit setting: a small range for ordinary cases, a fixed
// boundary value, or any int32. The selector also consumes bytes, so it shifts every later read.
inline std::int32_t setting(FuzzedDataProvider& in) {
    constexpr std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::min() + 1,
                                         -2,
                                         -1,
                                         0,
                                         1,
                                         31,
                                         32,
                                         std::numeric_limits<std::int32_t>::max() - 1,
                                         std::numeric_limits<std::int32_t>::max()};
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return in.ConsumeIntegralInRange<std::int32_t>(-3, 12);
        case 1: return in.PickValueInArray(extremes);
        default: return in.ConsumeIntegral<std::int32_t>();
    }
}

// Same three-way choice for doubles, where the fixed values add NaN, both infinities, signed zero,
// extreme magnitudes and values just inside and just outside the int32 range.
inline double real(FuzzedDataProvider& in) {
    constexpr double extremes[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   1e300,
                                   -1e300,
                                   1e-300,
                                   -0.0,
                                   0.0,
                                   1.0,
                                   2.0,
                                   1.5,
                                   0.99,
                                   2147483647.0,
                                   2147483648.0,
                                   -2147483649.0};
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return in.ConsumeFloatingPointInRange(-3.0, 4.0);
        case 1: return in.PickValueInArray(extremes);
        default: return in.ConsumeFloatingPoint<double>();
    }
}

// One coin decides whether each symbol is an arbitrary byte or one of 'a' to 'd'; the small
// alphabet makes repeats, and so longer matches, likely.
inline Sequence symbols(FuzzedDataProvider& in, std::size_t max_length) {
    const bool any_byte = in.ConsumeBool();
    Sequence sequence(in.ConsumeIntegralInRange<std::size_t>(0, max_length));
    for (char& symbol : sequence) {
        symbol = any_byte ? static_cast<char>(in.ConsumeIntegral<std::uint8_t>())
                          : static_cast<char>('a' + in.ConsumeIntegralInRange(0, 3));
    }
    return sequence;
}

// Aggregate filled by decode in member order; duration has no field of its own and is read back as
// miner.duration.
struct FuzzCase {
    PatternMiner miner;
    // Used only by the soft locate, so it stays outside the miner.
    double tolerance;
    // Up to 5 symbols, and possibly empty.
    Sequence located;
    SequenceDatabase database;
    // The first sequence of the second part when the database is cut in two.
    std::size_t cut;
};

// Every field is read into a named local before PatternMiner is built, because the arguments of a
// constructor call are evaluated in unspecified order; without this, the byte order would not fix
// which value lands in which setting.
inline FuzzCase decode(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::int32_t alpha = setting(in);
    const std::int32_t min_size = setting(in);
    const std::int32_t max_size = setting(in);
    const double duration = real(in);
    const std::int32_t k = setting(in);
    const bool sort_alpha = in.ConsumeBool();
    const double tolerance = real(in);
    Sequence located = symbols(in, 5);
    // Small enough that an unbounded search of every subsequence stays cheap.
    SequenceDatabase database(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (Sequence& sequence : database) sequence = symbols(in, 10);
    // Read last, once the database size is known; the range includes both 0 and the size, so
    // either part may be empty.
    const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, database.size());
    return {PatternMiner(alpha, min_size, max_size, duration, k, sort_alpha),
            tolerance,
            std::move(located),
            std::move(database),
            cut};
}

// Every entry lies inside its sequence and spans at least `length`
// positions; any database whose rows tell their size.
template <typename Rows>
void check_projection(const Projection& projection, const Rows& database, std::size_t length) {
    // Keys are sequence indices and values are half-open (start, end) ranges. Example: with length
    // 3, an entry (1, 4) in a sequence of 4 passes, while (1, 5) fails the end check.
    for (const auto& [index, occurrence] : projection) {
        require(index >= 0 && static_cast<std::size_t>(index) < database.size(), "key in range");
        const auto [start, end] = occurrence;
        require(start >= 0 && start < end, "0 <= start < end");
        require(static_cast<std::size_t>(end) <= database[static_cast<std::size_t>(index)].size(),
                "end within its sequence");
        require(static_cast<std::size_t>(end - start) >= length, "span covers the pattern");
    }
}

// Shards that each hold one side of `cut`, reached in this process.
class CutDatabase final : public ShardLink {
public:
    // Indices below cut go to part 0 and the rest to part 1, so cut 0 leaves part 0 empty and cut
    // equal to the size leaves part 1 empty.
    CutDatabase(const SequenceDatabase& database, std::size_t cut) {
        for (std::size_t i = 0; i < database.size(); ++i) {
            parts_[i < cut ? 0 : 1].add_sequence(
                std::string_view(database[i].data(), database[i].size()));
        }
        for (const Database& part : parts_) {
            sizes.push_back(part.size());
            shards_.push_back(std::make_unique<Shard>(part, 2));
        }
    }

    // Sends the same request to each shard and returns the replies in shard order, the order sizes
    // uses.
    std::vector<std::string> exchange(const std::string& request) override {
        std::vector<std::string> replies;
        for (const auto& shard : shards_) replies.push_back(shard->handle(request));
        return replies;
    }

    std::vector<std::size_t> sizes;

private:
    std::array<Database, 2> parts_;
    std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace quarn::fuzz
