#pragma once

#include <vector>

#include "model/database.hpp"
#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/worker_team.hpp"
#include "search/search_progress.hpp"

namespace quarn {

// The true top k of the space the best-first search explores (the seeds of
// the alphabet, grown by their candidate symbols while shorter than
// max_size): of the patterns of at least min_size symbols, the k of highest
// support, ties won by the alphabetically first. With sort_alpha they come in
// alphabetical order; otherwise by ascending support, equal supports in
// reverse alphabetical order, so that read from the end the best come first.
// `progress`, when given, is told after each batch of patterns taken.
std::vector<Pattern> mine_exact(const MinerSettings& settings, const Database& database,
                                WorkerTeam& team, SearchProgress* progress = nullptr);

}  // namespace quarn
