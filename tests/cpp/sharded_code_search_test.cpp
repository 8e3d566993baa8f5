/*
 * Checks that sharded mining and locating over vocabulary codes give the same results as one
 * database holding every row. CodeShards cuts the rows into shards, stores each part in 16-bit
 * codes when all of them fit and in 32-bit codes otherwise, and passes every request to each shard
 * in turn, counting exchanges and bytes. The tests compare the sharded results, turned into Found,
 * with the single-database results. They also check that round trips match exchanges, that wire
 * traffic stays small for a huge alphabet, and that shards refuse requests of the wrong kind.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cluster/shard.hpp"
#include "cluster/sharded_search.hpp"
#include "cluster/wire.hpp"
#include "projection/locate.hpp"
#include "search/exact_top_k.hpp"
#include "support.hpp"

namespace quarn {
namespace {

using namespace test;

using Rows = std::vector<std::vector<std::uint32_t>>;

// A database of codes cut into shards in this process, reached as a remote
// one is; each shard holds its codes in the narrowest width they fit, as a
// shard recoded from a part of a vocabulary may.
class CodeShards final : public ShardLink {
public:
    // Each cut is the end of a part, so equal neighbouring cuts make an empty shard; for cuts {2,
    // 2, 5}, the parts hold rows 0 to 1, none, and 2 to 4.
    CodeShards(const Rows& rows, const std::vector<std::size_t>& cuts) {
        std::size_t begin = 0;
        for (const std::size_t end : cuts) {
            const Rows part(rows.begin() + static_cast<std::ptrdiff_t>(begin),
                            rows.begin() + static_cast<std::ptrdiff_t>(end));
            std::uint32_t highest = 0;
            for (const auto& row : part) {
                for (const std::uint32_t code : row) highest = std::max(highest, code);
            }
            // A part whose highest code is below most_short_codes is narrowed to 16 bits. An empty
            // part keeps highest at 0 and so is narrowed too, which covers an empty short
            // database.
            if (highest < most_short_codes) {
                std::vector<std::vector<std::uint16_t>> narrow;
                for (const auto& row : part) narrow.emplace_back(row.begin(), row.end());
                add(std::make_unique<ShortCodeDatabase>(narrow));
            } else {
                add(std::make_unique<LongCodeDatabase>(part));
            }
            // Sizes follow shard order and are passed to the search as each shard's sequence
            // count, so they must line up with the replies exchange returns.
            sizes.push_back(end - begin);
            begin = end;
        }
    }

    // One call counts as one exchange however many shards answer, which is what the tests match
    // against the search's round_trips. Replies come back in shard order.
    std::vector<std::string> exchange(const std::string& request) override {
        ++exchanges;
        std::vector<std::string> replies;
        request_bytes += request.size();
        for (const auto& shard : shards_) {
            replies.push_back(shard->handle(request));
            reply_bytes += replies.back().size();
        }
        return replies;
    }

    std::vector<std::size_t> sizes;
    std::size_t exchanges = 0;
    std::size_t reply_bytes = 0;
    std::size_t request_bytes = 0;

private:
    // The Shard is made from the part before the pointer is moved into parts_. Moving a unique_ptr
    // leaves its pointee in place, and parts_ keeps every database alive as long as the link.
    template <typename Part>
    void add(std::unique_ptr<Part> part) {
        shards_.push_back(std::make_unique<Shard>(*part, 2));
        parts_.emplace_back(std::move(part));
    }

    // Each entry holds one part in either width, matching the choice made in the constructor.
    std::vector<std::variant<std::unique_ptr<ShortCodeDatabase>, std::unique_ptr<LongCodeDatabase>>>
        parts_;
    std::vector<std::unique_ptr<Shard>> shards_;
};

// The defaulted equality compares pattern, projection and support together, so one ASSERT_EQ on
// two vectors of Found checks all three for every pattern.
struct Found {
    std::vector<std::uint32_t> pattern;
    Projection projection;
    std::int32_t support;

    friend bool operator==(const Found&, const Found&) = default;
};

// Projections are brought to one form through to_projection, so sharded results and
// single-database results can be compared directly.
std::vector<Found> found_of(const std::vector<CodePattern<std::uint32_t>>& patterns) {
    std::vector<Found> found;
    for (const auto& pattern : patterns) {
        found.push_back({pattern.pattern, to_projection(pattern.projection), pattern.support});
    }
    return found;
}

struct Case {
    Rows rows;
    std::vector<std::size_t> cuts;  // the end of each shard
};

// Rows over a vocabulary: a few codes recur, the rest come from anywhere in
// it, so that shards see different codes; cut at random, empty shards
// included.
Case random_case(std::mt19937& random, std::uint32_t vocabulary) {
    // There are 0 to 12 rows of 0 to 12 codes each. Three codes in four come from below
    // min(vocabulary, 4), and the rest come from the whole vocabulary; with 70000, such a rare
    // code often lands past most_short_codes and makes its shard long.
    Case drawn;
    const auto rows = std::uniform_int_distribution<std::size_t>(0, 12)(random);
    for (std::size_t i = 0; i < rows; ++i) {
        std::vector<std::uint32_t>& row =
            drawn.rows.emplace_back(std::uniform_int_distribution<std::size_t>(0, 12)(random));
        for (std::uint32_t& code : row) {
            const bool frequent = std::uniform_int_distribution<int>(0, 3)(random) != 0;
            const std::uint32_t most = frequent ? std::min(vocabulary, 4U) : vocabulary;
            code = std::uniform_int_distribution<std::uint32_t>(0, most - 1)(random);
        }
    }
    // One to four shards means zero to three cuts, each anywhere in [0, rows], sorted, with rows
    // appended as the last end. For 5 rows with cuts drawn as 3 and 3, the shards hold 3, 0 and 2
    // rows.
    const auto shards = std::uniform_int_distribution<std::size_t>(1, 4)(random);
    for (std::size_t s = 1; s < shards; ++s) {
        drawn.cuts.push_back(std::uniform_int_distribution<std::size_t>(0, rows)(random));
    }
    std::sort(drawn.cuts.begin(), drawn.cuts.end());
    drawn.cuts.push_back(rows);
    return drawn;
}

// Vocabularies range from a single code to one past 16-bit width. The largest takes fewer trials
// because its rare codes spread across a wide range.
TEST(ShardedCodeSearch, BothSearchesGiveWhatOneDatabaseGives) {
    std::mt19937 random(17);
    for (const std::uint32_t vocabulary : {1U, 3U, 40U, 3000U, 70000U}) {
        for (int trial = 0; trial < (vocabulary > 10000 ? 16 : 80); ++trial) {
            const Case drawn = random_case(random, vocabulary);
            const LongCodeDatabase database(drawn.rows);
            // Alphabets of the whole vocabulary, of part of it, and of none.
            const std::int32_t alphas[] = {static_cast<std::int32_t>(vocabulary),
                                           static_cast<std::int32_t>(vocabulary / 2 + 1),
                                           2,
                                           -1};
            // The alpha cycles with the trial, and the other settings are drawn over ranges that
            // include negative and zero values.
            const MinerSettings settings(alphas[trial % 4],
                                         std::uniform_int_distribution<int>(0, 3)(random),
                                         std::uniform_int_distribution<int>(0, 5)(random),
                                         std::uniform_real_distribution<double>(0.0, 3.5)(random),
                                         std::uniform_int_distribution<int>(-1, 9)(random),
                                         trial % 2 == 0);
            SCOPED_TRACE("vocabulary " + std::to_string(vocabulary) + " trial " +
                         std::to_string(trial));
            // A new link for each mode keeps the exchange count to that one search, so round_trips
            // can be compared exactly.
            for (const bool exact : {false, true}) {
                CodeShards link(drawn.rows, drawn.cuts);
                const auto expected = exact ? mine_exact(settings, database, serial_team())
                                            : mine_best_first(settings, database, serial_team());
                const auto mined = mine_sharded<WireCode>(
                    settings, link, link.sizes, static_cast<std::uint64_t>(trial), exact, nullptr);
                ASSERT_EQ(found_of(mined.patterns), found_of(expected));
                // Every request the search makes must be counted as one round trip.
                EXPECT_EQ(mined.round_trips, link.exchanges);
            }
        }
    }
}

// Patterns use codes 0 to 4, which the rows hold often, and one trial in five ends in 69999, which
// the rows may hold rarely or never.
TEST(ShardedCodeSearch, LocateGivesWhatOneDatabaseGives) {
    std::mt19937 random(23);
    for (int trial = 0; trial < 200; ++trial) {
        const Case drawn = random_case(random, 70000);
        const LongCodeDatabase database(drawn.rows);
        CodeShards link(drawn.rows, drawn.cuts);
        std::vector<std::uint32_t> pattern(
            std::uniform_int_distribution<std::size_t>(1, 3)(random));
        for (std::uint32_t& code : pattern) {
            code = std::uniform_int_distribution<std::uint32_t>(0, 4)(random);
        }
        // A code no shard holds now and then.
        if (trial % 5 == 0) pattern.back() = 69999;
        const double setting = std::uniform_real_distribution<double>(0.0, 3.0)(random);
        const std::span<const std::uint32_t> codes(pattern);
        EXPECT_EQ(
            locate_sharded(ShardOperation::locate_within_gaps, link, link.sizes, codes, setting),
            locate_within_gaps(database, codes, setting, serial_team()));
        // Distance is checked only when every code is below 5, since a shard refuses a distance
        // locate for a code past the width of its codes.
        if (std::ranges::all_of(pattern, [](std::uint32_t code) { return code < 5; })) {
            EXPECT_EQ(locate_sharded(
                          ShardOperation::locate_within_distance, link, link.sizes, codes, setting),
                      locate_within_distance(database, codes, setting, serial_team()));
        }
    }
}

// An alphabet of 2^18 codes of which the data holds a few: what crosses
// the wire follows the few, where a slot per code would take 2 MB, even
// when k keeps seeds that no shard holds.
TEST(ShardedCodeSearch, RepliesFollowTheCodesHeldNotTheAlphabet) {
    // Code 1'000'000 lies past the 2^18 alphabet. Cuts {1, 3} put row 0 on one shard and rows 1
    // and 2 on the other, and both shards hold that code, so both are long.
    const Rows rows = {{5, 9, 5, 1'000'000}, {9, 5, 9}, {1'000'000, 5}};
    const LongCodeDatabase database(rows);
    const MinerSettings settings(1 << 18, 1, 3, 2.0, 40, false);
    CodeShards link(rows, {1, 3});
    const auto mined = mine_sharded<WireCode>(settings, link, link.sizes, 1, true, nullptr);
    EXPECT_EQ(found_of(mined.patterns), found_of(mine_exact(settings, database, serial_team())));
    // 64 KiB in each direction is far below the 2 MB a slot per code would take.
    EXPECT_LT(link.reply_bytes, 65536U);
    EXPECT_LT(link.request_bytes, 65536U);
}

// Each shard is asked for what the other kind serves, and the message lambda returns the refusal
// text, or an empty string when nothing is thrown.
TEST(ShardedCodeSearch, AShardRefusesRequestsOfTheOtherKind) {
    Database letters;
    letters.add_sequence("abc");
    const ShortCodeDatabase codes(std::vector<std::vector<std::uint16_t>>{{0, 1, 2}});
    Shard letter_shard(letters, 1);
    Shard code_shard(codes, 1);
    const MinerSettings settings(3, 1, 3, 2.0, 5, false);
    const auto message = [&](auto search) {
        try {
            search();
        } catch (const std::invalid_argument& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    // A link to one shard, whose single reply is that shard's answer.
    struct One final : ShardLink {
        explicit One(Shard& shard) : shard(shard) {}
        std::vector<std::string> exchange(const std::string& request) override {
            return {shard.handle(request)};
        }
        Shard& shard;
    };
    One to_letters(letter_shard);
    One to_codes(code_shard);
    EXPECT_EQ(message([&] { mine_sharded<WireCode>(settings, to_letters, {1}, 1, true, nullptr); }),
              "this shard holds letters, not a vocabulary's codes");
    EXPECT_EQ(message([&] { mine_sharded(settings, to_codes, {1}, 1, true, nullptr); }),
              "this shard holds a vocabulary's codes, not letters");
    // A code past the width of a shard's codes has no distance there.
    const std::vector<std::uint32_t> far = {70000};
    EXPECT_EQ(message([&] {
                  locate_sharded(ShardOperation::locate_within_distance,
                                 to_codes,
                                 {1},
                                 std::span<const std::uint32_t>(far),
                                 1.0);
              }),
              "pattern code 70000 is past the codes this shard's database holds");
}

}  // namespace
}  // namespace quarn
