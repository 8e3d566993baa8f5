#pragma once

#include <algorithm>
#include <cstdint>

#include "model/types.hpp"

namespace quarn {

// The six settings of a mining run and the limits derived from them. Nothing
// is validated: the operations define a result for every value.
struct MinerSettings {
    MinerSettings(std::int32_t alpha, std::int32_t min_size, std::int32_t max_size, double duration,
                  std::int32_t k, bool sort_alpha);

    const std::int32_t alpha;
    const std::int32_t min_size;
    const std::int32_t max_size;
    const double duration;
    const std::int32_t k;
    const bool sort_alpha;
    // Largest number of positions one occurrence may span.
    const std::int32_t max_span;
    // Largest number of unmatched positions inside an occurrence.
    const std::int32_t max_gap;

    // One past the last position where the next symbol of a pattern of
    // `length` symbols, occurring from `start`, may stand in a sequence of
    // `sequence_length` symbols: the span stays within max_span, the
    // unmatched positions within max_gap, and the position inside the
    // sequence. In 64 bits, so that no setting can overflow it.
    std::int64_t extension_limit(std::int32_t start, std::int32_t length,
                                 std::size_t sequence_length) const {
        return std::min(start + extension_reach(length),
                        static_cast<std::int64_t>(sequence_length));
    }
    // How far past its start the window of an occurrence of a pattern of
    // `length` symbols reaches, the sequence's end aside.
    std::int64_t extension_reach(std::int32_t length) const {
        return std::min(std::int64_t{max_gap} + length + 1, std::int64_t{max_span});
    }
};

}  // namespace quarn
