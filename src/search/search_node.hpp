#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/pattern.hpp"
#include "projection/flat_projection.hpp"
#include "projection/symbol_mask.hpp"

namespace quarn {

// A pattern as the search holds it, its projection wherever the search's
// space keeps projections. Only returned patterns become `Pattern` records,
// with their sets, and their maps once read.
template <typename Projection>
struct BasicSearchNode {
    Sequence pattern;
    Projection projection;
    // Worked out once the search needs them: most patterns it makes are
    // never grown nor returned.
    std::optional<SymbolMask> candidates;
    std::int32_t support;
    // Its extensions that may still be admitted, in candidate order, when
    // worked out before its turn.
    std::shared_ptr<std::vector<BasicSearchNode>> extensions = nullptr;
};

using SearchNode = BasicSearchNode<FlatProjection>;

// Orders the search queue: the front holds the widest projection.
struct queue_order {
    template <typename Node>
    bool operator()(const Node& a, const Node& b) const {
        return a.projection.size() < b.projection.size();
    }
};

// A pattern to return: its record is made from these, and takes its
// projection over.
template <typename Projection>
struct FoundPattern {
    Sequence pattern;
    Projection* projection;
    SymbolMask candidates;
    std::int32_t support;
};

// The records of patterns found in one database, in their order. Cheap: each
// takes its projection over and makes its map only when read.
std::vector<Pattern> to_patterns(const std::vector<FoundPattern<FlatProjection>>& found);

// The alphabet: `alpha` codes from 97 (a) up. Codes past 127 do not exist
// as signed bytes, so it stops there.
SymbolMask alphabet_of(std::int32_t alpha);

// The alphabetical order of results: signed byte codes, a proper prefix first.
inline bool symbols_before(const Sequence& a, const Sequence& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](Symbol x, Symbol y) {
            return symbol_code(x) < symbol_code(y);
        });
}

}  // namespace quarn
