#include <algorithm>
#include <memory>

#include "search/batch_extension.hpp"
#include "search/pattern_miner.hpp"

namespace quarn {

namespace {

// `results` keeps its weakest pattern in front.
bool stronger(const SearchNode& a, const SearchNode& b) { return a.support > b.support; }

}  // namespace

std::vector<Pattern> PatternMiner::mine(const Database& database, WorkerTeam& team,
                                        SearchProgress* progress) {
    result_count = 0;
    std::vector<SearchNode>().swap(results);
    std::vector<SearchNode>().swap(queue);
    // With no room for a result, every test below would read an empty heap.
    if (k <= 0) return {};

    mine_singletons(database, team);
    auto admitted = [&](std::int32_t support) {
        return result_count < k || support > results.front().support;
    };
    auto extendable = [&](const SearchNode& node) {
        return node.pattern.size() < widen_setting(max_size) && !node.candidates.empty();
    };

    // The extensions of a pattern depend on the pattern alone, so with a
    // team they are worked out for the front and for the patterns likely to
    // follow it at once. What fails the admission test now would fail it
    // later too: results only get stronger.
    // A batch holds several patterns per thread, and few enough entries that
    // the extensions waiting for their turn stay a small part of the memory.
    BatchExtension extension(*this, database, team);
    const std::size_t batch_size = team.size() == 1 ? 1 : 8 * team.size();
    const std::size_t batch_entries = team.size() * 32768;
    auto work_ahead = [&] {
        std::vector<SearchNode*> batch{&queue.front()};
        std::size_t entries = queue.front().projection.size();
        for (std::size_t i = 1; i < queue.size() && i < 8 * batch_size &&
                                batch.size() < batch_size && entries < batch_entries;
             ++i) {
            SearchNode& node = queue[i];
            if (!node.extensions && extendable(node) &&
                (result_count < k || node.support >= results.front().support)) {
                batch.push_back(&node);
                entries += node.projection.size();
            }
        }
        std::vector<ExtensionRequest> requests;
        requests.reserve(batch.size());
        for (const SearchNode* node : batch) {
            requests.push_back({&node->pattern, &node->projection, node->candidates});
        }
        auto extended = extension.extend<SearchNode>(
            requests,
            [&](const Sequence&, std::int32_t support, std::size_t) { return admitted(support); },
            [&](std::size_t, Extension&& grown) {
                const SymbolMask candidates =
                    window_symbols(*this,
                                   database,
                                   grown.projection,
                                   static_cast<std::int32_t>(grown.pattern.size()),
                                   serial_team());
                return SearchNode{std::move(grown.pattern),
                                  std::move(grown.projection),
                                  candidates,
                                  grown.support};
            });
        for (std::size_t r = 0; r < batch.size(); ++r) {
            batch[r]->extensions =
                std::make_shared<std::vector<SearchNode>>(std::move(extended[r]));
        }
    };

    while (!queue.empty()) {
        if (result_count == k && queue.front().support < results.front().support) break;
        if (extendable(queue.front()) && !queue.front().extensions) work_ahead();

        std::pop_heap(queue.begin(), queue.end(), queue_order{});
        SearchNode current = std::move(queue.back());
        queue.pop_back();

        if (extendable(current)) {
            // results does not change during this step: every extension
            // faces the same admission test.
            for (SearchNode& child : *current.extensions) {
                if (!admitted(child.support)) continue;
                queue.push_back(std::move(child));
                std::push_heap(queue.begin(), queue.end(), queue_order{});
            }
            current.extensions.reset();
        }

        if (current.pattern.size() >= widen_setting(min_size)) {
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

    // Drained weakest first, then made records of, one per task.
    std::vector<SearchNode> drained;
    drained.reserve(results.size());
    while (!results.empty()) {
        std::pop_heap(results.begin(), results.end(), stronger);
        drained.push_back(std::move(results.back()));
        results.pop_back();
    }
    std::vector<Pattern> output = to_patterns(std::move(drained), team);
    if (sort_alpha) {
        std::sort(output.begin(), output.end(), [](const Pattern& a, const Pattern& b) {
            return symbols_before(a.pattern, b.pattern);
        });
    }
    return output;
}

}  // namespace quarn
