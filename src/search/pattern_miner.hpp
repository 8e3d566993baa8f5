#pragma once

#include <vector>

#include "model/database.hpp"
#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/worker_team.hpp"
#include "search/search_node.hpp"
#include "search/search_progress.hpp"

namespace quarn {

// The settings of a mining run with the working heaps of one search, and
// every operation as a member. Each operation takes its database either as
// nested vectors or as a `Database` with a team of threads; the results are
// the same.
class PatternMiner : public MinerSettings {
public:
    using MinerSettings::MinerSettings;
    explicit PatternMiner(const MinerSettings& settings) : MinerSettings(settings) {}

    std::int32_t result_count = 0;
    std::vector<SearchNode> results;  // heap by support: weakest kept in front
    std::vector<SearchNode> queue;    // heap under queue_order

    // Best-first: the k patterns of highest support among those it takes;
    // `progress`, when given, is told of each pattern taken, and `stop`
    // asked between the steps of the search.
    std::vector<Pattern> mine(const SequenceDatabase& database);
    std::vector<Pattern> mine(const Database& database, WorkerTeam& team,
                              SearchProgress* progress = nullptr, StopCheck* stop = nullptr);

    Projection project(const SequenceDatabase& database, const Pattern& pattern) const;
    Projection project(const Database& database, const Pattern& pattern, WorkerTeam& team) const;
    Projection project_soft(const SequenceDatabase& database, const Pattern& pattern,
                            double tolerance) const;
    Projection project_soft(const Database& database, const Pattern& pattern, double tolerance,
                            WorkerTeam& team) const;

    void mine_singletons(const SequenceDatabase& database);
    void mine_singletons(const Database& database, WorkerTeam& team);
    Projection project_item(const SequenceDatabase& database, std::int32_t item) const;
    ExtendedProjection project_incremental(const SequenceDatabase& database, const Pattern& pattern,
                                           std::int32_t item) const;
    CandidateSet get_candidates(const SequenceDatabase& database, const Projection& projection,
                                const Sequence& pattern) const;
};

}  // namespace quarn
