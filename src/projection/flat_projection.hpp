#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/types.hpp"
#include "projection/symbol_mask.hpp"

namespace quarn {

// One occurrence as the search keeps it: contiguous, in sequence order.
struct OccurrenceEntry {
    std::int32_t sequence;
    std::int32_t start;
    std::int32_t end;
};
using FlatProjection = std::vector<OccurrenceEntry>;

// One projection and support per symbol, indexed by byte: the extensions of
// a pattern by each of its candidates, or the seeds of an alphabet.
struct SymbolProjections {
    std::array<FlatProjection, 256> projections;
    std::array<std::int32_t, 256> supports{};

    // Empties the slots of `symbols`, keeping the room their vectors grew.
    void clear(const SymbolMask& symbols) {
        symbols.for_each([&](Symbol symbol) {
            projections[SymbolMask::byte(symbol)].clear();
            supports[SymbolMask::byte(symbol)] = 0;
        });
    }
};

Projection to_projection(const FlatProjection& flat);
FlatProjection to_flat(const Projection& projection);

}  // namespace quarn
