#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cluster/shard_protocol.hpp"
#include "cluster/wire.hpp"
#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/flat_projection.hpp"
#include "projection/symbol_mask.hpp"
#include "projection/tuning.hpp"
#include "projection/worker_team.hpp"
#include "search/pattern_space.hpp"
#include "search/search_node.hpp"

namespace quarn {

// Carries one request to every shard of a database, in shard order, and
// brings their replies back in that order.
class ShardLink {
public:
    virtual ~ShardLink() = default;
    virtual std::vector<std::string> exchange(const std::string& request) = 0;
};

// The replies of every shard to one request, checked to be one a shard.
std::vector<std::string> exchange_with_shards(ShardLink& link, const std::string& request,
                                              std::size_t shards);

// The first sequence of each shard in the whole database, the shards holding
// `sizes` sequences each in order.
std::vector<std::uint64_t> shard_starts(const std::vector<std::size_t>& sizes);

// One shard's reply, read as a WireReader reads, refusing what no shard of
// its size sends.
class ShardReply {
public:
    ShardReply(std::string_view bytes, std::size_t shard, std::size_t size);

    WireReader& wire() { return wire_; }
    // A count of one pattern's entries or sequences: one per sequence at most.
    std::uint64_t count();
    // The support of an extension, then its entries: never more support
    // than entries.
    std::pair<std::uint64_t, std::uint64_t> support_and_entries();
    std::size_t size() const { return size_; }
    void finish() const { wire_.finish(); }
    [[noreturn]] void refuse(const std::string& what) const;

private:
    std::size_t shard_;
    std::size_t size_;
    WireReader wire_;
};

// Appends the entries a shard's reply holds next to `entries`, numbered in
// the whole database: the shard's first sequence is `first_sequence`.
void read_entries(ShardReply& reply, std::uint64_t first_sequence, FlatProjection& entries);

// The entries of the patterns `ids` that a search's session keeps on the
// shards, in the whole database's numbering, a request per
// most_request_items patterns; each must hold as many entries as `sizes`
// (the same index) tells; `codes` for a search over codes.
std::vector<FlatProjection> fetch_projections(ShardLink& link,
                                              const std::vector<std::size_t>& sizes,
                                              std::uint64_t session,
                                              const std::vector<std::uint64_t>& ids,
                                              const std::vector<std::size_t>& entries,
                                              bool codes = false);

// How many requests fetch_projections sends for `patterns` patterns that
// it asks the shards for.
std::size_t fetch_requests(std::size_t patterns);
// Whether fetch_projections asks the shards for a pattern of `entries`.
bool asked_for(bool codes, std::size_t entries);

// A pattern's entries that the shards keep after the search: its id under
// the search's session, and how many entries they hold in all.
template <typename S = Symbol>
struct KeptProjection {
    Word<S> pattern;
    std::uint64_t id;
    std::size_t entries;
};

// Where the projections of the patterns a search found go: fetched with
// the patterns, or left on the shards for the caller to fetch when read.
enum class FoundProjections : std::uint8_t { fetched, kept_on_shards };

// A support added up over the shards, as a Pattern holds it.
std::int32_t pattern_support(std::uint64_t support);

template <typename S>
class BasicRemoteSpace;

// A projection that the shards hold: its id there, with what the search
// needs to know of it. The shards drop it once no node holds it.
template <typename S>
class BasicRemoteProjection {
public:
    // No entries, held by no shard: a code that no shard holds.
    BasicRemoteProjection() = default;
    BasicRemoteProjection(BasicRemoteSpace<S>* space, std::uint64_t id, std::size_t entries,
                          SymbolSet<S> window, std::size_t bound)
        : space_(space), id_(id), entries_(entries), window_(std::move(window)), bound_(bound) {}
    BasicRemoteProjection(BasicRemoteProjection&& other) noexcept { take(other); }
    BasicRemoteProjection& operator=(BasicRemoteProjection&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~BasicRemoteProjection() { release(); }

    std::uint64_t id() const { return id_; }
    std::size_t size() const { return entries_; }
    const SymbolSet<S>& window() const { return window_; }
    std::size_t bound() const { return bound_; }

private:
    void take(BasicRemoteProjection& other) {
        space_ = other.space_;
        id_ = other.id_;
        entries_ = other.entries_;
        window_ = std::move(other.window_);
        bound_ = other.bound_;
        other.space_ = nullptr;
    }
    // A pattern of codes with no entries is held by no shard.
    void release() {
        if (space_ != nullptr && (is_letter<S> || entries_ > 0)) space_->release(id_);
        space_ = nullptr;
    }

    BasicRemoteSpace<S>* space_ = nullptr;
    std::uint64_t id_ = 0;
    std::size_t entries_ = 0;
    SymbolSet<S> window_;
    std::size_t bound_ = 0;
};

// The projections of a search held by the shards of a database split in
// sequence order: each request goes to every shard, and their summaries
// add up to what one database would give. With `bounds`, the shards also
// work out growth bounds. S is the letters' Symbol, or WireCode for codes
// of any width.
template <typename S>
class BasicRemoteSpace {
public:
    using Projection = BasicRemoteProjection<S>;
    using Symbol = S;
    using Record = PatternRecord<S>;

