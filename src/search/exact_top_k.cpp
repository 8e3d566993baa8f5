#include "search/exact_top_k.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "projection/scans.hpp"
#include "search/search_node.hpp"

namespace quarn {

namespace {

// A pattern of the space. Its projection is shared between the queue and the
// results, and never changes once built.
struct SpaceNode {
    Sequence pattern;
    std::shared_ptr<const FlatProjection> projection;
    std::int32_t support;
    // No pattern grown from this one has a higher support.
    std::size_t bound = 0;
};

// How many entries of a pattern of `length` symbols may still count toward
// the support of a longer pattern grown from it. An entry counts only if its
// window is open and its unmatched positions, which growing never lowers,
// stay below the duration threshold of some later extension. The threshold
// of the extension from m symbols follows (duration - 1) x m, so over the
// lengths still to come it is highest at one end, unless it is negative
// somewhere, which counts every entry.
std::size_t growth_bound(const MinerSettings& settings, const Database& database,
                         const FlatProjection& projection, std::int32_t length) {
    const std::uint64_t max_size = widen_setting(settings.max_size);
    if (max_size <= static_cast<std::uint64_t>(length)) return 0;
    const auto threshold = [&](std::uint64_t m) {
        return truncate_to_int32((settings.duration - 1.0) * static_cast<double>(m));
    };
    const std::int32_t first = threshold(static_cast<std::uint64_t>(length));
    const std::int32_t last =
        threshold(std::min<std::uint64_t>(max_size - 1, std::numeric_limits<std::int32_t>::max()));
    const std::uint64_t highest = std::min(first, last) < 0
                                      ? ~std::uint64_t{0}
                                      : static_cast<std::uint64_t>(std::max(first, last));
    std::size_t bound = 0;
    for (const auto& [index, start, end] : projection) {
        const std::uint64_t unmatched = static_cast<std::uint64_t>(end - start - length);
        const std::string_view sequence = database[static_cast<std::size_t>(index)];
        if (unmatched < highest &&
            end < settings.extension_limit(start, length, searchable_length(sequence))) {
            ++bound;
        }
    }
    return bound;
}

bool better(std::int32_t support, const Sequence& pattern, const SpaceNode& than) {
    return support != than.support ? support > than.support : symbols_before(pattern, than.pattern);
}

// The k best patterns met so far, the worst of them in front.
class BestPatterns {
public:
    explicit BestPatterns(std::size_t k) : k_(k) {}

    // Whether a pattern of this support and these symbols would be kept.
    bool would_keep(std::int32_t support, const Sequence& pattern) const {
        return nodes_.size() < k_ || better(support, pattern, nodes_.front());
    }

    // Whether patterns of support at most `bound` may still be kept: a
    // support equal to the worst kept one may win its tie alphabetically.
    bool may_keep_up_to(std::size_t bound) const {
        return nodes_.size() < k_ ||
               bound >= static_cast<std::size_t>(std::max(nodes_.front().support, 0));
    }

    void keep(SpaceNode node) {
        if (nodes_.size() == k_) {
            std::pop_heap(nodes_.begin(), nodes_.end(), worse_in_front);
            nodes_.back() = std::move(node);
        } else {
            nodes_.push_back(std::move(node));
        }
        std::push_heap(nodes_.begin(), nodes_.end(), worse_in_front);
    }

    std::vector<SpaceNode> take() { return std::move(nodes_); }

private:
    static bool worse_in_front(const SpaceNode& a, const SpaceNode& b) {
        return better(a.support, a.pattern, b);
    }

    std::size_t k_;
    std::vector<SpaceNode> nodes_;
};

bool most_promising_in_front(const SpaceNode& a, const SpaceNode& b) { return a.bound < b.bound; }

// Extends one batch of patterns. Every step splits over the team: the
// patterns' candidates, then their entries in chunks, then their children.
class BatchExtender {
public:
    BatchExtender(const MinerSettings& settings, const Database& database, WorkerTeam& team)
        : settings_(settings), database_(database), team_(team) {}

