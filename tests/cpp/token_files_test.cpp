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
         {{"a.tok", "a b\n# d e f\nc a d b\n"}},
         {{"a.tok", 3}},
         Reason::too_many_words,
         "c a d b"},
        {"in a later file",
         3,
         {{"a.tok", "a b\n"}, {"b.tok", "b a\nc\nd\n"}},
         {{"b.tok", 3}},
         Reason::too_many_words,
         "d"},
        {"no words at no most", 0, {{"a.tok", "# x y\n\n"}}, std::nullopt, {}, ""},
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
