#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "model/types.hpp"

// The rules the searches build patterns by, in their plain form: every
// entry's window read in full, in 64-bit arithmetic, and the true top k
// found by making every pattern of the space.
namespace quarn::reference {

// The databases and symbol sets of the plain rules, over letters or over a
// vocabulary's integer codes.
template <typename S>
using PlainDatabase = std::vector<std::vector<S>>;
template <typename S>
using PlainSymbols = std::unordered_set<S>;

// A pattern with what a record of it holds.
template <typename S>
struct BasicPlainPattern {
    std::vector<S> symbols;
    Projection projection;
    std::int32_t support;
    PlainSymbols<S> candidates;

    friend bool operator==(const BasicPlainPattern&, const BasicPlainPattern&) = default;
};
using PlainPattern = BasicPlainPattern<Symbol>;

// What a record the core returned holds, to compare with a plain pattern.
PlainPattern fields_of(const Pattern& pattern);
std::vector<PlainPattern> fields_of(const std::vector<Pattern>& patterns);

// The projection of the one-symbol pattern `symbol`: in each sequence, its
// first position from which at least min_size symbols remain, itself
// included. A negative min_size leaves none.
template <typename S>
Projection first_occurrences(const PlainDatabase<S>& database, S symbol, std::int32_t min_size);

// A pattern of `length` symbols grown by `symbol`: each entry takes the first
// `symbol` of its window, and counts toward the support when the unmatched
// positions before it stay below (duration - 1) x length, truncated, both
// read as unsigned 64-bit values.
template <typename S>
ExtendedProjection extend(const MinerSettings& settings, const PlainDatabase<S>& database,
                          const Projection& projection, std::int64_t length, S symbol);

// The symbols in the windows of the entries of a pattern of `length` symbols,
// the entries read in sequence order, stopping before an entry once the
// symbols number exactly alpha.
template <typename S>
PlainSymbols<S> candidates(const MinerSettings& settings, const PlainDatabase<S>& database,
                           const Projection& projection, std::int64_t length);

// The pattern of these symbols as the searches build it: the first
// occurrences of its first symbol, then one extension per symbol.
template <typename S>
BasicPlainPattern<S> pattern_of(const MinerSettings& settings, const PlainDatabase<S>& database,
                                const std::vector<S>& symbols);

// The true top k of the space the searches explore (the seeds of the
// alphabet, letters from a or codes from 0, grown by their candidates while
// shorter than max_size): of the patterns of at least min_size symbols, the
// k of highest support, ties won by the alphabetically first (signed byte
// codes for letters). With sort_alpha they come in alphabetical order;
// otherwise best last.
template <typename S>
std::vector<BasicPlainPattern<S>> top_k(const MinerSettings& settings,
                                        const PlainDatabase<S>& database);

}  // namespace quarn::reference
