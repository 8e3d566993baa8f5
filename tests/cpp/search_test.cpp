#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "reference/search.hpp"
#include "search/exact_top_k.hpp"
#include "search/pattern_miner.hpp"
#include "search/search_progress.hpp"
#include "support.hpp"

namespace quarn {
namespace {

using namespace test;

std::string symbols_of(const Pattern& pattern) {
    return std::string(pattern.pattern.begin(), pattern.pattern.end());
}

std::vector<std::string> symbols_of(const std::vector<Pattern>& patterns) {
    std::vector<std::string> names;
    for (const Pattern& pattern : patterns) names.push_back(symbols_of(pattern));
    return names;
}

// For ASCII symbols only: std::string orders bytes as unsigned.
std::vector<std::string> sorted_symbols_of(const std::vector<Pattern>& patterns) {
    std::vector<std::string> names = symbols_of(patterns);
    std::sort(names.begin(), names.end());
    return names;
}

// The search's nodes as the records they become when returned. A node the
// search never considered growing has no candidates worked out: none here.
std::vector<Pattern> patterns_of(std::vector<SearchNode> nodes) {
    std::vector<FoundPattern<FlatProjection>> found;
    for (SearchNode& node : nodes) {
        found.push_back(
            {node.pattern, &node.projection, node.candidates.value_or(SymbolMask{}), node.support});
    }
    return to_patterns(found);
}

SearchNode node_of(Pattern pattern) {
    SymbolMask candidates;
    for (const Symbol symbol : pattern.candidates) candidates.insert(symbol);
    return {std::move(pattern.pattern), to_flat(pattern.projection()), candidates, pattern.support};
}

SearchNode with_entries(std::int32_t entries, std::int32_t support) {
    FlatProjection projection;
    for (std::int32_t i = 0; i < entries; ++i) projection.push_back({i, 0, 1});
    return {{'a'}, std::move(projection), {}, support};
}

TEST(QueueOrder, ComparesProjectionSizesOnly) {
    const SearchNode narrow = with_entries(2, 9);
    const SearchNode wide = with_entries(3, 1);
    EXPECT_TRUE(queue_order{}(narrow, wide));
    EXPECT_FALSE(queue_order{}(wide, narrow));

    const SearchNode same_width = with_entries(2, 1);
    EXPECT_FALSE(queue_order{}(narrow, same_width));
    EXPECT_FALSE(queue_order{}(same_width, narrow));

    std::vector<SearchNode> heap;
    for (const SearchNode& node : {narrow, wide}) {
        heap.push_back(node);
        std::push_heap(heap.begin(), heap.end(), queue_order{});
    }
    EXPECT_EQ(heap.front().projection.size(), 3u);
}

const Pattern* find_seed(const std::vector<Pattern>& queue, char symbol) {
    for (const Pattern& pattern : queue) {
        if (pattern.pattern == Sequence{symbol}) return &pattern;
    }
    return nullptr;
}

bool supports_ascend(const std::vector<Pattern>& patterns) {
    return std::is_sorted(patterns.begin(), patterns.end(), [](const Pattern& a, const Pattern& b) {
        return a.support < b.support;
    });
}

// ---- Seeding ----

TEST(MineSingletons, OneSeedPerCodeFrom97UpTo127) {
    struct AlphaCase {
        std::int32_t alpha;
        std::int32_t seeds;
    };
    const AlphaCase cases[] = {{1, 1},
                               {3, 3},
                               {31, 31},
                               {32, 31},
                               {40, 31},
                               {int32_max, 31},
                               {0, 0},
                               {-1, 0},
                               {int32_min, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        PatternMiner miner(c.alpha, 1, 2, 2.0, 10, false);
        miner.mine_singletons({});
        std::vector<std::int32_t> codes;
        for (const Pattern& seed : patterns_of(miner.queue)) {
            ASSERT_EQ(seed.pattern.size(), 1u);
            codes.push_back(symbol_code(seed.pattern[0]));
            EXPECT_TRUE(seed.projection().empty());
            EXPECT_TRUE(seed.candidates.empty());
            EXPECT_EQ(seed.support, 0);
            EXPECT_EQ(seed.coef, 0.0);
        }
        std::sort(codes.begin(), codes.end());
        std::vector<std::int32_t> expected(static_cast<std::size_t>(c.seeds));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            expected[i] = 97 + static_cast<std::int32_t>(i);
        }
        EXPECT_EQ(codes, expected);
    }
}

TEST(MineSingletons, PushesTheSeedsInCodeOrder) {
    // Entries a 1, b 3, c 2, so no two seeds tie. Pushed as a, b, c the heap
    // reads b, a, c; pushed as c, b, a it would read b, c, a.
    PatternMiner miner(3, 1, 2, 2.0, 10, false);
    miner.mine_singletons({seq("b"), seq("bc"), seq("abc")});
    EXPECT_EQ(symbols_of(patterns_of(miner.queue)), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(MineSingletons, ProjectionsFollowMinSizeAndSupportCountsThem) {
    const SequenceDatabase database{seq("bca"), seq("aba"), seq("c"), seq("cb")};
    struct SeedCase {
        std::int32_t min_size;
        std::map<char, Projection> projections;
    };
    const SeedCase cases[] = {
        // a, pushed first, is the narrowest: the queue must be rearranged.
        {1,
         {{'a', {{0, {2, 3}}, {1, {0, 1}}}},
          {'b', {{0, {0, 1}}, {1, {1, 2}}, {3, {1, 2}}}},
          {'c', {{0, {1, 2}}, {2, {0, 1}}, {3, {0, 1}}}}}},
        // Only position 0 of a three-symbol sequence qualifies; the others
        // are too short.
        {3, {{'a', {{1, {0, 1}}}}, {'b', {{0, {0, 1}}}}, {'c', {}}}},
        {4, {{'a', {}}, {'b', {}}, {'c', {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.min_size);
        PatternMiner miner(3, c.min_size, 2, 2.0, 10, false);
        miner.mine_singletons(database);
        ASSERT_EQ(miner.queue.size(), 3u);
        EXPECT_TRUE(std::is_heap(miner.queue.begin(), miner.queue.end(), queue_order{}));
        for (const auto& [symbol, projection] : c.projections) {
            SCOPED_TRACE(symbol);
            const std::vector<Pattern> queued = patterns_of(miner.queue);
            const Pattern* seed = find_seed(queued, symbol);
            ASSERT_NE(seed, nullptr);
            EXPECT_EQ(seed->projection(), projection);
            EXPECT_EQ(seed->support, static_cast<std::int32_t>(projection.size()));
        }
    }
}

TEST(MineSingletons, CandidatesComeFromTheSeedWindows) {
    struct WindowCase {
        std::int32_t max_size;
        double duration;
        std::string_view sequence;
        std::string_view candidates;  // of the seed a
    };
    const WindowCase cases[] = {
        {2, 2.0, "abcdefghij", "bcd"},  // max_span 4, max_gap 2
        {2, 2.0, "abc", "bc"},
        {2, 2.0, "xyza", ""},   // a at the last position
        {2, 1.0, "abcd", "b"},  // max_gap 0
        {3, 1.0, "abcd", "b"},
        {1, 1.0, "abcd", ""},        // max_span 1
        {2, 2.0, "bcaxyzw", "xyz"},  // the window runs from the seed's own start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sequence) + " max_size " + std::to_string(c.max_size) +
                     " duration " + std::to_string(c.duration));
        PatternMiner miner(1, 1, c.max_size, c.duration, 10, false);
        miner.mine_singletons({seq(c.sequence)});
        ASSERT_EQ(miner.queue.size(), 1u);
        EXPECT_EQ(patterns_of(miner.queue).front().candidates, set_of(c.candidates));
    }
}

TEST(MineSingletons, AppendsToTheQueueAndLeavesResultsAlone) {
    PatternMiner miner(2, 1, 2, 2.0, 10, false);
    miner.queue.push_back(node_of(
        Pattern(seq("zz"), Projection{{0, {0, 2}}, {1, {0, 2}}, {2, {0, 2}}}, CandidateSet{}, 3)));
    miner.results.push_back(node_of(Pattern(seq("q"), Projection{}, CandidateSet{}, 5)));
    miner.result_count = 7;

    miner.mine_singletons({seq("ab"), seq("b")});

    ASSERT_EQ(miner.queue.size(), 3u);
    EXPECT_TRUE(std::is_heap(miner.queue.begin(), miner.queue.end(), queue_order{}));
    const std::vector<Pattern> queued = patterns_of(miner.queue);
    EXPECT_NE(find_seed(queued, 'a'), nullptr);
    EXPECT_NE(find_seed(queued, 'b'), nullptr);
    ASSERT_EQ(miner.results.size(), 1u);
    EXPECT_EQ(symbols_of(patterns_of(miner.results).front()), "q");
    EXPECT_EQ(miner.result_count, 7);
}

// ---- Search ----

// (a, b), (a, b), (b, a) with alpha 2, min_size 1, max_size 2 and duration
// 2.0 (max_span 4, max_gap 2).
SequenceDatabase worked_database() { return {seq("ab"), seq("ab"), seq("ba")}; }

struct Expected {
    Projection projection;
    CandidateSet candidates;
    std::int32_t support;
};

// Every pattern that a search of the worked database can make.
const std::map<std::string, Expected>& worked_patterns() {
    static const std::map<std::string, Expected> patterns{
        {"a", {{{0, {0, 1}}, {1, {0, 1}}, {2, {1, 2}}}, set_of("b"), 3}},
        {"b", {{{0, {1, 2}}, {1, {1, 2}}, {2, {0, 1}}}, set_of("a"), 3}},
        {"ab", {{{0, {0, 2}}, {1, {0, 2}}}, {}, 2}},
        {"ba", {{{2, {0, 2}}}, {}, 1}},
    };
    return patterns;
}

void expect_worked_patterns(const std::vector<Pattern>& patterns) {
    for (const Pattern& pattern : patterns) {
        const std::string name = symbols_of(pattern);
        SCOPED_TRACE(name);
        const auto found = worked_patterns().find(name);
        ASSERT_NE(found, worked_patterns().end());
        EXPECT_EQ(pattern.projection(), found->second.projection);
        EXPECT_EQ(pattern.candidates, found->second.candidates);
        EXPECT_EQ(pattern.support, found->second.support);
        EXPECT_EQ(pattern.coef, 0.0);
    }
}

TEST(Mine, WorkedExampleForEachK) {
    struct Outcome {
        std::vector<std::string> returned;  // in symbol order
        std::vector<std::string> queued;    // left behind, in symbol order
    };
    struct SearchCase {
        std::int32_t k;
        std::vector<Outcome> acceptable;
    };
    const SearchCase cases[] = {
        // Everything fits; the queue runs dry.
        {10, {{{"a", "ab", "b", "ba"}, {}}}},
        // With a and b kept, the end test stops at ab (2 < 3).
        {2, {{{"a", "b"}, {"ab", "ba"}}}},
        // The seed taken first is kept and its extension admitted. The other
        // seed is still taken (3 is not below 3), but neither it (3) nor its
        // extension (1) beats 3. The seeds tie on entries, so either may go
        // first.
        {1, {{{"a"}, {"ab"}}, {{"b"}, {"ba"}}}},
    };
    const SequenceDatabase database = worked_database();
    for (const auto& c : cases) {
        for (const bool sort_alpha : {true, false}) {
            SCOPED_TRACE("k " + std::to_string(c.k) + (sort_alpha ? " sorted" : " unsorted"));
            PatternMiner miner(2, 1, 2, 2.0, c.k, sort_alpha);
            // Twice: each call starts from scratch, whatever the last one left.
            for (int call = 0; call < 2; ++call) {
                const std::vector<Pattern> found = miner.mine(database);
                expect_worked_patterns(found);
                expect_worked_patterns(patterns_of(miner.queue));
                if (sort_alpha) {
                    EXPECT_TRUE(std::is_sorted(
                        found.begin(), found.end(), [](const Pattern& a, const Pattern& b) {
                            return a.pattern < b.pattern;
                        }));
                } else {
                    EXPECT_TRUE(supports_ascend(found));
                }
                const Outcome seen{sorted_symbols_of(found),
                                   sorted_symbols_of(patterns_of(miner.queue))};
                bool accepted = false;
                for (const Outcome& outcome : c.acceptable) {
                    accepted = accepted ||
                               (seen.returned == outcome.returned && seen.queued == outcome.queued);
                }
                EXPECT_TRUE(accepted) << ::testing::PrintToString(seen.returned) << " queued "
                                      << ::testing::PrintToString(seen.queued);
                EXPECT_TRUE(std::is_heap(miner.queue.begin(), miner.queue.end(), queue_order{}));
                EXPECT_TRUE(miner.results.empty());
                EXPECT_EQ(miner.result_count, static_cast<std::int32_t>(seen.returned.size()));
                EXPECT_EQ(seen.returned.size(), c.acceptable.front().returned.size());
            }
        }
    }
}

TEST(Mine, AdmissionNeedsMoreThanTheWeakestKeptSupport) {
    // max_span 3, max_gap 1; with duration 1.5 no extension of a one-symbol
    // pattern passes the duration test. Entries: c 2, a 1, b 0, so no step
    // meets a tie. c is taken and kept, cc (support 0) taken and kept; a is
    // then taken with cc as the weakest: its extension ac has support 0,
    // which does not beat 0, while a itself displaces cc. The end test then
    // stops at b.
    PatternMiner miner(3, 1, 2, 1.5, 2, false);
    const std::vector<Pattern> found = miner.mine({seq("accc"), seq("cc")});
    ASSERT_EQ(symbols_of(found), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(found[0].support, 1);
    EXPECT_EQ(found[1].support, 2);
    EXPECT_EQ(sorted_symbols_of(patterns_of(miner.queue)), std::vector<std::string>{"b"});
    EXPECT_EQ(miner.result_count, 2);
}

TEST(Mine, NoRoomForResultsReturnsNothing) {
    for (const std::int32_t k : {0, -1, int32_min}) {
        SCOPED_TRACE(k);
        PatternMiner miner(2, 1, 2, 2.0, k, true);
        EXPECT_TRUE(miner.mine(worked_database()).empty());
        EXPECT_TRUE(miner.queue.empty());
        EXPECT_TRUE(miner.results.empty());
        EXPECT_EQ(miner.result_count, 0);
    }
}

TEST(Mine, MaxSize1ReturnsTheBestSeeds) {
    // Supports a 3, b 2, c 1; the seeds do have candidates.
    const SequenceDatabase database{seq("abc"), seq("ab"), seq("a")};
    struct SeedsCase {
        std::int32_t k;
        std::vector<std::string> returned;  // ascending support
        std::vector<std::string> queued;
    };
    const SeedsCase cases[] = {
        {1, {"a"}, {"b", "c"}},
        {2, {"b", "a"}, {"c"}},
        {3, {"c", "b", "a"}, {}},
        {10, {"c", "b", "a"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        PatternMiner miner(3, 1, 1, 2.0, c.k, false);
        EXPECT_EQ(symbols_of(miner.mine(database)), c.returned);
        EXPECT_EQ(sorted_symbols_of(patterns_of(miner.queue)), c.queued);
        EXPECT_EQ(miner.result_count, static_cast<std::int32_t>(c.returned.size()));
    }
}

TEST(Mine, MinSizeAboveMaxSizeKeepsNothing) {
    PatternMiner miner(3, 3, 2, 2.0, 10, false);
    EXPECT_TRUE(miner.mine({seq("abcabc"), seq("bcabca")}).empty());
    EXPECT_EQ(miner.result_count, 0);
    EXPECT_TRUE(miner.queue.empty());
    EXPECT_TRUE(miner.results.empty());
}

TEST(Mine, EmptyDatabaseReturnsEmptySeeds) {
    PatternMiner all(3, 1, 2, 2.0, 10, true);
    const std::vector<Pattern> seeds = all.mine({});
    EXPECT_EQ(symbols_of(seeds), (std::vector<std::string>{"a", "b", "c"}));
    for (const Pattern& seed : seeds) {
        EXPECT_TRUE(seed.projection().empty());
        EXPECT_TRUE(seed.candidates.empty());
        EXPECT_EQ(seed.support, 0);
        EXPECT_EQ(seed.coef, 0.0);
    }
    EXPECT_EQ(all.result_count, 3);
    EXPECT_TRUE(all.queue.empty());

    // Which two of the tied seeds are kept is up to the heaps; the third is
    // still taken, since its support only equals the weakest kept one.
    PatternMiner two(3, 1, 2, 2.0, 2, false);
    const std::vector<Pattern> kept = two.mine({});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0].pattern, kept[1].pattern);
    for (const Pattern& seed : kept) {
        EXPECT_EQ(seed.pattern.size(), 1u);
        EXPECT_TRUE(seed.pattern[0] >= 'a' && seed.pattern[0] <= 'c');
        EXPECT_EQ(seed.support, 0);
    }
    EXPECT_EQ(two.result_count, 2);
    EXPECT_TRUE(two.queue.empty());
}

TEST(Mine, HighByteSymbolSortsBeforeLetters) {
    const SequenceDatabase database{Sequence{'a', high_byte}, seq("ab")};
    PatternMiner miner(2, 1, 2, 2.0, 10, true);
    const std::vector<Pattern> found = miner.mine(database);
    const std::vector<Sequence> expected{seq("a"), Sequence{'a', high_byte}, seq("ab"), seq("b")};
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].pattern, expected[i]) << i;
    }
    // The symbol outside the alphabet enters through a's candidates.
    EXPECT_EQ(found[0].candidates, (CandidateSet{high_byte, 'b'}));
    EXPECT_EQ(found[1].projection(), (Projection{{0, {0, 2}}}));
    EXPECT_EQ(found[1].support, 1);
    EXPECT_EQ(miner.result_count, 4);
}

// ---- Against the plain reference ----

TEST(Mine, FindsThePlainPatternOfItsSymbolsOnRandomDatabases) {
    WorkerTeam team(3);
    const std::vector<SequenceDatabase> databases = random_databases(30, 4);
    for (const MinerSettings& settings : random_case_settings()) {
        PatternMiner miner(settings);
        for (std::size_t d = 0; d < databases.size(); ++d) {
            SCOPED_TRACE("database " + std::to_string(d) + " k " + std::to_string(settings.k));
            const std::vector<Pattern> found = miner.mine(databases[d]);
            for (const Pattern& pattern : found) {
                EXPECT_EQ(reference::fields_of(pattern),
                          reference::pattern_of(settings, databases[d], pattern.pattern));
            }
            EXPECT_EQ(reference::fields_of(miner.mine(Database(databases[d]), team)),
                      reference::fields_of(found));
        }
    }
}

TEST(MineExact, FindsThePlainTopKOnRandomDatabases) {
    WorkerTeam team(3);
    const std::vector<SequenceDatabase> databases = random_databases(30, 4);
    for (const MinerSettings& settings : random_case_settings()) {
        for (std::size_t d = 0; d < databases.size(); ++d) {
            SCOPED_TRACE("database " + std::to_string(d) + " k " + std::to_string(settings.k));
            const Database flat(databases[d]);
            const std::vector<reference::PlainPattern> expected =
                reference::top_k(settings, databases[d]);
            EXPECT_EQ(reference::fields_of(mine_exact(settings, flat, serial_team())), expected);
            EXPECT_EQ(reference::fields_of(mine_exact(settings, flat, team)), expected);
        }
    }
}

// ---- Stopping ----

// Asks a search to stop from its `stop_at`-th question on, counting them.
class StopFrom final : public StopCheck {
public:
    explicit StopFrom(std::size_t stop_at) : stop_at_(stop_at) {}
    bool stop_requested() override { return ++asked >= stop_at_; }

    std::size_t asked = 0;

private:
    std::size_t stop_at_;
};

// 300 random sequences of 40 letters from a to f, which both searches
// take many batches over.
Database many_batches_database() {
    std::mt19937 random(20261215);
    Database database;
    for (int s = 0; s < 300; ++s) {
        std::string row(40, 'a');
        for (char& symbol : row) {
            symbol = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 5)(random));
        }
        database.add_sequence(row);
    }
    return database;
}

TEST(Stop, EndsEitherSearchAtTheFirstQuestionAfterTheRequest) {
    const MinerSettings settings{6, 1, 6, 2.0, 300, false};
    const Database database = many_batches_database();
    WorkerTeam team(3);
    using Search = std::function<std::vector<Pattern>(WorkerTeam&, StopCheck*)>;
    const std::vector<std::pair<std::string, Search>> searches{
        {"best-first",
         [&](WorkerTeam& threads, StopCheck* stop) {
             PatternMiner miner(settings);
             return miner.mine(database, threads, nullptr, stop);
         }},
        {"exact",
         [&](WorkerTeam& threads, StopCheck* stop) {
             return mine_exact(settings, database, threads, nullptr, stop);
         }},
    };
    for (const auto& [name, search] : searches) {
        for (WorkerTeam* threads : {&serial_team(), &team}) {
            SCOPED_TRACE(name + " on " + std::to_string(threads->size()) + " threads");
            // Being asked changes nothing, and it is asked all along.
            StopFrom never(std::numeric_limits<std::size_t>::max());
            EXPECT_EQ(reference::fields_of(search(*threads, &never)),
                      reference::fields_of(search(*threads, nullptr)));
            ASSERT_GT(never.asked, 10u);
            for (const std::size_t stop_at : {std::size_t{1}, never.asked / 2, never.asked}) {
                StopFrom stop(stop_at);
                EXPECT_THROW(search(*threads, &stop), Stopped);
                // No step after the request.
                EXPECT_EQ(stop.asked, stop_at);
            }
        }
    }
}

}  // namespace
}  // namespace quarn
