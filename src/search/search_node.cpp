/*
 * Builds pattern records from found patterns, and builds the letter alphabet as a mask.
 */
#include "search/search_node.hpp"

#include <algorithm>

namespace quarn {

std::vector<Pattern> to_patterns(const std::vector<FoundPattern<FlatProjection>>& found) {
    std::vector<Pattern> patterns;
    patterns.reserve(found.size());
    for (const FoundPattern<FlatProjection>& pattern : found) {
        // Each record takes its projection over by move, so every found projection is left moved
        // from.
        patterns.push_back(Pattern::found(pattern.pattern,
                                          std::move(*pattern.projection),
                                          to_candidate_set(pattern.candidates),
                                          pattern.support));
    }
    return patterns;
}

SymbolMask alphabet_of(std::int32_t alpha) {
    constexpr std::int32_t first_code = 97;  // 'a'
    constexpr std::int32_t largest_alphabet = 127 - first_code + 1;
    SymbolMask alphabet;
    // Clamping gives 0 to 31 letters: alpha 3 yields a, b, c; alpha 40 stops at code 127; a
    // negative alpha yields none.
    for (std::int32_t code = first_code; code < first_code + std::clamp(alpha, 0, largest_alphabet);
         ++code) {
        alphabet.insert(static_cast<Symbol>(code));
    }
    return alphabet;
}

}  // namespace quarn