    // The children of each pattern that `useful` accepts, as
    // (support, symbols, entries) -> bool, each with its growth bound.
    template <typename Useful>
    std::vector<std::vector<SpaceNode>> extend(const std::vector<SpaceNode>& batch,
                                               Useful&& useful) {
        std::vector<SymbolMask> candidates(batch.size());
        if (batch.size() == 1) {
            candidates[0] = window_symbols(
                settings_, database_, *batch[0].projection, length_of(batch[0]), team_);
        } else {
            team_.run(batch.size(), [&](std::size_t i) {
                candidates[i] = window_symbols(
                    settings_, database_, *batch[i].projection, length_of(batch[i]), serial_team());
            });
        }

        // Chunks of entries, each extended into its own part.
        struct Chunk {
            std::size_t node;
            std::size_t begin;
            std::size_t end;
        };
        std::vector<Chunk> chunks;
        std::vector<std::size_t> first_chunk(batch.size() + 1);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            first_chunk[i] = chunks.size();
            const std::size_t entries = batch[i].projection->size();
            const std::size_t count = chunk_count(team_, entries, entries_per_chunk);
            for (std::size_t c = 0; c < count; ++c) {
                chunks.push_back(
                    {i, chunk_begin(entries, count, c), chunk_begin(entries, count, c + 1)});
            }
        }
        first_chunk[batch.size()] = chunks.size();
        while (parts_.size() < chunks.size())
            parts_.push_back(std::make_unique<SymbolProjections>());
        team_.run(chunks.size(), [&](std::size_t c) {
            const Chunk& chunk = chunks[c];
            const SpaceNode& node = batch[chunk.node];
            SymbolProjections& part = *parts_[c];
            candidates[chunk.node].for_each([&](Symbol symbol) {
                part.projections[SymbolMask::byte(symbol)].clear();
                part.supports[SymbolMask::byte(symbol)] = 0;
            });
            const OccurrenceEntry* entries = node.projection->data();
            extend_entries(settings_,
                           database_,
                           entries + chunk.begin,
                           entries + chunk.end,
                           length_of(node),
                           candidates[chunk.node],
                           part);
        });

        // Children, one per (pattern, candidate), joined from the parts.
        struct Child {
            std::size_t node;
            Symbol symbol;
        };
        std::vector<Child> children;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            candidates[i].for_each([&](Symbol symbol) { children.push_back({i, symbol}); });
        }
        std::vector<std::unique_ptr<SpaceNode>> built(children.size());
        team_.run(children.size(), [&](std::size_t c) {
            const auto [node, symbol] = children[c];
            const std::size_t slot = SymbolMask::byte(symbol);
            std::size_t entries = 0;
            std::int32_t support = 0;
            for (std::size_t p = first_chunk[node]; p < first_chunk[node + 1]; ++p) {
                entries += parts_[p]->projections[slot].size();
                support += parts_[p]->supports[slot];
            }
            Sequence pattern = batch[node].pattern;
            pattern.push_back(symbol);
            if (!useful(support, pattern, entries)) return;
            auto projection = std::make_shared<FlatProjection>();
            projection->reserve(entries);
            for (std::size_t p = first_chunk[node]; p < first_chunk[node + 1]; ++p) {
                const FlatProjection& part = parts_[p]->projections[slot];
                projection->insert(projection->end(), part.begin(), part.end());
            }
            const std::size_t bound =
                growth_bound(settings_, database_, *projection, length_of(batch[node]) + 1);
            built[c] = std::make_unique<SpaceNode>(
                SpaceNode{std::move(pattern), std::move(projection), support, bound});
        });

        std::vector<std::vector<SpaceNode>> extended(batch.size());
        for (std::size_t c = 0; c < children.size(); ++c) {
            if (built[c]) extended[children[c].node].push_back(std::move(*built[c]));
        }
        return extended;
    }

private:
    static constexpr std::size_t entries_per_chunk = 4096;

    static std::int32_t length_of(const SpaceNode& node) {
        return static_cast<std::int32_t>(node.pattern.size());
    }

