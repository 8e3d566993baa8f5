#include <algorithm>
#include <memory>

#include "projection/scans.hpp"
#include "search/pattern_miner.hpp"

namespace quarn {

namespace {

// `results` keeps its weakest pattern in front.
bool stronger(const SearchNode& a, const SearchNode& b) { return a.support > b.support; }

}  // namespace

std::vector<Pattern> PatternMiner::mine(const Database& database, WorkerTeam& team) {
    result_count = 0;
    std::vector<SearchNode>().swap(results);
    std::vector<SearchNode>().swap(queue);
    // With no room for a result, every test below would read an empty heap.
    if (k <= 0) return {};

    mine_singletons(database, team);
    // Reused across steps: a rejected extension keeps its buffer for the next.
    const auto buffers = std::make_unique<ExtensionBuffers>();
    const SymbolProjections& extensions = buffers->merged;
    while (!queue.empty()) {
        if (result_count == k && queue.front().support < results.front().support) break;

        std::pop_heap(queue.begin(), queue.end(), queue_order{});
        SearchNode current = std::move(queue.back());
        queue.pop_back();

        const auto length = static_cast<std::int32_t>(current.pattern.size());
        if (current.pattern.size() < widen_setting(max_size) && !current.candidates.empty()) {
            // results does not change during this step: every extension
            // faces the same admission test.
            extend(*this, database, current.projection, length, current.candidates, *buffers, team);
            current.candidates.for_each([&](Symbol symbol) {
                const std::size_t slot = SymbolMask::byte(symbol);
                const std::int32_t support = extensions.supports[slot];
                if (result_count >= k && support <= results.front().support) return;
                const FlatProjection& found = extensions.projections[slot];
                // An exact-size copy: the queue holds no spare capacity.
                FlatProjection projection(found.begin(), found.end());
                Sequence symbols = current.pattern;
                symbols.push_back(symbol);
                const SymbolMask candidates =
                    window_symbols(*this, database, projection, length + 1, team);
                queue.push_back({std::move(symbols), std::move(projection), candidates, support});
                std::push_heap(queue.begin(), queue.end(), queue_order{});
            });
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
    }

    std::vector<Pattern> output;
    output.reserve(results.size());
    while (!results.empty()) {
        std::pop_heap(results.begin(), results.end(), stronger);
        output.push_back(to_pattern(std::move(results.back())));
        results.pop_back();
    }
    if (sort_alpha) {
        std::sort(output.begin(), output.end(), [](const Pattern& a, const Pattern& b) {
            return symbols_before(a.pattern, b.pattern);
        });
    }
    return output;
}

}  // namespace quarn
