#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/tuning.hpp"
#include "projection/worker_team.hpp"
#include "search/pattern_space.hpp"
#include "search/search_node.hpp"
#include "search/search_progress.hpp"

namespace quarn {

// The seeds of the alphabet onto the queue, in increasing code order;
// `stop`, when given, is asked between the scans. Returns their symbols.
template <typename Space>
SymbolSet<typename Space::Symbol> seed_queue(
    const MinerSettings& settings, Space& space,
    std::vector<BasicSearchNode<typename Space::Projection, typename Space::Symbol>>& queue,
    StopCheck* stop = nullptr) {
    using Symbol = typename Space::Symbol;
    auto [alphabet, seeds] = seeds_of(settings, space);
    stop_if_requested(stop);
    // Most window scans stop early, once every symbol is in: with a seed
    // per thread, the seeds share the team; with fewer, each uses all of it.
    std::vector<SymbolSet<Symbol>> candidates(seeds.size());
    WorkerTeam& team = space.team();
    if (seeds.size() >= team.size()) {
        team.run(seeds.size(), [&](std::size_t i) {
            candidates[i] = space.window_symbols(seeds[i], 1, serial_team());
        });
    } else {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            candidates[i] = space.window_symbols(seeds[i], 1, team);
            stop_if_requested(stop);
        }
    }
    std::size_t next = 0;
    alphabet.for_each([&](Symbol symbol) {
        auto& projection = seeds[next];
        const auto support = static_cast<std::int32_t>(projection.size());
        queue.push_back({Word<Symbol>{symbol}, std::move(projection), candidates[next], support});
        std::push_heap(queue.begin(), queue.end(), queue_order{});
        ++next;
    });
    return alphabet;
}

// The candidates of the nodes not yet known, the nodes shared over the team.
template <typename Space>
void work_out_candidates(
    Space& space,
    const std::vector<BasicSearchNode<typename Space::Projection, typename Space::Symbol>*>&
        nodes) {
    std::vector<BasicSearchNode<typename Space::Projection, typename Space::Symbol>*> unknown;
    for (auto* node : nodes) {
        if (!node->candidates) unknown.push_back(node);
    }
    auto work_out = [&](std::size_t i, WorkerTeam& team) {
        auto& node = *unknown[i];
        node.candidates = space.window_symbols(
            node.projection, static_cast<std::int32_t>(node.pattern.size()), team);
    };
    for_each_on_team(space.team(), unknown.size(), work_out);
}

// Best-first: the k patterns of highest support among those it takes, the
// weakest first, or alphabetically with sort_alpha. `queue` and `results`
// are its heaps; `progress`, when given, is told of each pattern taken, and
// `stop` asked before each batch.
template <typename Space>
class BestFirstSearch {
public:
    using Projection = typename Space::Projection;
    using Symbol = typename Space::Symbol;
    using Set = SymbolSet<Symbol>;
    using Record = typename Space::Record;
    using Node = BasicSearchNode<Projection, Symbol>;

    BestFirstSearch(const MinerSettings& settings, Space& space, std::vector<Node>& queue,
                    std::vector<Node>& results, std::int32_t& result_count)
        : settings_(settings),
          space_(space),
          queue_(queue),
          results_(results),
          result_count_(result_count),
          k_(settings.k),
          batch_size_(space.patterns_ahead()),
          batch_entries_(space.batch_width() * tuning::best_first_entries_per_thread) {}

    std::vector<Record> run(SearchProgress* progress, StopCheck* stop) {
        result_count_ = 0;
        std::vector<Node>().swap(results_);
        std::vector<Node>().swap(queue_);
        // With no room for a result, every test below would read an empty heap.
        if (k_ <= 0) return {};

        const Set seeded = seed_queue(settings_, space_, queue_, stop);
        while (!queue_.empty() && !search_ends()) {
            if (extendable(queue_.front()) && !queue_.front().extensions) {
                stop_if_requested(stop);
                work_ahead();
            }
            Node current = take_front();
            queue_admitted_extensions(current);
            if (current.pattern.size() >= widen_setting(settings_.min_size)) {
                keep(std::move(current));
            }
            if (progress != nullptr) {
                progress->taken(1, results_.empty() ? -1 : results_.front().support);
            }
        }
        if constexpr (!is_letter<Symbol>) keep_absent_codes(seeded);
        std::vector<Node> kept = drain_results();
        return records_of(kept);
    }

private:
    // `results` keeps its weakest pattern in front.
    static bool stronger(const Node& a, const Node& b) { return a.support > b.support; }

