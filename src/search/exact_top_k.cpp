/*
 * Each call builds a LocalSpace over the database and team and runs one search on it. mine_exact
 * hands the space to exact_top_k. mine_best_first runs the best-first search in heaps that last
 * only for the call. The instantiations below cover letters in exact mode only, and both code
 * widths in both modes.
 */
#include "search/exact_top_k.hpp"

#include "search/best_first.hpp"
#include "search/local_space.hpp"

namespace quarn {

template <typename S>
std::vector<PatternRecord<S>> mine_exact(const MinerSettings& settings,
                                         const BasicDatabase<S>& database, WorkerTeam& team,
                                         SearchProgress* progress, StopCheck* stop) {
    LocalSpace space(settings, database, team);
    return exact_top_k(settings, space, progress, stop);
}

template <typename S>
std::vector<PatternRecord<S>> mine_best_first(const MinerSettings& settings,
                                              const BasicDatabase<S>& database, WorkerTeam& team,
                                              SearchProgress* progress, StopCheck* stop) {
    LocalSpace space(settings, database, team);
    // These heaps are local, so nothing of the search outlives the call, unlike
    // PatternMiner::mine, which keeps its queue and results.
    std::vector<BasicSearchNode<FlatProjection, S>> queue;
    std::vector<BasicSearchNode<FlatProjection, S>> results;
    // run resets the count and both heaps anyway, so these start values only need to be valid.
    std::int32_t result_count = 0;
    return best_first_search(settings, space, queue, results, result_count, progress, stop);
}

// Letter databases are instantiated here only for the exact search.
template std::vector<Pattern> mine_exact(const MinerSettings&, const Database&, WorkerTeam&,
                                         SearchProgress*, StopCheck*);
template std::vector<CodePattern<std::uint16_t>> mine_exact(const MinerSettings&,
                                                            const ShortCodeDatabase&, WorkerTeam&,
                                                            SearchProgress*, StopCheck*);
template std::vector<CodePattern<std::uint32_t>> mine_exact(const MinerSettings&,
                                                            const LongCodeDatabase&, WorkerTeam&,
                                                            SearchProgress*, StopCheck*);
template std::vector<CodePattern<std::uint16_t>> mine_best_first(const MinerSettings&,
                                                                 const ShortCodeDatabase&,
                                                                 WorkerTeam&, SearchProgress*,
                                                                 StopCheck*);
template std::vector<CodePattern<std::uint32_t>> mine_best_first(const MinerSettings&,
                                                                 const LongCodeDatabase&,
                                                                 WorkerTeam&, SearchProgress*,
                                                                 StopCheck*);

}  // namespace quarn
