#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The reading of a text file of sequences in its plain form: the text
// decoded whole, one code point at a time, and each line's rules tested in
// turn.
namespace quarn::reference {

struct PlainLines {
    std::vector<std::string> sequences;
    std::vector<std::uint64_t> lines;
    std::size_t refused_line;

    friend bool operator==(const PlainLines&, const PlainLines&) = default;
};

// A byte order mark opening the text is dropped; lines end at '\n', with
// their carriage returns at the end dropped. The first line that is not
// strict UTF-8 ends the reading; white space (as Python's str.strip() takes
// it) around a line is dropped, blank lines and lines starting with '#'
// skipped, and any other line is a sequence when every character is a
// printable ASCII character other than the space, else refused.
PlainLines read_lines(std::string_view text);

}  // namespace quarn::reference
