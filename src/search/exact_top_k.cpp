#include "search/exact_top_k.hpp"

#include "search/local_space.hpp"

namespace quarn {

std::vector<Pattern> mine_exact(const MinerSettings& settings, const Database& database,
                                WorkerTeam& team, SearchProgress* progress, StopCheck* stop) {
    LocalSpace space(settings, database, team);
    return exact_top_k(settings, space, progress, stop);
}

}  // namespace quarn
