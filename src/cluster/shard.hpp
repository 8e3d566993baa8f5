#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "cluster/shard_protocol.hpp"
#include "cluster/wire.hpp"
#include "model/database.hpp"
#include "model/miner_settings.hpp"
#include "projection/flat_projection.hpp"
#include "projection/symbol_mask.hpp"

namespace quarn {

// What a shard lets the searches hold, since it answers whoever reaches the
// cluster. A search's stored patterns are counted in units, one per entry
// (12 bytes) and one per symbol of each pattern.
struct ShardLimits {
    // A search may hold this many units per symbol and per sequence of the
    // shard, and at least `least_held_units` (at most 12 MB) on a small one.
    // The seeds of any alphabet hold at most one entry per symbol; the
    // benchmark's searches, each database cut into two shards, peak at 4.7
    // units per symbol and sequence (the word list, best-first). A request
    // is refused before it stores what would pass the limit; the extensions
    // it works out are at most the shard's distinct symbols times what the
    // search holds.
    std::size_t held_units_per_symbol = 16;
    std::size_t least_held_units = std::size_t{1} << 20;
    // Searches open at once: a new one past this is refused until another
    // ends or expires.
    std::size_t sessions = 64;
    // A search that sent no request for this long has lost its client: a
    // client gives up on a reply after 300 s, so a live search never waits
    // this long between two of its requests, even behind another search's.
    std::chrono::steady_clock::duration idle_expiry = std::chrono::minutes(15);
};

// One part of a database of symbols of type S, held where a worker runs,
// and the projections that the searches over it keep there: it answers the
// requests of a search driven elsewhere (see ShardOperation), in its local
// sequence numbers. Any number of threads may call it at once: the requests
// of one search wait for each other, and a search ended or seeded anew
// meanwhile lives on until the requests holding it are done.
template <typename S>
class BasicShard {
public:
    BasicShard(const BasicDatabase<S>& database, std::size_t threads,
               const ShardLimits& limits = {});

    std::size_t size() const { return database_.size(); }
    // The reply to one request; a malformed request, or one past the limits,
    // is std::invalid_argument.
    std::string handle(std::string_view request);
    // Drops what one search keeps here.
    void end_session(std::uint64_t session);

private:
    using Clock = std::chrono::steady_clock;
    struct Stored {
        Word<S> pattern;
        FlatProjection projection;
    };
    struct Session {
        Session(const MinerSettings& settings, bool bounds) : settings(settings), bounds(bounds) {}

        const MinerSettings settings;
        const bool bounds;
        // Held through each request on the session, for the two below.
        std::mutex mutex;
        std::unordered_map<std::uint64_t, Stored> patterns;
        std::size_t held_units = 0;
        // Under the shard's sessions_mutex_.
        std::size_t requests_running = 0;
        Clock::time_point last_request{};
    };
    // A session held for one request.
    class SessionInUse {
    public:
        SessionInUse(BasicShard& shard, std::shared_ptr<Session> session);
        SessionInUse(const SessionInUse&) = delete;
        SessionInUse& operator=(const SessionInUse&) = delete;
        ~SessionInUse();
        Session& operator*() const { return *session_; }

    private:
        BasicShard& shard_;
        std::shared_ptr<Session> session_;
        std::unique_lock<std::mutex> lock_;
    };

    SessionInUse use(std::uint64_t id);
    // Drops the sessions idle past the limit; under sessions_mutex_.
    void expire_idle_sessions();
    // The pattern `id` that the session holds here. For codes, a pattern
    // with no entries here is not held: none then.
    const Stored* stored(const Session& session, std::uint64_t id) const;
    // Stores a pattern under an id not in use, within the session's limit.
    void store(Session& session, std::uint64_t id, Stored&& pattern) const;
    // Refuses a request that would hold more than the session's limit.
    void check_held(std::size_t units) const;
    std::string locate(ShardOperation operation, WireReader& request);
    std::string seed(WireReader& request);
    std::string extend(WireReader& request);
    std::string summarise(WireReader& request);
    std::string fetch(WireReader& request);
    // The ids a request names next, at most a request's worth, none twice.
    static std::vector<std::uint64_t> distinct_ids(WireReader& request);
    // Drops the ids the request lists next.
    static void drop(Session& session, WireReader& request);
    // What the search needs to know of a pattern held here beyond its size:
    // its growth bound, when the session asks for bounds, and the growth of
    // its window symbols; none of either for none held.
    void put_summary(WireWriter& reply, const Session& session, const Stored* pattern) const;
    // The codes of a request that the database holds, as its symbols; none
    // for letters, which every request carries as they are.
    SymbolSet<S> held_codes(const std::vector<WireCode>& codes) const;

    const BasicDatabase<S>& database_;
    const std::size_t threads_;
    const ShardLimits limits_;
    const std::size_t most_held_units_;
    // Every symbol of the database: no window shows more.
    SymbolSet<S> symbols_;
    std::mutex sessions_mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Session>> sessions_;
};

// A shard of letters or of codes, of either width, answering the requests
// of its kind.
class Shard {
public:
    template <typename S>
    Shard(const BasicDatabase<S>& database, std::size_t threads, const ShardLimits& limits = {})
        : shard_(std::in_place_type<BasicShard<S>>, database, threads, limits) {}

    std::size_t size() const {
        return std::visit([](const auto& shard) { return shard.size(); }, shard_);
    }
    std::string handle(std::string_view request) {
        return std::visit([&](auto& shard) { return shard.handle(request); }, shard_);
    }
    void end_session(std::uint64_t session) {
        std::visit([&](auto& shard) { shard.end_session(session); }, shard_);
    }

private:
    std::variant<BasicShard<Symbol>, BasicShard<std::uint16_t>, BasicShard<std::uint32_t>> shard_;
};

}  // namespace quarn
