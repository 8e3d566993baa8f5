#pragma once

#include <cstddef>
#include <cstdint>

#include "model/types.hpp"

namespace quarn {

// What a search asks of a shard. Every request starts with its operation;
// the search's requests then name their session, so that searches over the
// same shards keep apart.
enum class ShardOperation : std::uint8_t {
    // setting (f64), pattern -> the local entries.
    locate_within_gaps = 1,
    locate_within_distance = 2,
    // session, settings, first id -> a summary per seed of the alphabet.
    seed = 3,
    // session, first id, ids to drop, requests (id, symbols) -> the support
    // and entry count of each extension, by request and then symbol.
    extend = 4,
    // session, ids to drop, ids -> a summary of each.
    summarise = 5,
    // session, ids -> the local entries of each.
    fetch = 6,
};

// A request over a vocabulary's codes has this bit set beside its
// operation, so that a shard never reads codes as letters or the other way.
// Its symbols are WireCodes, and its replies tell only the symbols a shard
// holds: a seed as (code, entries, summary), an extension as (its index
// among its request's symbols, support, entries), each list led by its
// count; a pattern with no entries on a shard is not held there, and reads
// as one with none.
constexpr std::uint8_t codes_request = 0x80;

// The byte that opens a request of `operation` over symbols of type S.
template <typename S>
constexpr std::uint8_t operation_byte(ShardOperation operation) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(operation) |
                                     (is_letter<S> ? 0 : codes_request));
}

// The most patterns one request may name (ids summarised or fetched,
// patterns extended) or have made (extensions). A batch of the searches
// extends at most 768 patterns by at most 256 symbols each; the search asks
// for the patterns it found this many at a time.
constexpr std::size_t most_request_items = std::size_t{1} << 20;

}  // namespace quarn
