/*
 * Builds a MinerSettings, deriving max_span from max_size and duration and deriving max_gap from
 * the two.
 */
#include "model/miner_settings.hpp"

#include <limits>

namespace quarn {

namespace {

// max_span - max_size, saturated: only a clamped max_span can leave the range.
std::int32_t saturated_gap(std::int32_t max_span, std::int32_t max_size) {
    // The difference is taken in 64 bits; for example, a max_span of 15 and a max_size of 10 give
    // a gap of 5.
    const std::int64_t gap = std::int64_t{max_span} - max_size;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        gap, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Members are initialised in declaration order, so max_span is set before max_gap reads it.
MinerSettings::MinerSettings(std::int32_t alpha, std::int32_t min_size, std::int32_t max_size,
                             double duration, std::int32_t k, bool sort_alpha)
    : alpha(alpha),
      min_size(min_size),
      max_size(max_size),
      duration(duration),
      k(k),
      sort_alpha(sort_alpha),
      max_span(truncate_to_int32(static_cast<double>(max_size) * duration)),
      max_gap(saturated_gap(max_span, max_size)) {}

}  // namespace quarn
