/*
 * Tests code_sequences, recoded and check_code_alpha, which turn a flat array of codes and one
 * length per sequence into a database of integer codes. The refusal tests pin the exact
 * invalid_argument message for each kind of bad input. The others check that codes are held in 16
 * bits up to a vocabulary of 2^16 and in 32 bits beyond it, and that recoding through a table
 * chooses its width from the codes the table produces.
 */
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "model/code_database.hpp"

namespace quarn {
namespace {

// A bad input and its refusal: what names the case in failure output, and message is the exact
// text the exception must carry.
struct RefusedCase {
    const char* what;
    std::vector<std::uint32_t> codes;
    std::vector<std::int64_t> lengths;
    std::int64_t vocabulary_size;
    const char* message;
};

TEST(CodeSequences, RefusesWhatNoDatabaseHolds) {
    // most + most + 4 is 2^64 + 2, which wraps to 2, the very count of codes given; the case
    // expects a refusal as too many all the same.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const RefusedCase cases[] = {
        {"a negative length",
         {1, 2},
         {3, -1},
         4,
         "lengths must not be negative, not -1 at index 1"},
        {"lengths past the codes",
         {1, 2},
         {1, 2},
         4,
         "lengths add up to more than the 2 codes given"},
        {"lengths short of the codes",
         {1, 2, 3},
         {2},
         4,
         "lengths add up to 2, not to the 3 codes given"},
        {"lengths wrapping past 64 bits onto the codes",
         {1, 2},
         {most, most, 4},
         4,
         "lengths add up to more than the 2 codes given"},
        {"a code at the vocabulary's size",
         {1, 4},
         {2},
         4,
         "codes must be below vocabulary_size 4, not 4 at index 1"},
        {"a code past it",
         {9, 1},
         {2},
         4,
         "codes must be below vocabulary_size 4, not 9 at index 0"},
        {"a negative vocabulary", {}, {}, -1, "vocabulary_size must be from 0 to 16777216, not -1"},
        {"a vocabulary past 2^24",
         {},
         {},
         (1 << 24) + 1,
         "vocabulary_size must be from 0 to 16777216, not 16777217"},
    };
    // A case that returns reaches ADD_FAILURE; a thrown exception of any type other than
    // invalid_argument escapes and fails the test.
    for (const RefusedCase& c : cases) {
        try {
            (void)code_sequences(c.codes, c.lengths, c.vocabulary_size);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const std::invalid_argument& refusal) {
            EXPECT_EQ(std::string(refusal.what()), c.message) << c.what;
        }
    }
}

// Two bytes a code up to 2^16 codes, four beyond; the sequences as given.
TEST(CodeSequences, TakesTheNarrowestWidthTheVocabularyNeeds) {
    const std::vector<std::uint32_t> codes{0, 5, 3, 7};
    // The lengths split the codes into {0}, an empty sequence and {5, 3, 7}, so an empty sequence
    // in the middle is kept in place.
    const std::vector<std::int64_t> lengths{1, 0, 3};
    // A vocabulary of exactly 2^16 is still narrow, since its highest code, 65535, fits in 16
    // bits.
    const CodeSequences narrow = code_sequences(codes, lengths, std::int64_t{1} << 16);
    ASSERT_TRUE(std::holds_alternative<ShortCodeDatabase>(narrow.sequences));
    const auto& short_codes = std::get<ShortCodeDatabase>(narrow.sequences);
    ASSERT_EQ(short_codes.size(), 3U);
    EXPECT_EQ(std::vector<std::uint16_t>(short_codes[2].begin(), short_codes[2].end()),
              (std::vector<std::uint16_t>{5, 3, 7}));
    EXPECT_TRUE(short_codes[1].empty());
    // The vocabulary size is kept as given, not derived from the codes held.
    EXPECT_EQ(narrow.vocabulary_size, std::uint64_t{1} << 16);

    // One code more than 2^16 is enough to switch to the 32-bit database.
    const CodeSequences wide = code_sequences(codes, lengths, (std::int64_t{1} << 16) + 1);
    ASSERT_TRUE(std::holds_alternative<LongCodeDatabase>(wide.sequences));
    const auto& long_codes = std::get<LongCodeDatabase>(wide.sequences);
    // all_symbols gives every sequence's codes end to end, so it must equal the input array.
    EXPECT_EQ(std::vector<std::uint32_t>(long_codes.all_symbols().begin(),
                                         long_codes.all_symbols().end()),
              codes);
}

// A recoding widens the codes where the new vocabulary needs it.
TEST(Recoded, ReplacesEachCodeAndWidensAsTheNewCodesNeed) {
    // Two sequences, {0, 1} and {2, 1}, over a vocabulary of 3.
    const CodeSequences sequences =
        code_sequences(std::vector<std::uint32_t>{0, 1, 2, 1}, std::vector<std::int64_t>{2, 2}, 3);
    // The table maps 0 to 7, 1 to 2^16 and 2 to 2, so the sequences become {7, 2^16} and {2,
    // 2^16}.
    const std::vector<std::uint32_t> table{7, 1U << 16, 2};
    const CodeSequences recoded_sequences = recoded(sequences, table, 10);
    // The result's vocabulary reaches one past the table's highest code, 2^16 + 1, above the 10
    // passed, and so needs 32 bits.
    EXPECT_EQ(recoded_sequences.vocabulary_size, (std::uint64_t{1} << 16) + 1);
    ASSERT_TRUE(std::holds_alternative<LongCodeDatabase>(recoded_sequences.sequences));
    const auto& codes = std::get<LongCodeDatabase>(recoded_sequences.sequences);
    ASSERT_EQ(codes.size(), 2U);
    EXPECT_EQ(std::vector<std::uint32_t>(codes.all_symbols().begin(), codes.all_symbols().end()),
              (std::vector<std::uint32_t>{7, 1U << 16, 2, 1U << 16}));

    // A table whose codes all fit in 16 bits keeps the short database.
    const CodeSequences kept_narrow = recoded(sequences, std::vector<std::uint32_t>{2, 1, 0}, 3);
    EXPECT_TRUE(std::holds_alternative<ShortCodeDatabase>(kept_narrow.sequences));
}

TEST(Recoded, RefusesTablesThatMissOrPassTheCodes) {
    const CodeSequences sequences =
        code_sequences(std::vector<std::uint32_t>{0, 1}, std::vector<std::int64_t>{2}, 2);
    // Each case breaks one rule: the table's length, the range of its codes, or the range of the
    // vocabulary.
    const struct {
        const char* what;
        std::vector<std::uint32_t> table;
        std::int64_t vocabulary_size;
        const char* message;
    } cases[] = {
        {"a table too short",
         {0},
         2,
         "table must hold one code for each of the 2 codes of the vocabulary, not 1"},
        {"a code past 2^24",
         {0, 1U << 24},
         2,
         "table's codes must be below 16777216, not 16777216 at index 1"},
        {"a vocabulary past 2^24",
         {0, 1},
         (1 << 24) + 1,
         "vocabulary_size must be from 0 to 16777216, not 16777217"},
    };
    for (const auto& c : cases) {
        try {
            (void)recoded(sequences, c.table, c.vocabulary_size);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const std::invalid_argument& refusal) {
            EXPECT_EQ(std::string(refusal.what()), c.message) << c.what;
        }
    }
}

TEST(CheckCodeAlpha, RefusesAnAlphaPastTheMostCodes) {
    // 2^24 is the same bound the vocabulary messages name, 16777216; it is accepted, and one more
    // is refused.
    EXPECT_NO_THROW(check_code_alpha(std::int64_t{1} << 24));
    EXPECT_THROW(check_code_alpha((std::int64_t{1} << 24) + 1), std::invalid_argument);
}

}  // namespace
}  // namespace quarn
