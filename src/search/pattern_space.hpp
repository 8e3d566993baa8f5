#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/types.hpp"
#include "projection/symbol_mask.hpp"
#include "projection/worker_team.hpp"
#include "search/search_node.hpp"

namespace quarn {

// A pattern to grow: its symbols, its projection, and the symbols to grow it by.
template <typename Projection, typename S = Symbol>
struct GrowRequest {
    const Word<S>* pattern;
    const Projection* projection;
    SymbolSet<S> symbols;
};

// A pattern grown by one symbol.
template <typename Projection, typename S = Symbol>
struct Grown {
    Word<S> pattern;
    Projection projection;
    std::int32_t support;
};

// How a space seeds a search (see seeds_of): a projection per symbol of the
// alphabet, in symbol order; or, for codes where the space can tell them,
// the codes below alpha that the data holds, a projection each.
template <typename Space>
concept SeedingSpace = requires(Space& space, const SymbolSet<typename Space::Symbol>& alphabet) {
    { space.seeds(alphabet) } -> std::same_as<std::vector<typename Space::Projection>>;
} || requires(Space& space) {
    {
        space.held_seeds()
    } -> std::same_as<Seeds<typename Space::Projection, typename Space::Symbol>>;
};

// The searches hold patterns and decide; a space holds the patterns'
// projections and does the work on them. `LocalSpace` keeps them in this
// process; a space over shards keeps them where the shards are.
template <typename Space>
concept PatternSpace =
    SeedingSpace<Space> &&
    requires(
        Space& space, const typename Space::Projection& projection,
        const std::vector<GrowRequest<typename Space::Projection, typename Space::Symbol>>&
            requests,
        // keep(request, pattern, support, entries): whether to finish an extension.
        bool (*keep)(std::size_t, const Word<typename Space::Symbol>&, std::int32_t, std::size_t),
        // finish(request, grown): what the search makes of an extension kept.
        int (*finish)(std::size_t, Grown<typename Space::Projection, typename Space::Symbol>&&),
        const std::vector<FoundPattern<typename Space::Projection, typename Space::Symbol>>& found,
        std::int32_t length, WorkerTeam& team) {
        // What a node holds, its symbols' width, and what a pattern is returned as.
        { projection.size() } -> std::convertible_to<std::size_t>;
        { SymbolTraits<typename Space::Symbol>::letter } -> std::convertible_to<bool>;
        typename Space::Record;
        // Per request, in symbol order, what finish makes of each extension kept.
        {
            space.template extend<int>(requests, keep, finish)
        } -> std::same_as<std::vector<std::vector<int>>>;
        {
            space.window_symbols(projection, length, team)
        } -> std::same_as<SymbolSet<typename Space::Symbol>>;
        { space.growth_bound(projection, length) } -> std::convertible_to<std::size_t>;
        // The symbols whose extensions with entries are a pattern's candidates,
        // when there are such.
        {
            space.every_candidate()
        } -> std::same_as<std::optional<SymbolSet<typename Space::Symbol>>>;
        // The records of the patterns found.
        { space.patterns(found) } -> std::same_as<std::vector<typename Space::Record>>;
        // The threads that work for the search itself.
        { space.team() } -> std::same_as<WorkerTeam&>;
        // How much work a batch holds.
        { space.batch_width() } -> std::convertible_to<std::size_t>;
        { space.patterns_ahead() } -> std::convertible_to<std::size_t>;
    };

}  // namespace quarn
