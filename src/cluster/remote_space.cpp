/*
 * Implements the remote pattern space: every request goes through a ShardLink to all shards, and
 * each shard's reply is read through a ShardReply that refuses counts or entries no shard of its
 * size could send. Per-shard figures are added up into one Summary per projection, and entry
 * sequence numbers are shifted by each shard's start into whole-database numbers. Projection ids
 * come from next_id_, reserved in blocks per seeds or extend call. Ids let go by the search wait
 * in released_ and ride along on the next request. After the search, patterns fetches or keeps the
 * found projections, and drop_all_but_kept sends the last pending drops.
 */
#include "cluster/remote_space.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "projection/flat_projection.hpp"

namespace quarn {

namespace {

// Supports and whole-database sequence numbers both land in int32 fields, so every sum and global
// number is checked against the int32 maximum.
constexpr std::uint64_t most_support = std::numeric_limits<std::int32_t>::max();

}  // namespace

// starts_ is computed from the member sizes_, not the moved-from argument; this works because
// sizes_ is declared before starts_.
template <typename S>
BasicRemoteSpace<S>::BasicRemoteSpace(const MinerSettings& settings, ShardLink& link,
                                      std::vector<std::size_t> sizes, std::uint64_t session,
                                      bool bounds, FoundProjections found)
    : settings_(settings),
      link_(link),
      sizes_(std::move(sizes)),
      starts_(shard_starts(sizes_)),
      session_(session),
      bounds_(bounds),
      found_(found) {}

std::vector<std::string> exchange_with_shards(ShardLink& link, const std::string& request,
                                              std::size_t shards) {
    std::vector<std::string> replies = link.exchange(request);
    // Callers index sizes by reply position, so a missing or extra reply would pair a reply with
    // the wrong shard's size.
    if (replies.size() != shards) {
        throw std::invalid_argument("a reply for every shard was expected");
    }
    return replies;
}

// Running sums of the sizes before each shard: sizes {3, 5, 2} give starts {0, 3, 8}. Each start
// is pushed before the overflow check, which guards only the next running sum.
std::vector<std::uint64_t> shard_starts(const std::vector<std::size_t>& sizes) {
    std::vector<std::uint64_t> starts;
    starts.reserve(sizes.size());
    std::uint64_t first = 0;
    for (const std::size_t size : sizes) {
        starts.push_back(first);
        if (size > std::numeric_limits<std::uint64_t>::max() - first) {
            throw std::invalid_argument("the shards' sizes add up past 2**64 sequences");
        }
        first += size;
    }
    return starts;
}

// The message given to the reader is the one thrown when the bytes end before a read or remain at
// finish.
ShardReply::ShardReply(std::string_view bytes, std::size_t shard, std::size_t size)
    : shard_(shard),
      size_(size),
      wire_(bytes, "the reply of shard " + std::to_string(shard) +
                       " was malformed: it ends early or runs on") {}

void ShardReply::refuse(const std::string& what) const {
    throw std::invalid_argument("the reply of shard " + std::to_string(shard_) +
                                " was malformed: " + what);
}

// A shard of 4 sequences that sends a count of 5 is refused.
std::uint64_t ShardReply::count() {
    const auto count = wire_.get<std::uint64_t>();
    if (count > size_) {
        refuse("a count of " + std::to_string(count) + " past its " + std::to_string(size_) +
               " sequences");
    }
    return count;
}

// On the wire the int32 support comes before the uint64 count. A negative support, or one above
// the entries, is refused.
std::pair<std::uint64_t, std::uint64_t> ShardReply::support_and_entries() {
    const auto support = wire_.get<std::int32_t>();
    const std::uint64_t entries = count();
    if (support < 0 || static_cast<std::uint64_t>(support) > entries) {
        refuse("a support of " + std::to_string(support) + " on " + std::to_string(entries) +
               " entries");
    }
    return {static_cast<std::uint64_t>(support), entries};
}

// The shard's entries are appended after those already present, so `before` marks where this
// shard's part starts and only that part is checked and renumbered.
void read_entries(ShardReply& reply, std::uint64_t first_sequence, FlatProjection& entries) {
    const std::size_t before = entries.size();
    reply.wire().get_array(entries);
    std::int64_t previous = -1;
    for (std::size_t e = before; e < entries.size(); ++e) {
        OccurrenceEntry& entry = entries[e];
        const std::int32_t local = entry.sequence;
        // Local sequences must rise strictly, so a shard sends at most one entry per sequence of a
        // pattern. Each must lie below the shard's size and have 0 <= start < end.
        if (local <= previous || static_cast<std::uint64_t>(local) >= reply.size() ||
            entry.start < 0 || entry.start >= entry.end) {
            reply.refuse("an entry (" + std::to_string(local) + ", " + std::to_string(entry.start) +
                         ", " + std::to_string(entry.end) + ") out of order or outside its " +
                         std::to_string(reply.size()) + " sequences");
        }
        previous = local;
        // A shard starting at sequence 3 that sends local sequence 2 gives global sequence 5.
        const std::uint64_t global = first_sequence + static_cast<std::uint64_t>(local);
        if (global > most_support) {
            throw std::invalid_argument("sequence " + std::to_string(global) +
                                        " is past the 2**31 sequences a result can number");
        }
        entry.sequence = static_cast<std::int32_t>(global);
    }
}

std::int32_t pattern_support(std::uint64_t support) {
    if (support > most_support) {
        throw std::invalid_argument("a support of " + std::to_string(support) +
                                    " over the shards is past the 2**31 - 1 a Pattern holds");
    }
    return static_cast<std::int32_t>(support);
}

template <typename S>
std::vector<std::string> BasicRemoteSpace<S>::exchange(const std::string& request) {
    // Counts every exchange, including the one that throws on a wrong reply count.
    ++round_trips_;
    return exchange_with_shards(link_, request, sizes_.size());
}

template <typename S>
void BasicRemoteSpace<S>::put_released(WireWriter& request) {
    request.put_array(released_.data(), released_.size());
    // Cleared once written, so each released id is sent with exactly one request.
    released_.clear();
}

template <typename S>
void BasicRemoteSpace<S>::add_summary(ShardReply& reply, Summary& summary) const {
    // The bound arrives as a per-shard count, summed over shards like the entries.
    summary.bound += reply.count();
    // The windows of the entries in database order, tested before each
    // entry, as one database's window symbols are gathered.
    const std::uint64_t full = widen_setting(settings_.alpha);
    // Letters: a uint16 count of masks, each ORed into the window.
    if constexpr (is_letter<S>) {
        for (std::size_t n = reply.wire().get<std::uint16_t>(); n > 0; --n) {
            const SymbolMask added = reply.wire().get_mask();
            // Once full, the window takes nothing more and so stays full.
            if (summary.window.size() != full) summary.window |= added;
        }
    } else {
        // What a shard adds at an entry is new to its own earlier entries,
        // so only the shards before it can have told it already.
        std::vector<S> added;
        std::uint64_t count = summary.window.size();
        // Codes: a count of code arrays. Every array is read even once the window is full, so the
        // reader stays on the next field of the reply.
        for (std::size_t n = reply.wire().count(sizeof(std::uint64_t)); n > 0; --n) {
            std::vector<WireCode> codes;
            reply.wire().get_array(codes);
            if (count == full) continue;
            for (const WireCode code : codes) {
                // Tested only against the window from earlier shards; codes repeated within this
                // shard are removed by the sort and unique below.
                if (summary.window.contains(code)) continue;
                added.push_back(code);
                ++count;
            }
        }
        std::sort(added.begin(), added.end());
        added.erase(std::unique(added.begin(), added.end()), added.end());
        summary.window |= CodeSet<S>::of(std::move(added));
    }
}

template <typename S>
void BasicRemoteSpace<S>::summarise(const std::vector<std::uint64_t>& ids,
                                    std::vector<Summary>& summaries, std::uint64_t first_id) {
    // Sends nothing for no ids, so any released ids stay pending until the next request.
    if (ids.empty()) return;
    WireWriter request;
    // Layout: operation byte, session, released ids, then the ids to summarise. Each reply answers
    // the ids in the same order.
    request.put(operation_byte<S>(ShardOperation::summarise));
    request.put(session_);
    put_released(request);
    request.put_array(ids.data(), ids.size());
    read_replies(request.take(), [&](ShardReply& reply, std::size_t) {
        // Summaries are indexed by id minus first_id, so the ids must come from the block starting
        // at first_id.
        for (const std::uint64_t id : ids) add_summary(reply, summaries[id - first_id]);
    });
}

template <typename S>
std::string BasicRemoteSpace<S>::seed_request() {
    WireWriter request;
    request.put(operation_byte<S>(ShardOperation::seed));
    request.put(session_);
    request.put_settings(settings_);
    request.put<std::uint8_t>(bounds_ ? 1 : 0);
    request.put(next_id_);
    return request.take();
}

template <typename S>
std::vector<BasicRemoteProjection<S>> BasicRemoteSpace<S>::seeds(const SymbolSet<S>& alphabet)
    requires is_letter<S>
{
    const std::uint64_t first_id = next_id_;
    std::vector<Summary> summaries(alphabet.size());
    read_replies(seed_request(), [&](ShardReply& reply, std::size_t) {
        // Each reply carries, for every alphabet symbol in order, its entry count followed by its
        // summary.
        for (Summary& summary : summaries) {
            summary.entries += reply.count();
            add_summary(reply, summary);
        }
    });
    next_id_ += summaries.size();
    std::vector<Projection> seeds;
    seeds.reserve(summaries.size());
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        Summary& summary = summaries[i];
        // A seed's entries are its support.
        pattern_support(summary.entries);
        // Seed i of the alphabet, in alphabet order, gets id first_id + i.
        seeds.emplace_back(
            this, first_id + i, summary.entries, std::move(summary.window), summary.bound);
    }
    return seeds;
}

