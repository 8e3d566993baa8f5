#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <type_traits>
#include <vector>

#include "model/database.hpp"
#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/flat_projection.hpp"
#include "projection/symbol_mask.hpp"

namespace quarn {

// A pattern as the search holds it, its projection wherever the search's
// space keeps projections. Only returned patterns become `Pattern` records,
// with their sets, and their maps once read.
template <typename Projection, typename S = Symbol>
struct BasicSearchNode {
    Word<S> pattern;
    Projection projection;
    // Worked out once the search needs them: most patterns it makes are
    // never grown nor returned.
    std::optional<SymbolSet<S>> candidates;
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
template <typename Projection, typename S = Symbol>
struct FoundPattern {
    Word<S> pattern;
    Projection* projection;
    SymbolSet<S> candidates;
    std::int32_t support;
};

// A pattern of codes as a search returns it: its projection stays in
// entries until read.
template <typename S>
struct CodePattern {
    Word<S> pattern;
    FlatProjection projection;
    SymbolSet<S> candidates;
    std::int32_t support;
};

// The records of patterns found in one database, in their order. Cheap: each
// takes its projection over and makes its map only when read.
std::vector<Pattern> to_patterns(const std::vector<FoundPattern<FlatProjection>>& found);

// The alphabet of letters: `alpha` codes from 97 (a) up. Codes past 127 do
// not exist as signed bytes, so it stops there.
SymbolMask alphabet_of(std::int32_t alpha);

// The alphabet of symbols of type S: for codes, `alpha` codes from 0 up, at
// most most_codes of them.
template <typename S>
SymbolSet<S> alphabet_of(std::int32_t alpha) {
    if constexpr (is_letter<S>) {
        return alphabet_of(alpha);
    } else {
        std::vector<S> codes(static_cast<std::size_t>(
            std::clamp<std::int64_t>(alpha, 0, static_cast<std::int64_t>(most_codes))));
        std::iota(codes.begin(), codes.end(), S{0});
        return CodeSet<S>::of(std::move(codes));
    }
}

// The seeds a search starts from, their symbols in order, a projection each.
template <typename Projection, typename S>
struct Seeds {
    SymbolSet<S> symbols;
    std::vector<Projection> projections;
};

// The seeds of the alphabet: every letter of it; for codes, those the data
// holds when the space can tell them, as a code it does not hold has no
// entries anywhere and grows into nothing. Such codes are added to the
// results at the end, where support 0 still ranks (for_each_absent_code).
template <typename Space>
Seeds<typename Space::Projection, typename Space::Symbol> seeds_of(const MinerSettings& settings,
                                                                   Space& space) {
    using Symbol = typename Space::Symbol;
    if constexpr (!is_letter<Symbol> && requires { space.held_seeds(); }) {
        return space.held_seeds();
    } else {
        SymbolSet<Symbol> alphabet = alphabet_of<Symbol>(settings.alpha);
        auto projections = space.seeds(alphabet);
        return {std::move(alphabet), std::move(projections)};
    }
}

// Calls `visit` with each code of the alphabet that `held` lacks, in
// increasing order, while it returns true.
template <typename S, typename Visit>
void for_each_absent_code(const CodeSet<S>& held, std::int32_t alpha, Visit&& visit) {
    const auto end = std::clamp<std::int64_t>(alpha, 0, static_cast<std::int64_t>(most_codes));
    for (std::int64_t code = 0; code < end; ++code) {
        if (!held.contains(static_cast<S>(code)) && !visit(static_cast<S>(code))) return;
    }
}

// The alphabetical order of results: signed byte codes for letters, codes
// otherwise; a proper prefix first.
template <typename S>
bool symbols_before(const Word<S>& a, const Word<S>& b) {
    if constexpr (is_letter<S>) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](Symbol x, Symbol y) {
                return symbol_code(x) < symbol_code(y);
            });
    } else {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
}

}  // namespace quarn