    // With k results in, a front weaker than the weakest kept one ends the
    // search.
    bool search_ends() const {
        return result_count_ == k_ && queue_.front().support < results_.front().support;
    }

    bool admitted(std::int32_t support) const {
        return result_count_ < k_ || support > results_.front().support;
    }

    // Whether a pattern may grow: what its candidates tell once known.
    bool extendable(const Node& node) const {
        return node.pattern.size() < widen_setting(settings_.max_size) &&
               (!node.candidates || !node.candidates->empty());
    }

    // Until k results are in, nothing rules a pattern out, and the front's
    // children often come before narrower ones: those wait.
    bool due_ahead(const Node& node) const {
        if (result_count_ < k_) {
            return tuning::best_first_front_share_divisor * node.projection.size() >=
                   queue_.front().projection.size();
        }
        return node.support >= results_.front().support;
    }

    // The extensions of a pattern depend on the pattern alone, so they are
    // worked out for the front and for the patterns likely to follow it at
    // once. What fails the admission test now would fail it later too:
    // results only get stronger.
    void work_ahead() {
        const std::vector<Node*> batch = front_and_followers();
        // A pattern whose candidates are not known yet grows by every
        // symbol they may hold, when the space knows those: the extensions
        // with entries then tell its candidates, with no scan of their own.
        const std::optional<Set> every = space_.every_candidate();
        if (!every) work_out_candidates(space_, batch);
        grow(batch, every);
    }

    // The front and the patterns likely to follow it: those the queue would
    // give next, read from its heap widest first through the indexes of the
    // nodes below those read. A batch holds as many patterns as the space
    // finds worth working out ahead, and few enough entries that the
    // extensions waiting for their turn stay a small part of the memory.
    std::vector<Node*> front_and_followers() {
        std::vector<Node*> batch{&queue_.front()};
        std::size_t entries = queue_.front().projection.size();
        unread_.clear();
        reach(1);
        reach(2);
        const std::size_t most_reads = tuning::best_first_reads_per_pattern * batch_size_;
        for (std::size_t read = 0; !unread_.empty() && read < most_reads &&
                                   batch.size() < batch_size_ && entries < batch_entries_;
             ++read) {
            Node& node = queue_[read_widest_unread()];
            if (!node.extensions && extendable(node) && due_ahead(node)) {
                batch.push_back(&node);
                entries += node.projection.size();
            }
        }
        return batch;
    }

    // Marks the queue's slot `i`, when there is one, as one to read.
    void reach(std::size_t i) {
        if (i >= queue_.size()) return;
        unread_.push_back(i);
        std::push_heap(unread_.begin(), unread_.end(), narrower());
    }

    // The widest slot not read yet; the slots below it become readable.
    std::size_t read_widest_unread() {
        std::pop_heap(unread_.begin(), unread_.end(), narrower());
        const std::size_t i = unread_.back();
        unread_.pop_back();
        reach(2 * i + 1);
        reach(2 * i + 2);
        return i;
    }

    auto narrower() const {
        return [this](std::size_t a, std::size_t b) { return queue_order{}(queue_[a], queue_[b]); };
    }

    // Works out the admitted extensions of each pattern of the batch that
    // has a symbol to grow by, and the candidates of those whose
    // candidates were not known: the symbols whose extensions have entries.
    void grow(const std::vector<Node*>& batch, const std::optional<Set>& every) {
        std::vector<Node*> growing;
        std::vector<GrowRequest<Projection, Symbol>> requests;
        for (Node* node : batch) {
            // Without `every`, each pattern's candidates were worked out
            // before the batch grows, so `every` is read only when it is set.
            // With no symbol to grow by, a pattern has no candidates.
            // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
            if (!node->candidates && every->empty()) node->candidates.emplace();
            // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
            const Set& symbols = node->candidates ? *node->candidates : *every;
            if (symbols.empty()) continue;
            growing.push_back(node);
            requests.push_back({&node->pattern, &node->projection, symbols});
        }
        if (requests.empty()) return;
        // Per request and slot of its set, whether that extension has
        // entries: each is written by the one task that tells of it.
        std::vector<std::size_t> first_slot(requests.size() + 1, 0);
        for (std::size_t r = 0; r < requests.size(); ++r) {
            first_slot[r + 1] = first_slot[r] + requests[r].symbols.positions();
        }
        std::vector<std::uint8_t> has_entries(first_slot.back());
        const auto slot = [&](std::size_t request, Symbol symbol) {
            return first_slot[request] + requests[request].symbols.position(symbol);
        };
        auto extended = space_.template extend<Node>(
            requests,
            [&](std::size_t request,
                const Word<Symbol>& pattern,
                std::int32_t support,
                std::size_t entries) {
                if (entries == 0) return false;
                has_entries[slot(request, pattern.back())] = 1;
                return admitted(support);
            },
            [&](std::size_t, Grown<Projection, Symbol>&& grown) {
                return Node{std::move(grown.pattern),
                            std::move(grown.projection),
                            std::nullopt,
                            grown.support};
            });
        for (std::size_t r = 0; r < growing.size(); ++r) {
            if (!growing[r]->candidates) {
                Set candidates;
                requests[r].symbols.for_each([&](Symbol symbol) {
                    if (has_entries[slot(r, symbol)] != 0) candidates.insert(symbol);
                });
                growing[r]->candidates = candidates;
            }
            growing[r]->extensions = std::make_shared<std::vector<Node>>(std::move(extended[r]));
        }
    }

