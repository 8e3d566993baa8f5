#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "model/database.hpp"
#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/flat_projection.hpp"
#include "projection/scans.hpp"
#include "projection/tuning.hpp"
#include "projection/worker_team.hpp"
#include "search/batch_extension.hpp"
#include "search/search_node.hpp"

namespace quarn {

// The projections of a search held in this process, over one database, the
// work split over a team.
class LocalSpace {
public:
    using Projection = FlatProjection;

    LocalSpace(const MinerSettings& settings, const Database& database, WorkerTeam& team)
        : settings_(settings),
          database_(database),
          team_(team),
          extension_(settings, database, team) {}

    WorkerTeam& team() const { return team_; }
    // How many threads' worth of patterns to extend at once.
    std::size_t batch_width() const { return team_.size(); }
    // A pattern worked out ahead may never be taken.
    std::size_t patterns_ahead() const {
        return team_.size() == 1 ? 1 : tuning::best_first_patterns_ahead_per_thread * team_.size();
    }

    std::vector<FlatProjection> seeds(const SymbolMask& alphabet) {
        const auto found = std::make_unique<SymbolProjections>();
        first_occurrences(settings_, database_, alphabet, *found, team_);
        std::vector<FlatProjection> seeds;
        alphabet.for_each([&](Symbol symbol) {
            seeds.push_back(std::move(found->projections[SymbolMask::byte(symbol)]));
        });
        return seeds;
    }

    template <typename Result, typename Keep, typename Finish>
    std::vector<std::vector<Result>> extend(const std::vector<ExtensionRequest>& requests,
                                            Keep&& keep, Finish&& finish) {
        for (const ExtensionRequest& request : requests) {
            entries_extended_ += request.projection->size();
        }
        return extension_.extend<Result>(requests, keep, finish);
    }

    // When the database holds at most alpha symbols, the window scan never
    // stops short of one: a pattern's candidates are then those among them
    // whose extension has entries. The database is read for them once the
    // search has extended entries to a share of its symbols, so that the
    // read costs little beside the search. None until then, nor when it
    // holds more.
    std::optional<SymbolMask> every_candidate() {
        if (!database_symbols_read_ &&
            entries_extended_ >= database_.symbol_count() / tuning::database_symbols_read_divisor) {
            database_symbols_ = database_symbols(database_, widen_setting(settings_.alpha), team_);
            database_symbols_read_ = true;
        }
        return database_symbols_;
    }

    SymbolMask window_symbols(const FlatProjection& projection, std::int32_t length,
                              WorkerTeam& team) const {
        return quarn::window_symbols(settings_, database_, projection, length, team);
    }
    std::size_t growth_bound(const FlatProjection& projection, std::int32_t length) const {
        return quarn::growth_bound(settings_, database_, projection, length);
    }

    std::vector<Pattern> patterns(const std::vector<FoundPattern<FlatProjection>>& found) const {
        return to_patterns(found);
    }

private:
    const MinerSettings& settings_;
    const Database& database_;
    WorkerTeam& team_;
    BatchExtension extension_;
    std::size_t entries_extended_ = 0;
    bool database_symbols_read_ = false;
    std::optional<SymbolMask> database_symbols_;
};

}  // namespace quarn
