/*
 * Converts between the keyed Projection, which holds one occurrence per sequence index, and
 * FlatProjection, a vector of (sequence, start, end) entries.
 */
#include "projection/flat_projection.hpp"

namespace quarn {

Projection to_projection(const FlatProjection& flat) {
    Projection projection;
    projection.reserve(flat.size());
    for (const auto& [sequence, start, end] : flat)
        projection.emplace(sequence, Occurrence{start, end});
    return projection;
}

FlatProjection to_flat(const Projection& projection) {
    FlatProjection flat;
    // Entries follow the projection's iteration order.
    flat.reserve(projection.size());
    for (const auto& [sequence, occurrence] : projection) {
        flat.push_back({sequence, occurrence.first, occurrence.second});
    }
    return flat;
}

}  // namespace quarn