    BasicRemoteSpace(const MinerSettings& settings, ShardLink& link, std::vector<std::size_t> sizes,
                     std::uint64_t session, bool bounds,
                     FoundProjections found = FoundProjections::fetched);

    WorkerTeam& team() const { return serial_team(); }
    // Round trips cost far more than the work of a pattern: many at once.
    std::size_t batch_width() const { return tuning::remote_batch_width; }
    std::size_t patterns_ahead() const {
        return tuning::remote_patterns_ahead_per_width * batch_width();
    }
    std::size_t round_trips() const { return round_trips_; }

    std::vector<Projection> seeds(const SymbolSet<S>& alphabet)
        requires is_letter<S>;
    // Codes: those below alpha that some shard holds, as one database of
    // them all would tell.
    Seeds<Projection, S> held_seeds()
        requires(!is_letter<S>);

    // The shards grow every pattern and tell each extension's support and
    // size; those kept are then summarised, the others dropped.
    template <typename Result, typename Keep, typename Finish>
    std::vector<std::vector<Result>> extend(const std::vector<GrowRequest<Projection, S>>& requests,
                                            Keep&& keep, Finish&& finish) {
        // Codes: a pattern with no symbol to grow by is left out, so that the
        // seeds of codes no shard holds cost nothing on the wire.
        std::vector<std::size_t> sent;
        // Where each request's extensions start among all of them.
        std::vector<std::size_t> firsts;
        firsts.reserve(requests.size());
        std::size_t count = 0;
        for (std::size_t r = 0; r < requests.size(); ++r) {
            if (is_letter<S> || !requests[r].symbols.empty()) sent.push_back(r);
            firsts.push_back(count);
            count += requests[r].symbols.size();
        }
        const std::uint64_t first_id = next_id_;
        std::vector<Summary> summaries(count);
        if (is_letter<S> || !sent.empty()) {
            WireWriter request;
            request.put(operation_byte<S>(ShardOperation::extend));
            request.put(session_);
            request.put(first_id);
            put_released(request);
            request.put<std::uint64_t>(sent.size());
            for (const std::size_t r : sent) {
                request.put(requests[r].projection->id());
                request.put_symbols<S>(requests[r].symbols);
            }
            read_replies(request.take(), [&](ShardReply& reply, std::size_t) {
                if constexpr (is_letter<S>) {
                    for (Summary& summary : summaries) {
                        const auto [support, entries] = reply.support_and_entries();
                        summary.support += support;
                        summary.entries += entries;
                    }
                } else {
                    for (const std::size_t r : sent) {
                        const std::size_t symbols = requests[r].symbols.size();
                        std::int64_t previous = -1;
                        for (std::uint64_t n = reply.wire().template get<std::uint64_t>(); n > 0;
                             --n) {
                            const auto place = reply.wire().template get<std::uint32_t>();
                            if (place <= previous || place >= symbols) {
                                reply.refuse("an extension at place " + std::to_string(place) +
                                             " out of order or past its request's " +
                                             std::to_string(symbols) + " symbols");
                            }
                            previous = place;
                            const auto [support, entries] = reply.support_and_entries();
                            Summary& summary = summaries[firsts[r] + place];
                            summary.support += support;
                            summary.entries += entries;
                        }
                    }
                }
            });
        }
        next_id_ += count;

        struct Kept {
            std::size_t request;
            std::uint64_t id;
            Word<S> pattern;
        };
        std::vector<Kept> kept;
        std::size_t g = 0;
        for (std::size_t r = 0; r < requests.size(); ++r) {
            requests[r].symbols.for_each([&](S symbol) {
                const Summary& summary = summaries[g];
                const std::uint64_t id = first_id + g++;
                Word<S> pattern = *requests[r].pattern;
                pattern.push_back(symbol);
                if (keep(r, pattern, pattern_support(summary.support), summary.entries)) {
                    kept.push_back({r, id, std::move(pattern)});
                } else if (is_letter<S> || summary.entries > 0) {
                    release(id);
                }
            });
        }
        std::vector<std::uint64_t> ids;
        ids.reserve(kept.size());
        for (const Kept& child : kept) ids.push_back(child.id);
        summarise(ids, summaries, first_id);

        std::vector<std::vector<Result>> extended(requests.size());
        for (Kept& child : kept) {
            Summary& summary = summaries[child.id - first_id];
            extended[child.request].push_back(finish(
                child.request,
                Grown<Projection, S>{
                    std::move(child.pattern),
                    Projection(
                        this, child.id, summary.entries, std::move(summary.window), summary.bound),
                    pattern_support(summary.support)}));
        }
        return extended;
    }

