#include "cluster/shard.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cluster/shard_protocol.hpp"
#include "projection/locate.hpp"
#include "projection/scans.hpp"
#include "projection/worker_team.hpp"
#include "search/batch_extension.hpp"
#include "search/search_node.hpp"

namespace quarn {

namespace {

// What a stored pattern counts toward its session's limit.
std::size_t units_of(std::size_t pattern_length, std::size_t entries) {
    return pattern_length + entries;
}

// Refuses a request that would `verb` more `items` than one request may.
void check_request_items(std::size_t count, const char* verb, const char* items) {
    if (count > most_request_items) {
        throw std::invalid_argument(std::string("a request may ") + verb + " at most " +
                                    std::to_string(most_request_items) + " " + items + ", not " +
                                    std::to_string(count));
    }
}

// Refuses a request that names a pattern twice.
void refuse_repeated(std::vector<std::uint64_t> ids) {
    std::sort(ids.begin(), ids.end());
    const auto repeated = std::adjacent_find(ids.begin(), ids.end());
    if (repeated != ids.end()) {
        throw std::invalid_argument("a request names pattern id " + std::to_string(*repeated) +
                                    " twice");
    }
}

}  // namespace

Shard::Shard(const Database& database, std::size_t threads, const ShardLimits& limits)
    : database_(database),
      threads_(threads),
      limits_(limits),
      most_held_units_(
          std::max(limits.least_held_units,
                   limits.held_units_per_symbol * (database.symbol_count() + database.size()))),
      symbols_(database_symbols(database, *LentTeam(threads))) {}

Shard::SessionInUse::SessionInUse(Shard& shard, std::shared_ptr<Session> session)
    : shard_(shard), session_(std::move(session)), lock_(session_->mutex) {}

Shard::SessionInUse::~SessionInUse() {
    lock_.unlock();
    const std::lock_guard lock(shard_.sessions_mutex_);
    --session_->requests_running;
    session_->last_request = Clock::now();
}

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
    std::shared_ptr<Session> ended;
    const std::lock_guard lock(sessions_mutex_);
    const auto found = sessions_.find(session);
    if (found == sessions_.end()) return;
    // Freed once the lock is let go, or by the last request holding it.
    ended = std::move(found->second);
    sessions_.erase(found);
}

void Shard::expire_idle_sessions() {
    const Clock::time_point now = Clock::now();
    std::erase_if(sessions_, [&](const auto& entry) {
        const Session& session = *entry.second;
        return session.requests_running == 0 && now - session.last_request >= limits_.idle_expiry;
    });
}

Shard::SessionInUse Shard::use(std::uint64_t id) {
    std::shared_ptr<Session> session;
    {
        const std::lock_guard lock(sessions_mutex_);
        expire_idle_sessions();
        const auto found = sessions_.find(id);
        if (found == sessions_.end()) throw std::invalid_argument("no such search on this shard");
        session = found->second;
        ++session->requests_running;
    }
    return {*this, std::move(session)};
}

const Shard::Stored& Shard::stored(const Session& session, std::uint64_t id) const {
    const auto found = session.patterns.find(id);
    if (found == session.patterns.end())
        throw std::invalid_argument("no such pattern on this shard");
    return found->second;
}

void Shard::check_held(std::size_t units) const {
    if (units > most_held_units_) {
        throw std::invalid_argument(
            "a search may hold at most " + std::to_string(most_held_units_) +
            " entries and symbols on this shard, and this request would make it hold " +
            std::to_string(units));
    }
}

void Shard::store(Session& session, std::uint64_t id, Stored&& pattern) const {
    const std::size_t units = units_of(pattern.pattern.size(), pattern.projection.size());
    check_held(session.held_units + units);
    if (!session.patterns.try_emplace(id, std::move(pattern)).second) {
        throw std::invalid_argument("pattern id " + std::to_string(id) +
                                    " is already in use on this shard");
    }
    session.held_units += units;
}

