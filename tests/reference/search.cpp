/*
 * Plain reference of the search over letters or codes. first_occurrences seeds a symbol, extend
 * grows a projection by one symbol inside a window and counts its support, and candidates gathers
 * the symbols a pattern could grow by; pattern_of chains the three over a given symbol list. top_k
 * walks the whole space from every alphabet seed, keeps patterns long enough, ranks by support
 * then symbols and cuts to k.
 */
#include "reference/search.hpp"

#include <algorithm>
#include <type_traits>

namespace quarn::reference {

namespace {

// One past the last position where the next symbol of a pattern of `length`
// symbols, occurring from `start`, may stand.
template <typename S>
std::int64_t window_end(const MinerSettings& settings, std::int64_t start, std::int64_t length,
                        const std::vector<S>& sequence) {
    // The nearest of three limits: max_gap past the pattern, max_span from its start, the sequence
    // end. Start 2, max_gap 1, length 2, max_span 10, size 20 give min(6, 12, 20) = 6.
    return std::min({start + settings.max_gap + length + 1,
                     start + settings.max_span,
                     static_cast<std::int64_t>(sequence.size())});
}

// Ranks letters by symbol_code, as the miner orders them, and codes by value.
std::int64_t order_code(Symbol symbol) { return symbol_code(symbol); }
std::int64_t order_code(std::uint16_t code) { return code; }
std::int64_t order_code(std::uint32_t code) { return code; }

template <typename S>
bool alphabetically_before(const std::vector<S>& a, const std::vector<S>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](S x, S y) {
        return order_code(x) < order_code(y);
    });
}

// The alphabet: letters from a up to code 127, codes from 0.
template <typename S>
std::vector<S> alphabet(std::int32_t alpha) {
    std::vector<S> symbols;
    const std::int64_t first = std::is_same_v<S, Symbol> ? 'a' : 0;
    const std::int64_t last = std::is_same_v<S, Symbol> ? 128 : std::int64_t{1} << 24;
    for (std::int64_t code = first; code < last && code < first + std::int64_t{alpha}; ++code) {
        symbols.push_back(static_cast<S>(code));
    }
    return symbols;
}

}  // namespace

// Copies the four compared fields into a plain value, so whole results compare with ==.
PlainPattern fields_of(const Pattern& pattern) {
    return {pattern.pattern, pattern.projection(), pattern.support, pattern.candidates};
}

std::vector<PlainPattern> fields_of(const std::vector<Pattern>& patterns) {
    std::vector<PlainPattern> fields;
    for (const Pattern& pattern : patterns) fields.push_back(fields_of(pattern));
    return fields;
}

template <typename S>
Projection first_occurrences(const PlainDatabase<S>& database, S symbol, std::int32_t min_size) {
    Projection projection;
    for (std::size_t i = 0; i < database.size(); ++i) {
        const auto length = static_cast<std::int64_t>(database[i].size());
        // Only positions with at least min_size places left qualify: length 5, min_size 3 allow j
        // = 0 to 2; a negative min_size yields nothing.
        for (std::int64_t j = 0; j < length && min_size >= 0 && j + min_size <= length; ++j) {
            if (database[i][static_cast<std::size_t>(j)] == symbol) {
                projection[static_cast<std::int32_t>(i)] = {static_cast<std::int32_t>(j),
                                                            static_cast<std::int32_t>(j + 1)};
                break;
            }
        }
    }
    return projection;
}

template <typename S>
ExtendedProjection extend(const MinerSettings& settings, const PlainDatabase<S>& database,
                          const Projection& projection, std::int64_t length, S symbol) {
    ExtendedProjection extended{{}, 0};
    // Most unmatched positions a counted entry may have: duration 2.0, length 2 give 2.
    const std::int64_t threshold =
        truncate_to_int32((settings.duration - 1.0) * static_cast<double>(length));
    for (const auto& [index, occurrence] : projection) {
        const std::vector<S>& sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t start = occurrence.first;
        const std::int64_t end = window_end(settings, start, length, sequence);
        for (std::int64_t p = occurrence.second; p < end; ++p) {
            if (sequence[static_cast<std::size_t>(p)] != symbol) continue;
            extended.projection[index] = {occurrence.first, static_cast<std::int32_t>(p + 1)};
            // p - start - length is the unmatched positions in the grown span: start 0, length 2,
            // p = 3 gives 1 < 2, counted; p = 4 gives 2, kept but not counted, so support never
            // exceeds entries.
            if (static_cast<std::uint64_t>(p - start - length) <
                static_cast<std::uint64_t>(threshold)) {
                ++extended.support;
            }
            break;
        }
    }
    return extended;
}

template <typename S>
PlainSymbols<S> candidates(const MinerSettings& settings, const PlainDatabase<S>& database,
                           const Projection& projection, std::int64_t length) {
    std::vector<std::int32_t> indexes;
    for (const auto& [index, occurrence] : projection) indexes.push_back(index);
    // Sorted so sequences are visited in ascending index whatever order the projection iterates
    // in, which fixes where the alpha cut falls.
    std::sort(indexes.begin(), indexes.end());
    PlainSymbols<S> symbols;
    for (const std::int32_t index : indexes) {
        // Checked only before each sequence, so the last one read can carry the set past alpha.
        if (settings.alpha >= 0 && symbols.size() == static_cast<std::size_t>(settings.alpha)) {
            break;
        }
        const std::vector<S>& sequence = database[static_cast<std::size_t>(index)];
        const auto [start, first] = projection.at(index);
        const std::int64_t end = window_end(settings, start, length, sequence);
        for (std::int64_t p = first; p < end; ++p) {
            symbols.insert(sequence[static_cast<std::size_t>(p)]);
        }
    }
    return symbols;
}

