#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cluster/remote_space.hpp"
#include "cluster/shard_protocol.hpp"
#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/flat_projection.hpp"
#include "search/search_progress.hpp"

namespace quarn {

// Searches and locate operations over a database split into shards in
// sequence order, `sizes` sequences each, reached through `link`: the same
// results as over the whole database in one piece.

struct ShardedMining {
    std::vector<Pattern> patterns;
    // With projections kept on the shards, where each pattern's are, in the
    // order of `patterns` (whose own then hold no entries).
    std::vector<KeptProjection> kept;
    std::size_t round_trips;
};

// The exact top k, or with `exact` false the best-first search; `session`
// tells this search apart from others over the same shards; one that fails
// or that `stop` stops leaves its session there for the caller to end, as
// does one that keeps the found projections on the shards (and only those).
ShardedMining mine_sharded(const MinerSettings& settings, ShardLink& link,
                           const std::vector<std::size_t>& sizes, std::uint64_t session, bool exact,
                           SearchProgress* progress, StopCheck* stop = nullptr,
                           FoundProjections projections = FoundProjections::fetched);

// `operation` is one of the two locate operations.
FlatProjection locate_sharded(ShardOperation operation, ShardLink& link,
                              const std::vector<std::size_t>& sizes, std::string_view pattern,
                              double setting);

}  // namespace quarn
