#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cluster/remote_space.hpp"
#include "cluster/shard_protocol.hpp"
#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/flat_projection.hpp"
#include "search/search_node.hpp"
#include "search/search_progress.hpp"

namespace quarn {

// Searches and locate operations over a database split into shards in
// sequence order, `sizes` sequences each, reached through `link`: the same
// results as over the whole database in one piece. Over letters S is
// Symbol; over a vocabulary's codes, WireCode, whatever width the shards
// hold them in.

template <typename S = Symbol>
struct BasicShardedMining {
    std::vector<PatternRecord<S>> patterns;
    // With projections kept on the shards, where each pattern's are, in the
    // order of `patterns` (whose own then hold no entries).
    std::vector<KeptProjection<S>> kept;
    std::size_t round_trips;
};
using ShardedMining = BasicShardedMining<Symbol>;

// The exact top k, or with `exact` false the best-first search; `session`
// tells this search apart from others over the same shards; one that fails
// or that `stop` stops leaves its session there for the caller to end, as
// does one that keeps the found projections on the shards (and only those).
template <typename S = Symbol>
BasicShardedMining<S> mine_sharded(const MinerSettings& settings, ShardLink& link,
                                   const std::vector<std::size_t>& sizes, std::uint64_t session,
                                   bool exact, SearchProgress* progress, StopCheck* stop = nullptr,
                                   FoundProjections projections = FoundProjections::fetched);

// `operation` is one of the two locate operations; a pattern of letters,
// or of codes.
FlatProjection locate_sharded(ShardOperation operation, ShardLink& link,
                              const std::vector<std::size_t>& sizes, std::string_view pattern,
                              double setting);
FlatProjection locate_sharded(ShardOperation operation, ShardLink& link,
                              const std::vector<std::size_t>& sizes,
                              std::span<const WireCode> pattern, double setting);

}  // namespace quarn
