#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "model/types.hpp"
#include "projection/symbol_mask.hpp"
#include "projection/tuning.hpp"

namespace quarn {

// One projection and support per symbol, in its set's slot (see
// SymbolMask::position): the extensions of a pattern by each of its
// candidates, or the seeds of an alphabet. For letters, indexed by byte.
struct SymbolProjections {
    std::array<FlatProjection, 256> projections;
    std::array<std::int32_t, 256> supports{};

    // Empties the slots of `symbols`, keeping the room their vectors grew.
    void clear(const SymbolMask& symbols) {
        symbols.for_each([&](Symbol symbol) {
            projections[SymbolMask::byte(symbol)].clear();
            supports[SymbolMask::byte(symbol)] = 0;
        });
    }
};

// For codes, indexed by rank in the set: the slots scale with the symbols
// a pattern's windows hold, not with the vocabulary.
template <typename S>
struct CodeProjections {
    std::vector<FlatProjection> projections;
    std::vector<std::int32_t> supports;

    // Empties the slots of `symbols`, keeping the room their vectors grew.
    void clear(const CodeSet<S>& symbols) {
        if (projections.size() < symbols.size()) projections.resize(symbols.size());
        for (std::size_t slot = 0; slot < symbols.size(); ++slot) projections[slot].clear();
        supports.assign(symbols.size(), 0);
    }
};

// Appends to the projections of `symbols` while a scan reads `items` items
// (sequences, or entries of a pattern) that each add at most one entry per
// symbol. For letters, room is made a block of items at a time: no write
// tests for room, and no projection keeps more than a block of it spare.
// The projections are trimmed to what was written when the writer goes.
template <typename S = Symbol>
class SymbolEntryWriter {
public:
    SymbolEntryWriter(SymbolProjections& projections, const SymbolMask& symbols, std::size_t items)
        : projections_(projections), symbols_(symbols), items_left_(items) {
        symbols.for_each([&](Symbol symbol) {
            FlatProjection& projection = projections.projections[SymbolMask::byte(symbol)];
            cursor_[SymbolMask::byte(symbol)] = projection.data() + projection.size();
        });
    }
    SymbolEntryWriter(const SymbolEntryWriter&) = delete;
    SymbolEntryWriter& operator=(const SymbolEntryWriter&) = delete;
    ~SymbolEntryWriter() {
        for_each_projection(
            [&](FlatProjection& projection, std::size_t written) { projection.resize(written); });
    }

    // Before the writes of each item.
    void next_item() {
        if (room_ == 0) make_room();
        --room_;
    }
    void write(std::size_t slot, const OccurrenceEntry& entry) { *cursor_[slot]++ = entry; }

private:
    void make_room() {
        const std::size_t items = std::min(tuning::entry_room_items, items_left_);
        for_each_projection([&](FlatProjection& projection, std::size_t written) {
            const std::size_t needed = written + items;
            if (projection.size() >= needed) return;
            if (projection.capacity() >= needed) {
                projection.resize(needed);
                return;
            }
            // Grown by hand: the vector would move the entries one by one.
            FlatProjection grown;
            grown.resize(std::max(needed, 2 * projection.capacity()));
            std::copy(projection.data(), projection.data() + written, grown.data());
            projection.swap(grown);
        });
        items_left_ -= items;
        room_ = items;
    }
    // Calls `visit(projection, entries written)`, then points the
    // projection's cursor past those entries again.
    template <typename Visit>
    void for_each_projection(Visit&& visit) {
        symbols_.for_each([&](Symbol symbol) {
            const std::size_t slot = SymbolMask::byte(symbol);
            FlatProjection& projection = projections_.projections[slot];
            const auto written = static_cast<std::size_t>(cursor_[slot] - projection.data());
            visit(projection, written);
            cursor_[slot] = projection.data() + written;
        });
    }

    SymbolProjections& projections_;
    const SymbolMask symbols_;
    std::size_t items_left_;
    std::size_t room_ = 0;
    std::array<OccurrenceEntry*, 256> cursor_;
};

// Codes: a pattern may hold thousands of candidates, each with a few
// entries, where room for a block of items each would cost more than the
// entries themselves; each projection grows as its vector does.
template <typename S>
    requires(!is_letter<S>)
class SymbolEntryWriter<S> {
public:
    SymbolEntryWriter(CodeProjections<S>& projections, const CodeSet<S>&, std::size_t)
        : projections_(projections) {}

    void next_item() {}
    void write(std::size_t slot, const OccurrenceEntry& entry) {
        projections_.projections[slot].push_back(entry);
    }

private:
    CodeProjections<S>& projections_;
};

}  // namespace quarn
