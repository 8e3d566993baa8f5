#include "search/search_node.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

namespace quarn {

std::vector<Pattern> to_patterns(const std::vector<FoundPattern<FlatProjection>>& found,
                                 WorkerTeam& team) {
    // The largest first: the threads then finish together.
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return found[a].projection->size() > found[b].projection->size();
    });
    std::vector<std::optional<Pattern>> made(found.size());
    team.run(found.size(), [&](std::size_t task) {
        const std::size_t i = order[task];
        made[i].emplace(Pattern::found(found[i].pattern,
                                       std::move(*found[i].projection),
                                       to_candidate_set(found[i].candidates),
                                       found[i].support));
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
