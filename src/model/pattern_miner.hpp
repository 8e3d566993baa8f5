#pragma once

#include <algorithm>
#include <vector>

#include "model/pattern.hpp"
#include "search/search_node.hpp"

namespace quarn {

// The settings of a mining run, the limits derived from them, and the working
// heaps of one search. The constructor validates nothing.
class PatternMiner {
public:
    PatternMiner(std::int32_t alpha, std::int32_t min_size, std::int32_t max_size,
                 double duration, std::int32_t k, bool sort_alpha);

    const std::int32_t alpha;
    const std::int32_t min_size;
    const std::int32_t max_size;
    const double duration;
    const std::int32_t k;
    const bool sort_alpha;
    // Largest number of positions one occurrence may span.
    const std::int32_t max_span;
    // Largest number of unmatched positions inside an occurrence.
    const std::int32_t max_gap;

    std::int32_t result_count = 0;
    std::vector<SearchNode> results;  // heap by support: weakest kept in front
    std::vector<SearchNode> queue;    // heap under queue_order

    std::vector<Pattern> mine(const SequenceDatabase& database);
    Projection project(const SequenceDatabase& database, const Pattern& pattern) const;
    Projection project_soft(const SequenceDatabase& database, const Pattern& pattern,
                            double tolerance) const;

    void mine_singletons(const SequenceDatabase& database);
    Projection project_item(const SequenceDatabase& database, std::int32_t item) const;
    ExtendedProjection project_incremental(const SequenceDatabase& database,
                                           const Pattern& pattern, std::int32_t item) const;
    CandidateSet get_candidates(const SequenceDatabase& database, const Projection& projection,
                                const Sequence& pattern) const;

    // The fast forms of the three operations above, on flat projections and
    // symbol masks, which the search uses throughout.

    // The first qualifying occurrence of each symbol of `symbols`, in one pass.
    void first_occurrences(const SequenceDatabase& database, const SymbolMask& symbols,
                           SymbolProjections& seeds) const;
    // The extension of every entry by each symbol of `symbols` at once: one
    // scan of each window instead of one per symbol.
    void extend(const SequenceDatabase& database, const FlatProjection& projection,
                std::int32_t length, const SymbolMask& symbols,
                SymbolProjections& extensions) const;
    // The symbols in the windows of the entries, read until they number alpha.
    SymbolMask window_symbols(const SequenceDatabase& database, const FlatProjection& projection,
                              std::int32_t length) const;

    // One past the last position where the next symbol of a pattern of
    // `length` symbols, occurring from `start`, may stand in `sequence`: the
    // span stays within max_span, the unmatched positions within max_gap,
    // and the position inside the sequence. In 64 bits, so that no setting
    // can overflow it.
    std::int64_t extension_limit(std::int32_t start, std::int32_t length,
                                 const Sequence& sequence) const {
        return std::min({std::int64_t{start} + max_gap + length + 1,
                         std::int64_t{start} + max_span,
                         static_cast<std::int64_t>(searchable_length(sequence))});
    }
};

}  // namespace quarn
