/*
 * Checks that sharded mining and locating over letter rows give what one database of all the rows
 * gives, and that shards and the search refuse what they cannot read. InProcessLink cuts rows into
 * Database parts with a Shard on each and hands every request to each shard. ScriptedShards
 * decodes a request only far enough to count its items, then answers with hand-built replies, so
 * the search can be fed replies no real shard sends. The mining comparisons cover sequence,
 * projection, candidates and support together.
 */
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cluster/shard.hpp"
#include "cluster/sharded_search.hpp"
#include "cluster/wire.hpp"
#include "projection/locate.hpp"
#include "search/exact_top_k.hpp"
#include "search/pattern_miner.hpp"
#include "support.hpp"

namespace quarn {
namespace {

using namespace test;

// A database cut into shards in this process, reached as a remote one is.
class InProcessLink final : public ShardLink {
public:
    // Parts are all filled first, and shards are made over them in a second pass, so each shard
    // sees its part complete.
    InProcessLink(const std::vector<std::string>& rows, const std::vector<std::size_t>& cuts) {
        std::size_t begin = 0;
        for (std::size_t end : cuts) {
            parts_.push_back(std::make_unique<Database>());
            for (std::size_t i = begin; i < end; ++i) parts_.back()->add_sequence(rows[i]);
            // Sizes follow shard order and serve as each shard's sequence count in the search.
            sizes.push_back(end - begin);
            begin = end;
        }
        for (const auto& part : parts_) shards.push_back(std::make_unique<Shard>(*part, 2));
    }

    // One call counts as one exchange, and replies come back in shard order.
    std::vector<std::string> exchange(const std::string& request) override {
        ++exchanges;
        std::vector<std::string> replies;
        for (const auto& shard : shards) replies.push_back(shard->handle(request));
        return replies;
    }

    // Shards are public so tests can send requests straight to one shard and end its sessions.
    std::vector<std::size_t> sizes;
    std::vector<std::unique_ptr<Shard>> shards;
    std::size_t exchanges = 0;

private:
    std::vector<std::unique_ptr<Database>> parts_;
};

using Fields = std::tuple<Sequence, Projection, CandidateSet, std::int32_t>;

// Candidates are compared too, which makes this check stricter than comparing pattern, projection
// and support alone.
std::vector<Fields> fields_of(const std::vector<Pattern>& patterns) {
    std::vector<Fields> fields;
    for (const Pattern& p : patterns)
        fields.emplace_back(p.pattern, p.projection(), p.candidates, p.support);
    return fields;
}

struct Case {
    std::vector<std::string> rows;
    std::vector<std::size_t> cuts;  // the end of each shard
};

// Random rows over a few letters, cut at random places, empty shards included.
Case random_case(std::mt19937& random) {
    // There are 1 to 6 letters and 0 to 14 rows of 0 to 14 letters each, so rows and whole shards
    // may be empty.
    Case drawn;
    const auto letters = std::uniform_int_distribution<int>(1, 6)(random);
    const auto rows = std::uniform_int_distribution<std::size_t>(0, 14)(random);
    for (std::size_t i = 0; i < rows; ++i) {
        std::string row(std::uniform_int_distribution<std::size_t>(0, 14)(random), 'a');
        for (char& symbol : row) {
            symbol =
                static_cast<char>('a' + std::uniform_int_distribution<int>(0, letters - 1)(random));
        }
        drawn.rows.push_back(row);
    }
    // Cuts are drawn as in the code tests. For 4 rows with one cut at 0, the first shard is empty
    // and the second holds all four rows.
    const auto shards = std::uniform_int_distribution<std::size_t>(1, 4)(random);
    for (std::size_t s = 1; s < shards; ++s) {
        drawn.cuts.push_back(std::uniform_int_distribution<std::size_t>(0, rows)(random));
    }
    std::sort(drawn.cuts.begin(), drawn.cuts.end());
    drawn.cuts.push_back(rows);
    return drawn;
}

Database whole(const std::vector<std::string>& rows) {
    Database database;
    for (const std::string& row : rows) database.add_sequence(row);
    return database;
}

// Alphas run from -1 to 7, below and above the 1 to 6 letters drawn, and exact mining alternates
// with PatternMiner's own search.
TEST(ShardedSearch, BothSearchesGiveWhatOneDatabaseGives) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        const Case drawn = random_case(random);
        const Database database = whole(drawn.rows);
        // Alphabets smaller than the letters in the data included, where the
        // window symbols stop early.
        const MinerSettings settings(std::uniform_int_distribution<int>(-1, 7)(random),
                                     std::uniform_int_distribution<int>(0, 4)(random),
                                     std::uniform_int_distribution<int>(0, 6)(random),
                                     std::uniform_real_distribution<double>(0.0, 3.5)(random),
                                     std::uniform_int_distribution<int>(-1, 9)(random),
                                     trial % 2 == 0);
        for (const bool exact : {false, true}) {
            // A new link for each mode keeps the exchange count to that one search.
            InProcessLink link(drawn.rows, drawn.cuts);
            PatternMiner miner(settings);
            const std::vector<Pattern> expected =
                exact ? mine_exact(settings, database, serial_team())
                      : miner.mine(database, serial_team());
            const ShardedMining mined = mine_sharded(
                settings, link, link.sizes, static_cast<std::uint64_t>(trial), exact, nullptr);
            // The trial number is printed on failure so the failing case can be found.
            ASSERT_EQ(fields_of(mined.patterns), fields_of(expected)) << "trial " << trial;
            EXPECT_EQ(mined.round_trips, link.exchanges);
        }
    }
}

