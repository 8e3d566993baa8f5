#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/stop_check.hpp"

namespace quarn {

// The sequences of an event table, beside the codes that the caller's
// buffer receives.
struct EventGroups {
    std::vector<std::int64_t> lengths;
    // The group of each sequence.
    std::vector<std::uint32_t> group_of_sequence;
};

// Groups the rows of an event table into sequences in one counting pass:
// row r holds the value `value_of_row[r]` (below the size of
// `code_of_value`, which tells each value's code) of the group
// `group_of_row[r]` (below `groups`). The sequences come in the order of
// their group's first row; within one, rows come in the order that `rows`
// lists them (every row once), or in the table's order where `rows` is
// empty. The codes, sequence by sequence, go to `grouped_codes`, which
// holds one per row. A value or group past its bound, or `rows` that is
// not an order of every row, is std::invalid_argument. Each row's value,
// group and place in `rows` is read once, so that a caller's buffer that
// another thread writes meanwhile gives the answer of what was read, or a
// refusal, but never a read or write out of place. `stop` is
// asked now and then, and ends the grouping with Stopped.
EventGroups group_events(std::span<const std::uint32_t> value_of_row,
                         std::span<const std::uint32_t> code_of_value,
                         std::span<const std::uint32_t> group_of_row, std::uint32_t groups,
                         std::span<const std::int64_t> rows, std::uint32_t* grouped_codes,
                         StopCheck* stop = nullptr);

}  // namespace quarn
