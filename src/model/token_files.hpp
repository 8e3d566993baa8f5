#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/sourced_database.hpp"
#include "model/stop_check.hpp"

namespace quarn {

// What separates the words of a vocabulary told as one text: a line feed,
// which no word holds. One text costs one object where a word each would
// cost millions, in Python as on a cluster's wire.
constexpr char word_separator = '\n';

// How the words of a vocabulary are ordered, and so coded: by number, then
// bytewise, when every word is a whole number (decimal digits after an
// optional sign), so that a distance between codes is one between levels;
// bytewise otherwise.
enum class WordOrder : std::uint8_t { bytewise, numeric };

// Whether the word is a whole number, as WordOrder::numeric takes it.
bool is_whole_number(std::string_view word);

// Whether `a` comes before `b` in `order`: two texts of one number (09
// and 9) stay two words, ordered bytewise.
bool word_before(WordOrder order, std::string_view a, std::string_view b);

// The order of a vocabulary of these words.
WordOrder order_of(std::span<const std::string_view> words);

// A database of tokens and the words its codes stand for, in the order of
// its words (see WordOrder) and joined by word_separator: code c is the
// c-th.
struct TokenDatabase {
    SourcedDatabase database;
    std::string vocabulary;
};

// A line of a file of tokens that TokenFilesReader refuses, and why.
struct RefusedTokenLine {
    enum class Reason : std::uint8_t { not_utf8, too_many_words };
    RefusedLine line;
    Reason reason;
};

// Reads files of tokens into one database: a line a sequence, its words
// (split on ASCII white space: space, tab, line feed, vertical tab, form
// feed, carriage return) its symbols. The rules of letter files hold for
// the rest: a UTF-8 byte order mark opening a file and the carriage returns
// ending a line are dropped, lines without a word are skipped, and a line
// that is not UTF-8 is refused. A line whose first word starts with # is a
// sequence like any other: a hashtag is a word.
class TokenFilesReader {
public:
    // A reader of at most `most_distinct` distinct words: most_codes, the
    // most a vocabulary holds, but for a test of the limit.
    explicit TokenFilesReader(std::uint64_t most_distinct = most_codes)
        : most_distinct_(most_distinct) {}

    // Adds the sequences of one file's text, or returns the line refused
    // (its text lies in `text`): a line that is not UTF-8, before any line
    // of the file is added, or the line whose words bring the distinct ones
    // past most_distinct, as soon as they do. A refusal ends the reading:
    // the reader then holds a part of the file. `stop`, asked now and then,
    // ends the reading with Stopped, after which the reader is of no further
    // use.
    std::optional<RefusedTokenLine> add(std::string name, std::string_view text,
                                        StopCheck* stop = nullptr);
    // The database of the files added, its codes in the vocabulary's order
    // (see WordOrder).
    // The reader is left empty. `stop` as for add.
    TokenDatabase take(StopCheck* stop = nullptr);

private:
    // The provisional id of a word, given in order of first appearance.
    std::uint32_t id_of(std::string_view text);
    std::string_view word(std::uint32_t id) const {
        return std::string_view(words_).substr(word_starts_[id],
                                               word_starts_[id + 1] - word_starts_[id]);
    }
    void grow_table();

    std::uint64_t most_distinct_;
    SourcedDatabase sources_;
    // Every sequence's provisional ids, back to back, and where each ends.
    std::vector<std::uint32_t> ids_;
    std::vector<std::uint64_t> sequence_ends_;
    // Each distinct word's bytes, back to back, and where each starts.
    std::string words_;
    bool all_whole_numbers_ = true;
    std::vector<std::uint64_t> word_starts_{0};
    // Open addressing over the words: id + 1, 0 when vacant, and the
    // word's hash, compared before its bytes.
    std::vector<std::uint32_t> table_ids_ = std::vector<std::uint32_t>(1024);
    std::vector<std::uint32_t> table_hashes_ = std::vector<std::uint32_t>(1024);
};

// Vocabularies merged into one: the union of their words, in the order of
// its words (see WordOrder) and joined by word_separator, and for each
// vocabulary the code in the union of each of its words, in its order.
struct MergedVocabulary {
    std::string words;
    std::vector<std::vector<std::uint32_t>> codes;
};

// Merges vocabularies, each its words in the order of its own words without
// repeats, as a reader codes them (an empty word or one out of order is a
// std::invalid_argument naming the vocabulary); none as soon as the union
// passes `most_distinct` words.
std::optional<MergedVocabulary> merged_vocabularies(
    std::span<const std::vector<std::string_view>> vocabularies,
    std::uint64_t most_distinct = most_codes);

// The words of a vocabulary joined by word_separator.
std::vector<std::string_view> vocabulary_words(std::string_view joined);

}  // namespace quarn
