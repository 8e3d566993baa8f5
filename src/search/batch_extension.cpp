/*
 * Splits a batch of grow requests into chunks of projection entries and extends each chunk into a
 * part of its own, which the header's extend then merges per request. split_into_chunks must run
 * first, since it fills chunks_, first_chunk_ and parts_, and extend_chunk reads all three by
 * chunk index.
 */
#include "search/batch_extension.hpp"

#include <algorithm>

#include "projection/tuning.hpp"

namespace quarn {

template <typename S>
void BasicBatchExtension<S>::split_into_chunks(const std::vector<Request>& requests) {
    chunks_.clear();
    // The extra slot closes the last range: request r's chunks run from first_chunk_[r] up to
    // first_chunk_[r + 1], for example {0, 2, 3} when request 0 has two chunks and request 1 has
    // one.
    first_chunk_.assign(requests.size() + 1, 0);
    // Chunks per thread over the whole batch, so that a batch of small
    // projections keeps the team as busy as one large projection.
    std::size_t batch_entries = 0;
    for (const Request& request : requests) batch_entries += request.projection->size();
    const std::size_t entries_per_chunk =
        std::max(tuning::extension_chunk_least_entries,
                 batch_entries / (tuning::chunks_per_thread * team_.size()));
    for (std::size_t r = 0; r < requests.size(); ++r) {
        first_chunk_[r] = chunks_.size();
        const std::size_t entries = requests[r].projection->size();
        const std::size_t count = chunk_count(team_, entries, entries_per_chunk);
        for (std::size_t c = 0; c < count; ++c) {
            chunks_.push_back(
                {r, chunk_begin(entries, count, c), chunk_begin(entries, count, c + 1)});
        }
    }
    first_chunk_[requests.size()] = chunks_.size();
    // Parts are only ever added, so a smaller later batch reuses the ones an earlier batch left.
    while (parts_.size() < chunks_.size()) {
        parts_.push_back(std::make_unique<SymbolProjectionsOf<S>>());
    }
}

template <typename S>
void BasicBatchExtension<S>::extend_chunk(const std::vector<Request>& requests,
                                          const Chunk& chunk) {
    const Request& request = requests[chunk.request];
    // The part is found from the chunk's position in chunks_, so `chunk` must refer into chunks_
    // and not to a copy.
    SymbolProjectionsOf<S>& part = *parts_[static_cast<std::size_t>(&chunk - chunks_.data())];
    // A reused part may still hold results from another request.
    part.clear(request.symbols);
    const OccurrenceEntry* entries = request.projection->data();
    extend_entries(settings_,
                   database_,
                   entries + chunk.begin,
                   entries + chunk.end,
                   static_cast<std::int32_t>(request.pattern->size()),
                   request.symbols,
                   part);
}

template class BasicBatchExtension<Symbol>;
template class BasicBatchExtension<std::uint16_t>;
template class BasicBatchExtension<std::uint32_t>;

}  // namespace quarn
