/*
 * Answers the requests of a search driven elsewhere against one part of a database. handle reads a
 * head byte, checks that its codes flag matches the shard's symbol kind, and passes the rest to
 * locate, seed, extend, summarise or fetch. seed opens a search's session and stores its first
 * patterns. extend, summarise and fetch reach that session through use, whose SessionInUse holds
 * the session's own mutex for the whole request, so one search's requests run one at a time while
 * different searches run side by side. Stored patterns are counted in units and refused before
 * they would pass most_held_units_. Sessions idle past the expiry are dropped whenever use or seed
 * takes sessions_mutex_.
 */
#include "cluster/shard.hpp"

#include <algorithm>
#include <limits>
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
    // A pattern of 3 symbols with 10 entries counts 13 units; store adds and drop subtracts this
    // same figure, so held_units stays their sum.
    return pattern_length + entries;
}

// Refuses a request that would `verb` more `items` than one request may.
void check_request_items(std::size_t count, const char* verb, const char* items) {
    // A count equal to most_request_items still passes; only one more is refused.
    if (count > most_request_items) {
        throw std::invalid_argument(std::string("a request may ") + verb + " at most " +
                                    std::to_string(most_request_items) + " " + items + ", not " +
                                    std::to_string(count));
    }
}

// Refuses a request that names a pattern twice.
void refuse_repeated(std::vector<std::uint64_t> ids) {
    // The ids come by value, so sorting leaves the caller's order alone; sorting puts equal ids
    // side by side, so {7, 2, 7} becomes {2, 7, 7} and adjacent_find reports 7.
    std::sort(ids.begin(), ids.end());
    const auto repeated = std::adjacent_find(ids.begin(), ids.end());
    if (repeated != ids.end()) {
        throw std::invalid_argument("a request names pattern id " + std::to_string(*repeated) +
                                    " twice");
    }
}

}  // namespace

// The limit grows with the shard: with the defaults, 1000 symbols and 50 sequences give 16 × 1050
// = 16800, below the floor of 1 << 20, so most_held_units_ is 1048576. symbols_ is worked out
// once, with a team borrowed for the constructor only.
template <typename S>
BasicShard<S>::BasicShard(const BasicDatabase<S>& database, std::size_t threads,
                          const ShardLimits& limits)
    : database_(database),
      threads_(threads),
      limits_(limits),
      most_held_units_(
          std::max(limits.least_held_units,
                   limits.held_units_per_symbol * (database.symbol_count() + database.size()))),
      symbols_(database_symbols(database, *LentTeam(threads))) {}

// lock_ is declared after session_, so the session is already moved in when its mutex is locked;
// the constructor blocks until any other request on this search is done.
template <typename S>
BasicShard<S>::SessionInUse::SessionInUse(BasicShard& shard, std::shared_ptr<Session> session)
    : shard_(shard), session_(std::move(session)), lock_(session_->mutex) {}

template <typename S>
BasicShard<S>::SessionInUse::~SessionInUse() {
    // The session's mutex is let go before the shard-wide lock is taken, so the search's next
    // request can start without waiting on sessions_mutex_. requests_running is changed under that
    // lock because expire_idle_sessions reads it there, and last_request makes the idle time count
    // from the end of this request.
    lock_.unlock();
    const std::lock_guard lock(shard_.sessions_mutex_);
    --session_->requests_running;
    session_->last_request = Clock::now();
}

template <typename S>
std::string BasicShard<S>::handle(std::string_view bytes) {
    WireReader request(bytes);
    const auto head = request.get<std::uint8_t>();
    // The codes flag must be set exactly when S is not the letter type: a letter shard that gets a
    // head with the flag set sees true == true and refuses it.
    if (((head & codes_request) != 0) == is_letter<S>) {
        throw std::invalid_argument(is_letter<S>
                                        ? "this shard holds letters, not a vocabulary's codes"
                                        : "this shard holds a vocabulary's codes, not letters");
    }
    // The other bits of the head name the operation; a value that matches no case leaves the
    // switch and is refused below.
    const auto operation = static_cast<ShardOperation>(head & ~codes_request);
    switch (operation) {
        case ShardOperation::locate_within_gaps:
        case ShardOperation::locate_within_distance: return locate(operation, request);
        case ShardOperation::seed: return seed(request);
        case ShardOperation::extend: return extend(request);
        case ShardOperation::summarise: return summarise(request);
        case ShardOperation::fetch: return fetch(request);
    }
    throw std::invalid_argument("a malformed shard message");
}

