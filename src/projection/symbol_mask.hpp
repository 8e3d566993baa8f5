#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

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

    // A member's slot in tables of `positions()` slots: its byte.
    static std::size_t position(Symbol symbol) { return byte(symbol); }
    static std::size_t positions() { return byte_values; }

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

// Code -> value for the codes one scan meets, by open addressing: sized by
// those codes, never by the vocabulary. Clearing costs nothing: a slot
// holds a code only when stamped with the table's current generation, so
// one table serves scan after scan on a thread.
template <typename Value>
class CodeTable {
public:
    CodeTable() { reset(8); }

    // Empties the table, keeping its room.
    void clear() {
        count_ = 0;
        if (++generation_ == 0) reset(keys_.size() / 2);
    }

    Value* find(std::uint32_t code) {
        for (std::size_t slot = first_slot(code);; slot = next(slot)) {
            if (stamps_[slot] != generation_) return nullptr;
            if (keys_[slot] == code) return &values_[slot];
        }
    }
    // The value of `code`, made as Value{} when absent, and whether it was.
    std::pair<Value*, bool> insert(std::uint32_t code) {
        if (2 * (count_ + 1) > keys_.size()) grow();
        std::size_t slot = first_slot(code);
        for (; stamps_[slot] == generation_; slot = next(slot)) {
            if (keys_[slot] == code) return {&values_[slot], false};
        }
        keys_[slot] = code;
        stamps_[slot] = generation_;
        values_[slot] = Value{};
        ++count_;
        return {&values_[slot], true};
    }
    std::size_t size() const { return count_; }

    // Calls `visit(code, value)` for each code, in no order.
    template <typename Visit>
    void for_each(Visit&& visit) {
        for (std::size_t slot = 0; slot < keys_.size(); ++slot) {
            if (stamps_[slot] == generation_) visit(keys_[slot], values_[slot]);
        }
    }

private:
    // Room for `expected` codes before the table grows, emptied.
    void reset(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        keys_.assign(capacity, 0);
        stamps_.assign(capacity, 0);
        values_.assign(capacity, Value{});
        generation_ = 1;
        count_ = 0;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    }
    std::size_t first_slot(std::uint32_t code) const {
        return static_cast<std::size_t>((code * std::uint64_t{0x9E3779B97F4A7C15}) >> shift_);
    }
    std::size_t next(std::size_t slot) const { return (slot + 1) & (keys_.size() - 1); }
    void grow() {
        std::vector<std::uint32_t> keys = std::move(keys_);
        std::vector<std::uint32_t> stamps = std::move(stamps_);
        std::vector<Value> values = std::move(values_);
        const std::uint32_t generation = generation_;
        reset(keys.size());
        for (std::size_t slot = 0; slot < keys.size(); ++slot) {
            if (stamps[slot] == generation) *insert(keys[slot]).first = std::move(values[slot]);
        }
    }

    std::vector<std::uint32_t> keys_;
    std::vector<std::uint32_t> stamps_;
    std::vector<Value> values_;
    std::uint32_t generation_ = 1;
    std::size_t count_ = 0;
    unsigned shift_ = 60;
};

// A table of this thread's own, cleared: the scans that run many times on
// a thread reuse its room instead of allocating their own each time.
template <typename Value>
CodeTable<Value>& scratch_table() {
    thread_local CodeTable<Value> table;
    table.clear();
    return table;
}

// A set of codes as their sorted list: it costs what it holds, whatever the
// vocabulary.
template <typename S>
class CodeSet {
public:
    CodeSet() = default;
    // From distinct codes in any order.
    static CodeSet of(std::vector<S> codes) {
        std::sort(codes.begin(), codes.end());
        CodeSet set;
        set.codes_ = std::move(codes);
        return set;
    }

    void insert(S code) {
        if (codes_.empty() || codes_.back() < code) {
            codes_.push_back(code);
            return;
        }
        const auto place = std::lower_bound(codes_.begin(), codes_.end(), code);
        if (*place != code) codes_.insert(place, code);
    }
    bool contains(S code) const { return std::binary_search(codes_.begin(), codes_.end(), code); }
    bool empty() const { return codes_.empty(); }
    std::size_t size() const { return codes_.size(); }
    CodeSet& operator|=(const CodeSet& other) {
        std::vector<S> joined;
        joined.reserve(codes_.size() + other.codes_.size());
        std::set_union(codes_.begin(),
                       codes_.end(),
                       other.codes_.begin(),
                       other.codes_.end(),
                       std::back_inserter(joined));
        codes_ = std::move(joined);
        return *this;
    }
    friend bool operator==(const CodeSet&, const CodeSet&) = default;

    // Calls `visit` with each code, in increasing order.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (const S code : codes_) visit(code);
    }

    // A member's slot in tables of `positions()` slots: its rank.
    std::size_t position(S code) const {
        return static_cast<std::size_t>(std::lower_bound(codes_.begin(), codes_.end(), code) -
                                        codes_.begin());
    }
    std::size_t positions() const { return codes_.size(); }

private:
    std::vector<S> codes_;
};

}  // namespace quarn
