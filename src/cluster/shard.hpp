#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cluster/wire.hpp"
#include "model/database.hpp"
#include "model/miner_settings.hpp"
#include "projection/flat_projection.hpp"
#include "projection/symbol_mask.hpp"

namespace quarn {

// One part of a database, held where a worker runs, and the projections
// that the searches over it keep there: it answers the requests of a
// search driven elsewhere (see ShardOperation), in its local sequence
// numbers.
class Shard {
public:
    Shard(const Database& database, std::size_t threads);

    std::size_t size() const { return database_.size(); }
    // The reply to one request; a malformed request is std::invalid_argument.
    std::string handle(std::string_view request);
    // Drops what one search keeps here.
    void end_session(std::uint64_t session);

private:
    struct Stored {
        Sequence pattern;
        FlatProjection projection;
    };
    struct Session {
        MinerSettings settings;
        bool bounds;
        std::unordered_map<std::uint64_t, Stored> patterns;
    };

    Session& session(std::uint64_t id);
    const Stored& stored(const Session& session, std::uint64_t id) const;
    std::string seed(WireReader& request);
    std::string extend(WireReader& request);
    std::string summarise(WireReader& request);
    std::string fetch(WireReader& request);
    // Drops the ids the request lists next.
    static void drop(Session& session, WireReader& request);
    // What the search needs to know of a projection beyond its size: its
    // growth bound, when the session asks for bounds, and the growth of its
    // window symbols.
    void put_summary(WireWriter& reply, const Session& session, const FlatProjection& projection,
                     std::int32_t length) const;

    const Database& database_;
    const std::size_t threads_;
    // Every symbol of the database: no window shows more.
    SymbolMask symbols_;
    std::mutex sessions_mutex_;
    std::unordered_map<std::uint64_t, Session> sessions_;
};

}  // namespace quarn
