#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/types.hpp"

namespace quarn {

// The sequences back to back: one symbol after another and one offset per
// sequence. Every operation reads databases in this form: of letters, a byte
// a symbol; of a vocabulary's codes, 2 or 4 bytes a symbol.
template <typename S>
class BasicDatabase {
public:
    using Symbol = S;
    using Row = SymbolRow<S>;

    BasicDatabase() = default;
    explicit BasicDatabase(const std::vector<std::vector<S>>& sequences) {
        std::size_t symbols = 0;
        for (const std::vector<S>& sequence : sequences) symbols += sequence.size();
        reserve(sequences.size(), symbols);
        for (const std::vector<S>& sequence : sequences) {
            add_sequence(Row{sequence.data(), sequence.size()});
        }
    }

    std::size_t size() const { return starts_.size() - 1; }
    std::size_t symbol_count() const { return symbols_.size(); }
    // Every sequence's symbols, back to back.
    Row all_symbols() const { return {symbols_.data(), symbols_.size()}; }

    Row operator[](std::size_t index) const {
        return {symbols_.data() + starts_[index], starts_[index + 1] - starts_[index]};
    }

    void reserve(std::size_t sequences, std::size_t symbols) {
        starts_.reserve(sequences + 1);
        symbols_.reserve(symbols);
    }
    void add_sequence(Row symbols) {
        std::copy(symbols.begin(), symbols.end(), add_sequence(symbols.size()));
    }
    // Adds a sequence of `length` symbols and returns where to write them.
    S* add_sequence(std::size_t length) {
        const std::size_t begin = symbols_.size();
        symbols_.resize(begin + length);
        starts_.push_back(symbols_.size());
        return symbols_.data() + begin;
    }
    // Drops the spare capacity that growing left behind.
    void shrink_to_fit() {
        symbols_.shrink_to_fit();
        starts_.shrink_to_fit();
    }

private:
    std::vector<S> symbols_;
    // Where each sequence starts, and one past the last: no test for the first.
    std::vector<std::uint64_t> starts_{0};
};

using Database = BasicDatabase<char>;

// The codes of a vocabulary: up to 2^16 codes in 2 bytes a symbol, up to
// 2^24 in 4.
constexpr std::uint64_t most_short_codes = std::uint64_t{1} << 16;
constexpr std::uint64_t most_codes = std::uint64_t{1} << 24;
using ShortCodeDatabase = BasicDatabase<std::uint16_t>;
using LongCodeDatabase = BasicDatabase<std::uint32_t>;

// Positions are int32: symbols past the largest one are out of reach, which
// keeps every position and end within range whatever the input.
template <typename Row>
std::size_t searchable_length(const Row& sequence) {
    return std::min<std::size_t>(sequence.size(), std::numeric_limits<std::int32_t>::max());
}

}  // namespace quarn
