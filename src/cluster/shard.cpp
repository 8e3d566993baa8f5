#include "cluster/shard.hpp"

#include <memory>
#include <stdexcept>
#include <vector>

#include "cluster/shard_protocol.hpp"
#include "projection/locate.hpp"
#include "projection/scans.hpp"
#include "projection/worker_team.hpp"
#include "search/batch_extension.hpp"
#include "search/search_node.hpp"

namespace quarn {

Shard::Shard(const Database& database, std::size_t threads)
    : database_(database),
      threads_(threads),
      symbols_(database_symbols(database, *LentTeam(threads))) {}

std::string Shard::handle(std::string_view bytes) {
    WireReader request(bytes);
    const auto operation = request.get<ShardOperation>();
    switch (operation) {
        case ShardOperation::locate_within_gaps:
        case ShardOperation::locate_within_distance: {
            const auto setting = request.get<double>();
            const std::string_view pattern = request.get_bytes();
            request.finish();
            const LentTeam team(threads_);
            const FlatProjection found =
                operation == ShardOperation::locate_within_gaps
                    ? locate_within_gaps(database_, pattern, setting, *team)
                    : locate_within_distance(database_, pattern, setting, *team);
            WireWriter reply;
            reply.put_array(found.data(), found.size());
            return reply.take();
        }
        case ShardOperation::seed: return seed(request);
        case ShardOperation::extend: return extend(request);
        case ShardOperation::summarise: return summarise(request);
        case ShardOperation::fetch: return fetch(request);
    }
    throw std::invalid_argument("a malformed shard message");
}

void Shard::end_session(std::uint64_t session) {
    const std::lock_guard lock(sessions_mutex_);
    sessions_.erase(session);
}

Shard::Session& Shard::session(std::uint64_t id) {
    const std::lock_guard lock(sessions_mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) throw std::invalid_argument("no such search on this shard");
    return found->second;
}

const Shard::Stored& Shard::stored(const Session& session, std::uint64_t id) const {
    const auto found = session.patterns.find(id);
    if (found == session.patterns.end())
        throw std::invalid_argument("no such pattern on this shard");
    return found->second;
}

void Shard::put_summary(WireWriter& reply, const Session& session, const FlatProjection& projection,
                        std::int32_t length) const {
    reply.put<std::uint64_t>(
        session.bounds ? growth_bound(session.settings, database_, projection, length) : 0);
    const std::vector<SymbolMask> growth =
        window_growth(session.settings, database_, projection, length, symbols_);
    reply.put<std::uint16_t>(static_cast<std::uint16_t>(growth.size()));
    for (const SymbolMask& added : growth) reply.put_mask(added);
}

std::string Shard::seed(WireReader& request) {
    const auto id = request.get<std::uint64_t>();
    const MinerSettings settings = request.get_settings();
    const bool bounds = request.get<std::uint8_t>() != 0;
    std::uint64_t next_id = request.get<std::uint64_t>();
    request.finish();
    Session* session = nullptr;
    {
        const std::lock_guard lock(sessions_mutex_);
        sessions_.erase(id);
        session = &sessions_.try_emplace(id, Session{settings, bounds, {}}).first->second;
    }
    const SymbolMask alphabet = alphabet_of(settings.alpha);
    const auto seeds = std::make_unique<SymbolProjections>();
    {
        const LentTeam team(threads_);
        first_occurrences(session->settings, database_, alphabet, *seeds, *team);
    }
    WireWriter reply;
    alphabet.for_each([&](Symbol symbol) {
        FlatProjection& projection = seeds->projections[SymbolMask::byte(symbol)];
        reply.put<std::uint64_t>(projection.size());
        put_summary(reply, *session, projection, 1);
        session->patterns.emplace(next_id++, Stored{Sequence{symbol}, std::move(projection)});
    });
    return reply.take();
}

std::string Shard::extend(WireReader& request) {
    Session& session = this->session(request.get<std::uint64_t>());
    std::uint64_t next_id = request.get<std::uint64_t>();
    drop(session, request);
    std::vector<ExtensionRequest> requests(request.count(sizeof(std::uint64_t)));
    for (ExtensionRequest& grow : requests) {
        const Stored& parent = stored(session, request.get<std::uint64_t>());
        grow = {&parent.pattern, &parent.projection, request.get_mask()};
    }
    request.finish();

    const LentTeam team(threads_);
    BatchExtension extension(session.settings, database_, *team);
    auto grown = extension.extend<Extension>(
        requests,
        [](std::size_t, const Sequence&, std::int32_t, std::size_t) { return true; },
        [](std::size_t, Extension&& child) { return std::move(child); });
    WireWriter reply;
    for (std::vector<Extension>& children : grown) {
        for (Extension& child : children) {
            reply.put(child.support);
            reply.put<std::uint64_t>(child.projection.size());
            session.patterns.emplace(next_id++,
                                     Stored{std::move(child.pattern), std::move(child.projection)});
        }
    }
    return reply.take();
}

std::string Shard::summarise(WireReader& request) {
    Session& session = this->session(request.get<std::uint64_t>());
    drop(session, request);
    std::vector<std::uint64_t> ids;
    request.get_array(ids);
    request.finish();
    std::vector<const Stored*> patterns;
    patterns.reserve(ids.size());
    for (const std::uint64_t id : ids) patterns.push_back(&stored(session, id));
    std::vector<std::string> summaries(ids.size());
    const LentTeam team(threads_);
    (*team).run(ids.size(), [&](std::size_t i) {
        WireWriter summary;
        put_summary(summary,
                    session,
                    patterns[i]->projection,
                    static_cast<std::int32_t>(patterns[i]->pattern.size()));
        summaries[i] = summary.take();
    });
    WireWriter reply;
    for (const std::string& summary : summaries) reply.put_raw(summary);
    return reply.take();
}

void Shard::drop(Session& session, WireReader& request) {
    std::vector<std::uint64_t> ids;
    request.get_array(ids);
    for (const std::uint64_t id : ids) session.patterns.erase(id);
}

std::string Shard::fetch(WireReader& request) {
    Session& session = this->session(request.get<std::uint64_t>());
    std::vector<std::uint64_t> ids;
    request.get_array(ids);
    request.finish();
    WireWriter reply;
    for (const std::uint64_t id : ids) {
        const FlatProjection& projection = stored(session, id).projection;
        reply.put_array(projection.data(), projection.size());
    }
    return reply.take();
}

}  // namespace quarn