template <typename S>
BasicPlainPattern<S> pattern_of(const MinerSettings& settings, const PlainDatabase<S>& database,
                                const std::vector<S>& symbols) {
    // Empty symbols give an empty pattern with support 0; otherwise support is the seed's entry
    // count, then the last extension's.
    BasicPlainPattern<S> pattern{symbols, {}, 0, {}};
    if (symbols.empty()) return pattern;
    pattern.projection = first_occurrences(database, symbols[0], settings.min_size);
    pattern.support = static_cast<std::int32_t>(pattern.projection.size());
    for (std::size_t length = 1; length < symbols.size(); ++length) {
        ExtendedProjection extended = extend(settings,
                                             database,
                                             pattern.projection,
                                             static_cast<std::int64_t>(length),
                                             symbols[length]);
        pattern.projection = std::move(extended.projection);
        pattern.support = extended.support;
    }
    pattern.candidates = candidates(
        settings, database, pattern.projection, static_cast<std::int64_t>(symbols.size()));
    return pattern;
}

template <typename S>
std::vector<BasicPlainPattern<S>> top_k(const MinerSettings& settings,
                                        const PlainDatabase<S>& database) {
    using PlainPattern = BasicPlainPattern<S>;
    if (settings.k <= 0) return {};
    // Every pattern of the space, grown from the seeds of the alphabet; the
    // candidates of each are worked out when it is taken.
    std::vector<PlainPattern> space;
    std::vector<PlainPattern> unmade;
    // Every alphabet symbol is seeded, even with no occurrences, so zero-support seeds join the
    // space.
    for (const S symbol : alphabet<S>(settings.alpha)) {
        Projection projection = first_occurrences(database, symbol, settings.min_size);
        const auto support = static_cast<std::int32_t>(projection.size());
        unmade.push_back({{symbol}, std::move(projection), support, {}});
    }
    // Depth first from a stack; each child adds a distinct candidate to its parent, so no pattern
    // is reached twice.
    while (!unmade.empty()) {
        PlainPattern pattern = std::move(unmade.back());
        unmade.pop_back();
        const auto length = static_cast<std::int64_t>(pattern.symbols.size());
        pattern.candidates = candidates(settings, database, pattern.projection, length);
        // A negative max_size means no limit; patterns at max_size still get candidates but no
        // children.
        const bool grows = settings.max_size < 0 || length < settings.max_size;
        for (const S symbol : grows ? pattern.candidates : PlainSymbols<S>{}) {
            ExtendedProjection extended =
                extend(settings, database, pattern.projection, length, symbol);
            std::vector<S> longer = pattern.symbols;
            longer.push_back(symbol);
            unmade.push_back(
                {std::move(longer), std::move(extended.projection), extended.support, {}});
        }
        space.push_back(std::move(pattern));
    }

    std::vector<PlainPattern> ranked;
    for (PlainPattern& pattern : space) {
        // A negative min_size drops everything; zero keeps all.
        const bool long_enough =
            settings.min_size >= 0 &&
            pattern.symbols.size() >= static_cast<std::size_t>(settings.min_size);
        if (long_enough) ranked.push_back(std::move(pattern));
    }
    // Support descending, ties by symbols, so the k kept are fixed.
    std::sort(ranked.begin(), ranked.end(), [](const PlainPattern& a, const PlainPattern& b) {
        if (a.support != b.support) return a.support > b.support;
        return alphabetically_before(a.symbols, b.symbols);
    });
    ranked.resize(std::min(ranked.size(), static_cast<std::size_t>(settings.k)));
    if (settings.sort_alpha) {
        std::sort(ranked.begin(), ranked.end(), [](const PlainPattern& a, const PlainPattern& b) {
            return alphabetically_before(a.symbols, b.symbols);
        });
    } else {
        // Reversed to ascending support: (5, b), (3, a), (3, c) become (3, c), (3, a), (5, b).
        std::reverse(ranked.begin(), ranked.end());
    }
    return ranked;
}

// Explicit instantiations, so other files link against these templates for all three symbol types.
#define QUARN_REFERENCE_OF(S)                                                               \
    template Projection first_occurrences(const PlainDatabase<S>&, S, std::int32_t);        \
    template ExtendedProjection extend(                                                     \
        const MinerSettings&, const PlainDatabase<S>&, const Projection&, std::int64_t, S); \
    template PlainSymbols<S> candidates(                                                    \
        const MinerSettings&, const PlainDatabase<S>&, const Projection&, std::int64_t);    \
    template BasicPlainPattern<S> pattern_of(                                               \
        const MinerSettings&, const PlainDatabase<S>&, const std::vector<S>&);              \
    template std::vector<BasicPlainPattern<S>> top_k(const MinerSettings&, const PlainDatabase<S>&);
QUARN_REFERENCE_OF(Symbol)
QUARN_REFERENCE_OF(std::uint16_t)
QUARN_REFERENCE_OF(std::uint32_t)
#undef QUARN_REFERENCE_OF

}  // namespace quarn::reference
