#include <atomic>
#include <cstdint>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cluster/shard.hpp"
#include "cluster/shard_protocol.hpp"
#include "cluster/sharded_search.hpp"
#include "cluster/wire.hpp"
#include "search/exact_top_k.hpp"
#include "search/pattern_miner.hpp"
#include "support.hpp"

namespace quarn {
namespace {

using namespace test;

// The requests a search sends, written by hand.
std::string seed(std::uint64_t session, std::int32_t alpha, std::uint64_t first_id) {
    WireWriter request;
    request.put(ShardOperation::seed);
    request.put(session);
    request.put_settings(MinerSettings(alpha, 1, 4, 2.0, 5, false));
    request.put<std::uint8_t>(1);
    request.put(first_id);
    return request.take();
}

std::string extend(std::uint64_t session, std::uint64_t first_id,
                   const std::vector<std::uint64_t>& parents, std::string_view symbols) {
    WireWriter request;
    request.put(ShardOperation::extend);
    request.put(session);
    request.put(first_id);
    request.put<std::uint64_t>(0);
    request.put<std::uint64_t>(parents.size());
    SymbolMask mask;
    for (const char symbol : symbols) mask.insert(symbol);
    for (const std::uint64_t parent : parents) {
        request.put(parent);
        request.put_mask(mask);
    }
    return request.take();
}

std::string naming(ShardOperation operation, std::uint64_t session,
                   const std::vector<std::uint64_t>& ids) {
    WireWriter request;
    request.put(operation);
    request.put(session);
    // A summary request drops ids first.
    if (operation == ShardOperation::summarise) request.put<std::uint64_t>(0);
    request.put_array(ids.data(), ids.size());
    return request.take();
}

Database random_database(std::size_t sequences, std::size_t length, std::uint32_t seed) {
    std::mt19937 random(seed);
    Database database;
    std::string row(length, 'a');
    for (std::size_t i = 0; i < sequences; ++i) {
        for (char& symbol : row) {
            symbol = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 3)(random));
        }
        database.add_sequence(row);
    }
    return database;
}

// One shard, reached as a database of one shard is.
class OneShard final : public ShardLink {
public:
    explicit OneShard(Shard& shard) : shard_(shard) {}
    std::vector<std::string> exchange(const std::string& request) override {
        return {shard_.handle(request)};
    }

private:
    Shard& shard_;
};

