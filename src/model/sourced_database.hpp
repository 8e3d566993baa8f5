#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/database.hpp"
#include "model/stop_check.hpp"

namespace quarn {

// Sequences of a vocabulary's codes, 2 bytes a symbol up to most_short_codes
// codes, 4 beyond.
struct CodeSequences {
    std::variant<ShortCodeDatabase, LongCodeDatabase> sequences;
    // Every code lies below it.
    std::uint64_t vocabulary_size = 0;
};

// A database and, for one read from files, where each sequence stands in them.
struct SourcedDatabase {
    // Letters; empty for a database of codes.
    Database sequences;
    std::vector<std::string> files;
    // One past the last sequence of each file.
    std::vector<std::size_t> file_ends;
    // The line, from 1, of each sequence; empty when not read from files.
    std::vector<std::uint64_t> lines;
    // Set for a database of codes.
    std::optional<CodeSequences> codes;

    // The file and line of sequence `index`, none when not read from files.
    std::optional<std::pair<std::string, std::uint64_t>> origin(std::size_t index) const;
};

// Calls `visit` with the database's sequences, of letters or of codes.
template <typename Visit>
decltype(auto) visit_sequences(const SourcedDatabase& database, Visit&& visit) {
    if (!database.codes) return visit(database.sequences);
    return std::visit(visit, database.codes->sequences);
}

// A line of a file that `read_sequence_lines` refuses: its number, from 1,
// and its bytes, without the line feed that ends it.
struct RefusedLine {
    std::size_t number;
    std::string_view text;
};

// Reads files into one database, their sequences numbered in the order the
// files are added.
class SequenceFilesReader {
public:
    // Adds the sequences of one file's text, or, when a line is refused,
    // nothing: the line (its text lies in `text`) is returned instead.
    // `stop`, asked now and then, ends the reading with Stopped.
    std::optional<RefusedLine> add(std::string name, std::string_view text,
                                   StopCheck* stop = nullptr);
    // The database of the files added; the reader is left empty.
    SourcedDatabase take();

private:
    SourcedDatabase database_;
};

// Replaces each symbol b by replacements[b]; each sequence keeps its place.
SourcedDatabase translated(const SourcedDatabase& database,
                           const std::array<Symbol, 256>& replacements);

}  // namespace quarn
