#include "model/grouped_events.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quarn {

namespace {

constexpr std::uint32_t no_sequence = ~std::uint32_t{0};

// Checked first, since the counting pass writes where the rows say.
void check_rows(std::span<const std::int64_t> rows, std::size_t row_count) {
    if (rows.empty()) return;
    if (rows.size() != row_count) {
        throw std::invalid_argument("rows must list each of the " + std::to_string(row_count) +
                                    " rows once, not " + std::to_string(rows.size()) + " rows");
    }
    std::vector<bool> seen(row_count);
    for (const std::int64_t row : rows) {
        if (row < 0 || static_cast<std::uint64_t>(row) >= row_count ||
            seen[static_cast<std::size_t>(row)]) {
            throw std::invalid_argument("rows must list each of the " + std::to_string(row_count) +
                                        " rows once, not row " + std::to_string(row) + " there");
        }
        seen[static_cast<std::size_t>(row)] = true;
    }
}

}  // namespace

EventGroups group_events(std::span<const std::uint32_t> value_of_row,
                         std::span<const std::uint32_t> code_of_value,
                         std::span<const std::uint32_t> group_of_row, std::uint32_t groups,
                         std::span<const std::int64_t> rows, std::uint32_t* grouped_codes) {
    const std::size_t row_count = value_of_row.size();
    if (group_of_row.size() != row_count) {
        throw std::invalid_argument("a group is needed for each of the " +
                                    std::to_string(row_count) + " values, not " +
                                    std::to_string(group_of_row.size()));
    }
    check_rows(rows, row_count);
    EventGroups sequences;
    std::vector<std::uint32_t> sequence_of_group(groups, no_sequence);
    for (std::size_t row = 0; row < row_count; ++row) {
        if (value_of_row[row] >= code_of_value.size()) {
            throw std::invalid_argument(
                "values must be below " + std::to_string(code_of_value.size()) + ", not " +
                std::to_string(value_of_row[row]) + " at row " + std::to_string(row));
        }
        const std::uint32_t group = group_of_row[row];
        if (group >= groups) {
            throw std::invalid_argument("groups must be below " + std::to_string(groups) +
                                        ", not " + std::to_string(group) + " at row " +
                                        std::to_string(row));
        }
        std::uint32_t& sequence = sequence_of_group[group];
        if (sequence == no_sequence) {
            sequence = static_cast<std::uint32_t>(sequences.group_of_sequence.size());
            sequences.group_of_sequence.push_back(group);
            sequences.lengths.push_back(0);
        }
        ++sequences.lengths[sequence];
    }
    // Where each sequence's next code goes.
    std::vector<std::size_t> next(sequences.lengths.size());
    std::size_t start = 0;
    for (std::size_t sequence = 0; sequence < next.size(); ++sequence) {
        next[sequence] = start;
        start += static_cast<std::size_t>(sequences.lengths[sequence]);
    }
    const auto place = [&](std::size_t row) {
        grouped_codes[next[sequence_of_group[group_of_row[row]]]++] =
            code_of_value[value_of_row[row]];
    };
    if (rows.empty()) {
        for (std::size_t row = 0; row < row_count; ++row) place(row);
    } else {
        for (const std::int64_t row : rows) place(static_cast<std::size_t>(row));
    }
    return sequences;
}

}  // namespace quarn
