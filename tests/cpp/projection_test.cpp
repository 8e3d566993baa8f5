#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "projection/flat_projection.hpp"
#include "projection/locate.hpp"
#include "projection/scans.hpp"
#include "reference/locate.hpp"
#include "reference/search.hpp"
#include "search/pattern_miner.hpp"
#include "support.hpp"

namespace quarn {
namespace {

using namespace test;

// Only the number of symbols matters to the window and the duration test.
Pattern pattern_of_length(std::size_t length, Projection projection) {
    return Pattern(Sequence(length, 'x'), std::move(projection), {}, 0);
}

// alpha, min_size and k play no part in the projections unless a test says so.
PatternMiner miner_for(std::int32_t max_size, double duration, std::int32_t alpha = -1) {
    return PatternMiner(alpha, 1, max_size, duration, 10, false);
}

struct ItemCase {
    const char* name;
    SequenceDatabase database;
    std::int32_t min_size;
    std::int32_t item;
    Projection expected;
};

TEST(ProjectItem, FirstQualifyingPositionPerSequence) {
    const Sequence bacdbe = seq("bacdbe");
    const ItemCase cases[] = {
        {"empty database", {}, 1, 'a', {}},
        {"empty sequences", {Sequence{}, Sequence{}}, 1, 'a', {}},
        {"min_size 0 skips only empty sequences", {Sequence{}, seq("a")}, 0, 'a', {{1, {0, 1}}}},
        {"positions past n - min_size are not examined", {bacdbe}, 2, 'e', {}},
        {"the first match wins", {bacdbe}, 2, 'b', {{0, {0, 1}}}},
        {"min_size 1 reaches the last position", {bacdbe}, 1, 'e', {{0, {5, 6}}}},
        {"min_size 0 reaches the last position", {bacdbe}, 0, 'e', {{0, {5, 6}}}},
        {"min_size equal to the length keeps position 0", {bacdbe}, 6, 'b', {{0, {0, 1}}}},
        {"min_size equal to the length, later symbol", {bacdbe}, 6, 'a', {}},
        {"min_size above every length", {bacdbe, seq("ab")}, 7, 'b', {}},
        {"negative min_size", {bacdbe, seq("b")}, -1, 'b', {}},
        {"most negative min_size", {bacdbe}, int32_min, 'b', {}},
        {"short sequence skipped, longer one scanned",
         {seq("bca"), seq("abca")},
         3,
         'a',
         {{1, {0, 1}}}},
        {"keys only for sequences with a match",
         {seq("a"), seq("bc"), seq("ca"), Sequence{}, seq("aa")},
         1,
         'a',
         {{0, {0, 1}}, {2, {1, 2}}, {4, {0, 1}}}},
        {"a high byte reads as negative", {Sequence{'x', high_byte}}, 1, -23, {{0, {1, 2}}}},
        {"an unsigned code matches no byte", {Sequence{'x', high_byte}}, 1, 233, {}},
        // Truncating the sought value to a byte would turn this into 'a'.
        {"a value outside the byte range", {seq("a")}, 1, 'a' + 256, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PatternMiner miner(3, c.min_size, 3, 2.0, 10, false);
        EXPECT_EQ(miner.project_item(c.database, c.item), c.expected);
    }
}

// The window of one occurrence, seen through a sequence of distinct letters so
// that every symbol names its position.
struct WindowCase {
    std::int32_t max_size;
    double duration;
    std::size_t length;
    Occurrence occurrence;
    std::size_t sequence_length;
    std::string_view window;
};

const WindowCase window_cases[] = {
    // max_span 6, max_gap 2
    {4, 1.5, 2, {3, 5}, 20, "fgh"},
    {4, 1.5, 2, {3, 5}, 7, "fg"},
    {4, 1.5, 2, {0, 4}, 20, "e"},  // starts at end, not at start + length
    {4, 1.5, 2, {0, 5}, 20, ""},   // end already at the limit
    // max_span 6, max_gap 3
    {3, 2.0, 1, {1, 2}, 6, "cdef"},
    {3, 2.0, 1, {1, 2}, 20, "cdef"},
    {3, 2.0, 2, {1, 3}, 6, "def"},
    {3, 2.0, 2, {1, 3}, 20, "defg"},
    // max_span 4, max_gap 2
    {2, 2.0, 1, {0, 1}, 10, "bcd"},
    {2, 2.0, 1, {0, 1}, 3, "bc"},
    {2, 2.0, 1, {9, 10}, 10, ""},  // occurrence at the last position
    {2, 2.0, 3, {0, 3}, 20, "d"},  // longer than max_size: max_span binds
    // max_gap 0 leaves the next position only; max_span 1 leaves none.
    {2, 1.0, 1, {0, 1}, 4, "b"},
    {1, 1.0, 1, {0, 1}, 4, ""},
    // max_span 9, max_gap -1
    {10, 0.99, 1, {0, 1}, 20, ""},
};

std::string describe(const WindowCase& c) {
    return "max_size " + std::to_string(c.max_size) + " duration " + std::to_string(c.duration) +
           " length " + std::to_string(c.length) + " occurrence (" +
           std::to_string(c.occurrence.first) + ", " + std::to_string(c.occurrence.second) +
           ") n " + std::to_string(c.sequence_length);
}

TEST(ExtensionWindow, CandidatesAreTheWindowSymbols) {
    const std::string_view letters = "abcdefghijklmnopqrst";
    for (const auto& c : window_cases) {
        SCOPED_TRACE(describe(c));
        const SequenceDatabase database{seq(letters.substr(0, c.sequence_length))};
        const PatternMiner miner = miner_for(c.max_size, c.duration);
        EXPECT_EQ(miner.get_candidates(database, {{0, c.occurrence}}, Sequence(c.length, 'x')),
                  set_of(c.window));
    }
}

TEST(ExtensionWindow, ExtensionFindsExactlyTheWindowPositions) {
    const std::string_view letters = "abcdefghijklmnopqrst";
    for (const auto& c : window_cases) {
        SCOPED_TRACE(describe(c));
        const Sequence sequence = seq(letters.substr(0, c.sequence_length));
        const SequenceDatabase database{sequence};
        const PatternMiner miner = miner_for(c.max_size, c.duration);
        const Pattern pattern = pattern_of_length(c.length, {{0, c.occurrence}});
        for (std::size_t p = 0; p < sequence.size(); ++p) {
            SCOPED_TRACE("symbol at " + std::to_string(p));
            const ExtendedProjection extended =
                miner.project_incremental(database, pattern, sequence[p]);
            if (c.window.find(sequence[p]) == std::string_view::npos) {
                EXPECT_TRUE(extended.projection.empty());
                EXPECT_EQ(extended.support, 0);
            } else {
                const Occurrence grown{c.occurrence.first, static_cast<std::int32_t>(p + 1)};
                EXPECT_EQ(extended.projection, (Projection{{0, grown}}));
            }
        }
    }
}

struct ExtensionCase {
    const char* name;
    std::int32_t max_size;
    double duration;
    Sequence sequence;
    std::size_t length;
    Occurrence occurrence;
    std::int32_t item;
    std::int32_t end;  // of the extended occurrence; 0 when there is none
    std::int32_t support;
};

TEST(ProjectIncremental, ExtendsToTheFirstMatchAndAppliesTheDurationTest) {
    const Sequence bacdbe = seq("bacdbe");
    // max_size 3 and duration 2.0: max_span 6, max_gap 3; the threshold is
    // 1 for one-symbol patterns and 2 for two-symbol ones.
    const ExtensionCase cases[] = {
        {"gap 0 under threshold 1", 3, 2.0, bacdbe, 1, {1, 2}, 'c', 3, 1},
        {"gap 1 at threshold 1", 3, 2.0, bacdbe, 1, {1, 2}, 'd', 4, 0},
        {"gap 2 over threshold 1", 3, 2.0, bacdbe, 1, {1, 2}, 'b', 5, 0},
        {"symbol only before the window", 3, 2.0, bacdbe, 1, {1, 2}, 'a', 0, 0},
        {"gap 0 under threshold 2", 3, 2.0, bacdbe, 2, {1, 3}, 'd', 4, 1},
        {"gap 1 under threshold 2", 3, 2.0, bacdbe, 2, {1, 3}, 'b', 5, 1},
        // A threshold from the length after the extension would be 3.
        {"gap 2 at threshold 2", 3, 2.0, bacdbe, 2, {1, 3}, 'e', 6, 0},
        // Threshold 2: the second b would count as well.
        {"the first of two matches", 3, 3.0, seq("abb"), 1, {0, 1}, 'b', 2, 1},
        {"duration 1 counts nothing", 3, 1.0, seq("ab"), 1, {0, 1}, 'b', 2, 0},
        // 0.9 truncates to 0, which counts nothing.
        {"threshold truncated to 0", 3, 1.9, seq("ab"), 1, {0, 1}, 'b', 2, 0},
        // (2.5 - 1) x 2 = 3: gaps 0 to 2 count.
        {"threshold 3, gap 2", 3, 2.5, seq("abxxc"), 2, {0, 2}, 'c', 5, 1},
        {"threshold 3, gap 3", 3, 2.5, seq("abxxxc"), 2, {0, 2}, 'c', 6, 0},
        // max_span 6, max_gap 8, threshold -4: a negative threshold widens
        // past every gap, so every extension counts.
        {"negative threshold counts all", -2, -3.0, seq("axxxb"), 1, {0, 1}, 'b', 5, 1},
        {"a high byte as its negative code",
         3,
         2.0,
         Sequence{'a', high_byte},
         1,
         {0, 1},
         -23,
         2,
         1},
        {"an unsigned code matches no byte",
         3,
         2.0,
         Sequence{'a', high_byte},
         1,
         {0, 1},
         233,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PatternMiner miner = miner_for(c.max_size, c.duration);
        const ExtendedProjection extended = miner.project_incremental(
            {c.sequence}, pattern_of_length(c.length, {{0, c.occurrence}}), c.item);
        const Projection expected =
            c.end == 0 ? Projection{} : Projection{{0, {c.occurrence.first, c.end}}};
        EXPECT_EQ(extended.projection, expected);
        EXPECT_EQ(extended.support, c.support);
    }
}

TEST(ProjectIncremental, HandlesEverySequenceOfTheProjection) {
    const PatternMiner miner = miner_for(3, 2.0);
    const SequenceDatabase database{seq("bacdbe"), seq("acb"), seq("ab"), seq("ca"), seq("b")};

    const ExtendedProjection none =
        miner.project_incremental(database, pattern_of_length(1, {}), 'b');
    EXPECT_TRUE(none.projection.empty());
    EXPECT_EQ(none.support, 0);

    // The sequence "b" holds the symbol but is not in the projection.
    const Pattern a = pattern_of_length(1, {{0, {1, 2}}, {1, {0, 1}}, {2, {0, 1}}, {3, {1, 2}}});
    const ExtendedProjection extended = miner.project_incremental(database, a, 'b');
    EXPECT_EQ(extended.projection, (Projection{{0, {1, 5}}, {1, {0, 3}}, {2, {0, 2}}}));
    EXPECT_EQ(extended.support, 1);  // only "ab" has gap 0
}

TEST(GetCandidates, AllWindowSymbolsWhateverTheAlphabet) {
    // max_span 6, max_gap 3. The window of a at (1, 2) is "cdbe", that of
    // (a, c) at (1, 3) is "dbe"; e lies outside an alphabet of 4.
    const SequenceDatabase database{seq("bacdbe")};
    for (const std::int32_t alpha : {1, 2, 4, 5, 31, -1, int32_min, int32_max}) {
        SCOPED_TRACE(alpha);
        const PatternMiner miner = miner_for(3, 2.0, alpha);
        EXPECT_EQ(miner.get_candidates(database, {{0, {1, 2}}}, seq("a")), set_of("bcde"));
        EXPECT_EQ(miner.get_candidates(database, {{0, {1, 3}}}, seq("ac")), set_of("bde"));
        EXPECT_TRUE(miner.get_candidates(database, {}, seq("a")).empty());
    }
    const PatternMiner none = miner_for(3, 2.0, 0);
    EXPECT_TRUE(none.get_candidates(database, {{0, {1, 2}}}, seq("a")).empty());
}

TEST(GetCandidates, AlphabetWindowsGiveTheirUnionInAnyOrder) {
    // Between them the windows "b" and "ca" show the whole alphabet a to c.
    const PatternMiner miner = miner_for(2, 2.0, 3);
    const SequenceDatabase database{seq("ab"), seq("aca")};
    EXPECT_EQ(miner.get_candidates(database, {{0, {0, 1}}, {1, {0, 1}}}, seq("a")), set_of("abc"));
}

TEST(GetCandidates, StopsOnlyBetweenEntriesAtExactlyAlpha) {
    // Two windows of two symbols each, "zy" and "bc"; which one is read first
    // is up to the projection, so each case lists every acceptable result.
    const SequenceDatabase database{seq("azy"), seq("abc")};
    const Projection projection{{0, {0, 1}}, {1, {0, 1}}};
    struct StopCase {
        std::int32_t alpha;
        std::vector<CandidateSet> acceptable;
    };
    const StopCase cases[] = {
        {0, {{}}},
        // The first window passes 1 at once, so the test never fires.
        {1, {set_of("bcyz")}},
        {2, {set_of("yz"), set_of("bc")}},
        {3, {set_of("bcyz")}},
        {4, {set_of("bcyz")}},
        {-1, {set_of("bcyz")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        const PatternMiner miner = miner_for(2, 2.0, c.alpha);
        const CandidateSet found = miner.get_candidates(database, projection, seq("a"));
        bool accepted = false;
        for (const CandidateSet& option : c.acceptable) accepted = accepted || found == option;
        EXPECT_TRUE(accepted) << std::string(found.begin(), found.end());
    }
}

// Items that add an entry to some symbols only, over several blocks, into
// projections that already hold entries: every entry lands in order, and
// nothing past them is left in a projection.
TEST(SymbolEntryWriter, AppendsEveryEntryAcrossBlocksAndGrowth) {
    SymbolMask symbols;
    symbols.insert('a');
    symbols.insert('b');
    SymbolProjections projections;
    projections.projections['a'] = {{-1, 0, 1}};
    FlatProjection expected_a = projections.projections['a'];
    FlatProjection expected_b;
    // A second round appends where the first one's room was trimmed.
    for (const std::int32_t items : {1000, 700}) {
        SymbolEntryWriter writer(projections, symbols, static_cast<std::size_t>(items));
        for (std::int32_t i = 0; i < items; ++i) {
            writer.next_item();
            writer.write('a', {i, items, i + 1});
            expected_a.push_back({i, items, i + 1});
            if (i % 3 == 0) {
                writer.write('b', {i, -items, i + 2});
                expected_b.push_back({i, -items, i + 2});
            }
        }
    }
    EXPECT_EQ(projections.projections['a'], expected_a);
    EXPECT_EQ(projections.projections['b'], expected_b);
    EXPECT_TRUE(projections.projections['c'].empty());
}

// Bytes outside the run that most blocks hold, alone in blocks far apart
// and in different chunks of a team: each is found, and no more than
// `most` are told.
TEST(DatabaseSymbols, EveryByteOrNoneOnceMoreThanMost) {
    Database database;
    std::string run;
    for (int i = 0; i < 4000; ++i) run += static_cast<char>('a' + i % 8);
    std::string expected = "abcdefgh";
    const std::string rare = {' ', 'z', high_byte, '\0'};
    for (int i = 0; i < 400; ++i) {
        std::string sequence = run;
        if (i % 100 == 99) {
            sequence[static_cast<std::size_t>(i) * 7] = rare[static_cast<std::size_t>(i / 100)];
            expected += rare[static_cast<std::size_t>(i / 100)];
        }
        database.add_sequence(sequence);
    }
    SymbolMask all;
    for (const char symbol : expected) all.insert(symbol);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        WorkerTeam team(threads);
        EXPECT_EQ(database_symbols(database, 12, team), all);
        EXPECT_EQ(database_symbols(database, team), all);
        EXPECT_EQ(database_symbols(database, widen_setting(-1), team), all);
        EXPECT_EQ(database_symbols(database, 11, team), std::nullopt);
        EXPECT_EQ(database_symbols(database, 0, team), std::nullopt);
        EXPECT_EQ(database_symbols(Database{}, 0, team), SymbolMask{});
    }
}

// ---- Against the plain reference ----

PatternMiner miner_of(const MinerSettings& settings, std::int32_t alpha) {
    return PatternMiner(alpha,
                        settings.min_size,
                        settings.max_size,
                        settings.duration,
                        settings.k,
                        settings.sort_alpha);
}

// Grows `pattern` by each symbol up to `longest` symbols, checking each
// extension and its candidates against the plain scans. The candidates are
// read with every symbol allowed: the order of a map's entries, which an
// earlier stop at alpha would show, is no rule.
void expect_plain_growth(const PatternMiner& miner, const SequenceDatabase& database,
                         const Sequence& pattern, const Projection& projection,
                         std::size_t longest) {
    const auto length = static_cast<std::int64_t>(pattern.size());
    EXPECT_EQ(miner.get_candidates(database, projection, pattern),
              reference::candidates(miner, database, projection, length));
    if (pattern.size() == longest) return;
    for (const Symbol symbol : {'a', 'b', 'c', 'd', high_byte}) {
        Sequence longer = pattern;
        longer.push_back(symbol);
        SCOPED_TRACE(std::string(longer.begin(), longer.end()));
        const ExtendedProjection extended = miner.project_incremental(
            database, Pattern(pattern, projection, {}, 0), symbol_code(symbol));
        const ExtendedProjection plain =
            reference::extend(miner, database, projection, length, symbol);
        ASSERT_EQ(extended.projection, plain.projection);
        EXPECT_EQ(extended.support, plain.support);
        expect_plain_growth(miner, database, longer, extended.projection, longest);
    }
}

TEST(Scans, AgreeWithThePlainScansOnRandomDatabases) {
    const std::vector<SequenceDatabase> databases = random_databases(30, 4);
    for (const MinerSettings& settings : random_case_settings()) {
        const PatternMiner miner = miner_of(settings, -1);
        for (std::size_t d = 0; d < databases.size(); ++d) {
            SCOPED_TRACE("database " + std::to_string(d) + " max_size " +
                         std::to_string(settings.max_size) + " duration " +
                         std::to_string(settings.duration));
            for (const Symbol symbol : {'a', 'b', 'c', 'd', high_byte}) {
                const Projection seeds = miner.project_item(databases[d], symbol_code(symbol));
                ASSERT_EQ(seeds,
                          reference::first_occurrences(databases[d], symbol, settings.min_size));
                expect_plain_growth(miner, databases[d], Sequence{symbol}, seeds, 3);
            }
        }
    }
}

TEST(Locate, AgreesWithThePlainFormsOnRandomDatabases) {
    WorkerTeam team(3);
    const std::vector<SequenceDatabase> databases = random_databases(30, 3);
    const Sequence patterns[] = {
        seq("a"), seq("ab"), seq("ba"), seq("aa"), seq("abc"), seq("cab"), {high_byte, 'a'}};
    for (const MinerSettings& settings : random_case_settings()) {
        const PatternMiner miner = miner_of(settings, settings.alpha);
        for (std::size_t d = 0; d < databases.size(); ++d) {
            const Database flat(databases[d]);
            for (const Sequence& symbols : patterns) {
                SCOPED_TRACE("database " + std::to_string(d) + " pattern " +
                             std::string(symbols.begin(), symbols.end()) + " duration " +
                             std::to_string(settings.duration));
                const Pattern pattern(symbols, {}, {}, 0);
                const Projection exact =
                    reference::project(databases[d], symbols, settings.duration);
                EXPECT_EQ(miner.project(databases[d], pattern), exact);
                EXPECT_EQ(miner.project(flat, pattern, team), exact);
                for (const double tolerance : {0.5, 1.0, 2.5}) {
                    const Projection close =
                        reference::project_soft(databases[d], symbols, tolerance);
                    EXPECT_EQ(miner.project_soft(databases[d], pattern, tolerance), close);
                    EXPECT_EQ(miner.project_soft(flat, pattern, tolerance, team), close);
                }
            }
        }
    }
}

// Results large enough to be joined on the team, from parts of many
// chunks, as the serial team finds them.
TEST(Locate, LargeResultsAreTheSameOnEveryTeam) {
    Database database;
    for (int i = 0; i < 40000; ++i) database.add_sequence(i % 3 == 0 ? "cab" : "abcab");
    const std::string_view pattern = "ab";
    const FlatProjection gaps = locate_within_gaps(database, pattern, 2.0, serial_team());
    const FlatProjection close = locate_within_distance(database, pattern, 0.5, serial_team());
    ASSERT_EQ(gaps.size(), 40000U);
    ASSERT_EQ(close.size(), 40000U);
    for (const std::size_t threads : {std::size_t{2}, std::size_t{5}}) {
        WorkerTeam team(threads);
        EXPECT_EQ(locate_within_gaps(database, pattern, 2.0, team), gaps);
        EXPECT_EQ(locate_within_distance(database, pattern, 0.5, team), close);
    }
}

}  // namespace
}  // namespace quarn
