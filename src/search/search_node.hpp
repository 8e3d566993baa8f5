#pragma once

#include "model/pattern.hpp"
#include "projection/flat_projection.hpp"

namespace quarn {

// A pattern as the search holds it. Only returned patterns become `Pattern`
// records, with their maps and sets.
struct SearchNode {
    Sequence pattern;
    FlatProjection projection;
    SymbolMask candidates;
    std::int32_t support;
};

Pattern to_pattern(SearchNode&& node);

}  // namespace quarn
