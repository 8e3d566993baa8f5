#include "search/search_node.hpp"

#include <optional>

namespace quarn {

std::vector<Pattern> to_patterns(const std::vector<FoundPattern<FlatProjection>>& found,
                                 WorkerTeam& team) {
    std::vector<std::optional<Pattern>> made(found.size());
    team.run(found.size(), [&](std::size_t i) {
        made[i].emplace(found[i].pattern,
                        to_projection(*found[i].projection),
                        to_candidate_set(found[i].candidates),
                        found[i].support);
    });
    std::vector<Pattern> patterns;
    patterns.reserve(made.size());
    for (std::optional<Pattern>& pattern : made) patterns.push_back(std::move(*pattern));
    return patterns;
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
