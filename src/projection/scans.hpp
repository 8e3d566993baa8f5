#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "model/database.hpp"
#include "model/miner_settings.hpp"
#include "model/types.hpp"
#include "projection/flat_projection.hpp"
#include "projection/symbol_mask.hpp"
#include "projection/worker_team.hpp"

namespace quarn {

// The scans that the search builds patterns with. Each takes a team and
// splits large inputs over it; the results never depend on the team's size.

// The first qualifying occurrence of each symbol of `symbols` in every
// sequence, in one pass: a position qualifies when at least min_size
// symbols remain from it on, itself included.
template <typename S>
void first_occurrences(const MinerSettings& settings, const BasicDatabase<S>& database,
                       const SymbolSet<S>& symbols, SymbolProjectionsOf<S>& seeds,
                       WorkerTeam& team);

// Codes: the codes below alpha that the database holds, each in one of its
// sequences at least, and the first qualifying occurrences of each, as
// first_occurrences finds them, in one pass: the cost follows the data,
// whatever the alphabet.
template <typename S>
CodeSet<S> held_code_occurrences(const MinerSettings& settings, const BasicDatabase<S>& database,
                                 CodeProjections<S>& seeds, WorkerTeam& team);

// What makes an occurrence of a pattern of `length` symbols count towards
// its support: fewer unmatched positions (end - start - length) than
// (duration - 1) x (length - 1), truncated towards 0 and saturated to 32
// bits, a NaN as 0; any number when that is below 0, and for a pattern of
// one symbol, which counts wherever it occurs.
class SupportRule {
public:
    SupportRule(double duration, std::int64_t length)
        : limit_(length <= 1 ? std::numeric_limits<std::uint64_t>::max()
                             : widen_setting(truncate_to_int32((duration - 1.0) *
                                                               static_cast<double>(length - 1)))) {}

    // `unmatched` is never below 0 for an occurrence: one that is counts
    // nowhere.
    bool counts(std::int64_t unmatched) const {
        return unmatched >= 0 && static_cast<std::uint64_t>(unmatched) < limit_;
    }

private:
    // A negative limit widens past every count.
    std::uint64_t limit_;
};

// The extension of each entry [begin, end) of a pattern of `length` symbols
// by each symbol of `symbols` at once: one scan of each window instead of
// one per symbol. The extensions are appended to `extensions`, in entry
// order, which the caller has cleared for `symbols`.
template <typename S>
void extend_entries(const MinerSettings& settings, const BasicDatabase<S>& database,
                    const OccurrenceEntry* begin, const OccurrenceEntry* end, std::int32_t length,
                    const SymbolSet<S>& symbols, SymbolProjectionsOf<S>& extensions);

// The symbols in the windows of the entries, read in entry order until they
// number exactly alpha.
template <typename S>
SymbolSet<S> window_symbols(const MinerSettings& settings, const BasicDatabase<S>& database,
                            const FlatProjection& projection, std::int32_t length,
                            WorkerTeam& team);

// The symbols of the database, or none once they number more than `most`.
std::optional<SymbolMask> database_symbols(const Database& database, std::uint64_t most,
                                           WorkerTeam& team);
// Every symbol of the database once: letters read on the team, codes in
// increasing order.
template <typename S>
SymbolSet<S> database_symbols(const BasicDatabase<S>& database, WorkerTeam& team);

// The most entries of a pattern of `length` symbols that may count toward
// the support of any longer pattern grown from it: no pattern grown from it
// has a higher support.
template <typename S>
std::size_t growth_bound(const MinerSettings& settings, const BasicDatabase<S>& database,
                         const FlatProjection& projection, std::int32_t length);

// What the window of each entry adds, in entry order, to the symbols of the
// windows before it, for the entries that add any; it stops once those are
// `every_symbol`, the database's symbols. Joined in order, the parts of a
// database split in sequence order give what `window_symbols` gives for the
// whole.
template <typename S>
std::vector<SymbolSet<S>> window_growth(const MinerSettings& settings,
                                        const BasicDatabase<S>& database,
                                        const FlatProjection& projection, std::int32_t length,
                                        const SymbolSet<S>& every_symbol);

}  // namespace quarn