    Node take_front() {
        std::pop_heap(queue_.begin(), queue_.end(), queue_order{});
        Node front = std::move(queue_.back());
        queue_.pop_back();
        return front;
    }

    // results does not change during this step: every extension worked out
    // ahead faces the same admission test.
    void queue_admitted_extensions(Node& node) {
        if (!node.extensions) return;
        for (Node& child : *node.extensions) {
            if (!admitted(child.support)) continue;
            queue_.push_back(std::move(child));
            std::push_heap(queue_.begin(), queue_.end(), queue_order{});
        }
        node.extensions.reset();
    }

    // Keeps the pattern while there is room, or in place of the weakest
    // kept one when it is stronger.
    void keep(Node node) {
        if (result_count_ < k_) {
            results_.push_back(std::move(node));
            std::push_heap(results_.begin(), results_.end(), stronger);
            ++result_count_;
        } else if (node.support > results_.front().support) {
            std::pop_heap(results_.begin(), results_.end(), stronger);
            results_.back() = std::move(node);
            std::push_heap(results_.begin(), results_.end(), stronger);
        }
    }

    // The codes of the alphabet that the data does not hold come last, in
    // code order, while there is room: support 0, no entries, nothing to
    // grow.
    void keep_absent_codes(const Set& held) {
        if (result_count_ == k_ || widen_setting(settings_.min_size) > 1) return;
        for_each_absent_code(held, settings_.alpha, [&](Symbol code) {
            keep({Word<Symbol>{code}, Projection{}, Set{}, 0});
            return result_count_ < k_;
        });
    }

    // The kept patterns, weakest first; `results` is left empty.
    std::vector<Node> drain_results() {
        std::vector<Node> drained;
        drained.reserve(results_.size());
        while (!results_.empty()) {
            std::pop_heap(results_.begin(), results_.end(), stronger);
            drained.push_back(std::move(results_.back()));
            results_.pop_back();
        }
        return drained;
    }

    // The records of the kept patterns, which take their projections over.
    std::vector<Record> records_of(std::vector<Node>& kept) {
        std::vector<Node*> returned;
        returned.reserve(kept.size());
        for (Node& node : kept) returned.push_back(&node);
        work_out_candidates(space_, returned);
        std::vector<FoundPattern<Projection, Symbol>> found;
        found.reserve(kept.size());
        for (Node& node : kept) {
            // NOLINTNEXTLINE(bugprone-unchecked-optional-access): worked out just above.
            found.push_back({node.pattern, &node.projection, *node.candidates, node.support});
        }
        std::vector<Record> output = space_.patterns(found);
        if (settings_.sort_alpha) {
            std::sort(output.begin(), output.end(), [](const Record& a, const Record& b) {
                return symbols_before<Symbol>(a.pattern, b.pattern);
            });
        }
        return output;
    }

    const MinerSettings& settings_;
    Space& space_;
    std::vector<Node>& queue_;
    std::vector<Node>& results_;
    std::int32_t& result_count_;
    const std::int32_t k_;
    const std::size_t batch_size_;
    const std::size_t batch_entries_;
    // The queue's slots that the batch being gathered may read next.
    std::vector<std::size_t> unread_;
};

// The best-first search over `space`, in the heaps of its caller.
template <PatternSpace Space>
std::vector<typename Space::Record> best_first_search(
    const MinerSettings& settings, Space& space,
    std::vector<BasicSearchNode<typename Space::Projection, typename Space::Symbol>>& queue,
    std::vector<BasicSearchNode<typename Space::Projection, typename Space::Symbol>>& results,
    std::int32_t& result_count, SearchProgress* progress, StopCheck* stop) {
    return BestFirstSearch<Space>(settings, space, queue, results, result_count)
        .run(progress, stop);
}

}  // namespace quarn
