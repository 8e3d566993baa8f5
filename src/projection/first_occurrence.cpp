#include "model/pattern_miner.hpp"

namespace quarn {

Projection PatternMiner::project_item(const SequenceDatabase& database, std::int32_t item) const {
    Projection projection;
    // A negative min_size widens past every length, so no position qualifies.
    const std::uint64_t remaining_needed = widen_setting(min_size);
    for (std::size_t i = 0; i < database.size(); ++i) {
        const Sequence& sequence = database[i];
        const std::size_t length = searchable_length(sequence);
        for (std::size_t j = 0; j < length && remaining_needed <= length - j; ++j) {
            if (symbol_code(sequence[j]) == item) {
                const auto position = static_cast<std::int32_t>(j);
                projection.emplace(static_cast<std::int32_t>(i),
                                   Occurrence{position, position + 1});
                break;
            }
        }
    }
    return projection;
}

}  // namespace quarn
