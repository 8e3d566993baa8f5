#include <algorithm>

#include "model/pattern_miner.hpp"

namespace quarn {

namespace {
constexpr std::int32_t first_code = 97;  // 'a'
constexpr std::int32_t largest_alphabet = 127 - first_code + 1;
}  // namespace

void PatternMiner::mine_singletons(const SequenceDatabase& database) {
    // Codes past 127 do not exist as signed bytes: the alphabet stops there.
    const std::int32_t size = std::clamp(alpha, 0, largest_alphabet);
    for (std::int32_t code = first_code; code < first_code + size; ++code) {
        Sequence symbols{static_cast<Symbol>(code)};
        Projection projection = project_item(database, code);
        CandidateSet candidates = get_candidates(database, projection, symbols);
        const auto support = static_cast<std::int32_t>(projection.size());
        queue.emplace_back(std::move(symbols), std::move(projection), std::move(candidates),
                           support);
        std::push_heap(queue.begin(), queue.end(), queue_order{});
    }
}

}  // namespace quarn