template <typename S>
Seeds<BasicRemoteProjection<S>, S> BasicRemoteSpace<S>::held_seeds()
    requires(!is_letter<S>)
{
    const std::uint64_t first_id = next_id_;
    // The setting is clamped into 0 .. most_codes before it serves as the code limit.
    const auto alpha = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(settings_.alpha, 0, static_cast<std::int64_t>(most_codes)));
    // Each shard tells the codes it holds, in code order, entries or not.
    std::map<WireCode, Summary> held;
    read_replies(seed_request(), [&](ShardReply& reply, std::size_t) {
        std::int64_t previous = -1;
        // Each shard sends a count, then that many strictly rising codes below alpha, each
        // followed by its entry count and summary.
        for (std::uint64_t n = reply.wire().get<std::uint64_t>(); n > 0; --n) {
            const auto code = reply.wire().get<WireCode>();
            if (code <= previous || code >= alpha) {
                reply.refuse("a seed of code " + std::to_string(code) +
                             " out of order or outside the alphabet");
            }
            previous = code;
            // The map merges the same code from different shards and yields codes in ascending
            // order.
            Summary& summary = held[code];
            summary.entries += reply.count();
            add_summary(reply, summary);
        }
    });
    // A code's seed goes by the code, which a shard knows without the
    // alphabet's other codes.
    next_id_ += alpha;
    Seeds<Projection, S> seeds;
    std::vector<S> codes;
    codes.reserve(held.size());
    seeds.projections.reserve(held.size());
    for (auto& [code, summary] : held) {
        codes.push_back(code);
        pattern_support(summary.entries);
        seeds.projections.emplace_back(
            this, first_id + code, summary.entries, std::move(summary.window), summary.bound);
    }
    // The symbol set lists only the codes some shard holds.
    seeds.symbols = CodeSet<S>::of(std::move(codes));
    return seeds;
}