template <typename S>
std::string BasicShard<S>::locate(ShardOperation operation, WireReader& request) {
    // The gap or distance setting comes first, then the pattern, in the order the request is
    // written.
    const auto setting = request.get<double>();
    Word<S> pattern;
    // A code past this shard's width occurs nowhere here; but a distance
    // needs the code itself, which the width cannot hold.
    bool past_width = false;
    if constexpr (is_letter<S>) {
        const std::string_view symbols = request.get_bytes();
        pattern.assign(symbols.begin(), symbols.end());
    } else {
        std::vector<WireCode> codes;
        request.get_array(codes);
        for (const WireCode code : codes) {
            // For S = std::uint16_t, a code of 70000 is past 65535; for gaps it only marks the
            // pattern as matching nothing here.
            if (code > std::numeric_limits<S>::max()) {
                if (operation == ShardOperation::locate_within_distance) {
                    throw std::invalid_argument("pattern code " + std::to_string(code) +
                                                " is past the codes this shard's database holds");
                }
                past_width = true;
            }
            // A code past the width is narrowed here as well, but a pattern marked past_width is
            // never searched.
            pattern.push_back(static_cast<S>(code));
        }
    }
    if (past_width) {
        // The request is still read to its end before the empty reply, a single zero count, the
        // same answer fetch gives for a pattern not held.
        request.finish();
        WireWriter reply;
        reply.put<std::uint64_t>(0);
        return reply.take();
    }
    request.finish();
    const SymbolRow<S> symbols(pattern.data(), pattern.size());
    // The team lends threads_ workers for this search only and gives them back when it goes out of
    // scope.
    const LentTeam team(threads_);
    const FlatProjection found =
        operation == ShardOperation::locate_within_gaps
            ? locate_within_gaps<S>(database_, symbols, setting, *team)
            : locate_within_distance<S>(database_, symbols, setting, *team);
    WireWriter reply;
    reply.put_array(found.data(), found.size());
    return reply.take();
}

template <typename S>
void BasicShard<S>::end_session(std::uint64_t session) {
    // Declared before the lock_guard, so it is destroyed after the guard lets the lock go. Ending
    // an id that is not here does nothing.
    std::shared_ptr<Session> ended;
    const std::lock_guard lock(sessions_mutex_);
    const auto found = sessions_.find(session);
    if (found == sessions_.end()) return;
    // Freed once the lock is let go, or by the last request holding it.
    ended = std::move(found->second);
    sessions_.erase(found);
}

template <typename S>
void BasicShard<S>::expire_idle_sessions() {
    const Clock::time_point now = Clock::now();
    std::erase_if(sessions_, [&](const auto& entry) {
        const Session& session = *entry.second;
        // A session with a request running is kept however old its last request is. Erasing drops
        // only the map's shared pointer, so a request still holding the session keeps it alive.
        return session.requests_running == 0 && now - session.last_request >= limits_.idle_expiry;
    });
}

