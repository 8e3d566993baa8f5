#include "model/pattern_miner.hpp"

namespace quarn {

CandidateSet PatternMiner::get_candidates(const SequenceDatabase& database,
                                          const Projection& projection,
                                          const Sequence& pattern) const {
    CandidateSet candidates;
    const auto length = static_cast<std::int32_t>(pattern.size());
    const std::uint64_t full = widen_setting(alpha);
    for (const auto& [index, occurrence] : projection) {
        if (candidates.size() == full) break;
        const Sequence& sequence = database[static_cast<std::size_t>(index)];
        const auto [start, end] = occurrence;
        const std::int64_t limit =
            extension_limit(start, length, static_cast<std::int32_t>(searchable_length(sequence)));
        for (std::int64_t p = end; p < limit; ++p) {
            candidates.insert(sequence[static_cast<std::size_t>(p)]);
        }
    }
    return candidates;
}

}  // namespace quarn
