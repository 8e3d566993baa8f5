#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/miner_settings.hpp"
#include "model/pattern.hpp"
#include "projection/worker_team.hpp"
#include "search/pattern_space.hpp"
#include "search/search_node.hpp"
#include "search/search_progress.hpp"

namespace quarn {

// The seeds of the alphabet onto the queue, in increasing code order.
template <typename Space>
void seed_queue(const MinerSettings& settings, Space& space,
                std::vector<BasicSearchNode<typename Space::Projection>>& queue) {
    const SymbolMask alphabet = alphabet_of(settings.alpha);
    auto seeds = space.seeds(alphabet);
    // Most window scans stop early, once every symbol is in: with a seed
    // per thread, the seeds share the team; with fewer, each uses all of it.
    std::vector<SymbolMask> candidates(seeds.size());
    WorkerTeam& team = space.team();
    if (seeds.size() >= team.size()) {
        team.run(seeds.size(), [&](std::size_t i) {
            candidates[i] = space.window_symbols(seeds[i], 1, serial_team());
        });
    } else {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            candidates[i] = space.window_symbols(seeds[i], 1, team);
        }
    }
    std::size_t next = 0;
    alphabet.for_each([&](Symbol symbol) {
        auto& projection = seeds[next];
        const auto support = static_cast<std::int32_t>(projection.size());
        queue.push_back({Sequence{symbol}, std::move(projection), candidates[next], support});
        std::push_heap(queue.begin(), queue.end(), queue_order{});
        ++next;
    });
}

