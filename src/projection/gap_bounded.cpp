#include "model/pattern_miner.hpp"

namespace quarn {

// Greedy single pass: the start is the first appearance of the first symbol,
// every later symbol its first appearance after the previous match.
Projection PatternMiner::project(const SequenceDatabase& database, const Pattern& pattern) const {
    Projection projection;
    const Sequence& symbols = pattern.pattern;
    if (symbols.empty()) return projection;
    const auto length = static_cast<std::int32_t>(symbols.size());
    // 64 bits: a saturated product less the length must not wrap.
    const std::int64_t gap_budget =
        std::int64_t{truncate_to_int32(static_cast<double>(length) * duration)} - length;
    for (std::size_t i = 0; i < database.size(); ++i) {
        const Sequence& sequence = database[i];
        std::size_t matched = 0;
        std::size_t start = 0;
        std::int64_t gaps = 0;
        const std::size_t sequence_length = searchable_length(sequence);
        for (std::size_t p = 0; p < sequence_length; ++p) {
            if (sequence[p] == symbols[matched]) {
                if (matched == 0) start = p;
                if (++matched == symbols.size()) {
                    projection.emplace(static_cast<std::int32_t>(i),
                                       Occurrence{static_cast<std::int32_t>(start),
                                                  static_cast<std::int32_t>(p + 1)});
                    break;
                }
            } else if (matched > 0 && ++gaps > gap_budget) {
                break;
            }
        }
    }
    return projection;
}

}  // namespace quarn
