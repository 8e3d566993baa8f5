/*
 * Splits a text into lines and turns each into a sequence or a refusal. read_lines drops a leading
 * byte order mark, cuts at '\n' and trims trailing carriage returns, then hands each line to
 * decode, which yields its code points or nothing. Decoded lines are trimmed with is_white and
 * skipped when blank or starting with '#'. A line is kept with its 1-based number when every
 * character lies in 0x21 to 0x7E. The first refused line's number is kept, and a line that fails
 * decoding also ends the reading.
 */
#include "reference/sequence_lines.hpp"

#include <algorithm>
#include <optional>

namespace quarn::reference {

namespace {

// The white space of Python's str.strip().
constexpr std::uint32_t white_space[] = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
    0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
    0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white(std::uint32_t code_point) {
    return std::find(std::begin(white_space), std::end(white_space), code_point) !=
           std::end(white_space);
}

// Decodes by the bit patterns of the lead bytes, then refuses what a strict
// decoder refuses: a form longer than the shortest, surrogates, and code
// points past U+10FFFF.
std::optional<std::vector<std::uint32_t>> decode(std::string_view bytes) {
    std::vector<std::uint32_t> decoded;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t value = 0;
        if ((lead & 0x80) == 0x00) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // A lead whose length runs past the end of the line is refused rather than read beyond it.
        if (i + length > bytes.size()) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 gives 3 x 64 + 0x29 = 0xE9.
            value = value * 64 + (next & 0x3F);
        }
        const std::size_t shortest = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        // An overlong form decodes to a value a shorter form could hold: C0 80 gives 0 with length
        // 2, whose shortest is 1, so it is refused.
        if (shortest != length) return std::nullopt;
        if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
        if (value > 0x10FFFF) return std::nullopt;
        decoded.push_back(value);
        i += length;
    }
    return decoded;
}

}  // namespace

PlainLines read_lines(std::string_view text) {
    PlainLines read{{}, {}, 0};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text = text.substr(3);
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        // A final '\n' leaves begin equal to the size, so it adds no empty last line.
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    for (std::size_t number = 1; number <= lines.size(); ++number) {
        std::string_view line = lines[number - 1];
        while (!line.empty() && line.back() == '\r') line = line.substr(0, line.size() - 1);
        const std::optional<std::vector<std::uint32_t>> decoded = decode(line);
        if (!decoded) {
            // A decode failure overwrites any earlier refused number and returns at once, so no
            // later line is read.
            read.refused_line = number;
            return read;
        }
        std::vector<std::uint32_t> characters = *decoded;
        while (!characters.empty() && is_white(characters.back())) characters.pop_back();
        while (!characters.empty() && is_white(characters.front())) {
            characters.erase(characters.begin());
        }
        // The '#' test comes after trimming, so indented comment lines are skipped too.
        if (characters.empty() || characters.front() == '#') continue;
        std::string sequence;
        bool symbols_only = true;
        for (const std::uint32_t character : characters) {
            // The range leaves out the space, so a line with inner spaces is refused.
            symbols_only = symbols_only && character >= 0x21 && character <= 0x7E;
            sequence.push_back(static_cast<char>(character));
        }
        if (symbols_only) {
            read.sequences.push_back(sequence);
            read.lines.push_back(number);
        } else if (read.refused_line == 0) {
            read.refused_line = number;
        }
    }
    return read;
}

}  // namespace quarn::reference
