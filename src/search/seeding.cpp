/*
 * Seeds the search queue with one pattern per symbol of the alphabet set by alpha. Each seed
 * carries the projection that first_occurrences built for it, the candidate symbols from its
 * length-one windows, and a support equal to that projection's number of entries.
 */
#include <algorithm>
#include <memory>

#include "projection/scans.hpp"
#include "search/pattern_miner.hpp"

namespace quarn {

void PatternMiner::mine_singletons(const Database& database, WorkerTeam& team) {
    const SymbolMask alphabet = alphabet_of(alpha);
    const auto seeds = std::make_unique<SymbolProjections>();
    first_occurrences(*this, database, alphabet, *seeds, team);
    // Pushed in increasing code order.
    alphabet.for_each([&](Symbol symbol) {
        // The projection is moved into the queue, so each symbol's slot in the seeds is read only
        // once.
        FlatProjection& projection = seeds->projections[SymbolMask::byte(symbol)];
        const SymbolMask candidates = window_symbols(*this, database, projection, 1, team);
        const auto support = static_cast<std::int32_t>(projection.size());
        queue.push_back({Sequence{symbol}, std::move(projection), candidates, support});
        // Calling push_heap after each push_back keeps the queue a heap under queue_order, as
        // mine's pop_heap requires.
        std::push_heap(queue.begin(), queue.end(), queue_order{});
    });
}

}  // namespace quarn