std::size_t fetch_requests(std::size_t patterns) {
    // Rounds up: no patterns need no request, and one pattern past a multiple of
    // most_request_items needs one more request.
    return (patterns + most_request_items - 1) / most_request_items;
}

bool asked_for(bool codes, std::size_t entries) {
    // A pattern of codes without entries is held by no shard, its id
    // perhaps by another pattern.
    return !codes || entries > 0;
}

std::vector<FlatProjection> fetch_projections(ShardLink& link,
                                              const std::vector<std::size_t>& sizes,
                                              std::uint64_t session,
                                              const std::vector<std::uint64_t>& ids,
                                              const std::vector<std::size_t>& entries, bool codes) {
    // Patterns not asked for keep an empty projection, which the final check holds to zero
    // entries.
    const std::vector<std::uint64_t> starts = shard_starts(sizes);
    std::vector<std::size_t> asked;
    asked.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (asked_for(codes, entries[i])) asked.push_back(i);
    }
    std::vector<FlatProjection> projections(ids.size());
    for (std::size_t first = 0; first < asked.size(); first += most_request_items) {
        const std::size_t end = std::min(asked.size(), first + most_request_items);
        WireWriter request;
        // The operation byte picks the codes or the letters form of fetch.
        request.put(codes ? operation_byte<WireCode>(ShardOperation::fetch)
                          : operation_byte<Symbol>(ShardOperation::fetch));
        request.put(session);
        std::vector<std::uint64_t> batch;
        batch.reserve(end - first);
        for (std::size_t a = first; a < end; ++a) batch.push_back(ids[asked[a]]);
        request.put_array(batch.data(), batch.size());
        const std::vector<std::string> replies =
            exchange_with_shards(link, request.take(), sizes.size());
        // Shards are read in order with rising starts, so each pattern's appended entries stay in
        // ascending global sequence order.
        for (std::size_t s = 0; s < replies.size(); ++s) {
            ShardReply reply(replies[s], s, sizes[s]);
            for (std::size_t a = first; a < end; ++a) {
                read_entries(reply, starts[s], projections[asked[a]]);
            }
            // Refuses bytes left over after the batch's patterns.
            reply.finish();
        }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Each pattern's fetched total must equal the entry count the search was told.
        if (projections[i].size() != entries[i]) {
            throw std::invalid_argument(
                "the shards' replies were malformed: they told " + std::to_string(entries[i]) +
                " entries of a pattern, then sent " + std::to_string(projections[i].size()));
        }
    }
    return projections;
}

