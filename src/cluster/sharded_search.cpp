/*
 * Runs a search or a locate over a database split across shards. A search builds a remote space
 * that carries the link, session and shard sizes, and hands it to either the exact top-k search or
 * the best-first search. When projections are kept on the shards, each found pattern's kept
 * projection is then matched to it by its symbols. A locate sends one request to every shard and
 * merges the replies, renumbering each shard's entries into whole-database sequence numbers.
 */
#include "cluster/sharded_search.hpp"

#include <map>

#include "search/best_first.hpp"
#include "search/exact_top_k.hpp"

namespace quarn {

template <typename S>
BasicShardedMining<S> mine_sharded(const MinerSettings& settings, ShardLink& link,
                                   const std::vector<std::size_t>& sizes, std::uint64_t session,
                                   bool exact, SearchProgress* progress, StopCheck* stop,
                                   FoundProjections projections) {
    // Every request the search makes to the shards goes through this space, under `session`, and
    // the space counts the round trips that are returned at the end.
    BasicRemoteSpace<S> space(settings, link, sizes, session, exact, projections);
    std::vector<PatternRecord<S>> patterns;
    if (exact) {
        patterns = exact_top_k(settings, space, progress, stop);
    } else {
        // Best-first search works in this queue and these results; they go out of scope at the end
        // of this branch, which is why no node outlives it.
        std::vector<BasicSearchNode<BasicRemoteProjection<S>, S>> queue;
        std::vector<BasicSearchNode<BasicRemoteProjection<S>, S>> results;
        std::int32_t result_count = 0;
        patterns = best_first_search(settings, space, queue, results, result_count, progress, stop);
    }
    // Every node is gone by now, so every projection but the kept ones is
    // released.
    std::vector<KeptProjection<S>> kept;
    if (projections == FoundProjections::kept_on_shards) {
        space.drop_all_but_kept();
        // The search may order its patterns anew once taken: each finds its
        // entries by its symbols, which no two share.
        std::map<Word<S>, const KeptProjection<S>*> by_pattern;
        for (const KeptProjection<S>& projection : space.kept()) {
            by_pattern.emplace(projection.pattern, &projection);
        }
        kept.reserve(patterns.size());
        for (const PatternRecord<S>& pattern : patterns) {
            // `at` throws std::out_of_range for a pattern that has no kept projection, rather than
            // inserting an empty one.
            kept.push_back(*by_pattern.at(pattern.pattern));
        }
    }
    return {std::move(patterns), std::move(kept), space.round_trips()};
}

// The template is defined only in this file, so these two instantiations, for letters and for
// codes, are the only ones callers can link against.
template BasicShardedMining<Symbol> mine_sharded(const MinerSettings&, ShardLink&,
                                                 const std::vector<std::size_t>&, std::uint64_t,
                                                 bool, SearchProgress*, StopCheck*,
                                                 FoundProjections);
template BasicShardedMining<WireCode> mine_sharded(const MinerSettings&, ShardLink&,
                                                   const std::vector<std::size_t>&, std::uint64_t,
                                                   bool, SearchProgress*, StopCheck*,
                                                   FoundProjections);

namespace {

// The entries of every shard, numbered in the whole database.
FlatProjection located(ShardLink& link, const std::vector<std::size_t>& sizes,
                       const std::string& request) {
    // One reply comes back per shard, in shard order, so reply s lines up with sizes[s] and
    // starts[s].
    const std::vector<std::string> replies = exchange_with_shards(link, request, sizes.size());
    // Shards hold sequences in order, so with sizes 3 and 5 the second shard's local sequence 0
    // becomes sequence 3 of the whole database.
    const std::vector<std::uint64_t> starts = shard_starts(sizes);
    FlatProjection found;
    for (std::size_t s = 0; s < replies.size(); ++s) {
        ShardReply reply(replies[s], s, sizes[s]);
        read_entries(reply, starts[s], found);
        reply.finish();
    }
    return found;
}

}  // namespace

FlatProjection locate_sharded(ShardOperation operation, ShardLink& link,
                              const std::vector<std::size_t>& sizes, std::string_view pattern,
                              double setting) {
    WireWriter request;
    // The request layout follows the locate operations' protocol: the operation byte, then the f64
    // setting, then the pattern, with its length first.
    request.put(operation_byte<Symbol>(operation));
    request.put(setting);
    request.put_bytes(pattern);
    return located(link, sizes, request.take());
}

FlatProjection locate_sharded(ShardOperation operation, ShardLink& link,
                              const std::vector<std::size_t>& sizes,
                              std::span<const WireCode> pattern, double setting) {
    WireWriter request;
    request.put(operation_byte<WireCode>(operation));
    request.put(setting);
    // Codes go as a uint64 count followed by that many WireCodes, where letters go as a length
    // followed by raw bytes.
    request.put_array(pattern.data(), pattern.size());
    return located(link, sizes, request.take());
}

}  // namespace quarn
