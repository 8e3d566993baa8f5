#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "model/types.hpp"

namespace quarn {

// A set of symbols as 256 bits, one per byte value.
class SymbolMask {
public:
    void insert(Symbol symbol) { words_[byte(symbol) >> 6] |= bit(symbol); }
    void erase(Symbol symbol) { words_[byte(symbol) >> 6] &= ~bit(symbol); }
    bool contains(Symbol symbol) const { return (words_[byte(symbol) >> 6] & bit(symbol)) != 0; }
    bool empty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }
    std::size_t size() const {
        std::size_t count = 0;
        for (const std::uint64_t word : words_)
            count += static_cast<std::size_t>(std::popcount(word));
        return count;
    }
    SymbolMask& operator|=(const SymbolMask& other) {
        for (std::size_t w = 0; w < words_.size(); ++w) words_[w] |= other.words_[w];
        return *this;
    }
    friend bool operator==(const SymbolMask&, const SymbolMask&) = default;

    // Calls `visit` with each symbol, in increasing byte order.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
                visit(
                    static_cast<Symbol>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
            }
        }
    }

    // A symbol's byte, a slot in tables indexed by byte value.
    static std::size_t byte(Symbol symbol) { return static_cast<unsigned char>(symbol); }
    static constexpr std::size_t byte_values = 256;

private:
    static std::uint64_t bit(Symbol symbol) { return std::uint64_t{1} << (byte(symbol) & 63); }

    std::array<std::uint64_t, 4> words_{};
};

inline CandidateSet to_candidate_set(const SymbolMask& mask) {
    CandidateSet candidates;
    mask.for_each([&](Symbol symbol) { candidates.insert(symbol); });
    return candidates;
}

}  // namespace quarn
