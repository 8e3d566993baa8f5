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
template <typename S>
class LocalSpace {
public:
    using Projection = FlatProjection;
    using Symbol = S;
    using Record = PatternRecord<S>;

    LocalSpace(const MinerSettings& settings, const BasicDatabase<S>& database, WorkerTeam& team)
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

    std::vector<FlatProjection> seeds(const SymbolSet<S>& alphabet) {
        const auto found = std::make_unique<SymbolProjectionsOf<S>>();
        first_occurrences(settings_, database_, alphabet, *found, team_);
        std::vector<FlatProjection> seeds;
        alphabet.for_each([&](S symbol) {
            seeds.push_back(std::move(found->projections[alphabet.position(symbol)]));
        });
        return seeds;
    }

    // Codes: the codes below alpha that the database holds, with their
    // seeds, found in one pass.
    Seeds<FlatProjection, S> held_seeds()
        requires(!is_letter<S>)
    {
        CodeProjections<S> found;
        CodeSet<S> held = held_code_occurrences(settings_, database_, found, team_);
        return {std::move(held), std::move(found.projections)};
    }

    template <typename Result, typename Keep, typename Finish>
    std::vector<std::vector<Result>> extend(
        const std::vector<GrowRequest<FlatProjection, S>>& requests, Keep&& keep, Finish&& finish) {
        for (const GrowRequest<FlatProjection, S>& request : requests) {
            entries_extended_ += request.projection->size();
        }
        return extension_.template extend<Result>(requests, keep, finish);
    }

    // When the database holds at most alpha symbols, the window scan never
    // stops short of one: a pattern's candidates are then those among them
    // whose extension has entries. The database is read for them once the
    // search has extended entries to a share of its symbols, so that the
    // read costs little beside the search. None until then, nor when it
    // holds more; never for codes, whose extensions by every symbol of the
    // database would cost as much as the vocabulary.
    std::optional<SymbolSet<S>> every_candidate() {
        if constexpr (!is_letter<S>) {
            return std::nullopt;
        } else {
            if (!database_symbols_read_ &&
                entries_extended_ >=
                    database_.symbol_count() / tuning::database_symbols_read_divisor) {
                database_symbols_ =
                    database_symbols(database_, widen_setting(settings_.alpha), team_);
                database_symbols_read_ = true;
            }
            return database_symbols_;
        }
    }

    SymbolSet<S> window_symbols(const FlatProjection& projection, std::int32_t length,
                                WorkerTeam& team) const {
        return quarn::window_symbols(settings_, database_, projection, length, team);
    }
    std::size_t growth_bound(const FlatProjection& projection, std::int32_t length) const {
        return quarn::growth_bound(settings_, database_, projection, length);
    }

    std::vector<Record> patterns(const std::vector<FoundPattern<FlatProjection, S>>& found) const {
        if constexpr (is_letter<S>) {
            return to_patterns(found);
        } else {
            std::vector<Record> records;
            records.reserve(found.size());
            for (const FoundPattern<FlatProjection, S>& pattern : found) {
                records.push_back({pattern.pattern,
                                   std::move(*pattern.projection),
                                   pattern.candidates,
                                   pattern.support});
            }
            return records;
        }
    }

private:
    const MinerSettings& settings_;
    const BasicDatabase<S>& database_;
    WorkerTeam& team_;
    BasicBatchExtension<S> extension_;
    std::size_t entries_extended_ = 0;
    bool database_symbols_read_ = false;
    std::optional<SymbolSet<S>> database_symbols_;
};

}  // namespace quarn
