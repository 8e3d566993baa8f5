#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "model/types.hpp"

namespace quarn {

// The sequences back to back: one byte per symbol and one offset per
// sequence. Every operation reads databases in this form.
class Database {
public:
    Database() = default;
    explicit Database(const SequenceDatabase& sequences);

    std::size_t size() const { return starts_.size() - 1; }
    std::size_t symbol_count() const { return symbols_.size(); }
    // Every sequence's symbols, back to back.
    std::string_view all_symbols() const { return {symbols_.data(), symbols_.size()}; }

    std::string_view operator[](std::size_t index) const {
        return {symbols_.data() + starts_[index], starts_[index + 1] - starts_[index]};
    }

    void reserve(std::size_t sequences, std::size_t symbols) {
        starts_.reserve(sequences + 1);
        symbols_.reserve(symbols);
    }
    void add_sequence(std::string_view symbols) {
        std::copy(symbols.begin(), symbols.end(), add_sequence(symbols.size()));
    }
    // Adds a sequence of `length` symbols and returns where to write them.
    Symbol* add_sequence(std::size_t length) {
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
    std::vector<Symbol> symbols_;
    // Where each sequence starts, and one past the last: no test for the first.
    std::vector<std::uint64_t> starts_{0};
};

// Positions are int32: symbols past the largest one are out of reach, which
// keeps every position and end within range whatever the input.
inline std::size_t searchable_length(std::string_view sequence) {
    return std::min<std::size_t>(sequence.size(), std::numeric_limits<std::int32_t>::max());
}

}  // namespace quarn
