/*
 * Converts doubles to int32 with saturation, and converts occurrences between the Projection map
 * and the flat vector.
 */
#include "model/types.hpp"

#include <cmath>
#include <limits>

namespace quarn {

std::int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    // 2147483648.0 is the first double above the int32 maximum and -2147483649.0 the first whose
    // truncation falls below the minimum, so -2147483648.9 still truncates to the minimum.
    if (value >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

Projection to_projection(const FlatProjection& flat) {
    Projection projection;
    projection.reserve(flat.size());
    for (const auto& [sequence, start, end] : flat)
        projection.emplace(sequence, Occurrence{start, end});
    return projection;
}

FlatProjection to_flat(const Projection& projection) {
    FlatProjection flat;
    flat.reserve(projection.size());
    for (const auto& [sequence, occurrence] : projection) {
        flat.push_back({sequence, occurrence.first, occurrence.second});
    }
    return flat;
}

}  // namespace quarn
