/*
 * Extends a pattern's occurrences by one symbol. The window after each occurrence's end is
 * scanned, and every wanted symbol found there yields a longer occurrence with the same start.
 * Support counts only the extensions whose unmatched positions stay under a limit derived from
 * duration, so a slot's support can be smaller than its entry count. project_incremental runs this
 * for a single symbol code.
 */
#include "model/pattern_miner.hpp"

namespace quarn {

void PatternMiner::extend(const SequenceDatabase& database, const FlatProjection& projection,
                          std::int32_t length, const SymbolMask& symbols,
                          SymbolProjections& extensions) const {
    symbols.for_each([&](Symbol symbol) {
        extensions.projections[SymbolMask::byte(symbol)].clear();
        extensions.supports[SymbolMask::byte(symbol)] = 0;
    });
    // From the length before the extension.
    const std::uint64_t threshold =
        widen_setting(truncate_to_int32((duration - 1.0) * static_cast<double>(length)));
    for (const auto& [index, start, end] : projection) {
        const Sequence& sequence = database[static_cast<std::size_t>(index)];
        const Symbol* symbols_at = sequence.data();
        const std::int64_t limit =
            extension_limit(start, length, sequence);
        // Each symbol extends at its first position in the window.
        SymbolMask pending = symbols;
        for (std::int64_t p = end; p < limit; ++p) {
            const Symbol symbol = symbols_at[p];
            if (!pending.contains(symbol)) continue;
            pending.erase(symbol);
            const std::size_t slot = SymbolMask::byte(symbol);
            extensions.projections[slot].push_back({index, start, static_cast<std::int32_t>(p + 1)});
            // These are the positions from start to p not taken by the extended pattern's length +
            // 1 symbols. Example: duration 1.5 and length 4 truncate to a threshold of 2, so only
            // gaps of 0 and 1 add support.
            const std::int64_t gap = p - start - length;
            if (static_cast<std::uint64_t>(gap) < threshold) ++extensions.supports[slot];
            if (pending.empty()) break;
        }
    }
}

ExtendedProjection PatternMiner::project_incremental(const SequenceDatabase& database,
                                                     const Pattern& pattern,
                                                     std::int32_t item) const {
    const std::optional<Symbol> symbol = symbol_of_code(item);
    // A code that maps to no symbol yields no occurrences and zero support.
    if (!symbol) return {{}, 0};
    SymbolMask only;
    only.insert(*symbol);
    SymbolProjections extensions;
    extend(database, to_flat(pattern.projection),
           static_cast<std::int32_t>(pattern.pattern.size()), only, extensions);
    const std::size_t slot = SymbolMask::byte(*symbol);
    return {to_projection(extensions.projections[slot]), extensions.supports[slot]};
}

}  // namespace quarn
