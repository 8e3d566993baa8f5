#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "model/database.hpp"
#include "model/miner_settings.hpp"
#include "projection/flat_projection.hpp"
#include "projection/scans.hpp"
#include "projection/symbol_mask.hpp"
#include "projection/worker_team.hpp"
#include "search/pattern_space.hpp"

namespace quarn {

using ExtensionRequest = GrowRequest<FlatProjection>;
using Extension = Grown<FlatProjection>;

// Grows several patterns at once, each by each of its symbols, splitting the
// work over a team: the entries in chunks, then the extensions one by one.
// The results are the same for every team and every batch.
template <typename S>
class BasicBatchExtension {
public:
    using Request = GrowRequest<FlatProjection, S>;

    BasicBatchExtension(const MinerSettings& settings, const BasicDatabase<S>& database,
                        WorkerTeam& team)
        : settings_(settings), database_(database), team_(team) {}

    // Per request, in symbol order, `finish(request, extension)` of each
    // extension that `keep(request, pattern, support, entries)` accepts;
    // both run on the team, and `keep` before the extension's projection is
    // built, once per request and symbol.
    template <typename Result, typename Keep, typename Finish>
    std::vector<std::vector<Result>> extend(const std::vector<Request>& requests, Keep&& keep,
                                            Finish&& finish) {
        split_into_chunks(requests);
        struct Grown {
            std::size_t request;
            S symbol;
            // Its slot in the request's projections.
            std::size_t slot;
        };
        std::vector<Grown> grown;
        std::vector<std::size_t> first_grown(requests.size() + 1, 0);
        // The extensions of requests split over several chunks, each a task
        // of its own once those chunks are done; a request of one chunk
        // finishes its extensions in that chunk's task.
        std::vector<std::size_t> merged;
        for (std::size_t r = 0; r < requests.size(); ++r) {
            first_grown[r] = grown.size();
            const bool split = first_chunk_[r + 1] - first_chunk_[r] > 1;
            std::size_t rank = 0;
            requests[r].symbols.for_each([&](S symbol) {
                if (split) merged.push_back(grown.size());
                // Letters' slots are their bytes; codes' their ranks.
                std::size_t slot = rank++;
                if constexpr (is_letter<S>) slot = SymbolMask::byte(symbol);
                grown.push_back({r, symbol, slot});
            });
        }
        first_grown[requests.size()] = grown.size();
        std::vector<std::optional<Result>> results(grown.size());
        auto finish_extension = [&](std::size_t g) {
            const auto [r, symbol, slot] = grown[g];
            std::size_t entries = 0;
            std::int32_t support = 0;
            for (std::size_t p = first_chunk_[r]; p < first_chunk_[r + 1]; ++p) {
                entries += parts_[p]->projections[slot].size();
                support += parts_[p]->supports[slot];
            }
            Word<S> pattern = *requests[r].pattern;
            pattern.push_back(symbol);
            if (!keep(r, pattern, support, entries)) return;
            FlatProjection projection;
            projection.reserve(entries);
            for (std::size_t p = first_chunk_[r]; p < first_chunk_[r + 1]; ++p) {
                append(projection, parts_[p]->projections[slot]);
            }
            results[g].emplace(finish(r,
                                      quarn::Grown<FlatProjection, S>{
                                          std::move(pattern), std::move(projection), support}));
        };
        // One run for both steps: the chunks come first, and a merged
        // extension's task waits for the chunks of its request. Tasks are
        // taken in order, so by then every chunk is taken and finishes
        // without waiting: the wait is short and always ends.
        const auto chunks_left = std::make_unique<std::atomic<std::size_t>[]>(requests.size());
        for (std::size_t r = 0; r < requests.size(); ++r) {
            chunks_left[r].store(first_chunk_[r + 1] - first_chunk_[r], std::memory_order_relaxed);
        }
        // Counted even when a chunk throws: the run rethrows once all end.
        struct ChunkDone {
            std::atomic<std::size_t>& left;
            ~ChunkDone() { left.fetch_sub(1, std::memory_order_release); }
        };
        team_.run(chunks_.size() + merged.size(), [&](std::size_t task) {
            if (task < chunks_.size()) {
                const std::size_t r = chunks_[task].request;
                if (first_chunk_[r + 1] - first_chunk_[r] == 1) {
                    extend_chunk(requests, chunks_[task]);
                    for (std::size_t g = first_grown[r]; g < first_grown[r + 1]; ++g) {
                        finish_extension(g);
                    }
                    return;
                }
                const ChunkDone done{chunks_left[r]};
                extend_chunk(requests, chunks_[task]);
                return;
            }
            const std::size_t g = merged[task - chunks_.size()];
            while (chunks_left[grown[g].request].load(std::memory_order_acquire) != 0) {
                std::this_thread::yield();
            }
            finish_extension(g);
        });

        std::vector<std::vector<Result>> extended(requests.size());
        for (std::size_t g = 0; g < grown.size(); ++g) {
            if (std::optional<Result>& result = results[g]) {
                extended[grown[g].request].push_back(std::move(*result));
            }
        }
        return extended;
    }

private:
    struct Chunk {
        std::size_t request;
        std::size_t begin;
        std::size_t end;
    };

    void split_into_chunks(const std::vector<Request>& requests);
    void extend_chunk(const std::vector<Request>& requests, const Chunk& chunk);

    const MinerSettings& settings_;
    const BasicDatabase<S>& database_;
    WorkerTeam& team_;
    std::vector<Chunk> chunks_;
    std::vector<std::size_t> first_chunk_;
    // Reused from batch to batch, with the room their vectors grew.
    std::vector<std::unique_ptr<SymbolProjectionsOf<S>>> parts_;
};

using BatchExtension = BasicBatchExtension<Symbol>;

}  // namespace quarn
