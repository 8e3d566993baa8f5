#pragma once

#include <string_view>

#include "model/database.hpp"
#include "projection/flat_projection.hpp"
#include "projection/worker_team.hpp"

namespace quarn {

// Locating one given pattern in every sequence; the entries come in sequence
// order whatever the team's size.

// Exact, in-order matching within a budget of unmatched positions: the
// integer part of duration x the pattern's length, less that length.
FlatProjection locate_within_gaps(const Database& database, std::string_view pattern,
                                  double duration, WorkerTeam& team);

// The first window of the pattern's length whose codes lie within a
// Euclidean distance of n x |tolerance| of the pattern's codes.
FlatProjection locate_within_distance(const Database& database, std::string_view pattern,
                                      double tolerance, WorkerTeam& team);

}  // namespace quarn
