#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/sourced_database.hpp"
#include "model/stop_check.hpp"

namespace quarn {

// A database of tokens and the words its codes stand for, bytewise sorted:
// code c is vocabulary[c].
struct TokenDatabase {
    SourcedDatabase database;
    std::vector<std::string> vocabulary;
};

// Reads files of tokens into one database: a line a sequence, its words
// (split on ASCII white space: space, tab, line feed, vertical tab, form
// feed, carriage return) its symbols. The rules of letter files hold for
// the rest: a UTF-8 byte order mark opening a file and the carriage returns
// ending a line are dropped, lines without a word and lines whose first word
// starts with # are skipped, and a line that is not UTF-8 is refused.
class TokenFilesReader {
public:
    // Adds the sequences of one file's text, or, when a line is refused,
    // nothing: the line (its text lies in `text`) is returned instead.
    // `stop`, asked now and then, ends the reading with Stopped, after which
    // the reader is of no further use.
    std::optional<RefusedLine> add(std::string name, std::string_view text,
                                   StopCheck* stop = nullptr);
    // The database of the files added, its codes in the vocabulary's order;
    // none when the words number more than most_codes. The reader is left
    // empty. `stop` as for add.
    std::optional<TokenDatabase> take(StopCheck* stop = nullptr);

private:
    // The provisional id of a word, given in order of first appearance.
    std::uint32_t id_of(std::string_view text);
    std::string_view word(std::uint32_t id) const {
        return std::string_view(words_).substr(word_starts_[id],
                                               word_starts_[id + 1] - word_starts_[id]);
    }
    void grow_table();

    SourcedDatabase sources_;
    // Every sequence's provisional ids, back to back, and where each ends.
    std::vector<std::uint32_t> ids_;
    std::vector<std::uint64_t> sequence_ends_;
    // Each distinct word's bytes, back to back, and where each starts.
    std::string words_;
    std::vector<std::uint64_t> word_starts_{0};
    // Open addressing over the words: id + 1, 0 when vacant, and the
    // word's hash, compared before its bytes.
    std::vector<std::uint32_t> table_ids_ = std::vector<std::uint32_t>(1024);
    std::vector<std::uint32_t> table_hashes_ = std::vector<std::uint32_t>(1024);
};

}  // namespace quarn
