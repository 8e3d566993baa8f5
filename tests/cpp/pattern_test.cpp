/*
 * Tests Pattern: construction with coef starting at 0, a text form holding the raw symbols,
 * ordering by support alone, copies that share nothing with their source, and found patterns whose
 * map projection is built from flat entries on first read.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "model/pattern.hpp"

namespace quarn {
namespace {

// Empty projection and candidates, for tests where only the support and symbols matter.
Pattern with_support(std::int32_t support, Sequence symbols = {'a'}) {
    return Pattern(std::move(symbols), {}, {}, support);
}

TEST(Pattern, ConstructorStoresFieldsAndZeroCoef) {
    // The projection maps sequence 0 to the occurrence (0, 2); projection_size counts its one
    // entry.
    const Pattern pattern({'a', 'b'}, {{0, {0, 2}}}, {'c'}, 7);
    EXPECT_EQ(pattern.pattern, (Sequence{'a', 'b'}));
    EXPECT_EQ(pattern.projection(), (Projection{{0, {0, 2}}}));
    EXPECT_EQ(pattern.projection_size(), 1u);
    EXPECT_EQ(pattern.candidates, (CandidateSet{'c'}));
    EXPECT_EQ(pattern.support, 7);
    EXPECT_EQ(pattern.coef, 0.0);
}

TEST(Pattern, TextFormHoldsTheRawSymbols) {
    const std::vector<std::pair<Sequence, std::string>> cases = {
        {{'a', 'b', 'a'}, "Pattern('aba')"},
        {{}, "Pattern('')"},
        {{'\''}, "Pattern(''')"},
        {{static_cast<char>(0xE9)}, "Pattern('\xE9')"},
    };
    for (const auto& [symbols, text] : cases) {
        EXPECT_EQ(Pattern(symbols, {}, {}, 0).text(), text);
    }
}

TEST(Pattern, OrderingLooksAtSupportAlone) {
    EXPECT_TRUE(with_support(3) < with_support(5));
    EXPECT_TRUE(with_support(5) > with_support(3));
    EXPECT_FALSE(with_support(5) < with_support(3));
    // Negative support orders below zero as any other number.
    EXPECT_TRUE(with_support(-1) < with_support(0));

    const Pattern a = with_support(4, {'a'});
    const Pattern b = with_support(4, {'z', 'y'});
    // Equal supports compare neither way even when the symbols differ, so heaps and sorts treat
    // such patterns as ties.
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a > b);
    EXPECT_FALSE(b > a);
}

TEST(Pattern, CopiesShareNothingAndCarryCoef) {
    Pattern original({'a'}, {{0, {0, 1}}}, {'b'}, 1);
    original.coef = 2.5;
    Pattern copy = original;
    EXPECT_EQ(copy.coef, 2.5);
    copy.pattern.push_back('c');
    // Changing the copy's symbols, projection and candidates must leave each of the original's
    // untouched.
    copy.set_projection({});
    copy.candidates.insert('d');
    EXPECT_EQ(original.pattern, Sequence{'a'});
    EXPECT_EQ(original.projection().size(), 1u);
    EXPECT_EQ(original.candidates, CandidateSet{'b'});

    Pattern moved = std::move(copy);
    EXPECT_EQ(moved.coef, 2.5);
    EXPECT_EQ(moved.pattern, (Sequence{'a', 'c'}));
}

// A found pattern's map is made on first read, from its entries in order,
// as the search once made it at once.
TEST(Pattern, FoundPatternMapsItsEntriesWhenRead) {
    // Three flat entries, each turned by to_projection into one map entry.
    const FlatProjection entries = {{0, 0, 2}, {3, 1, 4}, {7, 2, 3}};
    const Pattern found = Pattern::found({'a', 'b'}, entries, {'c'}, 2);
    // A copy taken before the first read must still yield the same map.
    const Pattern copy = found;
    // The size is known from the entries before the map is built, and stays the same after.
    EXPECT_EQ(found.projection_size(), 3u);
    const Projection expected = to_projection(entries);
    EXPECT_EQ(found.projection(), expected);
    // Comparing the flattened forms also checks that the map keeps the entries' order.
    EXPECT_EQ(to_flat(found.projection()), to_flat(expected)) << "same map, same order";
    EXPECT_EQ(found.projection_size(), 3u);
    EXPECT_EQ(copy.projection(), expected);

    Pattern replaced = Pattern::found({'a'}, entries, {}, 3);
    // set_projection replaces the found entries, and the size follows the new map.
    replaced.set_projection({{5, {0, 1}}});
    EXPECT_EQ(replaced.projection(), (Projection{{5, {0, 1}}}));
    EXPECT_EQ(replaced.projection_size(), 1u);
    EXPECT_EQ(Pattern::found({'a'}, {}, {}, 0).projection_size(), 0u);
}

}  // namespace
}  // namespace quarn
