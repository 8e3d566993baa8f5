/*
 * Plain reference forms of the two locate operations, each giving a Projection from a sequence's
 * index to the [start, end) of the one occurrence it keeps. project follows the pattern greedily
 * from the first appearance of its first symbol under a budget of unmatched positions;
 * project_soft takes the first window whose codes lie close enough to the pattern's. Both are
 * instantiated for letters, 16-bit and 32-bit codes.
 */
#include "reference/locate.hpp"

#include <cstdint>

namespace quarn::reference {

namespace {

// Widened to 64 bits before subtracting, so a smaller 32-bit code minus a larger one goes negative
// instead of wrapping.
std::int64_t distance_code(Symbol symbol) { return symbol_code(symbol); }
std::int64_t distance_code(std::uint16_t code) { return code; }
std::int64_t distance_code(std::uint32_t code) { return code; }

}  // namespace

template <typename S>
Projection project(const std::vector<std::vector<S>>& database, const std::vector<S>& pattern,
                   double duration) {
    Projection projection;
    if (pattern.empty()) return projection;
    const auto n = static_cast<std::int64_t>(pattern.size());
    // Example: n = 3, duration 2.0 gives 6 - 3 = 3 unmatched positions.
    const std::int64_t budget = truncate_to_int32(static_cast<double>(n) * duration) - n;
    for (std::size_t i = 0; i < database.size(); ++i) {
        std::int64_t matched = 0;
        std::int64_t start = 0;
        std::int64_t gaps = 0;
        // The start stays at the first match of the first symbol: pattern ab, budget 1, sequence
        // axxab spends two gaps and gets no entry.
        for (std::size_t p = 0; p < database[i].size(); ++p) {
            if (database[i][p] == pattern[static_cast<std::size_t>(matched)]) {
                if (matched == 0) start = static_cast<std::int64_t>(p);
                if (++matched == n) {
                    projection[static_cast<std::int32_t>(i)] = {static_cast<std::int32_t>(start),
                                                                static_cast<std::int32_t>(p + 1)};
                    break;
                }
            } else if (matched > 0 && ++gaps > budget) {
                break;
            }
        }
    }
    return projection;
}

template <typename S>
Projection project_soft(const std::vector<std::vector<S>>& database, const std::vector<S>& pattern,
                        double tolerance) {
    Projection projection;
    const std::size_t n = pattern.size();
    if (n == 0) return projection;
    const double bound = static_cast<double>(n) * tolerance;
    // Squaring the bound lets sums of squares compare without a root; n = 2, tolerance 1.0 give 4.
    const double threshold = bound * bound;
    for (std::size_t i = 0; i < database.size(); ++i) {
        for (std::size_t j = 0; j + n <= database[i].size(); ++j) {
            double sum = 0.0;
            for (std::size_t t = 0; t < n; ++t) {
                const std::int64_t difference =
                    distance_code(database[i][j + t]) - distance_code(pattern[t]);
                sum += static_cast<double>(difference * difference);
                if (sum > threshold) break;
            }
            // Strictly below: codes 11, 11 against 10, 10 sum to 2 and match; 11, 12 sum to 5 and
            // do not.
            if (sum < threshold) {
                projection[static_cast<std::int32_t>(i)] = {static_cast<std::int32_t>(j),
                                                            static_cast<std::int32_t>(j + n)};
                break;
            }
        }
    }
    return projection;
}

#define QUARN_REFERENCE_OF(S)                                               \
    template Projection project(                                            \
        const std::vector<std::vector<S>>&, const std::vector<S>&, double); \
    template Projection project_soft(                                       \
        const std::vector<std::vector<S>>&, const std::vector<S>&, double);
QUARN_REFERENCE_OF(Symbol)
QUARN_REFERENCE_OF(std::uint16_t)
QUARN_REFERENCE_OF(std::uint32_t)
#undef QUARN_REFERENCE_OF

}  // namespace quarn::reference
