/*
 * Seeds single-symbol projections. For each sequence it records the first position of each wanted
 * symbol that still leaves room for min_size symbols, as a one-symbol window from j to j + 1.
 * project_item runs the same scan for one symbol code and returns its seeds as a Projection.
 */
#include "model/pattern_miner.hpp"

namespace quarn {

void PatternMiner::first_occurrences(const SequenceDatabase& database, const SymbolMask& symbols,
                                     SymbolProjections& seeds) const {
    symbols.for_each([&](Symbol symbol) { seeds.projections[SymbolMask::byte(symbol)].clear(); });
    // At least min_size symbols must remain from a position on, itself
    // included; a negative min_size widens past every length.
    const std::uint64_t remaining_needed = widen_setting(min_size);
    for (std::size_t i = 0; i < database.size(); ++i) {
        const Sequence& sequence = database[i];
        const std::size_t length = searchable_length(sequence);
        if (remaining_needed > length) continue;
        // Example: length 5 and a need of 2 give 4 examined positions, 0 to 3, since position 4
        // leaves only one symbol. A need of 0 examines every position.
        const std::size_t examined =
            remaining_needed == 0 ? length : length - static_cast<std::size_t>(remaining_needed) + 1;
        // Each symbol is recorded at most once per sequence, and the scan stops early once every
        // symbol has been found.
        SymbolMask pending = symbols;
        for (std::size_t j = 0; j < examined && !pending.empty(); ++j) {
            const Symbol symbol = sequence[j];
            if (!pending.contains(symbol)) continue;
            pending.erase(symbol);
            const auto position = static_cast<std::int32_t>(j);
            seeds.projections[SymbolMask::byte(symbol)].push_back(
                {static_cast<std::int32_t>(i), position, position + 1});
        }
    }
}

Projection PatternMiner::project_item(const SequenceDatabase& database, std::int32_t item) const {
    const std::optional<Symbol> symbol = symbol_of_code(item);
    if (!symbol) return {};
    SymbolMask only;
    only.insert(*symbol);
    SymbolProjections seeds;
    first_occurrences(database, only, seeds);
    return to_projection(seeds.projections[SymbolMask::byte(*symbol)]);
}

}  // namespace quarn
