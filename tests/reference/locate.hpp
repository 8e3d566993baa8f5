#pragma once

#include "model/types.hpp"

// The locate operations in their plain form: every sequence read from its
// start, in 64-bit arithmetic.
namespace quarn::reference {

// The pattern's symbols in order, from the first appearance of its first
// symbol, each at its first place after the one before, with at most
// n x duration - n unmatched positions in between.
Projection project(const SequenceDatabase& database, const Sequence& pattern, double duration);

// The first window of the pattern's length whose symbol codes lie within a
// Euclidean distance below n x tolerance of the pattern's codes.
Projection project_soft(const SequenceDatabase& database, const Sequence& pattern,
                        double tolerance);

}  // namespace quarn::reference
