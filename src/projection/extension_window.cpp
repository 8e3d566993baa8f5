#include <algorithm>

#include "model/pattern_miner.hpp"

namespace quarn {

// The next symbol at p must keep the span within max_span, the unmatched
// positions within max_gap, and p inside the sequence.
std::int64_t PatternMiner::extension_limit(std::int32_t start, std::int32_t length,
                                           std::int32_t sequence_length) const {
    return std::min({std::int64_t{start} + max_gap + length + 1,
                     std::int64_t{start} + max_span, std::int64_t{sequence_length}});
}

}  // namespace quarn