template <typename S>
typename BasicShard<S>::SessionInUse BasicShard<S>::use(std::uint64_t id) {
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

template <typename S>
const typename BasicShard<S>::Stored* BasicShard<S>::stored(const Session& session,
                                                            std::uint64_t id) const {
    const auto found = session.patterns.find(id);
    if (found != session.patterns.end()) return &found->second;
    // For letters every named pattern must be here; for codes an id not held means the pattern has
    // no entries on this shard, and callers must handle the null.
    if constexpr (is_letter<S>) throw std::invalid_argument("no such pattern on this shard");
    return nullptr;
}

template <typename S>
void BasicShard<S>::check_held(std::size_t units) const {
    if (units > most_held_units_) {
        throw std::invalid_argument(
            "a search may hold at most " + std::to_string(most_held_units_) +
            " entries and symbols on this shard, and this request would make it hold " +
            std::to_string(units));
    }
}

template <typename S>
void BasicShard<S>::store(Session& session, std::uint64_t id, Stored&& pattern) const {
    const std::size_t units = units_of(pattern.pattern.size(), pattern.projection.size());
    // The check comes before the insert, and held_units grows only after the insert succeeds, so a
    // refused pattern leaves the count unchanged.
    check_held(session.held_units + units);
    if (!session.patterns.try_emplace(id, std::move(pattern)).second) {
        throw std::invalid_argument("pattern id " + std::to_string(id) +
                                    " is already in use on this shard");
    }
    session.held_units += units;
}

template <typename S>
std::vector<std::uint64_t> BasicShard<S>::distinct_ids(WireReader& request) {
    std::vector<std::uint64_t> ids;
    request.get_array(ids);
    check_request_items(ids.size(), "name", "patterns");
    refuse_repeated(ids);
    return ids;
}

template <typename S>
void BasicShard<S>::put_summary(WireWriter& reply, const Session& session,
                                const Stored* pattern) const {
    // With no pattern held, the growth is worked out over an empty projection of length 0, so a
    // summary is still written in the same layout.
    static const FlatProjection no_entries;
    const FlatProjection& projection = pattern != nullptr ? pattern->projection : no_entries;
    const auto length = static_cast<std::int32_t>(pattern != nullptr ? pattern->pattern.size() : 0);
    // The bound is zero when the session does not ask for bounds or when no pattern is held.
    reply.put<std::uint64_t>(session.bounds && pattern != nullptr
                                 ? growth_bound(session.settings, database_, projection, length)
                                 : 0);
    const std::vector<SymbolSet<S>> growth =
        window_growth(session.settings, database_, projection, length, symbols_);
    if constexpr (is_letter<S>) {
        // Letters write a 16-bit count, then one mask per window. Codes write a 64-bit count, then
        // each set's size followed by its codes.
        reply.put<std::uint16_t>(static_cast<std::uint16_t>(growth.size()));
        for (const SymbolMask& added : growth) reply.put_mask(added);
    } else {
        reply.put<std::uint64_t>(growth.size());
        for (const CodeSet<S>& added : growth) {
            reply.put<std::uint64_t>(added.size());
            added.for_each([&](S code) { reply.put(static_cast<WireCode>(code)); });
        }
    }
}

template <typename S>
SymbolSet<S> BasicShard<S>::held_codes(const std::vector<WireCode>& codes) const {
    if constexpr (is_letter<S>) {
        // Letters never call this for their symbols; extend reads their masks directly.
        return {};
    } else {
        std::vector<S> held;
        for (const WireCode code : codes) {
            // The width is checked before the cast, so a code such as 65537 for std::uint16_t is
            // not narrowed to 1 and taken for a held code.
            if (code <= std::numeric_limits<S>::max() && symbols_.contains(static_cast<S>(code))) {
                held.push_back(static_cast<S>(code));
            }
        }
        return CodeSet<S>::of(std::move(held));
    }
}

template <typename S>
std::string BasicShard<S>::seed(WireReader& request) {
    const auto id = request.get<std::uint64_t>();
    const MinerSettings settings = request.get_settings();
    const bool bounds = request.get<std::uint8_t>() != 0;
    const std::uint64_t first_id = request.get<std::uint64_t>();
    request.finish();
    // Locked before anyone can see it, so that the search's next requests
    // wait for its seeds.
    auto fresh = std::make_shared<Session>(settings, bounds);
    // The count starts at 1 so expiry cannot drop the session before this request ends; the
    // SessionInUse destructor takes it back to 0.
    fresh->requests_running = 1;
    // The session is locked before it goes into the map, so an extend for this id that finds it
    // blocks on its mutex until the seeds are stored.
    const SessionInUse in_use(*this, fresh);
    {
        const std::lock_guard lock(sessions_mutex_);
        expire_idle_sessions();
        auto [found, added] = sessions_.try_emplace(id, fresh);
        if (!added) {
            // Seeding an id again replaces its session; requests still holding the old one finish
            // on it, and it is freed after them.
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
        // Letters: a seed for every symbol of the alphabet. Codes: for the
        // codes of the alphabet (0 to alpha) that the database holds.
        SymbolSet<S> alphabet;
        if constexpr (is_letter<S>) {
            alphabet = alphabet_of(settings.alpha);
        } else {
            const auto alpha = static_cast<std::uint64_t>(
                std::clamp<std::int64_t>(settings.alpha, 0, static_cast<std::int64_t>(most_codes)));
            std::vector<S> codes;
            symbols_.for_each([&](S code) {
                // With alpha 3, the held codes 0, 1 and 2 are seeded.
                if (code < alpha) codes.push_back(code);
            });
            alphabet = CodeSet<S>::of(std::move(codes));
        }
        const auto seeds = std::make_unique<SymbolProjectionsOf<S>>();
        {
            // The team is scoped so its threads go back before the reply is built.
            const LentTeam team(threads_);
            first_occurrences(session.settings, database_, alphabet, *seeds, *team);
        }
        WireWriter reply;
        if constexpr (is_letter<S>) {
            // Letter seeds take consecutive ids from first_id, in alphabet order, and are stored
            // even when they have no entries.
            std::uint64_t next_id = first_id;
            alphabet.for_each([&](S symbol) {
                FlatProjection& projection = seeds->projections[alphabet.position(symbol)];
                // Each letter seed writes its entry count, then its summary.
                reply.put<std::uint64_t>(projection.size());
                Stored seed{Word<S>{symbol}, std::move(projection)};
                put_summary(reply, session, &seed);
                store(session, next_id++, std::move(seed));
            });
        } else {
            // Every code held, even one without entries: the search tells
            // codes the data holds from those it lacks. A seed without
            // entries is not stored.
            reply.put<std::uint64_t>(alphabet.size());
            alphabet.for_each([&](S code) {
                FlatProjection& projection = seeds->projections[alphabet.position(code)];
                reply.put(static_cast<WireCode>(code));
                reply.put<std::uint64_t>(projection.size());
                Stored seed{Word<S>{code}, std::move(projection)};
                put_summary(reply, session, &seed);
                // A code's seed takes the id first_id + code, so the search can tell a seed's id
                // from its code: with first_id 100, code 7 is stored as 107.
                if (!seed.projection.empty()) store(session, first_id + code, std::move(seed));
            });
        }
        return reply.take();
    } catch (...) {
        // A search refused at its seeds holds nothing; a seed of the same id
        // meanwhile stays.
        const std::lock_guard lock(sessions_mutex_);
        const auto found = sessions_.find(id);
        // Only this call's session is removed; if another seed of the same id replaced it
        // meanwhile, that one is left alone.
        if (found != sessions_.end() && found->second == fresh) sessions_.erase(found);
        throw;
    }
}

template <typename S>
std::string BasicShard<S>::extend(WireReader& request) {
    const SessionInUse in_use = use(request.get<std::uint64_t>());
    Session& session = *in_use;
    const auto first_id = request.get<std::uint64_t>();
    // Drops come before anything new is stored, so the search can free room in the same request.
    drop(session, request);
    const std::size_t asked = request.count(sizeof(std::uint64_t));
    check_request_items(asked, "name", "patterns");
    // Codes: the patterns held here grown by the codes held here; each
    // request's codes as asked, for the reply to tell their places.
    std::vector<GrowRequest<FlatProjection, S>> requests;
    std::vector<std::size_t> asked_of;
    std::vector<std::vector<WireCode>> asked_codes(is_letter<S> ? 0 : asked);
    std::vector<std::uint64_t> parents;
    parents.reserve(asked);
    std::size_t extensions = 0;
    for (std::size_t r = 0; r < asked; ++r) {
        parents.push_back(request.get<std::uint64_t>());
        const Stored* parent = stored(session, parents.back());
        if constexpr (is_letter<S>) {
            // For letters stored throws on a missing id, so parent is never null here.
            requests.push_back({&parent->pattern, &parent->projection, request.get_mask()});
            // The count covers every asked symbol or code, held here or not, so the id range
            // checked below spans all ids the request may use.
            extensions += requests.back().symbols.size();
        } else {
            asked_codes[r] = request.get_codes();
            extensions += asked_codes[r].size();
            // A parent not held here, or asking only for codes not held, goes to no extension; the
            // reply still writes a zero count for it.
            if (parent == nullptr) continue;
            SymbolSet<S> held = held_codes(asked_codes[r]);
            if (held.empty()) continue;
            requests.push_back({&parent->pattern, &parent->projection, std::move(held)});
            asked_of.push_back(r);
        }
    }
    request.finish();
    check_request_items(extensions, "make", "extensions");
    refuse_repeated(std::move(parents));
    // Every id from first_id to first_id + extensions − 1 must be free before any work is done;
    // together with the total checked below, this keeps the stores from failing partway through
    // the request.
    for (std::size_t i = 0; i < extensions; ++i) {
        if (session.patterns.contains(first_id + i)) {
            throw std::invalid_argument("pattern id " + std::to_string(first_id + i) +
                                        " is already in use on this shard");
        }
    }

    const LentTeam team(threads_);
    BasicBatchExtension<S> extension(session.settings, database_, *team);
    using Child = Grown<FlatProjection, S>;
    auto grown = extension.template extend<Child>(
        requests,
        // Codes tell only the extensions with entries here.
        [](std::size_t, const Word<S>&, std::int32_t, std::size_t entries) {
            // Letters keep every extension; codes keep only those with entries on this shard.
            return is_letter<S> || entries > 0;
        },
        [](std::size_t, Child&& child) { return std::move(child); });
    // The total after all children is checked once, before any is stored, so the request is
    // refused whole or stored whole.
    std::size_t units = session.held_units;
    for (const std::vector<Child>& children : grown) {
        for (const Child& child : children) {
            units += units_of(child.pattern.size(), child.projection.size());
        }
    }
    check_held(units);
    WireWriter reply;
    if constexpr (is_letter<S>) {
        std::uint64_t next_id = first_id;
        for (std::vector<Child>& children : grown) {
            for (Child& child : children) {
                // Letter children take consecutive ids in the order they were grown; each writes
                // its support, then its entry count.
                reply.put(child.support);
                reply.put<std::uint64_t>(child.projection.size());
                store(session,
                      next_id++,
                      Stored{std::move(child.pattern), std::move(child.projection)});
            }
        }
    } else {
        std::uint64_t first_of_request = first_id;
        std::size_t next = 0;
        for (std::size_t r = 0; r < asked; ++r) {
            const std::vector<WireCode>& codes = asked_codes[r];
            // asked_of lists, in rising order, the requests that went to extension, one for each
            // vector in grown, and next walks them alongside r.
            const bool grew = next < asked_of.size() && asked_of[next] == r;
            std::vector<Child> none;
            std::vector<Child>& children = grew ? grown[next++] : none;
            reply.put<std::uint64_t>(children.size());
            for (Child& child : children) {
                // place is the position of the child's last code among the codes asked, which
                // lower_bound needs in ascending order: for codes {3, 8, 12}, a child ending in 8
                // gets place 1 and id first_of_request + 1.
                const auto place = static_cast<std::uint32_t>(
                    std::lower_bound(codes.begin(), codes.end(), child.pattern.back()) -
                    codes.begin());
                reply.put(place);
                reply.put(child.support);
                reply.put<std::uint64_t>(child.projection.size());
                store(session,
                      first_of_request + place,
                      Stored{std::move(child.pattern), std::move(child.projection)});
            }
            // Each request takes as many ids as it asked codes, whether or not they grew here.
            first_of_request += codes.size();
        }
    }
    return reply.take();
}

template <typename S>
std::string BasicShard<S>::summarise(WireReader& request) {
    const SessionInUse in_use = use(request.get<std::uint64_t>());
    Session& session = *in_use;
    drop(session, request);
    const std::vector<std::uint64_t> ids = distinct_ids(request);
    request.finish();
    std::vector<const Stored*> patterns;
    patterns.reserve(ids.size());
    // For codes, an id not held gives a null pattern and a summary with a zero bound.
    for (const std::uint64_t id : ids) patterns.push_back(stored(session, id));
    std::vector<std::string> summaries(ids.size());
    const LentTeam team(threads_);
    (*team).run(ids.size(), [&](std::size_t i) {
        WireWriter summary;
        put_summary(summary, session, patterns[i]);
        summaries[i] = summary.take();
    });
    WireWriter reply;
    for (const std::string& summary : summaries) reply.put_raw(summary);
    return reply.take();
}

template <typename S>
void BasicShard<S>::drop(Session& session, WireReader& request) {
    std::vector<std::uint64_t> ids;
    request.get_array(ids);
    for (const std::uint64_t id : ids) {
        const auto found = session.patterns.find(id);
        // An id not held is skipped, so dropping an id twice does nothing; held_units falls by the
        // same units store added.
        if (found == session.patterns.end()) continue;
        session.held_units -=
            units_of(found->second.pattern.size(), found->second.projection.size());
        session.patterns.erase(found);
    }
}

template <typename S>
std::string BasicShard<S>::fetch(WireReader& request) {
    const SessionInUse in_use = use(request.get<std::uint64_t>());
    const Session& session = *in_use;
    const std::vector<std::uint64_t> ids = distinct_ids(request);
    request.finish();
    WireWriter reply;
    for (const std::uint64_t id : ids) {
        const Stored* pattern = stored(session, id);
        // A codes pattern with no entries here is answered with a zero count.
        if (pattern == nullptr) {
            reply.put<std::uint64_t>(0);
            continue;
        }
        reply.put_array(pattern->projection.data(), pattern->projection.size());
    }
    return reply.take();
}

// The three widths that Shard's variant can hold.
template class BasicShard<Symbol>;
template class BasicShard<std::uint16_t>;
template class BasicShard<std::uint32_t>;

}  // namespace quarn
