#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "model/pattern.hpp"

namespace quarn {
namespace {

Pattern with_support(std::int32_t support, Sequence symbols = {'a'}) {
    return Pattern(std::move(symbols), {}, {}, support);
}

Pattern with_entries(std::int32_t entries, std::int32_t support) {
    Projection projection;
    for (std::int32_t i = 0; i < entries; ++i) projection.emplace(i, Occurrence{0, 1});
    return Pattern({'a'}, std::move(projection), {}, support);
}

TEST(Pattern, ConstructorStoresFieldsAndZeroCoef) {
    const Pattern pattern({'a', 'b'}, {{0, {0, 2}}}, {'c'}, 7);
    EXPECT_EQ(pattern.pattern, (Sequence{'a', 'b'}));
    EXPECT_EQ(pattern.projection, (Projection{{0, {0, 2}}}));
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
    EXPECT_TRUE(with_support(-1) < with_support(0));

    const Pattern a = with_support(4, {'a'});
    const Pattern b = with_support(4, {'z', 'y'});
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a > b);
    EXPECT_FALSE(b > a);
}

TEST(QueueOrder, ComparesProjectionSizesOnly) {
    const Pattern narrow = with_entries(2, 9);
    const Pattern wide = with_entries(3, 1);
    EXPECT_TRUE(queue_order{}(narrow, wide));
    EXPECT_FALSE(queue_order{}(wide, narrow));

    const Pattern same_width = with_entries(2, 1);
    EXPECT_FALSE(queue_order{}(narrow, same_width));
    EXPECT_FALSE(queue_order{}(same_width, narrow));

    std::vector<Pattern> heap;
    for (const Pattern& p : {narrow, wide}) {
        heap.push_back(p);
        std::push_heap(heap.begin(), heap.end(), queue_order{});
    }
    EXPECT_EQ(heap.front().projection.size(), 3u);
}

TEST(Pattern, CopiesShareNothingAndCarryCoef) {
    Pattern original({'a'}, {{0, {0, 1}}}, {'b'}, 1);
    original.coef = 2.5;
    Pattern copy = original;
    EXPECT_EQ(copy.coef, 2.5);
    copy.pattern.push_back('c');
    copy.projection.clear();
    copy.candidates.insert('d');
    EXPECT_EQ(original.pattern, Sequence{'a'});
    EXPECT_EQ(original.projection.size(), 1u);
    EXPECT_EQ(original.candidates, CandidateSet{'b'});

    Pattern moved = std::move(copy);
    EXPECT_EQ(moved.coef, 2.5);
    EXPECT_EQ(moved.pattern, (Sequence{'a', 'c'}));
}

}  // namespace
}  // namespace quarn
