#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/types.hpp"
#include "projection/symbol_mask.hpp"

namespace quarn {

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

}  // namespace quarn
