#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "model/database.hpp"
#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/tuning.hpp"
#include "projection/worker_team.hpp"
#include "search/pattern_space.hpp"
#include "search/search_node.hpp"
#include "search/search_progress.hpp"

namespace quarn {

namespace exact_detail {

// A pattern of the space. Its projection is shared between the queue and the
// results, and never changes once built, until the records take it over.
template <typename Projection, typename S>
struct SpaceNode {
    Word<S> pattern;
    std::shared_ptr<Projection> projection;
    std::int32_t support;
    // No pattern grown from this one has a higher support.
    std::size_t bound = 0;
};

template <typename Node, typename S>
bool better(std::int32_t support, const Word<S>& pattern, const Node& than) {
    return support != than.support ? support > than.support
                                   : symbols_before<S>(pattern, than.pattern);
}

// The k best patterns met so far, the worst of them in front.
template <typename Node>
class BestPatterns {
public:
    explicit BestPatterns(std::size_t k) : k_(k) {}

    // Whether a pattern of this support and these symbols would be kept.
    template <typename S>
    bool would_keep(std::int32_t support, const Word<S>& pattern) const {
        return nodes_.size() < k_ || better(support, pattern, nodes_.front());
    }

    // Whether patterns of support at most `bound` may still be kept: a
    // support equal to the worst kept one may win its tie alphabetically.
    bool may_keep_up_to(std::size_t bound) const {
        return nodes_.size() < k_ ||
               bound >= static_cast<std::size_t>(std::max(nodes_.front().support, 0));
    }

    void keep(Node node) {
        if (nodes_.size() == k_) {
            std::pop_heap(nodes_.begin(), nodes_.end(), worse_in_front);
            nodes_.back() = std::move(node);
        } else {
            nodes_.push_back(std::move(node));
        }
        std::push_heap(nodes_.begin(), nodes_.end(), worse_in_front);
    }

    std::int64_t weakest_support() const { return nodes_.empty() ? -1 : nodes_.front().support; }

    std::vector<Node> take() { return std::move(nodes_); }

private:
    static bool worse_in_front(const Node& a, const Node& b) {
        return better(a.support, a.pattern, b);
    }

    std::size_t k_;
    std::vector<Node> nodes_;
};

template <typename Node>
bool most_promising_in_front(const Node& a, const Node& b) {
    return a.bound < b.bound;
}

// The children of a batch of patterns that `useful` accepts, each with its
// growth bound. The patterns grow by every symbol their candidates may
// hold when the space knows those, and an extension with no entries is no
// candidate's; else their candidates are gathered first, in parallel.
template <typename Space, typename Useful>
auto extend_batch(
    Space& space,
    const std::vector<SpaceNode<typename Space::Projection, typename Space::Symbol>>& batch,
    Useful&& useful) {
    using Projection = typename Space::Projection;
    using Symbol = typename Space::Symbol;
    using Node = SpaceNode<Projection, Symbol>;
    std::vector<GrowRequest<Projection, Symbol>> requests(batch.size());
    const std::optional<SymbolSet<Symbol>> every = space.every_candidate();
    auto request = [&](std::size_t i, WorkerTeam& gatherers) {
        const auto length = static_cast<std::int32_t>(batch[i].pattern.size());
        requests[i] = {
            &batch[i].pattern,
            batch[i].projection.get(),
            every ? *every : space.window_symbols(*batch[i].projection, length, gatherers)};
    };
    for_each_on_team(every ? serial_team() : space.team(), batch.size(), request);
    return space.template extend<Node>(
        requests,
        [&](std::size_t, const Word<Symbol>& pattern, std::int32_t support, std::size_t entries) {
            return entries > 0 && useful(support, pattern, entries);
        },
        [&](std::size_t, Grown<Projection, Symbol>&& grown) {
            const auto length = static_cast<std::int32_t>(grown.pattern.size());
            const std::size_t bound = space.growth_bound(grown.projection, length);
            return Node{std::move(grown.pattern),
                        std::make_shared<Projection>(std::move(grown.projection)),
                        grown.support,
                        bound};
        });
}

}  // namespace exact_detail

// The true top k of the space the best-first search explores (the seeds of
// the alphabet, grown by their candidate symbols while shorter than
// max_size): of the patterns of at least min_size symbols, the k of highest
// support, ties won by the alphabetically first. With sort_alpha they come in
// alphabetical order; otherwise by ascending support, equal supports in
// reverse alphabetical order, so that read from the end the best come first.
// `progress`, when given, is told after each batch of patterns taken, and
// `stop` asked before each batch and between the seeds' scans.
template <PatternSpace Space>
std::vector<typename Space::Record> exact_top_k(const MinerSettings& settings, Space& space,
                                                SearchProgress* progress, StopCheck* stop) {
    using namespace exact_detail;
    using Projection = typename Space::Projection;
    using Symbol = typename Space::Symbol;
    using Node = SpaceNode<Projection, Symbol>;
    if (settings.k <= 0) return {};
    const std::uint64_t min_size = widen_setting(settings.min_size);
    const std::uint64_t max_size = widen_setting(settings.max_size);
    BestPatterns<Node> best(static_cast<std::size_t>(settings.k));
    std::vector<Node> queue;  // heap: the highest bound in front

    // Keeps what may rank and queues what may grow into something that may.
    auto place = [&](Node node) {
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
            std::push_heap(queue.begin(), queue.end(), most_promising_in_front<Node>);
        }
    };

