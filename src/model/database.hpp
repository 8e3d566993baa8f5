#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "model/types.hpp"

namespace quarn {

// The sequences back to back: one byte per symbol and one end offset per
// sequence. Every operation reads databases in this form.
class Database {
public:
    Database() = default;
    explicit Database(const SequenceDatabase& sequences);

    std::size_t size() const { return ends_.size(); }
    std::size_t symbol_count() const { return symbols_.size(); }

    std::string_view operator[](std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return {symbols_.data() + begin, ends_[index] - begin};
    }

    void reserve(std::size_t sequences, std::size_t symbols) {
        ends_.reserve(sequences);
        symbols_.reserve(symbols);
    }
    void add_sequence(std::string_view symbols) {
        std::copy(symbols.begin(), symbols.end(), add_sequence(symbols.size()));
    }
    // Adds a sequence of `length` symbols and returns where to write them.
    Symbol* add_sequence(std::size_t length) {
        const std::size_t begin = symbols_.size();
        symbols_.resize(begin + length);
        ends_.push_back(symbols_.size());
        return symbols_.data() + begin;
    }
    // Drops the spare capacity that growing left behind.
    void shrink_to_fit() {
        symbols_.shrink_to_fit();
        ends_.shrink_to_fit();
    }

private:
    std::vector<Symbol> symbols_;
    std::vector<std::uint64_t> ends_;
};

// Positions are int32: symbols past the largest one are out of reach, which
// keeps every position and end within range whatever the input.
inline std::size_t searchable_length(std::string_view sequence) {
    return std::min<std::size_t>(sequence.size(), std::numeric_limits<std::int32_t>::max());
}

}  // namespace quarn
