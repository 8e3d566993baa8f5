#pragma once

#include <cstdint>

#include "model/types.hpp"
#include "projection/symbol_mask.hpp"

namespace quarn {

// The searches hold patterns and decide; a space holds the patterns'
// projections and does the work on them. `LocalSpace` keeps them in this
// process; a space over shards keeps them where the shards are. A space
// provides:
//   Projection                          what a node holds; size() is its entry count
//   Symbol, Record                      its symbols' type, and what it returns a pattern as
//   seeds(alphabet)                     a projection per symbol, in symbol order
//   held_seeds()                        codes, where the space can tell them: the codes
//                                       below alpha that the data holds, a projection each
//   extend<Result>(requests, keep, finish)
//                                       per request, in symbol order, finish(request,
//                                       grown) of each extension that
//                                       keep(request, pattern, support, entries) accepts
//   window_symbols(projection, length, team), growth_bound(projection, length)
//   every_candidate()                   the symbols whose extensions with entries are
//                                       a pattern's candidates, when there are such
//   patterns(found)                     the records of the patterns found
//   team()                              the threads that work for the search itself
//   batch_width(), patterns_ahead()     how much work a batch holds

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

}  // namespace quarn
