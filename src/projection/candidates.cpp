/*
 * Gathers the symbols that could extend a pattern. For every occurrence, each symbol between the
 * occurrence's end and its extension limit is added to one set. get_candidates flattens the
 * projection first and packs the set into a CandidateSet.
 */
#include "model/pattern_miner.hpp"

namespace quarn {

SymbolMask PatternMiner::window_symbols(const SequenceDatabase& database,
                                        const FlatProjection& projection,
                                        std::int32_t length) const {
    SymbolMask symbols;
    const std::uint64_t full = widen_setting(alpha);
    for (const auto& [index, start, end] : projection) {
        // Tested before every entry: once the set holds alpha symbols it stops.
        if (symbols.size() == full) break;
        const Sequence& sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t limit =
            extension_limit(start, length, sequence);
        // Positions run from the end up to the limit, exclusive, so a limit at or before the end
        // adds nothing for that entry.
        for (std::int64_t p = end; p < limit; ++p) symbols.insert(sequence[static_cast<std::size_t>(p)]);
    }
    return symbols;
}

CandidateSet PatternMiner::get_candidates(const SequenceDatabase& database,
                                          const Projection& projection,
                                          const Sequence& pattern) const {
    return to_candidate_set(
        window_symbols(database, to_flat(projection), static_cast<std::int32_t>(pattern.size())));
}

}  // namespace quarn
