#pragma once

#include <functional>
#include <string_view>

#include "model/database.hpp"
#include "projection/flat_projection.hpp"
#include "projection/worker_team.hpp"

namespace quarn {

// Locating one given pattern in every sequence; the entries come in sequence
// order whatever the team's size.

// Takes a locate's entries on the calling thread, in sequence order, one part
// at a time as the team finds them, with the number of parts in all; it may
// keep a part's storage. Lets a caller use the first parts while the team
// still scans for the rest.
using PartSink = std::function<void(FlatProjection& part, std::size_t parts)>;

// Exact, in-order matching within a budget of unmatched positions: the
// integer part of duration x the pattern's length, less that length.
template <typename S>
void locate_within_gaps(const BasicDatabase<S>& database, SymbolRow<S> pattern, double duration,
                        WorkerTeam& team, const PartSink& take);
template <typename S>
FlatProjection locate_within_gaps(const BasicDatabase<S>& database, SymbolRow<S> pattern,
                                  double duration, WorkerTeam& team);

// The first window of the pattern's length whose codes lie within a
// Euclidean distance of n x |tolerance| of the pattern's codes (a letter's
// code is its byte read as a signed value).
template <typename S>
void locate_within_distance(const BasicDatabase<S>& database, SymbolRow<S> pattern,
                            double tolerance, WorkerTeam& team, const PartSink& take);
template <typename S>
FlatProjection locate_within_distance(const BasicDatabase<S>& database, SymbolRow<S> pattern,
                                      double tolerance, WorkerTeam& team);

}  // namespace quarn
