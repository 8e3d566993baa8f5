#include "cluster/remote_space.hpp"

#include <limits>
#include <stdexcept>
#include <utility>

#include "projection/flat_projection.hpp"

namespace quarn {

void RemoteProjection::release() {
    if (space_ != nullptr) space_->release(id_);
    space_ = nullptr;
}

RemoteSpace::RemoteSpace(const MinerSettings& settings, ShardLink& link,
                         std::vector<std::size_t> sizes, std::uint64_t session, bool bounds)
    : settings_(settings),
      link_(link),
      sizes_(std::move(sizes)),
      session_(session),
      bounds_(bounds) {}

std::vector<std::string> exchange_with_shards(ShardLink& link, const std::string& request,
                                              std::size_t shards) {
    std::vector<std::string> replies = link.exchange(request);
    if (replies.size() != shards) {
        throw std::invalid_argument("a reply for every shard was expected");
    }
    return replies;
}

void read_entries(WireReader& reply, std::size_t first_sequence, FlatProjection& entries) {
    const std::size_t before = entries.size();
    reply.get_array(entries);
    for (std::size_t e = before; e < entries.size(); ++e) {
        const std::int32_t local = entries[e].sequence;
        const std::size_t global = first_sequence + static_cast<std::size_t>(local);
        if (local < 0 ||
            global > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            throw std::invalid_argument("a sequence number past the 32-bit range");
        }
        entries[e].sequence = static_cast<std::int32_t>(global);
    }
}

std::vector<std::string> RemoteSpace::exchange(const std::string& request) {
    ++round_trips_;
    return exchange_with_shards(link_, request, sizes_.size());
}

void RemoteSpace::put_released(WireWriter& request) {
    request.put_array(released_.data(), released_.size());
    released_.clear();
}

void RemoteSpace::add_summary(WireReader& reply, Summary& summary) const {
    summary.bound += reply.get<std::uint64_t>();
    // The windows of the entries in database order, tested before each
    // entry, as one database's window symbols are gathered.
    const std::uint64_t full = widen_setting(settings_.alpha);
    for (std::size_t n = reply.get<std::uint16_t>(); n > 0; --n) {
        const SymbolMask added = reply.get_mask();
        // Once full, the window takes nothing more and so stays full.
        if (summary.window.size() != full) summary.window |= added;
    }
}

void RemoteSpace::summarise(const std::vector<std::uint64_t>& ids, std::vector<Summary>& summaries,
                            std::uint64_t first_id) {
    if (ids.empty()) return;
    WireWriter request;
    request.put(ShardOperation::summarise);
    request.put(session_);
    put_released(request);
    request.put_array(ids.data(), ids.size());
    for (const std::string& bytes : exchange(request.take())) {
        WireReader reply(bytes);
        for (const std::uint64_t id : ids) add_summary(reply, summaries[id - first_id]);
        reply.finish();
    }
}

std::vector<RemoteProjection> RemoteSpace::seeds(const SymbolMask& alphabet) {
    WireWriter request;
    request.put(ShardOperation::seed);
    request.put(session_);
    request.put_settings(settings_);
    request.put<std::uint8_t>(bounds_ ? 1 : 0);
    const std::uint64_t first_id = next_id_;
    request.put(first_id);
    std::vector<Summary> summaries(alphabet.size());
    for (const std::string& bytes : exchange(request.take())) {
        WireReader reply(bytes);
        for (Summary& summary : summaries) {
            summary.entries += reply.get<std::uint64_t>();
            add_summary(reply, summary);
        }
        reply.finish();
    }
    next_id_ += summaries.size();
    std::vector<RemoteProjection> seeds;
    seeds.reserve(summaries.size());
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        seeds.emplace_back(
            this, first_id + i, summaries[i].entries, summaries[i].window, summaries[i].bound);
    }
    return seeds;
}

std::vector<Pattern> RemoteSpace::patterns(
    const std::vector<FoundPattern<RemoteProjection>>& found) {
    if (found.empty()) return {};
    std::vector<std::uint64_t> ids;
    ids.reserve(found.size());
    for (const FoundPattern<RemoteProjection>& pattern : found) {
        ids.push_back(pattern.projection->id());
    }
    WireWriter request;
    request.put(ShardOperation::fetch);
    request.put(session_);
    request.put_array(ids.data(), ids.size());
    std::vector<FlatProjection> projections(found.size());
    std::size_t first_sequence = 0;
    const std::vector<std::string> replies = exchange(request.take());
    for (std::size_t s = 0; s < replies.size(); ++s) {
        WireReader reply(replies[s]);
        for (FlatProjection& projection : projections) {
            read_entries(reply, first_sequence, projection);
        }
        reply.finish();
        first_sequence += sizes_[s];
    }
    std::vector<FoundPattern<FlatProjection>> fetched;
    fetched.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        fetched.push_back(
            {found[i].pattern, &projections[i], found[i].candidates, found[i].support});
    }
    return to_patterns(fetched);
}

}  // namespace quarn
