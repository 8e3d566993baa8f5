/*
 * PatternMiner's entry points build a LocalSpace for each call. mine runs the best-first search in
 * the miner's own heaps, and mine_singletons only seeds its queue.
 */
#include "search/best_first.hpp"

#include "search/local_space.hpp"
#include "search/pattern_miner.hpp"

namespace quarn {

std::vector<Pattern> PatternMiner::mine(const Database& database, WorkerTeam& team,
                                        SearchProgress* progress) {
    LocalSpace space(*this, database, team);
    return best_first_search(*this, space, queue, results, result_count, progress);
}

void PatternMiner::mine_singletons(const Database& database, WorkerTeam& team) {
    LocalSpace space(*this, database, team);
    seed_queue(*this, space, queue);
}

}  // namespace quarn