// Pattern letters run from 'a' to 'd' while rows may use fewer letters, so patterns with letters
// no shard holds are covered. Both locate kinds go through to_projection before comparison.
TEST(ShardedSearch, LocateGivesWhatOneDatabaseGives) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 300; ++trial) {
        const Case drawn = random_case(random);
        const Database database = whole(drawn.rows);
        InProcessLink link(drawn.rows, drawn.cuts);
        std::string pattern(std::uniform_int_distribution<std::size_t>(1, 3)(random), 'a');
        for (char& symbol : pattern) {
            symbol = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 3)(random));
        }
        const double setting = std::uniform_real_distribution<double>(0.0, 3.0)(random);
        EXPECT_EQ(to_projection(locate_sharded(
                      ShardOperation::locate_within_gaps, link, link.sizes, pattern, setting)),
                  to_projection(locate_within_gaps(database, pattern, setting, serial_team())));
        EXPECT_EQ(to_projection(locate_sharded(
                      ShardOperation::locate_within_distance, link, link.sizes, pattern, setting)),
                  to_projection(locate_within_distance(database, pattern, setting, serial_team())));
    }
}

// An empty request, a lone byte 9, a locate operation with nothing after it, an extend with only
// eight zero bytes after it, and a fetch on session 5, which no search opened, must each throw
// invalid_argument.
TEST(Shard, RefusesWhatItCannotRead) {
    Database database;
    database.add_sequence("abcab");
    Shard shard(database, 1);
    WireWriter unknown_session;
    unknown_session.put(ShardOperation::fetch);
    unknown_session.put<std::uint64_t>(5);
    // Written as a count, this zero reads as an empty id list, so the refusal can only come from
    // the unknown session.
    unknown_session.put<std::uint64_t>(0);
    const std::vector<std::string> refused = {
        "",
        std::string(1, '\x09'),
        std::string(1, static_cast<char>(ShardOperation::locate_within_gaps)),
        std::string(1, static_cast<char>(ShardOperation::extend)) + std::string(8, '\0'),
        unknown_session.take(),
    };
    for (const std::string& request : refused) {
        EXPECT_THROW(shard.handle(request), std::invalid_argument);
    }
}

