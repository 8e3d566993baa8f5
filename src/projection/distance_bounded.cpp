#include "model/pattern_miner.hpp"

namespace quarn {

// The first window of the pattern's length whose codes lie within a Euclidean
// distance of n * |tolerance| of the pattern's codes.
Projection PatternMiner::project_soft(const SequenceDatabase& database, const Pattern& pattern,
                                      double tolerance) const {
    Projection projection;
    const Sequence& symbols = pattern.pattern;
    const std::size_t length = symbols.size();
    if (length == 0) return projection;
    const double bound = static_cast<double>(length) * tolerance;
    const double threshold = bound * bound;
    for (std::size_t i = 0; i < database.size(); ++i) {
        const Sequence& sequence = database[i];
        const std::size_t sequence_length = searchable_length(sequence);
        for (std::size_t j = 0; j + length <= sequence_length; ++j) {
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

}  // namespace quarn
