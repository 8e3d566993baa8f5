// Decodes a byte string into settings, a database and a pattern, runs the
// search and both locate operations, and checks what must hold for any input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <set>

#include <fuzzer/FuzzedDataProvider.h>

#include "search/pattern_miner.hpp"

namespace {

using quarn::Pattern;
using quarn::PatternMiner;
using quarn::Projection;
using quarn::Sequence;
using quarn::SequenceDatabase;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

std::int32_t setting(FuzzedDataProvider& in) {
    constexpr std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::min() + 1,
                                         -2, -1, 0, 1, 31, 32,
                                         std::numeric_limits<std::int32_t>::max() - 1,
                                         std::numeric_limits<std::int32_t>::max()};
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return in.ConsumeIntegralInRange<std::int32_t>(-3, 12);
        case 1: return in.PickValueInArray(extremes);
        default: return in.ConsumeIntegral<std::int32_t>();
    }
}

double real(FuzzedDataProvider& in) {
    constexpr double extremes[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   1e300, -1e300, 1e-300, -0.0, 0.0, 1.0, 2.0, 1.5, 0.99,
                                   2147483647.0, 2147483648.0, -2147483649.0};
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return in.ConsumeFloatingPointInRange(-3.0, 4.0);
        case 1: return in.PickValueInArray(extremes);
        default: return in.ConsumeFloatingPoint<double>();
    }
}

Sequence symbols(FuzzedDataProvider& in, std::size_t max_length) {
    const bool any_byte = in.ConsumeBool();
    Sequence sequence(in.ConsumeIntegralInRange<std::size_t>(0, max_length));
    for (char& symbol : sequence) {
        symbol = any_byte ? static_cast<char>(in.ConsumeIntegral<std::uint8_t>())
                          : static_cast<char>('a' + in.ConsumeIntegralInRange(0, 3));
    }
    return sequence;
}

// Every entry lies inside its sequence and spans at least `length` positions.
void check_projection(const Projection& projection, const SequenceDatabase& database,
                      std::size_t length) {
    for (const auto& [index, occurrence] : projection) {
        require(index >= 0 && static_cast<std::size_t>(index) < database.size(), "key in range");
        const auto [start, end] = occurrence;
        require(start >= 0 && start < end, "0 <= start < end");
        require(static_cast<std::size_t>(end) <= database[static_cast<std::size_t>(index)].size(),
                "end within its sequence");
        require(static_cast<std::size_t>(end - start) >= length, "span covers the pattern");
    }
}

void check_mine(PatternMiner& miner, const SequenceDatabase& database) {
    const std::vector<Pattern> patterns = miner.mine(database);
    require(miner.k > 0 || patterns.empty(), "no results without room for them");
    require(miner.k <= 0 || patterns.size() <= static_cast<std::size_t>(miner.k), "at most k");
    require(static_cast<std::size_t>(miner.result_count) == patterns.size(), "result_count");
    require(miner.results.empty(), "results drained");
    std::set<Sequence> seen;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const Pattern& pattern = patterns[i];
        const std::size_t length = pattern.pattern.size();
        require(length >= 1, "no empty pattern");
        require(length >= quarn::widen_setting(miner.min_size), "length >= min_size");
        if (miner.max_size >= 0) {
            require(length <= std::max<std::size_t>(1, static_cast<std::size_t>(miner.max_size)),
                    "length <= max_size");
        }
        require(pattern.support >= 0, "support >= 0");
        require(static_cast<std::size_t>(pattern.support) <= pattern.projection.size(),
                "support <= entries");
        require(pattern.coef == 0.0, "coef untouched");
        require(seen.insert(pattern.pattern).second, "distinct patterns");
        check_projection(pattern.projection, database, length);
        if (i > 0 && miner.sort_alpha) {
            const Sequence& previous = patterns[i - 1].pattern;
            require(std::lexicographical_compare(
                        previous.begin(), previous.end(), pattern.pattern.begin(),
                        pattern.pattern.end(),
                        [](char a, char b) { return quarn::symbol_code(a) < quarn::symbol_code(b); }),
                    "strictly ascending symbols");
        } else if (i > 0) {
            require(patterns[i - 1].support <= pattern.support, "ascending support");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::int32_t alpha = setting(in);
    const std::int32_t min_size = setting(in);
    const std::int32_t max_size = setting(in);
    const double duration = real(in);
    const std::int32_t k = setting(in);
    const bool sort_alpha = in.ConsumeBool();
    const double tolerance = real(in);
    Pattern located(symbols(in, 5), {}, {}, 0);

    // Small enough that an unbounded search of every subsequence stays cheap.
    SequenceDatabase database(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (Sequence& sequence : database) sequence = symbols(in, 10);

    PatternMiner miner(alpha, min_size, max_size, duration, k, sort_alpha);
    check_mine(miner, database);

    const std::size_t length = located.pattern.size();
    const Projection exact = miner.project(database, located);
    check_projection(exact, database, length);
    for (const auto& [index, occurrence] : exact) {
        const Sequence& sequence = database[static_cast<std::size_t>(index)];
        require(sequence[static_cast<std::size_t>(occurrence.first)] == located.pattern.front() &&
                    sequence[static_cast<std::size_t>(occurrence.second - 1)] ==
                        located.pattern.back(),
                "exact match ends on the pattern's symbols");
    }
    const Projection soft = miner.project_soft(database, located, tolerance);
    check_projection(soft, database, length);
    for (const auto& [index, occurrence] : soft) {
        require(static_cast<std::size_t>(occurrence.second - occurrence.first) == length,
                "soft match spans the pattern's length");
    }
    return 0;
}
