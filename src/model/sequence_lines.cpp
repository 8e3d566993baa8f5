/*
 * Parses text into a letter database with one sequence per line. read_sequence_lines strips a
 * leading byte order mark, splits on newlines, trims trailing carriage returns and lets classify
 * judge each line. Pure ASCII lines are trimmed in place, while other lines are decoded as strict
 * UTF-8 so Unicode white space can be trimmed too. A line whose inner characters are all printable
 * non-space ASCII becomes a sequence, and its line number, counted from 1, is kept; blank lines
 * and lines whose first non-space character is # are skipped. The first refused line is recorded
 * and reading goes on, but a line that is not UTF-8 ends the read at once.
 */
#include "model/sequence_lines.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_ascii_space(unsigned char byte) {
    // The range from tab to carriage return covers tab, line feed, vertical tab, form feed and
    // carriage return; 0x1C to 0x1F also count as space.
    return byte == ' ' || (byte >= '\t' && byte <= '\r') || (byte >= 0x1C && byte <= 0x1F);
}

bool is_space(std::uint32_t code_point) {
    if (code_point < 0x80) return is_ascii_space(static_cast<unsigned char>(code_point));
    return code_point == 0x85 || code_point == 0xA0 || code_point == 0x1680 ||
           (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 ||
           code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
           code_point == 0x3000;
}

// The code points of strict UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF); none when the text is not.
std::optional<std::vector<std::uint32_t>> decode_utf8(std::string_view text) {
    std::vector<std::uint32_t> code_points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code_point = 0;
        std::uint32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            code_point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code_point = lead & 0x1Fu;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code_point = lead & 0x0Fu;
            // least is the smallest value this length may encode. For example, E0 80 80 decodes to
            // 0, which is below 0x800 and is refused.
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code_point = lead & 0x07u;
            least = 0x10000;
        } else {
            return std::nullopt;
        }
        // Refuses a sequence that is cut short by the end of the line.
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[i + j]);
            // Each continuation byte must have the form 10xxxxxx and contributes 6 bits.
            if ((next & 0xC0u) != 0x80u) return std::nullopt;
            code_point = (code_point << 6) | (next & 0x3Fu);
        }
        if (code_point < least || code_point > 0x10FFFF ||
            (code_point >= 0xD800 && code_point <= 0xDFFF)) {
            return std::nullopt;
        }
        code_points.push_back(code_point);
        i += length;
    }
    return code_points;
}

enum class LineKind : std::uint8_t { sequence, skipped, not_utf8, refused };

// A symbol is a printable ASCII character other than the space.
bool is_symbol(std::uint32_t code) { return code > ' ' && code < 0x7F; }

// The symbols between the white space around a line, when they are all
// symbols; nothing for a blank or comment line, and `refused` otherwise.
template <typename Iterator>
LineKind inner_symbols(Iterator begin, Iterator end, Iterator& first, Iterator& last) {
    const auto space = [](auto code) { return is_space(static_cast<std::uint32_t>(code)); };
    first = std::find_if_not(begin, end, space);
    // A # after leading space also marks a comment; the first non-space element exists here, so
    // last lands after first.
    if (first == end || *first == '#') return LineKind::skipped;
    last =
        std::find_if_not(std::make_reverse_iterator(end), std::make_reverse_iterator(first), space)
            .base();
    const auto symbol = [](auto code) { return is_symbol(static_cast<std::uint32_t>(code)); };
    return std::all_of(first, last, symbol) ? LineKind::sequence : LineKind::refused;
}

// Whether the line is a sequence, a blank or comment line to skip, or
// refused; for a sequence, `sequence` holds its symbols, in the line itself
// or, for a line padded with white space beyond ASCII, in `decoded`.
LineKind classify(std::string_view line, std::string& decoded, std::string_view& sequence) {
    // All-ASCII lines skip decoding, and their sequence is a view into the line itself.
    const bool ascii = std::all_of(
        line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
        const unsigned char* first = nullptr;
        const unsigned char* last = nullptr;
        const LineKind kind = inner_symbols(bytes, bytes + line.size(), first, last);
        if (kind == LineKind::sequence) {
            sequence = line.substr(static_cast<std::size_t>(first - bytes),
                                   static_cast<std::size_t>(last - first));
        }
        return kind;
    }
    const auto code_points = decode_utf8(line);
    // Decoding happens only when a byte is 0x80 or above.
    if (!code_points) return LineKind::not_utf8;
    std::vector<std::uint32_t>::const_iterator first;
    std::vector<std::uint32_t>::const_iterator last;
    const LineKind kind = inner_symbols(code_points->cbegin(), code_points->cend(), first, last);
    if (kind == LineKind::sequence) {
        // Every accepted code is below 0x7F, so each one narrows to a single char.
        decoded.assign(first, last);
        sequence = decoded;
    }
    return kind;
}

}  // namespace

SequenceLines read_sequence_lines(std::string_view text, StopCheck* stop) {
    PacedStopCheck pace(stop);
    SequenceLines read;
    // The byte order mark is dropped only at the very start of the text.
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    // Each symbol comes from at least one input byte, so the text's size bounds the symbol count.
    read.database.reserve(0, text.size());
    std::size_t number = 0;
    std::string decoded;
    std::string_view sequence;
    while (!text.empty()) {
        pace.step();
        ++number;
        // The last line may have no newline; npos then takes the rest and empties the text.
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        switch (classify(line, decoded, sequence)) {
            case LineKind::skipped: break;
            case LineKind::sequence:
                // The sequence may view decoded, which the next line overwrites, so it is copied
                // into the database here.
                read.database.add_sequence(sequence);
                read.lines.push_back(number);
                break;
            // Returns at once, without the final shrinking.
            case LineKind::not_utf8: read.refused_line = number; return read;
            case LineKind::refused:
                // Text that is not UTF-8 is told first, wherever it stands.
                if (read.refused_line == 0) read.refused_line = number;
                break;
        }
    }
    // Growth is finished, so the reserved excess is released.
    read.database.shrink_to_fit();
    read.lines.shrink_to_fit();
    return read;
}

}  // namespace quarn