    const MinerSettings& settings_;
    const Database& database_;
    WorkerTeam& team_;
    std::vector<std::unique_ptr<SymbolProjections>> parts_;
};

}  // namespace

std::vector<Pattern> mine_exact(const MinerSettings& settings, const Database& database,
                                WorkerTeam& team) {
    if (settings.k <= 0) return {};
    const std::uint64_t min_size = widen_setting(settings.min_size);
    const std::uint64_t max_size = widen_setting(settings.max_size);
    BestPatterns best(static_cast<std::size_t>(settings.k));
    std::vector<SpaceNode> queue;  // heap: the widest projection in front

    // Keeps what may rank and queues what may grow into something that may.
    auto place = [&](SpaceNode node) {
        const bool grows = node.pattern.size() < max_size && best.may_keep_up_to(node.bound);
        if (node.pattern.size() >= min_size && best.would_keep(node.support, node.pattern)) {
            if (grows) {
                best.keep(node);
            } else {
                best.keep(std::move(node));
                return;
            }
        }
        if (grows) {
            queue.push_back(std::move(node));
            std::push_heap(queue.begin(), queue.end(), most_promising_in_front);
        }
    };

    const SymbolMask alphabet = alphabet_of(settings.alpha);
    {
        const auto seeds = std::make_unique<SymbolProjections>();
        first_occurrences(settings, database, alphabet, *seeds, team);
        alphabet.for_each([&](Symbol symbol) {
            FlatProjection& projection = seeds->projections[SymbolMask::byte(symbol)];
            const auto support = static_cast<std::int32_t>(projection.size());
            const std::size_t bound = growth_bound(settings, database, projection, 1);
            place({Sequence{symbol},
                   std::make_shared<const FlatProjection>(std::move(projection)),
                   support,
                   bound});
        });
    }

    // Patterns are taken most promising first, several at a time; a pattern
    // whose bound cannot reach the kept ones ends the search, since every
    // other's bound is lower.
    BatchExtender extender(settings, database, team);
    const std::size_t batch_limit = team.size() * 2;
    std::vector<SpaceNode> batch;
    while (!queue.empty()) {
        batch.clear();
        while (!queue.empty() && batch.size() < batch_limit &&
               best.may_keep_up_to(queue.front().bound)) {
            std::pop_heap(queue.begin(), queue.end(), most_promising_in_front);
            batch.push_back(std::move(queue.back()));
            queue.pop_back();
        }
        if (batch.empty()) break;
        // The kept patterns only improve within a batch, so what fails this
        // test now would fail it later too.
        auto useful = [&](std::int32_t support, const Sequence& pattern, std::size_t entries) {
            return (pattern.size() >= min_size && best.would_keep(support, pattern)) ||
                   (pattern.size() < max_size && best.may_keep_up_to(entries));
        };
        for (std::vector<SpaceNode>& children : extender.extend(batch, useful)) {
            for (SpaceNode& child : children) place(std::move(child));
        }
    }

    std::vector<SpaceNode> kept = best.take();
    std::sort(kept.begin(), kept.end(), [](const SpaceNode& a, const SpaceNode& b) {
        return better(a.support, a.pattern, b);
    });
    if (settings.sort_alpha) {
        std::sort(kept.begin(), kept.end(), [](const SpaceNode& a, const SpaceNode& b) {
            return symbols_before(a.pattern, b.pattern);
        });
    } else {
        std::reverse(kept.begin(), kept.end());
    }
    std::vector<SymbolMask> candidates(kept.size());
    team.run(kept.size(), [&](std::size_t i) {
        candidates[i] = window_symbols(settings,
                                       database,
                                       *kept[i].projection,
                                       static_cast<std::int32_t>(kept[i].pattern.size()),
                                       serial_team());
    });
    std::vector<Pattern> output;
    output.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        output.push_back(to_pattern(
            {std::move(kept[i].pattern), *kept[i].projection, candidates[i], kept[i].support}));
    }
    return output;
}

}  // namespace quarn
