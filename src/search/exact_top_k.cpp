#include "search/exact_top_k.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "projection/scans.hpp"
#include "search/batch_extension.hpp"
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

// The most entries of a pattern of `length` symbols that may count toward
// the support of any longer pattern grown from it. Such a pattern grows
// first by some symbol s, which an entry takes at the first s in its
// window, and its unmatched positions then never fall below those of that
// step. So per symbol s, an entry counts only if its window holds s and
// the unmatched positions up to that s stay below the duration threshold
// of some later extension. That threshold follows (duration - 1) x m for
// the extension from m symbols, so over the lengths still to come it is
// highest at one end, unless it is negative somewhere, which counts every
// entry.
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
    std::array<std::size_t, 256> counts{};
    // Per byte, the last entry (counted from 1) whose window showed it.
    std::array<std::size_t, 256> seen_in{};
    const std::int64_t reach = settings.extension_reach(length);
    std::size_t entry_number = 0;
    for (const auto& [index, start, end] : projection) {
        ++entry_number;
        const std::string_view sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t limit =
            std::min(start + reach, static_cast<std::int64_t>(searchable_length(sequence)));
        for (std::int64_t p = end; p < limit; ++p) {
            const std::size_t slot =
                static_cast<unsigned char>(sequence[static_cast<std::size_t>(p)]);
            if (seen_in[slot] == entry_number) continue;
            seen_in[slot] = entry_number;
            if (static_cast<std::uint64_t>(p - start - length) < highest) ++counts[slot];
        }
    }
    return *std::max_element(counts.begin(), counts.end());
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

    std::int64_t weakest_support() const { return nodes_.empty() ? -1 : nodes_.front().support; }

    std::vector<SpaceNode> take() { return std::move(nodes_); }

private:
    static bool worse_in_front(const SpaceNode& a, const SpaceNode& b) {
        return better(a.support, a.pattern, b);
    }

    std::size_t k_;
    std::vector<SpaceNode> nodes_;
};

bool most_promising_in_front(const SpaceNode& a, const SpaceNode& b) { return a.bound < b.bound; }

// The children of a batch of patterns that `useful` accepts, each with its
// growth bound. The patterns' candidates are gathered first, in parallel.
template <typename Useful>
std::vector<std::vector<SpaceNode>> extend_batch(const MinerSettings& settings,
                                                 const Database& database, WorkerTeam& team,
                                                 BatchExtension& extension,
                                                 const std::vector<SpaceNode>& batch,
                                                 Useful&& useful) {
    std::vector<ExtensionRequest> requests(batch.size());
    auto request = [&](std::size_t i, WorkerTeam& gatherers) {
        const auto length = static_cast<std::int32_t>(batch[i].pattern.size());
        requests[i] = {&batch[i].pattern,
                       batch[i].projection.get(),
                       window_symbols(settings, database, *batch[i].projection, length, gatherers)};
    };
    if (batch.size() == 1) {
        request(0, team);
    } else {
        team.run(batch.size(), [&](std::size_t i) { request(i, serial_team()); });
    }
    return extension.extend<SpaceNode>(
        requests,
        [&](const Sequence& pattern, std::int32_t support, std::size_t entries) {
            return useful(support, pattern, entries);
        },
        [&](std::size_t, Extension&& grown) {
            const auto length = static_cast<std::int32_t>(grown.pattern.size());
            const std::size_t bound = growth_bound(settings, database, grown.projection, length);
            return SpaceNode{std::move(grown.pattern),
                             std::make_shared<const FlatProjection>(std::move(grown.projection)),
                             grown.support,
                             bound};
        });
}

}  // namespace

std::vector<Pattern> mine_exact(const MinerSettings& settings, const Database& database,
                                WorkerTeam& team, SearchProgress* progress) {
    if (settings.k <= 0) return {};
    const std::uint64_t min_size = widen_setting(settings.min_size);
    const std::uint64_t max_size = widen_setting(settings.max_size);
    BestPatterns best(static_cast<std::size_t>(settings.k));
    std::vector<SpaceNode> queue;  // heap: the highest bound in front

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
    BatchExtension extension(settings, database, team);
    // A batch holds enough entries to keep the team busy through the
    // rounds it takes; alone, a thread takes one pattern at a time and
    // extends nothing that the results of the last could have ruled out.
    const std::size_t most_patterns = team.size() == 1 ? 1 : team.size() * 16;
    const std::size_t most_entries = team.size() * 16384;
    std::vector<SpaceNode> batch;
    while (!queue.empty()) {
        batch.clear();
        std::size_t entries = 0;
        while (!queue.empty() && batch.size() < most_patterns && entries < most_entries &&
               best.may_keep_up_to(queue.front().bound)) {
            std::pop_heap(queue.begin(), queue.end(), most_promising_in_front);
            entries += queue.back().projection->size();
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
        for (std::vector<SpaceNode>& children :
             extend_batch(settings, database, team, extension, batch, useful)) {
            for (SpaceNode& child : children) place(std::move(child));
        }
        if (progress != nullptr) progress->taken(batch.size(), best.weakest_support());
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
    std::vector<SearchNode> nodes;
    nodes.reserve(kept.size());
    for (SpaceNode& node : kept) {
        nodes.push_back({std::move(node.pattern), *node.projection, {}, node.support});
    }
    team.run(nodes.size(), [&](std::size_t i) {
        nodes[i].candidates = window_symbols(settings,
                                             database,
                                             nodes[i].projection,
                                             static_cast<std::int32_t>(nodes[i].pattern.size()),
                                             serial_team());
    });
    return to_patterns(std::move(nodes), team);
}

}  // namespace quarn
