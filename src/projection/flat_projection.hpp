#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/types.hpp"

namespace quarn {

// One occurrence as the search keeps it: contiguous, in sequence order.
struct OccurrenceEntry {
    std::int32_t sequence;
    std::int32_t start;
    std::int32_t end;
};
using FlatProjection = std::vector<OccurrenceEntry>;

// A set of symbols as 256 bits, one per byte value.
class SymbolMask {
public:
    void insert(Symbol symbol) { words_[byte(symbol) >> 6] |= bit(symbol); }
    void erase(Symbol symbol) { words_[byte(symbol) >> 6] &= ~bit(symbol); }
    bool contains(Symbol symbol) const { return (words_[byte(symbol) >> 6] & bit(symbol)) != 0; }
    bool empty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }
    std::size_t size() const {
        std::size_t count = 0;
        for (const std::uint64_t word : words_) count += static_cast<std::size_t>(std::popcount(word));
        return count;
    }
    // Calls `visit` with each symbol, in increasing byte order.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
                visit(static_cast<Symbol>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
            }
        }
    }

    static std::size_t byte(Symbol symbol) { return static_cast<unsigned char>(symbol); }

private:
    static std::uint64_t bit(Symbol symbol) { return std::uint64_t{1} << (byte(symbol) & 63); }

    std::array<std::uint64_t, 4> words_{};
};

// One projection and support per symbol, indexed by byte: the extensions of
// a pattern by each of its candidates, or the seeds of an alphabet.
struct SymbolProjections {
    std::array<FlatProjection, 256> projections;
    std::array<std::int32_t, 256> supports{};
};

Projection to_projection(const FlatProjection& flat);
FlatProjection to_flat(const Projection& projection);
CandidateSet to_candidate_set(const SymbolMask& mask);

}  // namespace quarn