// Session 9 mines over one shard and is then probed directly. A fetch of id 0 works while the
// session stands and throws once end_session(9) has run.
TEST(Shard, DropsWhatASearchReleasesAndWhatItLeft) {
    const std::vector<std::string> rows = {"abcab", "bcabc"};
    InProcessLink link(rows, {2});
    const MinerSettings settings(3, 1, 3, 2.0, 4, false);
    ASSERT_FALSE(mine_sharded(settings, link, link.sizes, 9, true, nullptr).patterns.empty());
    // The fetch request is built by hand: operation, session 9, then a one-id array.
    auto fetch = [&](std::uint64_t id) {
        WireWriter request;
        request.put(ShardOperation::fetch);
        request.put<std::uint64_t>(9);
        request.put_array(&id, 1);
        return link.shards[0]->handle(request.take());
    };
    // A seed no search kept is dropped; the search's session lives on until ended.
    EXPECT_NO_THROW(fetch(0));
    link.shards[0]->end_session(9);
    EXPECT_THROW(fetch(0), std::invalid_argument);
}

// Shards that answer whatever they are asked with the replies a case makes,
// shaped to fit each request: one pattern `a` over shards of `sizes`.
class ScriptedShards final : public ShardLink {
public:
    // Each shard replies with the same entry at its index for every item asked. A shard's
    // seed_entries value answers the seed, its extensions pair gives the support and entry count
    // of every extension, and its fetched projection answers every fetched id.
    struct Replies {
        std::vector<std::size_t> sizes;
        // Per shard: the seed's entries; each extension's support and
        // entries; each fetched pattern's entries.
        std::vector<std::uint64_t> seed_entries;
        std::vector<std::pair<std::int32_t, std::uint64_t>> extensions;
        std::vector<FlatProjection> fetched;
    };

    explicit ScriptedShards(Replies replies) : replies_(std::move(replies)) {}

    // The request is read as the search writes it. For extend, the session and first id are
    // skipped, the dropped ids are read, and items counts the symbols across all parents' masks.
    // For other operations except seed, the session is skipped, summarise's dropped ids are
    // discarded, and items is the length of the id list.
    std::vector<std::string> exchange(const std::string& request) override {
        WireReader read(request);
        const auto operation = read.get<ShardOperation>();
        std::size_t items = 0;
        if (operation == ShardOperation::extend) {
            read.get<std::uint64_t>();
            read.get<std::uint64_t>();
            std::vector<std::uint64_t> dropped;
            read.get_array(dropped);
            for (std::size_t n = read.get<std::uint64_t>(); n > 0; --n) {
                read.get<std::uint64_t>();
                items += read.get_mask().size();
            }
        } else if (operation != ShardOperation::seed) {
            read.get<std::uint64_t>();
            std::vector<std::uint64_t> ids;
            if (operation == ShardOperation::summarise) read.get_array(ids);
            ids.clear();
            read.get_array(ids);
            items = ids.size();
        }
        std::vector<std::string> replies;
        for (std::size_t s = 0; s < replies_.sizes.size(); ++s) {
            WireWriter reply;
            SymbolMask window;
            window.insert('a');
            // A seed gets one reply record per shard, and every other operation gets one per item,
            // so reply length follows the request.
            for (std::size_t i = 0; i < (operation == ShardOperation::seed ? 1 : items); ++i) {
                switch (operation) {
                    // The seed reply has the scripted entry count, a zero, a one, and a window
                    // holding only 'a', so the pattern `a` is the only seed.
                    case ShardOperation::seed:
                        reply.put(replies_.seed_entries[s]);
                        reply.put<std::uint64_t>(0);
                        reply.put<std::uint16_t>(1);
                        reply.put_mask(window);
                        break;
                    case ShardOperation::extend:
                        reply.put(replies_.extensions[s].first);
                        reply.put(replies_.extensions[s].second);
                        break;
                    // Summaries answer zero and zero for every id.
                    case ShardOperation::summarise:
                        reply.put<std::uint64_t>(0);
                        reply.put<std::uint16_t>(0);
                        break;
                    // Fetches and any other operation get the shard's scripted projection for
                    // every id.
                    default:
                        reply.put_array(replies_.fetched[s].data(), replies_.fetched[s].size());
                }
            }
            replies.push_back(reply.take());
        }
        return replies;
    }

private:
    Replies replies_;
};

