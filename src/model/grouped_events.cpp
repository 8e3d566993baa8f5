/*
 * Groups event-table rows into sequences with a counting sort. A first pass over group_of_row
 * gives each group a sequence number in first-seen order and counts its rows. Prefix sums of those
 * counts give each sequence's start in grouped_codes. A second pass writes each row's code into
 * the next slot of its sequence, either in table order or in the order that rows lists. Every
 * bound is checked as its input is read, and each refusal is std::invalid_argument.
 */
#include "model/grouped_events.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quarn {

namespace {

// Marks a group that has no sequence yet.
constexpr std::uint32_t no_sequence = ~std::uint32_t{0};

}  // namespace

EventGroups group_events(std::span<const std::uint32_t> value_of_row,
                         std::span<const std::uint32_t> code_of_value,
                         std::span<const std::uint32_t> group_of_row, std::uint32_t groups,
                         std::span<const std::int64_t> rows, std::uint32_t* grouped_codes,
                         StopCheck* stop) {
    // The values fix the row count, and groups and rows must match it.
    const std::size_t row_count = value_of_row.size();
    if (group_of_row.size() != row_count) {
        throw std::invalid_argument("a group is needed for each of the " +
                                    std::to_string(row_count) + " values, not " +
                                    std::to_string(group_of_row.size()));
    }
    if (!rows.empty() && rows.size() != row_count) {
        throw std::invalid_argument("rows must list each of the " + std::to_string(row_count) +
                                    " rows once, not " + std::to_string(rows.size()) + " rows");
    }
    PacedStopCheck pace(stop);
    EventGroups sequences;
    // For example, with 3 groups and rows in groups 2, 0, 2, group 2 becomes sequence 0 and group
    // 0 becomes sequence 1, with lengths [2, 1].
    std::vector<std::uint32_t> sequence_of_group(groups, no_sequence);
    // Each row's sequence, as counted: its group read again could be
    // another, whose sequence has no place left for it.
    std::vector<std::uint32_t> sequence_of_row(row_count);
    for (std::size_t row = 0; row < row_count; ++row) {
        pace.step();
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
        sequence_of_row[row] = sequence;
    }
    // Where each sequence's next code goes.
    std::vector<std::size_t> next(sequences.lengths.size());
    // Prefix sums: lengths [2, 1] give starts [0, 2]. The total equals row_count, so grouped_codes
    // needs exactly row_count slots.
    std::size_t start = 0;
    for (std::size_t sequence = 0; sequence < next.size(); ++sequence) {
        next[sequence] = start;
        start += static_cast<std::size_t>(sequences.lengths[sequence]);
    }
    // A row's value is read only here, checked as it is used.
    const auto place = [&](std::size_t row) {
        pace.step();
        const std::uint32_t value = value_of_row[row];
        if (value >= code_of_value.size()) {
            throw std::invalid_argument("values must be below " +
                                        std::to_string(code_of_value.size()) + ", not " +
                                        std::to_string(value) + " at row " + std::to_string(row));
        }
        // The post-increment advances the sequence's slot, so its rows fill its counted stretch in
        // the order they are placed.
        grouped_codes[next[sequence_of_row[row]]++] = code_of_value[value];
    };
    // An empty rows list means table order, and each row is placed exactly once.
    if (rows.empty()) {
        for (std::size_t row = 0; row < row_count; ++row) place(row);
        return sequences;
    }
    // Each row is checked as it is placed: a row listed twice would take the
    // place of one never listed, and the sequences hold one place a row.
    std::vector<bool> placed(row_count);
    // Because rows has row_count entries and none repeats, every row is placed exactly once. A
    // refusal can come after some codes have already been written to the caller's buffer.
    for (const std::int64_t listed : rows) {
        if (listed < 0 || static_cast<std::uint64_t>(listed) >= row_count ||
            placed[static_cast<std::size_t>(listed)]) {
            throw std::invalid_argument("rows must list each of the " + std::to_string(row_count) +
                                        " rows once, not row " + std::to_string(listed) + " there");
        }
        const auto row = static_cast<std::size_t>(listed);
        placed[row] = true;
        place(row);
    }
    return sequences;
}

}  // namespace quarn
