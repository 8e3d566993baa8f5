/*
 * Tests group_events. It maps each row's value to a code and gathers rows into one sequence per
 * group, writing the codes into the caller's buffer sequence after sequence. It returns each
 * sequence's length and group. Sequences are numbered by their group's first row in the table;
 * within a sequence, codes follow the order in which rows are taken. Mismatched sizes and bad row
 * lists throw invalid_argument.
 */
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "model/grouped_events.hpp"

namespace quarn {
namespace {

struct GroupingCase {
    const char* what;
    // Each row's value; a value's code is ten more.
    std::vector<std::uint32_t> values;
    // The group of each row, below group_count.
    std::vector<std::uint32_t> groups;
    std::uint32_t group_count;
    // The order in which rows are taken; empty means table order.
    std::vector<std::int64_t> rows;
    // The codes as group_events must write them, sequence after sequence.
    std::vector<std::uint32_t> grouped;
    std::vector<std::int64_t> lengths;
    std::vector<std::uint32_t> group_of_sequence;
};

// Sequences follow their group's first row in the table, even where the
// rows are taken in another order; groups no row holds make no sequence.
TEST(GroupEvents, NumbersSequencesByFirstRowAndKeepsTheRowsOrder) {
    // In the reordered case, group 2 still comes first because it holds row 0, but its codes come
    // as 17, 15 because row 2 is taken before row 0.
    const GroupingCase cases[] = {
        {"no rows", {}, {}, 0, {}, {}, {}, {}},
        {"table order",
         {5, 6, 7, 8, 9},
         {2, 0, 2, 1, 0},
         3,
         {},
         {15, 17, 16, 19, 18},
         {2, 2, 1},
         {2, 0, 1}},
        {"rows reordered",
         {5, 6, 7, 8, 9},
         {2, 0, 2, 1, 0},
         3,
         {4, 3, 2, 1, 0},
         {17, 15, 19, 16, 18},
         {2, 2, 1},
         {2, 0, 1}},
        {"unused groups", {1, 2, 3}, {4, 4, 1}, 6, {}, {11, 12, 13}, {2, 1}, {4, 1}},
    };
    // Value v gets code v + 10, so value 5 is written as 15.
    std::vector<std::uint32_t> code_of_value(10);
    for (std::uint32_t value = 0; value < 10; ++value) code_of_value[value] = value + 10;
    for (const GroupingCase& c : cases) {
        // One slot per row, filled by group_events through the raw pointer.
        std::vector<std::uint32_t> grouped(c.values.size());
        const EventGroups sequences =
            group_events(c.values, code_of_value, c.groups, c.group_count, c.rows, grouped.data());
        EXPECT_EQ(grouped, c.grouped) << c.what;
        EXPECT_EQ(sequences.lengths, c.lengths) << c.what;
        EXPECT_EQ(sequences.group_of_sequence, c.group_of_sequence) << c.what;
    }
}

// Every refusal comes before a code is written where the rows say.
TEST(GroupEvents, RefusesValuesGroupsAndRowsOutOfPlace) {
    const std::vector<std::uint32_t> values{0, 1, 0};
    const std::vector<std::uint32_t> codes{7, 8};
    const std::vector<std::uint32_t> groups{0, 1, 0};
    // Too few rows, a row taken twice, a row index past the three rows, and a negative index.
    const std::vector<std::vector<std::int64_t>> bad_rows{{0, 1}, {0, 1, 1}, {0, 1, 3}, {-1, 0, 1}};
    std::vector<std::uint32_t> grouped(values.size());
    for (const auto& rows : bad_rows) {
        EXPECT_THROW(group_events(values, codes, groups, 2, rows, grouped.data()),
                     std::invalid_argument);
    }
    // A group_count of 1 leaves group 1, which the second row holds, out of range.
    EXPECT_THROW(group_events(values, codes, groups, 1, {}, grouped.data()), std::invalid_argument);
    // A code table of one entry has no code for value 1.
    EXPECT_THROW(group_events(values, std::vector<std::uint32_t>{7}, groups, 2, {}, grouped.data()),
                 std::invalid_argument);
    // Two groups for three values.
    EXPECT_THROW(
        group_events(values, codes, std::vector<std::uint32_t>{0, 1}, 2, {}, grouped.data()),
        std::invalid_argument);
}

}  // namespace
}  // namespace quarn
