#include <algorithm>
#include <memory>

#include "model/pattern_miner.hpp"

namespace quarn {

namespace {
constexpr std::int32_t first_code = 97;  // 'a'
constexpr std::int32_t largest_alphabet = 127 - first_code + 1;
}  // namespace

void PatternMiner::mine_singletons(const SequenceDatabase& database) {
    // Codes past 127 do not exist as signed bytes: the alphabet stops there.
    const std::int32_t size = std::clamp(alpha, 0, largest_alphabet);
    SymbolMask alphabet;
    for (std::int32_t code = first_code; code < first_code + size; ++code) {
        alphabet.insert(static_cast<Symbol>(code));
    }
    const auto seeds = std::make_unique<SymbolProjections>();
    first_occurrences(database, alphabet, *seeds);
    // Pushed in increasing code order.
    alphabet.for_each([&](Symbol symbol) {
        FlatProjection& projection = seeds->projections[SymbolMask::byte(symbol)];
        const SymbolMask candidates = window_symbols(database, projection, 1);
        const auto support = static_cast<std::int32_t>(projection.size());
        queue.push_back({Sequence{symbol}, std::move(projection), candidates, support});
        std::push_heap(queue.begin(), queue.end(), queue_order{});
    });
}

}  // namespace quarn
