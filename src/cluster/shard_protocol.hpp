#pragma once

#include <cstddef>
#include <cstdint>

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

// The most patterns one request may name (ids summarised or fetched,
// patterns extended) or have made (extensions). A batch of the searches
// extends at most 768 patterns by at most 256 symbols each; the search asks
// for the patterns it found this many at a time.
constexpr std::size_t most_request_items = std::size_t{1} << 20;

}  // namespace quarn