// Replies no shard of its size sends, and counts past what a Pattern holds,
// stop the search with what is wrong.
TEST(ShardedSearch, RefusesRepliesThatNoShardSends) {
    // most is 2^31 - 1. With two shards each reporting most entries, the summed support is 2 *
    // 2147483647 = 4294967294, past what a Pattern holds. The other cases break one rule each: 4
    // seed entries on 3 sequences, a support of -1, a support of 2 on 1 entry, an entry in
    // sequence 3 of 3, an entry (0, 1, 1), and two entries told but one sent.
    constexpr std::size_t most = 2147483647;
    const FlatProjection one = {{0, 0, 1}};
    const struct {
        ScriptedShards::Replies replies;
        std::string message;
    } cases[] = {
        {{{3, 3}, {4, 1}, {{0, 0}, {0, 0}}, {one, one}},
         "the reply of shard 0 was malformed: a count of 4 past its 3 sequences"},
        {{{most, most}, {most, most}, {{0, 0}, {0, 0}}, {one, one}},
         "a support of 4294967294 over the shards is past the 2**31 - 1 a Pattern holds"},
        {{{3, 3}, {1, 1}, {{1, 1}, {-1, 1}}, {one, one}},
         "the reply of shard 1 was malformed: a support of -1 on 1 entries"},
        {{{3, 3}, {1, 1}, {{2, 1}, {0, 0}}, {one, one}},
         "the reply of shard 0 was malformed: a support of 2 on 1 entries"},
        {{{most, most}, {1, 1}, {{most, most}, {most, most}}, {one, one}},
         "a support of 4294967294 over the shards is past the 2**31 - 1 a Pattern holds"},
        {{{3, 3}, {1, 1}, {{0, 0}, {0, 0}}, {one, {{3, 0, 1}}}},
         "the reply of shard 1 was malformed: an entry (3, 0, 1) out of order or outside its 3 "
         "sequences"},
        {{{3, 3}, {1, 1}, {{0, 0}, {0, 0}}, {one, {{0, 1, 1}}}},
         "the reply of shard 1 was malformed: an entry (0, 1, 1) out of order or outside its 3 "
         "sequences"},
        {{{3, 3}, {1, 1}, {{0, 0}, {0, 0}}, {one, {}}},
         "the shards' replies were malformed: they told 2 entries of a pattern, then sent 1"},
    };
    const MinerSettings settings(1, 1, 2, 2.0, 1, false);
    for (const auto& refused : cases) {
        ScriptedShards link(refused.replies);
        // The inner try checks the message and rethrows, so EXPECT_THROW checks both the type and
        // the exact text.
        EXPECT_THROW(
            {
                try {
                    mine_sharded(settings, link, refused.replies.sizes, 1, false, nullptr);
                } catch (const std::invalid_argument& error) {
                    EXPECT_EQ(error.what(), refused.message);
                    throw;
                }
            },
            std::invalid_argument)
            << refused.message;
    }
}

// A locate reply lists each sequence once, in order, inside the shard.
TEST(ShardedSearch, RefusesLocatedEntriesThatNoShardSends) {
    // The first two break order or repeat a sequence, and the next two name sequence 2 or -1
    // outside a shard of 2 sequences.
    const std::vector<FlatProjection> refused = {
        {{1, 0, 1}, {0, 0, 1}},
        {{0, 0, 1}, {0, 1, 2}},
        {{2, 0, 1}},
        {{-1, 0, 1}},
        {{0, 2, 1}},
    };
    for (const FlatProjection& entries : refused) {
        // This link ignores the request and returns the same entries as the reply of its one
        // shard.
        struct Reply final : ShardLink {
            explicit Reply(const FlatProjection& entries) : entries(entries) {}
            std::vector<std::string> exchange(const std::string&) override {
                WireWriter reply;
                reply.put_array(entries.data(), entries.size());
                return {reply.take()};
            }
            const FlatProjection& entries;
        } link(entries);
        // The one shard claims 2 sequences, the bound every entry above is judged against.
        EXPECT_THROW(locate_sharded(ShardOperation::locate_within_gaps, link, {2}, "ab", 2.0),
                     std::invalid_argument);
    }
}

}  // namespace
}  // namespace quarn
