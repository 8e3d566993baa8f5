/*
 * Runs a best-first top-k search. The queue is seeded with single symbols, and the loop pops the
 * queue's front, grows it by each candidate whose extension could still enter the results, and
 * offers it to a heap of at most k results that keeps its weakest pattern in front. The loop ends
 * when the queue is empty, or once k results are held and the queue's front has less support than
 * the weakest of them. Results are handed out from weakest to strongest, or re-sorted by symbol
 * codes when sort_alpha is set.
 */
#include <algorithm>

#include "model/pattern_miner.hpp"

namespace quarn {

namespace {

// `results` keeps its weakest pattern in front.
bool stronger(const Pattern& a, const Pattern& b) { return a > b; }

// Compares by symbol_code rather than by the raw symbol values, so the order follows the codes.
bool symbols_before(const Pattern& a, const Pattern& b) {
    return std::lexicographical_compare(
        a.pattern.begin(), a.pattern.end(), b.pattern.begin(), b.pattern.end(),
        [](Symbol x, Symbol y) { return symbol_code(x) < symbol_code(y); });
}

}  // namespace

std::vector<Pattern> PatternMiner::mine(const SequenceDatabase& database) {
    result_count = 0;
    // Swapping with an empty vector frees the storage of an earlier run as well as clearing it.
    std::vector<Pattern>().swap(results);
    std::vector<Pattern>().swap(queue);
    // With no room for a result, every test below would read an empty heap.
    if (k <= 0) return {};

    mine_singletons(database);
    while (!queue.empty()) {
        // A front that ties the weakest result is still popped; only strictly lower support stops
        // the loop.
        if (result_count == k && queue.front().support < results.front().support) break;

        std::pop_heap(queue.begin(), queue.end(), queue_order{});
        Pattern current = std::move(queue.back());
        queue.pop_back();

        // A pattern already at max_size is not grown, though below it may still be kept as a
        // result.
        if (current.pattern.size() < widen_setting(max_size)) {
            for (const Symbol symbol : current.candidates) {
                ExtendedProjection extension =
                    project_incremental(database, current, symbol_code(symbol));
                // Once k results are held, an extension must beat the weakest strictly; a tie
                // could never displace it below, so it is not queued.
                const bool admitted =
                    result_count < k || extension.support > results.front().support;
                if (!admitted) continue;
                Sequence symbols = current.pattern;
                symbols.push_back(symbol);
                CandidateSet candidates = get_candidates(database, extension.projection, symbols);
                queue.emplace_back(std::move(symbols), std::move(extension.projection),
                                   std::move(candidates), extension.support);
                std::push_heap(queue.begin(), queue.end(), queue_order{});
            }
        }

        // Patterns shorter than min_size are grown above but never kept.
        if (current.pattern.size() >= widen_setting(min_size)) {
            if (result_count < k) {
                results.push_back(std::move(current));
                std::push_heap(results.begin(), results.end(), stronger);
                ++result_count;
            } else if (current.support > results.front().support) {
                // pop_heap moves the weakest result to the back, where the new pattern overwrites
                // it before being sifted back in.
                std::pop_heap(results.begin(), results.end(), stronger);
                results.back() = std::move(current);
                std::push_heap(results.begin(), results.end(), stronger);
            }
        }
    }

    std::vector<Pattern> output;
    output.reserve(results.size());
    // Each pop_heap takes the current weakest, so output grows in support order, ties in no set
    // order.
    while (!results.empty()) {
        std::pop_heap(results.begin(), results.end(), stronger);
        output.push_back(std::move(results.back()));
        results.pop_back();
    }
    if (sort_alpha) std::sort(output.begin(), output.end(), symbols_before);
    return output;
}

}  // namespace quarn
