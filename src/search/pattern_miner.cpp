/*
 * Implements the PatternMiner members; each overload that takes nested vectors wraps them in a
 * Database and runs on serial_team(). Mining builds a LocalSpace over the miner's own settings and
 * hands the search the miner's queue, results and result_count. mine_singletons only fills the
 * queue. The item calls turn a code into a Symbol, scan for that one symbol and read its slot.
 */
#include "search/pattern_miner.hpp"

#include <memory>
#include <string_view>

#include "projection/locate.hpp"
#include "projection/scans.hpp"
#include "search/best_first.hpp"
#include "search/local_space.hpp"

namespace quarn {

namespace {

// A view over the pattern's symbols, with no copy; it is valid only while the pattern lives, and
// each caller's pattern argument outlasts its use.
std::string_view symbols_of(const Sequence& pattern) { return {pattern.data(), pattern.size()}; }

}  // namespace

std::vector<Pattern> PatternMiner::mine(const SequenceDatabase& database) {
    return mine(Database(database), serial_team());
}

std::vector<Pattern> PatternMiner::mine(const Database& database, WorkerTeam& team,
                                        SearchProgress* progress, StopCheck* stop) {
    LocalSpace space(*this, database, team);
    // The search is handed the miner's own queue, results and result_count members rather than
    // local heaps.
    return best_first_search(*this, space, queue, results, result_count, progress, stop);
}

Projection PatternMiner::project(const SequenceDatabase& database, const Pattern& pattern) const {
    return project(Database(database), pattern, serial_team());
}

Projection PatternMiner::project(const Database& database, const Pattern& pattern,
                                 WorkerTeam& team) const {
    return to_projection(locate_within_gaps(database, symbols_of(pattern.pattern), duration, team));
}

Projection PatternMiner::project_soft(const SequenceDatabase& database, const Pattern& pattern,
                                      double tolerance) const {
    return project_soft(Database(database), pattern, tolerance, serial_team());
}

Projection PatternMiner::project_soft(const Database& database, const Pattern& pattern,
                                      double tolerance, WorkerTeam& team) const {
    return to_projection(
        locate_within_distance(database, symbols_of(pattern.pattern), tolerance, team));
}

void PatternMiner::mine_singletons(const SequenceDatabase& database) {
    mine_singletons(Database(database), serial_team());
}

void PatternMiner::mine_singletons(const Database& database, WorkerTeam& team) {
    LocalSpace space(*this, database, team);
    // Only seeds the queue member: nothing is returned and no search is run.
    seed_queue(*this, space, queue);
}

Projection PatternMiner::project_item(const SequenceDatabase& database, std::int32_t item) const {
    const std::optional<Symbol> symbol = symbol_of_code(item);
    // A code with no symbol gives an empty projection, with no scan.
    if (!symbol) return {};
    SymbolMask only;
    only.insert(*symbol);
    const auto seeds = std::make_unique<SymbolProjections>();
    first_occurrences(*this, Database(database), only, *seeds, serial_team());
    // The seeds are indexed by the symbol's byte, not by its position in the mask.
    return to_projection(seeds->projections[SymbolMask::byte(*symbol)]);
}

ExtendedProjection PatternMiner::project_incremental(const SequenceDatabase& database,
                                                     const Pattern& pattern,
                                                     std::int32_t item) const {
    const std::optional<Symbol> symbol = symbol_of_code(item);
    // With no symbol, the result is an empty projection with support 0.
    if (!symbol) return {{}, 0};
    SymbolMask only;
    only.insert(*symbol);
    const FlatProjection entries = to_flat(pattern.projection());
    const auto extensions = std::make_unique<SymbolProjections>();
    // Extends every entry of the flattened projection by that one symbol alone, given the
    // pattern's length.
    extend_entries(*this,
                   Database(database),
                   entries.data(),
                   entries.data() + entries.size(),
                   static_cast<std::int32_t>(pattern.pattern.size()),
                   only,
                   *extensions);
    // The projection and the support are read from the same byte slot.
    const std::size_t slot = SymbolMask::byte(*symbol);
    return {to_projection(extensions->projections[slot]), extensions->supports[slot]};
}

CandidateSet PatternMiner::get_candidates(const SequenceDatabase& database,
                                          const Projection& projection,
                                          const Sequence& pattern) const {
    // The window scan runs on the serial team, and its symbol set becomes the returned
    // CandidateSet.
    return to_candidate_set(window_symbols(*this,
                                           Database(database),
                                           to_flat(projection),
                                           static_cast<std::int32_t>(pattern.size()),
                                           serial_team()));
}

}  // namespace quarn
