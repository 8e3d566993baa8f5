#include "search/search_node.hpp"

namespace quarn {

Pattern to_pattern(SearchNode&& node) {
    return Pattern(std::move(node.pattern),
                   to_projection(node.projection),
                   to_candidate_set(node.candidates),
                   node.support);
}

SymbolMask alphabet_of(std::int32_t alpha) {
    constexpr std::int32_t first_code = 97;  // 'a'
    constexpr std::int32_t largest_alphabet = 127 - first_code + 1;
    SymbolMask alphabet;
    for (std::int32_t code = first_code; code < first_code + std::clamp(alpha, 0, largest_alphabet);
         ++code) {
        alphabet.insert(static_cast<Symbol>(code));
    }
    return alphabet;
}

}  // namespace quarn