template <typename S>
std::vector<PatternRecord<S>> BasicRemoteSpace<S>::patterns(
    const std::vector<FoundPattern<Projection, S>>& found) {
    std::vector<std::uint64_t> ids;
    std::vector<std::size_t> entries;
    ids.reserve(found.size());
    entries.reserve(found.size());
    for (const FoundPattern<Projection, S>& pattern : found) {
        ids.push_back(pattern.projection->id());
        entries.push_back(pattern.projection->size());
    }
    std::vector<FlatProjection> projections(found.size());
    if (found_ == FoundProjections::fetched) {
        // fetch_projections talks to the link directly, so its requests are added to round_trips_
        // here using the same asked_for rule.
        round_trips_ += fetch_requests(static_cast<std::size_t>(std::ranges::count_if(
            entries, [](std::size_t count) { return asked_for(!is_letter<S>, count); })));
        projections = fetch_projections(link_, sizes_, session_, ids, entries, !is_letter<S>);
    } else {
        for (std::size_t i = 0; i < found.size(); ++i) {
            // Kept on the shards: the records carry empty projections, and kept_ tells how to
            // fetch them later.
            kept_.push_back({found[i].pattern, ids[i], entries[i]});
        }
    }
    if constexpr (is_letter<S>) {
        std::vector<FoundPattern<FlatProjection>> taken;
        taken.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            // The FoundPattern points into `projections`, which outlives the to_patterns call.
            taken.push_back(
                {found[i].pattern, &projections[i], found[i].candidates, found[i].support});
        }
        return to_patterns(taken);
    } else {
        std::vector<PatternRecord<S>> records;
        records.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            records.push_back({found[i].pattern,
                               std::move(projections[i]),
                               found[i].candidates,
                               found[i].support});
        }
        return records;
    }
}

template <typename S>
void BasicRemoteSpace<S>::drop_all_but_kept() {
    std::unordered_set<std::uint64_t> kept;
    for (const KeptProjection<S>& projection : kept_) kept.insert(projection.id);
    // Kept ids leave the pending drops so that the shards keep those projections.
    std::erase_if(released_, [&](std::uint64_t id) { return kept.contains(id); });
    if (released_.empty()) return;
    // A summary of no pattern: the request that drops and asks nothing.
    WireWriter request;
    request.put(operation_byte<S>(ShardOperation::summarise));
    request.put(session_);
    put_released(request);
    // An empty id list: each shard's reply must then be empty, since the reader refuses leftovers.
    request.put_array<std::uint64_t>(nullptr, 0);
    read_replies(request.take(), [](ShardReply&, std::size_t) {});
}

// Member definitions live in this file, so both symbol kinds are instantiated here for other files
// to link against.
template class BasicRemoteSpace<Symbol>;
template class BasicRemoteSpace<WireCode>;

}  // namespace quarn