// The candidates of the nodes not yet known, the nodes shared over the team.
template <typename Space>
void work_out_candidates(Space& space,
                         const std::vector<BasicSearchNode<typename Space::Projection>*>& nodes) {
    std::vector<BasicSearchNode<typename Space::Projection>*> unknown;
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
// are its heaps; `progress`, when given, is told of each pattern taken.
template <typename Space>
std::vector<Pattern> best_first_search(
    const MinerSettings& settings, Space& space,
    std::vector<BasicSearchNode<typename Space::Projection>>& queue,
    std::vector<BasicSearchNode<typename Space::Projection>>& results, std::int32_t& result_count,
    SearchProgress* progress) {
    using Node = BasicSearchNode<typename Space::Projection>;
    // `results` keeps its weakest pattern in front.
    const auto stronger = [](const Node& a, const Node& b) { return a.support > b.support; };
    const std::int32_t k = settings.k;
    result_count = 0;
    std::vector<Node>().swap(results);
    std::vector<Node>().swap(queue);
    // With no room for a result, every test below would read an empty heap.
    if (k <= 0) return {};

    seed_queue(settings, space, queue);
    auto admitted = [&](std::int32_t support) {
        return result_count < k || support > results.front().support;
    };
    // Whether a pattern may grow: what its candidates tell once known.
    auto extendable = [&](const Node& node) {
        return node.pattern.size() < widen_setting(settings.max_size) &&
               (!node.candidates || !node.candidates->empty());
    };

    // The extensions of a pattern depend on the pattern alone, so they are
    // worked out for the front and for the patterns likely to follow it at
    // once. What fails the admission test now would fail it later too:
    // results only get stronger.
    // A batch holds as many patterns as the space finds worth working out
    // ahead, and few enough entries that the extensions waiting for their
    // turn stay a small part of the memory.
    const std::size_t width = space.batch_width();
    const std::size_t batch_size = space.patterns_ahead();
    const std::size_t batch_entries = width * 32768;
    // The patterns likely to follow the front are those the queue would
    // give next: its heap is read in that order, widest first, through the
    // indexes of the nodes below those read.
    const auto narrower = [&](std::size_t a, std::size_t b) {
        return queue_order{}(queue[a], queue[b]);
    };
    std::vector<std::size_t> unread;
    auto work_ahead = [&] {
        std::vector<Node*> batch{&queue.front()};
        std::size_t entries = queue.front().projection.size();
        unread.clear();
        const auto reach = [&](std::size_t i) {
            if (i >= queue.size()) return;
            unread.push_back(i);
            std::push_heap(unread.begin(), unread.end(), narrower);
        };
        reach(1);
        reach(2);
        for (std::size_t read = 0; !unread.empty() && read < 8 * batch_size &&
                                   batch.size() < batch_size && entries < batch_entries;
             ++read) {
            std::pop_heap(unread.begin(), unread.end(), narrower);
            const std::size_t i = unread.back();
            unread.pop_back();
            reach(2 * i + 1);
            reach(2 * i + 2);
            Node& node = queue[i];
            // Until k results are in, nothing rules a pattern out, and the
            // front's children often come before narrower ones: those wait.
            const bool due = result_count < k
                                 ? 2 * node.projection.size() >= queue.front().projection.size()
                                 : node.support >= results.front().support;
            if (!node.extensions && extendable(node) && due) {
                batch.push_back(&node);
                entries += node.projection.size();
            }
        }
        // A pattern whose candidates are not known yet grows by every
        // symbol they may hold, when the space knows those: the extensions
        // with entries then tell its candidates, with no scan of their own.
        const std::optional<SymbolMask> every = space.every_candidate();
        if (!every) work_out_candidates(space, batch);
        std::vector<Node*> growing;
        std::vector<GrowRequest<typename Space::Projection>> requests;
        for (Node* node : batch) {
            // With no symbol to grow by, it has none.
            if (!node->candidates && every->empty()) node->candidates.emplace();
            const SymbolMask& symbols = node->candidates ? *node->candidates : *every;
            if (symbols.empty()) continue;
            growing.push_back(node);
            requests.push_back({&node->pattern, &node->projection, symbols});
        }
        if (requests.empty()) return;
        // Per request and byte, whether that extension has entries: each
        // is written by the one task that tells of it.
        std::vector<std::uint8_t> has_entries(requests.size() * 256);
        auto extended = space.template extend<Node>(
            requests,
            [&](std::size_t request,
                const Sequence& pattern,
                std::int32_t support,
                std::size_t entries) {
                if (entries == 0) return false;
                has_entries[request * 256 + SymbolMask::byte(pattern.back())] = 1;
                return admitted(support);
            },
            [&](std::size_t, Grown<typename Space::Projection>&& grown) {
                return Node{std::move(grown.pattern),
                            std::move(grown.projection),
                            std::nullopt,
                            grown.support};
            });
        for (std::size_t r = 0; r < growing.size(); ++r) {
            if (!growing[r]->candidates) {
                SymbolMask candidates;
                requests[r].symbols.for_each([&](Symbol symbol) {
                    if (has_entries[r * 256 + SymbolMask::byte(symbol)] != 0) {
                        candidates.insert(symbol);
                    }
                });
                growing[r]->candidates = candidates;
            }
            growing[r]->extensions = std::make_shared<std::vector<Node>>(std::move(extended[r]));
        }
    };

    while (!queue.empty()) {
        if (result_count == k && queue.front().support < results.front().support) break;
        if (extendable(queue.front()) && !queue.front().extensions) work_ahead();

        std::pop_heap(queue.begin(), queue.end(), queue_order{});
        Node current = std::move(queue.back());
        queue.pop_back();

        if (current.extensions) {
            // results does not change during this step: every extension
            // faces the same admission test.
            for (Node& child : *current.extensions) {
                if (!admitted(child.support)) continue;
                queue.push_back(std::move(child));
                std::push_heap(queue.begin(), queue.end(), queue_order{});
            }
            current.extensions.reset();
        }

        if (current.pattern.size() >= widen_setting(settings.min_size)) {
            if (result_count < k) {
                results.push_back(std::move(current));
                std::push_heap(results.begin(), results.end(), stronger);
                ++result_count;
            } else if (current.support > results.front().support) {
                std::pop_heap(results.begin(), results.end(), stronger);
                results.back() = std::move(current);
                std::push_heap(results.begin(), results.end(), stronger);
            }
        }
        if (progress != nullptr) progress->taken(1, results.empty() ? -1 : results.front().support);
    }

    // Drained weakest first, then made records of.
    std::vector<Node> drained;
    drained.reserve(results.size());
    while (!results.empty()) {
        std::pop_heap(results.begin(), results.end(), stronger);
        drained.push_back(std::move(results.back()));
        results.pop_back();
    }
    std::vector<Node*> returned;
    returned.reserve(drained.size());
    for (Node& node : drained) returned.push_back(&node);
    work_out_candidates(space, returned);
    std::vector<FoundPattern<typename Space::Projection>> found;
    found.reserve(drained.size());
    for (Node& node : drained) {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): worked out just above.
        found.push_back({node.pattern, &node.projection, *node.candidates, node.support});
    }
    std::vector<Pattern> output = space.patterns(found);
    if (settings.sort_alpha) {
        std::sort(output.begin(), output.end(), [](const Pattern& a, const Pattern& b) {
            return symbols_before(a.pattern, b.pattern);
        });
    }
    return output;
}

}  // namespace quarn
