#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/database.hpp"
#include "model/stop_check.hpp"

namespace quarn {

// The sequences of a text file, one per line, each character a symbol from
// code 0 to 127. A UTF-8 byte order mark opening the text is dropped, and so
// is every carriage return that ends a line. Lines holding only white space
// and lines starting with # are skipped. `stop` is asked now and then, and
// ends the reading with Stopped.
struct SequenceLines {
    Database database;
    // The line, from 1, of each sequence.
    std::vector<std::uint64_t> lines;
    // The number, from 1, of the line to refuse, 0 when none: the first that
    // is not UTF-8, else the first with a character above code 127 that is
    // neither white space nor in a comment.
    std::size_t refused_line = 0;
};

SequenceLines read_sequence_lines(std::string_view text, StopCheck* stop = nullptr);

}  // namespace quarn