    auto [alphabet, seeds] = seeds_of(settings, space);
    {
        // A vocabulary's seeds may number thousands: their bounds share the
        // team, a run of seeds a task.
        std::vector<std::size_t> bounds(seeds.size());
        const std::size_t chunks =
            chunk_count(space.team(), seeds.size(), tuning::seed_bound_chunk_least_seeds);
        space.team().run(chunks, [&](std::size_t c) {
            for (std::size_t i = chunk_begin(seeds.size(), chunks, c);
                 i < chunk_begin(seeds.size(), chunks, c + 1);
                 ++i) {
                bounds[i] = space.growth_bound(seeds[i], 1);
            }
        });
        std::size_t next = 0;
        alphabet.for_each([&](Symbol symbol) {
            stop_if_requested(stop);
            Projection& projection = seeds[next];
            const auto support = static_cast<std::int32_t>(projection.size());
            place({Word<Symbol>{symbol},
                   std::make_shared<Projection>(std::move(projection)),
                   support,
                   bounds[next]});
            ++next;
        });
    }

    // Patterns are taken most promising first, several at a time; a pattern
    // whose bound cannot reach the kept ones ends the search, since every
    // other's bound is lower.
    // A batch holds enough entries to keep the team busy through the
    // rounds it takes; alone, a thread takes one pattern at a time and
    // extends nothing that the results of the last could have ruled out.
    const std::size_t width = space.batch_width();
    const std::size_t most_patterns = width == 1 ? 1 : width * tuning::exact_patterns_per_thread;
    const std::size_t most_entries = width * tuning::exact_entries_per_thread;
    std::vector<Node> batch;
    while (!queue.empty()) {
        stop_if_requested(stop);
        batch.clear();
        std::size_t entries = 0;
        while (!queue.empty() && batch.size() < most_patterns && entries < most_entries &&
               best.may_keep_up_to(queue.front().bound)) {
            std::pop_heap(queue.begin(), queue.end(), most_promising_in_front<Node>);
            entries += queue.back().projection->size();
            batch.push_back(std::move(queue.back()));
            queue.pop_back();
        }
        if (batch.empty()) break;
        // The kept patterns only improve within a batch, so what fails this
        // test now would fail it later too.
        auto useful = [&](std::int32_t support, const Word<Symbol>& pattern, std::size_t entries) {
            return (pattern.size() >= min_size && best.would_keep(support, pattern)) ||
                   (pattern.size() < max_size && best.may_keep_up_to(entries));
        };
        for (std::vector<Node>& children : extend_batch(space, batch, useful)) {
            for (Node& child : children) place(std::move(child));
        }
        if (progress != nullptr) progress->taken(batch.size(), best.weakest_support());
    }

    // The codes the data does not hold: support 0, no entries, nothing to
    // grow. Ascending, each ranks below the one before, so the first that
    // would not be kept ends them.
    if constexpr (!is_letter<Symbol>) {
        if (min_size <= 1) {
            for_each_absent_code(alphabet, settings.alpha, [&](Symbol code) {
                if (!best.would_keep(0, Word<Symbol>{code})) return false;
                best.keep({Word<Symbol>{code}, std::make_shared<Projection>(), 0});
                return true;
            });
        }
    }

    std::vector<Node> kept = best.take();
    std::sort(kept.begin(), kept.end(), [](const Node& a, const Node& b) {
        return better(a.support, a.pattern, b);
    });
    if (settings.sort_alpha) {
        std::sort(kept.begin(), kept.end(), [](const Node& a, const Node& b) {
            return symbols_before<Symbol>(a.pattern, b.pattern);
        });
    } else {
        std::reverse(kept.begin(), kept.end());
    }
    std::vector<FoundPattern<Projection, Symbol>> found(kept.size());
    space.team().run(kept.size(), [&](std::size_t i) {
        const auto length = static_cast<std::int32_t>(kept[i].pattern.size());
        found[i] = {kept[i].pattern,
                    kept[i].projection.get(),
                    space.window_symbols(*kept[i].projection, length, serial_team()),
                    kept[i].support};
    });
    return space.patterns(found);
}

// The exact top k over one database, the work split over a team.
template <typename S>
std::vector<PatternRecord<S>> mine_exact(const MinerSettings& settings,
                                         const BasicDatabase<S>& database, WorkerTeam& team,
                                         SearchProgress* progress = nullptr,
                                         StopCheck* stop = nullptr);

// The best-first search over one database of codes, as PatternMiner::mine
// runs it over letters.
template <typename S>
std::vector<PatternRecord<S>> mine_best_first(const MinerSettings& settings,
                                              const BasicDatabase<S>& database, WorkerTeam& team,
                                              SearchProgress* progress = nullptr,
                                              StopCheck* stop = nullptr);

}  // namespace quarn
