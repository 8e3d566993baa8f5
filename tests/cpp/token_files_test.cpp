#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/token_files.hpp"

namespace quarn {
namespace {

using Reason = RefusedTokenLine::Reason;

struct LimitCase {
    const char* what;
    std::uint64_t most_distinct;
    std::vector<std::pair<std::string, std::string>> files;
    // The file, line and reason of the refusal; none when all are read.
    std::optional<std::pair<std::string, std::size_t>> refused;
    Reason reason;
    std::string refused_text;
};

// The reader stops at the line whose words bring the distinct ones past
// its most, wherever it stands, counting each word once; a file that is no
// UTF-8 is refused for that, before any of its lines counts.
TEST(TokenFilesReader, RefusesTheLineThatPassesTheMostDistinctWords) {
    const LimitCase cases[] = {
        {"at the most", 3, {{"a.tok", "a b\nc a b\n"}}, std::nullopt, {}, ""},
        {"one past",
         3,
         {{"a.tok", "a b\n\nc a d b\n"}},
         {{"a.tok", 3}},
         Reason::too_many_words,
         "c a d b"},
        {"in a later file",
         3,
         {{"a.tok", "a b\n"}, {"b.tok", "b a\nc\nd\n"}},
         {{"b.tok", 3}},
         Reason::too_many_words,
         "d"},
        {"no words at no most", 0, {{"a.tok", "\n \t\r\n"}}, std::nullopt, {}, ""},
        {"a hashtag is a word",
         1,
         {{"a.tok", "#x\n#y\n"}},
         {{"a.tok", 2}},
         Reason::too_many_words,
         "#y"},
        {"a word at no most", 0, {{"a.tok", "\nx\n"}}, {{"a.tok", 2}}, Reason::too_many_words, "x"},
        {"text that is no UTF-8 first",
         3,
         {{"a.tok", "a b c d\n\xff\n"}},
         {{"a.tok", 2}},
         Reason::not_utf8,
         "\xff"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        TokenFilesReader reader(c.most_distinct);
        std::optional<std::pair<std::string, std::size_t>> refused;
        for (const auto& [name, text] : c.files) {
            const std::optional<RefusedTokenLine> line = reader.add(name, text);
            if (!line) continue;
            refused = {name, line->line.number};
            EXPECT_EQ(line->reason, c.reason);
            EXPECT_EQ(line->line.text, c.refused_text);
            break;
        }
        EXPECT_EQ(refused, c.refused);
    }
}

TEST(TokenFilesReader, TellsTheVocabularySortedAsOneText) {
    TokenFilesReader reader(3);
    ASSERT_EQ(reader.add("a.tok", "\xc3\xa9t\xc3\xa9 b\nA b\n"), std::nullopt);
    EXPECT_EQ(reader.take().vocabulary, "A\nb\n\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(TokenFilesReader().take().vocabulary, "");
}

// Lines whose words all start with # are sequences like any other.
TEST(TokenFilesReader, ReadsALineOfHashtagsAsASequence) {
    TokenFilesReader reader;
    ASSERT_EQ(reader.add("a.tok", "# one\n#two #three\n"), std::nullopt);
    const TokenDatabase read = reader.take();
    EXPECT_EQ(read.vocabulary, "#\n#three\n#two\none");
    EXPECT_EQ(read.database.lines, (std::vector<std::uint64_t>{1, 2}));
}

// Whole numbers are coded by number, then by text; one word that is no
// whole number codes them all bytewise.
TEST(TokenFilesReader, CodesWholeNumbersInNumericOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {"9 9 2\n9 9 9\n1 1 10\n", "1\n2\n9\n10"},
        {"09 9 -3 +3 -0 0 -10\n", "-10\n-3\n-0\n0\n+3\n09\n9"},
        {"123456789012345678901234567890 -99999999999999999999 7\n",
         "-99999999999999999999\n7\n123456789012345678901234567890"},
        {"9 x 10\n", "10\n9\nx"},
        {"9 - 10\n", "-\n10\n9"},
        {"9 +-1 10\n", "+-1\n10\n9"},
        {"1e3 10\n", "10\n1e3"},
    };
    for (const auto& [text, vocabulary] : cases) {
        SCOPED_TRACE(text);
        TokenFilesReader reader;
        ASSERT_EQ(reader.add("a.tok", text), std::nullopt);
        EXPECT_EQ(reader.take().vocabulary, vocabulary);
    }
}

struct MergeCase {
    const char* what;
    std::vector<std::vector<std::string_view>> vocabularies;
    std::uint64_t most_distinct;
    // The union and each vocabulary's codes in it; none past the most.
    std::optional<std::string> words;
    std::vector<std::vector<std::uint32_t>> codes;
};

// The union is sorted bytewise, as one reader of all the words sorts them,
// and a word that several vocabularies hold counts once towards the most.
TEST(MergedVocabularies, CodesEveryWordInTheSortedUnion) {
    const MergeCase cases[] = {
        {"none", {}, 0, "", {}},
        {"all empty", {{}, {}}, 0, "", {{}, {}}},
        {"interleaved", {{"a", "c"}, {"b", "c", "d"}}, 4, "a\nb\nc\nd", {{0, 2}, {1, 2, 3}}},
        {"past the most", {{"a", "c"}, {"b", "c", "d"}}, 3, std::nullopt, {}},
        {"repeats count once",
         {{"a", "b", "c"}, {"a", "b", "c"}},
         3,
         "a\nb\nc",
         {{0, 1, 2}, {0, 1, 2}}},
        {"high bytes last", {{"\xc3\xa9"}, {"Z", "z"}}, 3, "Z\nz\n\xc3\xa9", {{2}, {0, 1}}},
        {"a prefix first", {{"ab"}, {"a", "abc"}}, 3, "a\nab\nabc", {{1}, {0, 2}}},
        {"numbers by number", {{"2", "10"}, {"-1", "9"}}, 4, "-1\n2\n9\n10", {{1, 3}, {0, 2}}},
        {"numbers among words bytewise", {{"2", "10"}, {"x"}}, 3, "10\n2\nx", {{1, 0}, {2}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<MergedVocabulary> merged =
            merged_vocabularies(c.vocabularies, c.most_distinct);
        ASSERT_EQ(merged.has_value(), c.words.has_value());
        if (!merged) continue;
        EXPECT_EQ(merged->words, *c.words);
        EXPECT_EQ(merged->codes, c.codes);
    }
}

TEST(MergedVocabularies, RefusesAVocabularyNotSortedWithoutRepeats) {
    const std::vector<std::vector<std::string_view>> cases[] = {
        {{"a"}, {"b", "a"}},
        {{"a", "a"}},
        {{"10", "9"}},
        {{"a", ""}},
        {{""}},
    };
    for (const auto& vocabularies : cases) {
        EXPECT_THROW(merged_vocabularies(vocabularies), std::invalid_argument);
    }
}

TEST(VocabularyWords, SplitsAtEachLineFeed) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(vocabulary_words(""), Words{});
    EXPECT_EQ(vocabulary_words("a"), Words{"a"});
    EXPECT_EQ(vocabulary_words("ab\ncd"), (Words{"ab", "cd"}));
    EXPECT_EQ(vocabulary_words("a\n"), (Words{"a", ""}));
}

}  // namespace
}  // namespace quarn
