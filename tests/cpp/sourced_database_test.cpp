/*
 * Checks that SequenceFilesReader numbers sequences across files in the order they are added,
 * tells each one's file and line, and keeps nothing of a file with a refused line. It also checks
 * that translated maps every symbol through a byte table without moving sequences, origins or
 * files. A reader is filled by add and emptied by take. The helpers flatten rows and origins into
 * vectors, so a whole result is checked with one EXPECT_EQ.
 */
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/sourced_database.hpp"

namespace quarn {
namespace {

using Origin = std::optional<std::pair<std::string, std::uint64_t>>;

// Builds a string from each row, read by index, so rows compare as a plain vector.
std::vector<std::string> rows_of(const Database& database) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < database.size(); ++i) rows.emplace_back(database[i]);
    return rows;
}

// Asks origin for every index below sequences.size(), giving one entry per sequence.
std::vector<Origin> origins_of(const SourcedDatabase& database) {
    std::vector<Origin> origins;
    for (std::size_t i = 0; i < database.sequences.size(); ++i) {
        origins.push_back(database.origin(i));
    }
    return origins;
}

struct FilesCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> rows;
    std::vector<Origin> origins;
};

// Sequences are numbered across the files in their order, each told by
// its file and line; files without sequences still count as files.
TEST(SequenceFilesReader, NumbersAcrossFilesAndTellsEachLine) {
    const FilesCase cases[] = {
        {"no file", {}, {}, {}},
        {"one file",
         {{"a.txt", "# head\nab\n\n  cd\n"}},
         {"ab", "cd"},
         {{{"a.txt", 2}}, {{"a.txt", 4}}}},
        {"several",
         {{"a.txt", "ab\n"}, {"empty.txt", ""}, {"b.txt", "ef\n#\ngh"}},
         {"ab", "ef", "gh"},
         {{{"a.txt", 1}}, {{"b.txt", 1}}, {{"b.txt", 3}}}},
        {"only empty files", {{"a.txt", "\n"}, {"b.txt", "# x"}}, {}, {}},
    };
    for (const FilesCase& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceFilesReader reader;
        std::vector<std::string> names;
        for (const auto& [name, text] : c.files) {
            // Every file here must be accepted; names keeps their order of adding, which files
            // must match, empty files included.
            EXPECT_EQ(reader.add(name, text), std::nullopt);
            names.push_back(name);
        }
        const SourcedDatabase database = reader.take();
        EXPECT_EQ(rows_of(database.sequences), c.rows);
        EXPECT_EQ(database.files, names);
        EXPECT_EQ(origins_of(database), c.origins);
    }
}

// A refused line comes back with its number and its bytes, and its file
// adds nothing: the files before it keep their sequences.
TEST(SequenceFilesReader, RefusedLineAddsNothing) {
    SequenceFilesReader reader;
    EXPECT_EQ(reader.add("good.txt", "ab\n"), std::nullopt);
    // The third line is refused, and its text comes back with the carriage return kept but without
    // the line feed. The "cd" before it is not kept.
    const std::string bad = "cd\n\na b\r\nef\n";
    const std::optional<RefusedLine> refused = reader.add("bad.txt", bad);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->number, 3U);
    EXPECT_EQ(refused->text, "a b\r");
    // A last line with no line feed is still checked and refused, and the "ab" before it is
    // dropped too.
    const std::string last_line = "ab\n\xff";
    const std::optional<RefusedLine> unterminated = reader.add("last.txt", last_line);
    ASSERT_TRUE(unterminated.has_value());
    EXPECT_EQ(unterminated->text, "\xff");
    const SourcedDatabase database = reader.take();
    // Only good.txt survives in rows and files, so both refused files left no trace.
    EXPECT_EQ(rows_of(database.sequences), std::vector<std::string>{"ab"});
    EXPECT_EQ(database.files, std::vector<std::string>{"good.txt"});
}

TEST(SourcedDatabase, TranslatedKeepsEachSequenceInItsPlace) {
    SequenceFilesReader reader;
    ASSERT_EQ(reader.add("a.txt", "# x\nabc\nca\n"), std::nullopt);
    const SourcedDatabase database = reader.take();
    // Starts from the identity over all 256 byte values and changes two entries. So "abc" becomes
    // "xb\xe9" and "ca" becomes "\xe9x", while 'b' passes unchanged.
    std::array<Symbol, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) table[b] = static_cast<Symbol>(b);
    table['a'] = 'x';
    table['c'] = static_cast<Symbol>(0xE9);
    const SourcedDatabase result = translated(database, table);
    EXPECT_EQ(rows_of(result.sequences), (std::vector<std::string>{"xb\xe9", "\xe9x"}));
    EXPECT_EQ(origins_of(result), origins_of(database));
    EXPECT_EQ(result.files, database.files);
    // A database built without a reader holds no origins, and origin(0) on it gives nullopt.
    const SourcedDatabase from_rows{};
    EXPECT_EQ(from_rows.origin(0), std::nullopt);
}

}  // namespace
}  // namespace quarn
