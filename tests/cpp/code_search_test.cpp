/*
 * Checks the searches over integer codes against a plain reference. mine_exact and mine_best_first
 * run over 16- and 32-bit code databases, serially and on a team, for vocabularies from 1 to 3000
 * codes and for codes near 2^24. The tests also check that an alphabet widened to most_codes
 * leaves the results unchanged where the codes held decide them. They check that mining letters
 * and mining the same rows as codes 0, 1, ... give the same answers, and that locate_within_gaps
 * and locate_within_distance agree between the two. Patterns are compared as CodeFields, so
 * records from different searches compare field by field.
 */
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projection/locate.hpp"
#include "reference/search.hpp"
#include "search/exact_top_k.hpp"
#include "search/pattern_miner.hpp"
#include "support.hpp"

namespace quarn {
namespace {

using namespace test;

// A pattern of codes with what a record of it holds: codes come without
// candidates.
template <typename S>
struct CodeFields {
    std::vector<S> symbols;
    Projection projection;
    std::int32_t support;

    // The defaulted equality compares symbols, projection and support together, which is what each
    // EXPECT_EQ below relies on.
    friend bool operator==(const CodeFields&, const CodeFields&) = default;
};

// Turns each flat projection into a map with to_projection, so search results compare with the
// reference's maps.
template <typename S>
std::vector<CodeFields<S>> fields_of(const std::vector<CodePattern<S>>& patterns) {
    std::vector<CodeFields<S>> fields;
    for (const CodePattern<S>& pattern : patterns) {
        fields.push_back({pattern.pattern, to_projection(pattern.projection), pattern.support});
    }
    return fields;
}

// The reference's patterns already hold a map projection, which is copied as it is.
template <typename S>
std::vector<CodeFields<S>> fields_of(const std::vector<reference::BasicPlainPattern<S>>& patterns) {
    std::vector<CodeFields<S>> fields;
    for (const auto& pattern : patterns) {
        fields.push_back({pattern.symbols, pattern.projection, pattern.support});
    }
    return fields;
}

// Small databases of codes below `vocabulary`: a few codes recur often and
// the rest are drawn from the whole vocabulary, so that patterns repeat
// while every code may show.
template <typename S>
std::vector<reference::PlainDatabase<S>> random_code_databases(std::size_t count,
                                                               std::uint32_t vocabulary) {
    // Seeding with the vocabulary gives each vocabulary the same databases on every run.
    std::mt19937 random(vocabulary);
    std::vector<reference::PlainDatabase<S>> databases(count);
    for (auto& database : databases) {
        // Up to 7 sequences of up to 12 codes each, so empty databases and empty sequences both
        // occur.
        database.resize(std::uniform_int_distribution<std::size_t>(0, 7)(random));
        for (auto& sequence : database) {
            sequence.resize(std::uniform_int_distribution<std::size_t>(0, 12)(random));
            for (S& code : sequence) {
                // Three draws in four are frequent ones.
                const bool frequent = std::uniform_int_distribution<int>(0, 3)(random) != 0;
                // Frequent codes come from the first five, or from the whole vocabulary when it is
                // smaller; vocabulary must be at least 1, since with 0 most - 1 wraps to the
                // largest uint32.
                const std::uint32_t most = frequent ? std::min(vocabulary, 5U) : vocabulary;
                code = static_cast<S>(
                    std::uniform_int_distribution<std::uint32_t>(0, most - 1)(random));
            }
        }
    }
    return databases;
}

// The letters' random cases with alpha in codes: the whole vocabulary, part
// of it, or none.
std::vector<MinerSettings> code_case_settings(std::uint32_t vocabulary) {
    std::vector<MinerSettings> settings;
    // For a vocabulary of 40 these are 40, 21, 3 and -1.
    const std::int32_t alphas[] = {static_cast<std::int32_t>(vocabulary),
                                   static_cast<std::int32_t>(vocabulary / 2 + 1),
                                   3,
                                   -1};
    std::size_t next = 0;
    for (const MinerSettings& letters : random_case_settings()) {
        // Cases take the four alphas in turn, so case 0 gets the whole vocabulary, case 1 about
        // half, and case 4 the whole vocabulary again.
        settings.emplace_back(alphas[next++ % 4],
                              letters.min_size,
                              letters.max_size,
                              letters.duration,
                              letters.k,
                              letters.sort_alpha);
    }
    return settings;
}

template <typename S>
void expect_plain_results(std::uint32_t vocabulary) {
    WorkerTeam team(3);
    const auto databases = random_code_databases<S>(12, vocabulary);
    for (const MinerSettings& settings : code_case_settings(vocabulary)) {
        for (std::size_t d = 0; d < databases.size(); ++d) {
            SCOPED_TRACE("vocabulary " + std::to_string(vocabulary) + " database " +
                         std::to_string(d) + " alpha " + std::to_string(settings.alpha) + " k " +
                         std::to_string(settings.k));
            const BasicDatabase<S> flat(databases[d]);
            const auto expected = fields_of(reference::top_k(settings, databases[d]));
            // The exact search must give the reference's whole answer, on one thread and on a team
            // alike.
            EXPECT_EQ(fields_of(mine_exact(settings, flat, serial_team())), expected);
            EXPECT_EQ(fields_of(mine_exact(settings, flat, team)), expected);
            // The best-first answer is not compared with top_k as a whole; each pattern it returns
            // is checked against the reference's reading of the same symbols.
            const auto found = mine_best_first(settings, flat, serial_team());
            for (const CodePattern<S>& pattern : found) {
                const auto plain = reference::pattern_of(settings, databases[d], pattern.pattern);
                EXPECT_EQ(fields_of(std::vector{pattern}), fields_of(std::vector{plain}));
            }
            // On a team the best-first search must return the serial answer, in the same order.
            EXPECT_EQ(fields_of(mine_best_first(settings, flat, team)), fields_of(found));
        }
    }
}

TEST(CodeSearch, BothSearchesFindThePlainPatternsForVocabulariesOfEverySize) {
    // Each vocabulary is run with both code widths, so the 16-bit form also sees small
    // vocabularies and the 32-bit form sees a vocabulary of 1.
    for (const std::uint32_t vocabulary : {1U, 2U, 7U, 40U, 3000U}) {
        expect_plain_results<std::uint16_t>(vocabulary);
        expect_plain_results<std::uint32_t>(vocabulary);
    }
}

// The highest code enters through the candidates of a seed.
TEST(CodeSearch, ReachesCodesPastTheShortWidth) {
    // The highest code below 2^24, well past what 16 bits hold.
    const std::uint32_t high = (1U << 24) - 1;
    const reference::PlainDatabase<std::uint32_t> rows{{high, 7, high}, {7, high}, {high, 7}};
    // Alpha 8, min_size 1, max_size 3, duration 2.0, k 10, sort_alpha false: the high code is
    // outside the alphabet of 8, so it can appear only by extending a pattern.
    const MinerSettings settings(8, 1, 3, 2.0, 10, false);
    EXPECT_EQ(fields_of(mine_exact(settings, LongCodeDatabase(rows), serial_team())),
              fields_of(reference::top_k(settings, rows)));
}

// The search costs what the codes the data holds cost: the alphabet's
// other codes have no entries and grow into nothing. So the widest
// alphabet gives the answer of the one that ends at the highest code held,
// as long as the results have no room left for codes past it.
TEST(CodeSearch, TheWidestAlphabetGivesWhatTheCodesHeldGive) {
    WorkerTeam team(3);
    std::mt19937 random(24);
    std::vector<std::uint32_t> spread(40);
    for (std::uint32_t& code : spread) {
        // Forty codes drawn from the whole range below 2^24.
        code = std::uniform_int_distribution<std::uint32_t>(0, (1U << 24) - 1)(random);
    }
    // Sorting makes the mapping from small codes to spread ones keep their order, so results
    // ordered by code keep the same order.
    std::sort(spread.begin(), spread.end());
    std::size_t compared = 0;
    // These databases use codes 0 to 39, each an index into spread.
    for (auto rows : random_code_databases<std::uint32_t>(12, 40)) {
        // An empty database leaves highest at 0, giving an alphabet of one code.
        std::uint32_t highest = 0;
        for (auto& row : rows) {
            for (std::uint32_t& code : row) {
                code = spread[code];
                highest = std::max(highest, code);
            }
        }
        const LongCodeDatabase database(rows);
        for (const MinerSettings& settings : random_case_settings()) {
            // Room for more than the data holds would keep millions of codes
            // of support 0.
            if (settings.k > 100) continue;
            const auto with_alpha = [&](std::uint64_t alpha) {
                return MinerSettings(static_cast<std::int32_t>(alpha),
                                     settings.min_size,
                                     settings.max_size,
                                     settings.duration,
                                     settings.k,
                                     settings.sort_alpha);
            };
            // This alphabet ends at the highest code the data holds.
            const MinerSettings held = with_alpha(highest + 1U);
            const MinerSettings widest = with_alpha(most_codes);
            const auto exact = fields_of(mine_exact(held, database, team));
            const auto best_first = fields_of(mine_best_first(held, database, team));
            // With min_size 1 or less and room left among the results, the widest alphabet would
            // fill that room with held-nowhere codes of support 0; such cases are skipped.
            if (settings.min_size <= 1 &&
                (exact.size() < static_cast<std::size_t>(settings.k) ||
                 best_first.size() < static_cast<std::size_t>(settings.k))) {
                continue;
            }
            EXPECT_EQ(fields_of(mine_exact(widest, database, team)), exact);
            EXPECT_EQ(fields_of(mine_best_first(widest, database, team)), best_first);
            EXPECT_EQ(fields_of(mine_exact(widest, database, serial_team())), exact);
            // Only cases that reach the comparisons are counted.
            ++compared;
        }
    }
    // More than 20 compared cases show that the skips above left the test with something to check.
    EXPECT_GT(compared, 20U);
}

// Letters a, b, ... as codes 0, 1, ...
template <typename S>
reference::PlainDatabase<S> as_codes(const SequenceDatabase& letters) {
    reference::PlainDatabase<S> codes;
    for (const Sequence& row : letters) {
        std::vector<S>& coded = codes.emplace_back();
        // Offsets from 'a', so a becomes 0, b becomes 1, and so on.
        for (const Symbol letter : row) coded.push_back(static_cast<S>(letter - 'a'));
    }
    return codes;
}

template <typename S>
std::vector<CodeFields<S>> letters_as_codes(const std::vector<Pattern>& patterns) {
    std::vector<CodeFields<S>> fields;
    for (const Pattern& pattern : patterns) {
        std::vector<S> codes;
        for (const Symbol letter : pattern.pattern) codes.push_back(static_cast<S>(letter - 'a'));
        // The letter pattern's map projection is taken as it is, since both searches locate the
        // same rows.
        fields.push_back({codes, pattern.projection(), pattern.support});
    }
    return fields;
}

// Whether the rows hold each of the alphabet's letters, from a.
bool holds_the_alphabet(const SequenceDatabase& rows, std::int32_t alpha) {
    const SymbolMask alphabet = alphabet_of(alpha);
    SymbolMask held;
    for (const Sequence& row : rows) {
        for (const Symbol letter : row) held.insert(letter);
    }
    bool holds = true;
    // holds stays true only while every letter of the alphabet is found; an alphabet with no
    // letters gives true.
    alphabet.for_each([&](Symbol letter) { holds = holds && held.contains(letter); });
    return holds;
}

TEST(CodeSearch, LettersAndTheSameRowsAsCodesGiveTheSameAnswers) {
    WorkerTeam team(4);
    for (int letters : {1, 3, 6}) {
        // Databases over 1, 3 and 6 letters.
        std::vector<SequenceDatabase> databases = random_databases(15, letters);
        for (SequenceDatabase& database : databases) {
            // high_byte minus 'a' is not one of the small codes 0, 1, ..., so it is taken out of
            // the rows first.
            for (Sequence& row : database) std::erase(row, high_byte);
        }
        for (const MinerSettings& settings : random_case_settings()) {
            for (const SequenceDatabase& rows : databases) {
                const Database letter_rows(rows);
                const ShortCodeDatabase code_rows(as_codes<std::uint16_t>(rows));
                // The exact searches must agree on every database, whatever the alphabet.
                EXPECT_EQ(fields_of(mine_exact(settings, code_rows, team)),
                          letters_as_codes<std::uint16_t>(mine_exact(settings, letter_rows, team)));
                // The best-first search over codes seeds only the codes the
                // rows hold, over letters every letter of the alphabet: they
                // agree where the rows hold the whole alphabet, as letters
                // read as tokens do.
                if (holds_the_alphabet(rows, settings.alpha)) {
                    PatternMiner miner(settings);
                    EXPECT_EQ(fields_of(mine_best_first(settings, code_rows, team)),
                              letters_as_codes<std::uint16_t>(miner.mine(letter_rows, team)));
                }
                // The first row is used as a pattern below, so an empty database or an empty first
                // row has nothing to locate.
                if (rows.empty() || rows[0].empty()) continue;
                // Taking a whole row as the pattern ensures it occurs at least once, in row 0.
                const std::vector<std::uint16_t> pattern = as_codes<std::uint16_t>({rows[0]})[0];
                const std::span<const std::uint16_t> codes(pattern);
                EXPECT_EQ(locate_within_gaps(code_rows, codes, settings.duration, team),
                          locate_within_gaps(letter_rows,
                                             std::string_view(rows[0].data(), rows[0].size()),
                                             settings.duration,
                                             team));
                // A tolerance of 0.7 is passed to both forms alike.
                EXPECT_EQ(
                    locate_within_distance(code_rows, codes, 0.7, team),
                    locate_within_distance(
                        letter_rows, std::string_view(rows[0].data(), rows[0].size()), 0.7, team));
            }
        }
    }
}

}  // namespace
}  // namespace quarn