std::vector<std::uint64_t> Shard::distinct_ids(WireReader& request) {
    std::vector<std::uint64_t> ids;
    request.get_array(ids);
    check_request_items(ids.size(), "name", "patterns");
    refuse_repeated(ids);
    return ids;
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
    // Locked before anyone can see it, so that the search's next requests
    // wait for its seeds.
    auto fresh = std::make_shared<Session>(settings, bounds);
    fresh->requests_running = 1;
    const SessionInUse in_use(*this, fresh);
    {
        const std::lock_guard lock(sessions_mutex_);
        expire_idle_sessions();
        auto [found, added] = sessions_.try_emplace(id, fresh);
        if (!added) {
            found->second = fresh;
        } else if (sessions_.size() > limits_.sessions) {
            sessions_.erase(found);
            throw std::invalid_argument("a shard holds at most " +
                                        std::to_string(limits_.sessions) +
                                        " searches at once; end one first");
        }
    }
    Session& session = *in_use;
    try {
        const SymbolMask alphabet = alphabet_of(settings.alpha);
        const auto seeds = std::make_unique<SymbolProjections>();
        {
            const LentTeam team(threads_);
            first_occurrences(session.settings, database_, alphabet, *seeds, *team);
        }
        WireWriter reply;
        alphabet.for_each([&](Symbol symbol) {
            FlatProjection& projection = seeds->projections[SymbolMask::byte(symbol)];
            reply.put<std::uint64_t>(projection.size());
            put_summary(reply, session, projection, 1);
            store(session, next_id++, Stored{Sequence{symbol}, std::move(projection)});
        });
        return reply.take();
    } catch (...) {
        // A search refused at its seeds holds nothing; a seed of the same id
        // meanwhile stays.
        const std::lock_guard lock(sessions_mutex_);
        const auto found = sessions_.find(id);
        if (found != sessions_.end() && found->second == fresh) sessions_.erase(found);
        throw;
    }
}

std::string Shard::extend(WireReader& request) {
    const SessionInUse in_use = use(request.get<std::uint64_t>());
    Session& session = *in_use;
    const auto first_id = request.get<std::uint64_t>();
    drop(session, request);
    std::vector<ExtensionRequest> requests(request.count(sizeof(std::uint64_t)));
    check_request_items(requests.size(), "name", "patterns");
    std::vector<std::uint64_t> parents;
    parents.reserve(requests.size());
    std::size_t extensions = 0;
    for (ExtensionRequest& grow : requests) {
        parents.push_back(request.get<std::uint64_t>());
        const Stored& parent = stored(session, parents.back());
        grow = {&parent.pattern, &parent.projection, request.get_mask()};
        extensions += grow.symbols.size();
    }
    request.finish();
    check_request_items(extensions, "make", "extensions");
    refuse_repeated(std::move(parents));
    for (std::size_t i = 0; i < extensions; ++i) {
        if (session.patterns.contains(first_id + i)) {
            throw std::invalid_argument("pattern id " + std::to_string(first_id + i) +
                                        " is already in use on this shard");
        }
    }

    const LentTeam team(threads_);
    BatchExtension extension(session.settings, database_, *team);
    auto grown = extension.extend<Extension>(
        requests,
        [](std::size_t, const Sequence&, std::int32_t, std::size_t) { return true; },
        [](std::size_t, Extension&& child) { return std::move(child); });
    std::size_t units = session.held_units;
    for (const std::vector<Extension>& children : grown) {
        for (const Extension& child : children) {
            units += units_of(child.pattern.size(), child.projection.size());
        }
    }
    check_held(units);
    WireWriter reply;
    std::uint64_t next_id = first_id;
    for (std::vector<Extension>& children : grown) {
        for (Extension& child : children) {
            reply.put(child.support);
            reply.put<std::uint64_t>(child.projection.size());
            store(
                session, next_id++, Stored{std::move(child.pattern), std::move(child.projection)});
        }
    }
    return reply.take();
}

std::string Shard::summarise(WireReader& request) {
    const SessionInUse in_use = use(request.get<std::uint64_t>());
    Session& session = *in_use;
    drop(session, request);
    const std::vector<std::uint64_t> ids = distinct_ids(request);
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
    for (const std::uint64_t id : ids) {
        const auto found = session.patterns.find(id);
        if (found == session.patterns.end()) continue;
        session.held_units -=
            units_of(found->second.pattern.size(), found->second.projection.size());
        session.patterns.erase(found);
    }
}

std::string Shard::fetch(WireReader& request) {
    const SessionInUse in_use = use(request.get<std::uint64_t>());
    const Session& session = *in_use;
    const std::vector<std::uint64_t> ids = distinct_ids(request);
    request.finish();
    WireWriter reply;
    for (const std::uint64_t id : ids) {
        const FlatProjection& projection = stored(session, id).projection;
        reply.put_array(projection.data(), projection.size());
    }
    return reply.take();
}

}  // namespace quarn
