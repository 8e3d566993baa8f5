#pragma once

#include <vector>

#include "model/types.hpp"

// The locate operations in their plain form: every sequence read from its
// start, in 64-bit arithmetic, over letters or over a vocabulary's codes.
namespace quarn::reference {

// The pattern's symbols in order, from the first appearance of its first
// symbol, each at its first place after the one before, with at most
// n x duration - n unmatched positions in between.
template <typename S>
Projection project(const std::vector<std::vector<S>>& database, const std::vector<S>& pattern,
                   double duration);

// The first window of the pattern's length whose symbol codes (a letter's
// byte read as a signed value, a code as itself) lie within a Euclidean
// distance below n x tolerance of the pattern's codes.
template <typename S>
Projection project_soft(const std::vector<std::vector<S>>& database, const std::vector<S>& pattern,
                        double tolerance);

}  // namespace quarn::reference
