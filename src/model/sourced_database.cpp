/*
 * Gathers the sequences of several text files into one letter database, keeping where each came
 * from, and rewrites such a database through a byte table. add parses a file with
 * read_sequence_lines and appends its sequences, lines and running sequence count; take hands that
 * over and resets the reader. origin reverses the bookkeeping, and translated keeps it while
 * replacing every symbol.
 */
#include "model/sourced_database.hpp"

#include <algorithm>

#include "model/sequence_lines.hpp"

namespace quarn {

std::optional<std::pair<std::string, std::uint64_t>> SourcedDatabase::origin(
    std::size_t index) const {
    if (lines.empty()) return std::nullopt;
    // file_ends holds running counts, so the first end above `index` names its file: with ends {3,
    // 5}, index 2 gives file 0 and index 3 gives file 1.
    const auto file = std::upper_bound(file_ends.begin(), file_ends.end(), index);
    return std::pair{files[static_cast<std::size_t>(file - file_ends.begin())], lines[index]};
}

namespace {

// Line `number`, from 1, of the text, without its line feed.
std::string_view line_of(std::string_view text, std::size_t number) {
    std::size_t begin = 0;
    for (; number > 1; --number) begin = text.find('\n', begin) + 1;
    return text.substr(begin, text.find('\n', begin) - begin);
}

}  // namespace

std::optional<RefusedLine> SequenceFilesReader::add(std::string name, std::string_view text,
                                                    StopCheck* stop) {
    SequenceLines read = read_sequence_lines(text, stop);
    // A refused file adds nothing, not even its name, so file_ends stays empty until a first file
    // is accepted, and that file still takes the move below.
    if (read.refused_line != 0)
        return RefusedLine{read.refused_line, line_of(text, read.refused_line)};
    database_.files.push_back(std::move(name));
    // The first file's sequences are taken as they are: one file, the
    // common case, is never copied.
    if (database_.file_ends.empty()) {
        database_.sequences = std::move(read.database);
        database_.lines = std::move(read.lines);
    } else {
        for (std::size_t i = 0; i < read.database.size(); ++i) {
            database_.sequences.add_sequence(read.database[i]);
        }
        database_.lines.insert(database_.lines.end(), read.lines.begin(), read.lines.end());
    }
    database_.file_ends.push_back(database_.sequences.size());
    return std::nullopt;
}

SourcedDatabase SequenceFilesReader::take() {
    database_.sequences.shrink_to_fit();
    database_.lines.shrink_to_fit();
    return std::exchange(database_, {});
}

SourcedDatabase translated(const SourcedDatabase& database,
                           const std::array<Symbol, 256>& replacements) {
    SourcedDatabase result{{}, database.files, database.file_ends, database.lines, std::nullopt};
    const Database& sequences = database.sequences;
    result.sequences.reserve(sequences.size(), sequences.symbol_count());
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        const std::string_view row = sequences[i];
        Symbol* symbols = result.sequences.add_sequence(row.size());
        for (std::size_t j = 0; j < row.size(); ++j) {
            // The byte goes through unsigned char so that a byte above 127 indexes 128..255 of the
            // table rather than a negative place.
            symbols[j] = replacements[static_cast<unsigned char>(row[j])];
        }
    }
    return result;
}

}  // namespace quarn