    // The shards tell each projection's window symbols with its summary.
    std::optional<SymbolSet<S>> every_candidate() const { return std::nullopt; }
    SymbolSet<S> window_symbols(const Projection& projection, std::int32_t, WorkerTeam&) const {
        return projection.window();
    }
    std::size_t growth_bound(const Projection& projection, std::int32_t) const {
        return projection.bound();
    }

    // The patterns found; with projections kept on the shards, without
    // their entries, which `kept()` tells where to fetch.
    std::vector<Record> patterns(const std::vector<FoundPattern<Projection, S>>& found);
    const std::vector<KeptProjection<S>>& kept() const { return kept_; }
    // Once the search let go of every projection: has the shards drop all
    // but the found patterns' projections that they keep.
    void drop_all_but_kept();

    // Drops the projection from the shards with the next request.
    void release(std::uint64_t id) { released_.push_back(id); }

private:
    // What the shards together tell of one projection, each shard's counts
    // at most its size.
    struct Summary {
        std::uint64_t support = 0;
        std::uint64_t entries = 0;
        std::uint64_t bound = 0;
        SymbolSet<S> window;
    };

    std::vector<std::string> exchange(const std::string& request);
    // Sends the request to every shard and hands each reply, in shard order,
    // to `read(reply, shard)`, which must read it to its end.
    template <typename Read>
    void read_replies(const std::string& request, Read&& read) {
        const std::vector<std::string> replies = exchange(request);
        for (std::size_t s = 0; s < replies.size(); ++s) {
            ShardReply reply(replies[s], s, sizes_[s]);
            read(reply, s);
            reply.finish();
        }
    }
    void put_released(WireWriter& request);
    // The request for the seeds; the seeds' ids start at the one returned.
    std::string seed_request();
    // Adds what a shard's reply tells of a projection's bound and window
    // to what the shards before it told.
    void add_summary(ShardReply& reply, Summary& summary) const;
    // Summaries of the projections `ids`, the ids counted from `first_id`
    // in `summaries`.
    void summarise(const std::vector<std::uint64_t>& ids, std::vector<Summary>& summaries,
                   std::uint64_t first_id);

    const MinerSettings& settings_;
    ShardLink& link_;
    const std::vector<std::size_t> sizes_;
    const std::vector<std::uint64_t> starts_;
    const std::uint64_t session_;
    const bool bounds_;
    const FoundProjections found_;
    std::vector<KeptProjection<S>> kept_;
    std::uint64_t next_id_ = 0;
    std::vector<std::uint64_t> released_;
    std::size_t round_trips_ = 0;
};

using RemoteSpace = BasicRemoteSpace<Symbol>;
using RemoteProjection = BasicRemoteProjection<Symbol>;

}  // namespace quarn