std::string message_of(Shard& shard, const std::string& request) {
    try {
        shard.handle(request);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "";
}

// Searches run on one shard from several threads while others end their
// sessions and send requests of their own at random, several at once on one
// session: each search gives what it gives alone or stops with a clean
// error, and nothing breaks.
TEST(Shard, TakesRequestsFromManyThreadsAtOnce) {
    const Database database = random_database(120, 24, 3);
    Shard shard(database, 2);
    const MinerSettings settings(4, 1, 4, 2.0, 8, false);
    const std::vector<Pattern> expected = mine_exact(settings, database, serial_team());
    // A result's map is built on its first read, which no two threads may
    // make at once: read here, once.
    std::vector<Projection> projections;
    for (const Pattern& pattern : expected) projections.push_back(pattern.projection());
    constexpr std::uint64_t searches = 4;
    std::atomic<std::size_t> running = searches;
    std::atomic<std::size_t> completed = 0;
    std::vector<std::thread> threads;
    for (std::uint64_t session = 0; session < searches; ++session) {
        threads.emplace_back([&, session] {
            OneShard link(shard);
            for (int round = 0; round < 12; ++round) {
                try {
                    const ShardedMining mined =
                        mine_sharded(settings, link, {database.size()}, session, true, nullptr);
                    EXPECT_EQ(mined.patterns.size(), expected.size());
                    for (std::size_t i = 0; i < expected.size(); ++i) {
                        EXPECT_EQ(mined.patterns[i].pattern, expected[i].pattern);
                        EXPECT_EQ(mined.patterns[i].support, expected[i].support);
                        EXPECT_EQ(mined.patterns[i].projection(), projections[i]);
                    }
                    ++completed;
                } catch (const std::invalid_argument& error) {
                    EXPECT_TRUE(std::string(error.what()).starts_with("no such")) << error.what();
                }
            }
            --running;
        });
    }
    for (std::uint32_t stream = 0; stream < 3; ++stream) {
        threads.emplace_back([&, stream] {
            std::mt19937 random(stream);
            auto draw = [&](std::uint64_t below) {
                return std::uniform_int_distribution<std::uint64_t>(0, below - 1)(random);
            };
            while (running > 0) {
                // The searches' own sessions are only ended; the others
                // take any request, several at once on one session.
                const std::uint64_t own = searches + draw(2);
                const std::string requests[] = {
                    seed(own, 4, 0),
                    extend(own, 100 + draw(1000) * 8, {draw(2), 2 + draw(2)}, "abcd"),
                    extend(own, 100 + draw(1000) * 8, {draw(4)}, "abcd"),
                    naming(ShardOperation::summarise, own, {draw(2), 2 + draw(2)}),
                    naming(ShardOperation::fetch, own, {draw(2), 2 + draw(2)}),
                };
                try {
                    switch (draw(4)) {
                        // Search 0 is never ended, and so always completes.
                        case 0: shard.end_session(1 + draw(searches + 1)); break;
                        default: shard.handle(requests[draw(std::size(requests))]);
                    }
                } catch (const std::invalid_argument&) {
                    // Racing with an end or a seed, a request may find nothing.
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_GE(completed.load(), 12U);
}

TEST(Shard, RefusesRequestsPastItsLimits) {
    const Database database = random_database(20, 12, 5);
    Shard shard(database, 1);
    shard.handle(seed(1, 4, 0));
    const std::vector<std::uint64_t> too_many(most_request_items + 1, 0);
    std::vector<std::uint64_t> many_parents(4097);
    for (std::size_t i = 0; i < many_parents.size(); ++i) many_parents[i] = 1000 + i;
    // Patterns to extend by every symbol, past what a request may make.
    std::vector<std::uint64_t> parents(31);
    for (std::size_t i = 0; i < parents.size(); ++i) parents[i] = i;
    shard.handle(seed(2, 31, 0));
    std::string every_byte(256, '\0');
    for (std::size_t b = 0; b < every_byte.size(); ++b) every_byte[b] = static_cast<char>(b);
    shard.handle(extend(2, 1000, parents, every_byte));

    const struct {
        std::string request;
        std::string message;
    } cases[] = {
        {naming(ShardOperation::fetch, 1, {0, 2, 0}), "a request names pattern id 0 twice"},
        {naming(ShardOperation::summarise, 1, {3, 3}), "a request names pattern id 3 twice"},
        {extend(1, 10, {1, 2, 1}, "ab"), "a request names pattern id 1 twice"},
        {naming(ShardOperation::fetch, 1, too_many),
         "a request may name at most 1048576 patterns, not 1048577"},
        {extend(2, 10'000'000, many_parents, every_byte),
         "a request may make at most 1048576 extensions, not 1048832"},
        {extend(1, 3, {0}, "ab"), "pattern id 3 is already in use on this shard"},
        {naming(ShardOperation::fetch, 7, {0}), "no such search on this shard"},
        {naming(ShardOperation::fetch, 1, {99}), "no such pattern on this shard"},
    };
    for (const auto& refused : cases) {
        EXPECT_EQ(message_of(shard, refused.request), refused.message);
    }
    // Refused requests leave the search as it was.
    EXPECT_EQ(message_of(shard, naming(ShardOperation::fetch, 1, {0, 1, 2, 3})), "");
}

TEST(Shard, RefusesWhatASearchWouldHoldPastItsLimit) {
    const Database database = random_database(50, 10, 9);
    // The four seeds hold their symbols and about 50 entries each.
    Shard shard(database, 1, {.held_units_per_symbol = 0, .least_held_units = 300});
    shard.handle(seed(1, 4, 0));
    EXPECT_TRUE(message_of(shard, extend(1, 10, {0, 1}, "abcd"))
                    .starts_with("a search may hold at most 300 entries and symbols on this "
                                 "shard, and this request would make it hold "));
    EXPECT_EQ(message_of(shard, extend(1, 10, {0}, "a")), "");
    EXPECT_EQ(message_of(shard, naming(ShardOperation::fetch, 1, {0, 10})), "");
    // Seeds past the limit leave no search behind.
    Shard small(database, 1, {.held_units_per_symbol = 0, .least_held_units = 100});
    EXPECT_TRUE(message_of(small, seed(1, 4, 0)).starts_with("a search may hold at most 100"));
    EXPECT_EQ(message_of(small, naming(ShardOperation::fetch, 1, {})),
              "no such search on this shard");
}

TEST(Shard, HoldsSoManySearchesAndDropsIdleOnes) {
    const Database database = random_database(5, 6, 1);
    Shard shard(database, 1, {.sessions = 2});
    shard.handle(seed(1, 2, 0));
    shard.handle(seed(2, 2, 0));
    EXPECT_EQ(message_of(shard, seed(3, 2, 0)),
              "a shard holds at most 2 searches at once; end one first");
    // Seeding a search anew takes no more room.
    EXPECT_EQ(message_of(shard, seed(2, 2, 0)), "");
    shard.end_session(1);
    EXPECT_EQ(message_of(shard, seed(3, 2, 0)), "");
    EXPECT_EQ(message_of(shard, naming(ShardOperation::fetch, 2, {0})), "");

    // With no idle time allowed, a search is gone by the next request.
    Shard hasty(database, 1, {.idle_expiry = std::chrono::seconds(0)});
    hasty.handle(seed(1, 2, 0));
    EXPECT_EQ(message_of(hasty, naming(ShardOperation::fetch, 1, {0})),
              "no such search on this shard");
}

}  // namespace
}  // namespace quarn
