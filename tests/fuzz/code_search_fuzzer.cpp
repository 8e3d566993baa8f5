// Runs both searches and both locate operations on a small database of a
// vocabulary's codes, of either width, in one thread and on a team, and
// checks them against the plain reference: the exact top k, each pattern
// the best-first search finds, and every entry located. Also checks what
// must hold for any input: results within k, their sizes and their order.
#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "fuzz_case.hpp"
#include "projection/locate.hpp"
#include "reference/locate.hpp"
#include "reference/search.hpp"
#include "search/exact_top_k.hpp"

namespace {

using quarn::CodePattern;
using quarn::MinerSettings;
using quarn::fuzz::check_projection;
using quarn::fuzz::require;
namespace reference = quarn::reference;

template <typename S>
struct CodeCase {
    MinerSettings settings;
    double tolerance;
    std::vector<S> located;
    reference::PlainDatabase<S> database;
};

// Codes of a vocabulary: most from the few first, which recur, so that
// patterns repeat; the rest from anywhere in it, from `base` on. The long
// width may put those at the top of its range, past the short width, where
// they enter the search as candidates.
template <typename S>
std::vector<S> codes(FuzzedDataProvider& in, std::uint32_t vocabulary, std::uint32_t base,
                     std::size_t max_length) {
    std::vector<S> row(in.ConsumeIntegralInRange<std::size_t>(0, max_length));
    for (S& code : row) {
        code = static_cast<S>(
            in.ConsumeBool()
                ? in.ConsumeIntegralInRange<std::uint32_t>(0, std::min(vocabulary, 4U) - 1)
                : base + in.ConsumeIntegralInRange<std::uint32_t>(0, vocabulary - 1));
    }
    return row;
}

template <typename S>
CodeCase<S> decode(FuzzedDataProvider& in) {
    const auto vocabulary = in.ConsumeIntegralInRange<std::uint32_t>(1, 4000);
    const bool at_the_top = sizeof(S) == 4 && in.ConsumeBool();
    const auto base = at_the_top ? static_cast<std::uint32_t>(quarn::most_codes) - vocabulary : 0U;
    // The plain search makes a seed of every code of the alphabet: kept
    // within the vocabulary and a little past it.
    const std::int32_t limit = static_cast<std::int32_t>(vocabulary) + 3;
    const std::int32_t alpha = in.ConsumeBool() ? static_cast<std::int32_t>(vocabulary)
                                                : std::min(quarn::fuzz::setting(in), limit);
    const std::int32_t min_size = quarn::fuzz::setting(in);
    const std::int32_t max_size = quarn::fuzz::setting(in);
    const double duration = quarn::fuzz::real(in);
    const std::int32_t k = quarn::fuzz::setting(in);
    const bool sort_alpha = in.ConsumeBool();
    const double tolerance = quarn::fuzz::real(in);
    std::vector<S> located = codes<S>(in, vocabulary, base, 5);
    // Small enough that an unbounded search of every subsequence stays cheap.
    reference::PlainDatabase<S> database(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (std::vector<S>& row : database) row = codes<S>(in, vocabulary, base, 10);
    return {MinerSettings(alpha, min_size, max_size, duration, k, sort_alpha),
            tolerance,
            std::move(located),
            std::move(database)};
}

template <typename S>
struct Fields {
    std::vector<S> symbols;
    quarn::Projection projection;
    std::int32_t support;

    friend bool operator==(const Fields&, const Fields&) = default;
};

template <typename S>
std::vector<Fields<S>> fields_of(const std::vector<CodePattern<S>>& patterns) {
    std::vector<Fields<S>> fields;
    for (const CodePattern<S>& pattern : patterns) {
        fields.push_back(
            {pattern.pattern, quarn::to_projection(pattern.projection), pattern.support});
    }
    return fields;
}

template <typename S>
std::vector<Fields<S>> fields_of(const std::vector<reference::BasicPlainPattern<S>>& patterns) {
    std::vector<Fields<S>> fields;
    for (const auto& pattern : patterns) {
        fields.push_back({pattern.symbols, pattern.projection, pattern.support});
    }
    return fields;
}

// The best-first search's patterns: each the plain pattern of its codes,
// within k, of the sizes asked for, in their order.
template <typename S>
void check_best_first(const MinerSettings& settings, const reference::PlainDatabase<S>& database,
                      const std::vector<CodePattern<S>>& patterns) {
    require(settings.k > 0 || patterns.empty(), "no results without room for them");
    require(settings.k <= 0 || patterns.size() <= static_cast<std::size_t>(settings.k),
            "at most k");
    std::set<std::vector<S>> seen;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const CodePattern<S>& pattern = patterns[i];
        const std::size_t length = pattern.pattern.size();
        require(length >= 1, "no empty pattern");
        require(length >= quarn::widen_setting(settings.min_size), "length >= min_size");
        if (settings.max_size >= 0) {
            require(length <= std::max<std::size_t>(1, static_cast<std::size_t>(settings.max_size)),
                    "length <= max_size");
        }
        require(pattern.support >= 0 &&
                    static_cast<std::size_t>(pattern.support) <= pattern.projection.size(),
                "0 <= support <= entries");
        require(seen.insert(pattern.pattern).second, "distinct patterns");
        const auto fields = fields_of(std::vector{pattern});
        check_projection(fields[0].projection, database, length);
        require(fields == fields_of(std::vector{
                              reference::pattern_of(settings, database, pattern.pattern)}),
                "a pattern found is the plain pattern of its codes");
        if (i > 0 && settings.sort_alpha) {
            require(patterns[i - 1].pattern < pattern.pattern, "strictly ascending codes");
        } else if (i > 0) {
            require(patterns[i - 1].support <= pattern.support, "ascending support");
        }
    }
}

template <typename S>
void check_case(FuzzedDataProvider& in) {
    static quarn::WorkerTeam team(3);
    const CodeCase<S> code_case = decode<S>(in);
    const MinerSettings& settings = code_case.settings;
    const quarn::BasicDatabase<S> flat(code_case.database);

    const auto exact = fields_of(quarn::mine_exact(settings, flat, quarn::serial_team()));
    require(exact == fields_of(reference::top_k(settings, code_case.database)),
            "the exact search finds the plain top k");
    require(fields_of(quarn::mine_exact(settings, flat, team)) == exact,
            "a team searches exactly as one thread");

    const auto best_first = quarn::mine_best_first(settings, flat, quarn::serial_team());
    check_best_first(settings, code_case.database, best_first);
    require(fields_of(quarn::mine_best_first(settings, flat, team)) == fields_of(best_first),
            "a team mines as one thread");
    require(exact.size() >= best_first.size(), "exact keeps as many");

    const std::span<const S> located(code_case.located);
    const quarn::Projection within_gaps =
        quarn::to_projection(quarn::locate_within_gaps(flat, located, settings.duration, team));
    require(
        within_gaps == reference::project(code_case.database, code_case.located, settings.duration),
        "project agrees with the plain match");
    check_projection(within_gaps, code_case.database, located.size());
    const quarn::Projection within_distance = quarn::to_projection(
        quarn::locate_within_distance(flat, located, code_case.tolerance, team));
    require(within_distance ==
                reference::project_soft(code_case.database, code_case.located, code_case.tolerance),
            "project_soft agrees with the plain windows");
    check_projection(within_distance, code_case.database, located.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        check_case<std::uint32_t>(in);
    } else {
        check_case<std::uint16_t>(in);
    }
    return 0;
}
