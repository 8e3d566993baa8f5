#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace quarn {

// What each width of symbol means, in one place: letters (char, one byte a
// symbol) and a vocabulary's codes in 2 or 4 bytes. Every part that works
// on symbols of type S takes its types from here, so that a width is one
// specialisation and a type no width has fails where it is named.
class SymbolMask;
template <typename S>
class CodeSet;
struct SymbolProjections;
template <typename S>
struct CodeProjections;
class Pattern;
template <typename S>
struct CodePattern;

template <typename S>
struct SymbolTraits;

template <>
struct SymbolTraits<char> {
    // Letters take the paths built for one byte a symbol.
    static constexpr bool letter = true;
    // The symbols of one sequence.
    using Row = std::string_view;
    // A set of symbols: a mask of the 256 bytes.
    using Set = SymbolMask;
    // The projections of the symbols of a set, one per symbol.
    using Projections = SymbolProjections;
    // What a search returns a pattern as.
    using Record = Pattern;
};

template <typename S>
    requires std::is_same_v<S, std::uint16_t> || std::is_same_v<S, std::uint32_t>
struct SymbolTraits<S> {
    // Codes take the paths that scale with what the windows hold, not with
    // the vocabulary.
    static constexpr bool letter = false;
    using Row = std::span<const S>;
    using Set = CodeSet<S>;
    using Projections = CodeProjections<S>;
    using Record = CodePattern<S>;
};

template <typename S>
constexpr bool is_letter = SymbolTraits<S>::letter;
template <typename S>
using SymbolRow = typename SymbolTraits<S>::Row;
template <typename S>
using SymbolSet = typename SymbolTraits<S>::Set;
template <typename S>
using SymbolProjectionsOf = typename SymbolTraits<S>::Projections;
template <typename S>
using PatternRecord = typename SymbolTraits<S>::Record;

}  // namespace quarn
