#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/block_allocator.hpp"
#include "model/symbol_traits.hpp"

namespace quarn {

// One byte. Wherever a symbol is widened to an integer it reads as a signed
// 8-bit value, whatever the platform's char signedness.
using Symbol = char;
using Sequence = std::vector<Symbol>;
// A pattern's symbols: letters, or codes of a vocabulary.
template <typename S>
using Word = std::vector<S>;
using SequenceDatabase = std::vector<Sequence>;

// (start, end): the first matched position and one past the last one.
using Occurrence = std::pair<std::int32_t, std::int32_t>;
// Sequence index -> its occurrence; sequences without one have no entry.
// Its nodes come from blocks of its own: results hold many of them.
using Projection = std::unordered_map<std::int32_t, Occurrence, std::hash<std::int32_t>,
                                      std::equal_to<std::int32_t>,
                                      BlockAllocator<std::pair<const std::int32_t, Occurrence>>>;
using CandidateSet = std::unordered_set<Symbol>;

// One occurrence as the search keeps it: contiguous, in sequence order.
struct OccurrenceEntry {
    std::int32_t sequence;
    std::int32_t start;
    std::int32_t end;

    friend bool operator==(const OccurrenceEntry&, const OccurrenceEntry&) = default;
};
// Leaves elements made without a value uninitialised, so that a scan can
// make room for entries, write them and trim the rest without zeroing it.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};
using FlatProjection = std::vector<OccurrenceEntry, UninitializedAllocator<OccurrenceEntry>>;

// Appends `part` in one block copy: inserting would copy entry by entry
// through the allocator.
inline void append(FlatProjection& projection, const FlatProjection& part) {
    const std::size_t size = projection.size();
    projection.resize(size + part.size());
    std::copy(part.begin(), part.end(), projection.begin() + static_cast<std::ptrdiff_t>(size));
}

Projection to_projection(const FlatProjection& flat);
FlatProjection to_flat(const Projection& projection);

inline std::int32_t symbol_code(Symbol symbol) { return static_cast<signed char>(symbol); }

// The symbol whose byte reads as `code`; none for a code outside -128..127.
inline std::optional<Symbol> symbol_of_code(std::int32_t code) {
    if (code < -128 || code > 127) return std::nullopt;
    return static_cast<Symbol>(code);
}

// Truncates toward zero, saturating at the int32 bounds; NaN gives 0.
std::int32_t truncate_to_int32(double value);

// A container size against a setting widened with its sign: a negative
// setting compares as larger than every size.
inline std::uint64_t widen_setting(std::int32_t setting) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(setting));
}

}  // namespace quarn
