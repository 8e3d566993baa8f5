#include <array>
#include <cmath>

#include "model/pattern_miner.hpp"

namespace quarn {

namespace {

// The bytes whose codes lie within a distance of a pattern code: `byte - low`,
// taken modulo 256, is at most `span`.
struct CodeRange {
    unsigned char low = 0;
    unsigned char span = 255;

    bool contains(Symbol symbol) const {
        return static_cast<unsigned char>(static_cast<unsigned char>(symbol) - low) <= span;
    }
};

// A window passes only when each of its terms alone is below the threshold,
// so the first few symbols rule most windows out before any sum is taken.
constexpr std::size_t filtered_symbols = 3;
using CodeRanges = std::array<CodeRange, filtered_symbols>;

template <std::size_t Checked>
bool may_pass(const Symbol* window, const CodeRanges& ranges) {
    bool possible = true;
    // Branch-free: most windows fail, and every test costs less than a
    // mispredicted early exit.
    for (std::size_t t = 0; t < Checked; ++t) possible &= ranges[t].contains(window[t]);
    return possible;
}

template <std::size_t Checked>
Projection first_close_windows(const SequenceDatabase& database, const Sequence& symbols,
                               double threshold, const CodeRanges& ranges) {
    Projection projection;
    const std::size_t length = symbols.size();
    for (std::size_t i = 0; i < database.size(); ++i) {
        const Sequence& sequence = database[i];
        const std::size_t sequence_length = searchable_length(sequence);
        for (std::size_t j = 0; j + length <= sequence_length; ++j) {
            if (!may_pass<Checked>(sequence.data() + j, ranges)) continue;
            double sum = 0.0;
            for (std::size_t t = 0; t < length && !(sum > threshold); ++t) {
                const std::int32_t difference =
                    symbol_code(sequence[j + t]) - symbol_code(symbols[t]);
                sum += static_cast<double>(difference * difference);
            }
            // An abandoned window has sum > threshold and fails here too.
            if (sum < threshold) {
                projection.emplace(static_cast<std::int32_t>(i),
                                   Occurrence{static_cast<std::int32_t>(j),
                                              static_cast<std::int32_t>(j + length)});
                break;
            }
        }
    }
    return projection;
}

}  // namespace

// The first window of the pattern's length whose codes lie within a Euclidean
// distance of n * |tolerance| of the pattern's codes.
Projection PatternMiner::project_soft(const SequenceDatabase& database, const Pattern& pattern,
                                      double tolerance) const {
    const Sequence& symbols = pattern.pattern;
    if (symbols.empty()) return {};
    const double bound = static_cast<double>(symbols.size()) * tolerance;
    const double threshold = bound * bound;
    // Sums are never negative: a threshold of 0 or NaN passes nothing.
    if (!(threshold > 0.0)) return {};

    // The largest code difference whose square alone stays below the
    // threshold. Codes differ by at most 255, so larger thresholds filter
    // nothing (an infinite one included).
    CodeRanges ranges{};
    if (threshold <= 255.0 * 255.0) {
        double radius = std::floor(std::sqrt(threshold));
        while (radius > 0.0 && radius * radius >= threshold) radius -= 1.0;
        while ((radius + 1.0) * (radius + 1.0) < threshold) radius += 1.0;
        const auto r = static_cast<std::int32_t>(radius);
        for (std::size_t t = 0; t < std::min(symbols.size(), filtered_symbols); ++t) {
            const std::int32_t low = std::max(symbol_code(symbols[t]) - r, -128);
            const std::int32_t high = std::min(symbol_code(symbols[t]) + r, 127);
            ranges[t] = {static_cast<unsigned char>(low), static_cast<unsigned char>(high - low)};
        }
    }
    switch (symbols.size()) {
        case 1: return first_close_windows<1>(database, symbols, threshold, ranges);
        case 2: return first_close_windows<2>(database, symbols, threshold, ranges);
        default: return first_close_windows<filtered_symbols>(database, symbols, threshold, ranges);
    }
}

}  // namespace quarn
