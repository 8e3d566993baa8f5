#include "projection/scans.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "projection/tuning.hpp"

namespace quarn {

namespace {

// Takes each sought byte once per item (a sequence, or an entry's window),
// at its first appearance there: per byte, the last item (counted from 1)
// that took it. Bytes not sought are marked past every item, so that one
// test skips both.
struct FirstInItem {
    explicit FirstInItem(const SymbolMask& symbols) {
        taken_in.fill(std::numeric_limits<std::size_t>::max());
        symbols.for_each([&](Symbol symbol) {
            taken_in[SymbolMask::byte(symbol)] = 0;
            ++sought;
        });
    }
    // Whether item `item` takes the byte of `slot`, which it can only once.
    bool take(std::size_t slot, std::size_t item) {
        if (taken_in[slot] >= item) return false;
        taken_in[slot] = item;
        return true;
    }

    std::array<std::size_t, 256> taken_in;
    std::size_t sought = 0;
};

// Appends each chunk's projections to `merged`, in chunk order, a symbol
// per task.
void merge_parts(const std::vector<SymbolProjections>& parts, std::size_t chunks,
                 const SymbolMask& symbols, SymbolProjections& merged, WorkerTeam& team) {
    std::vector<Symbol> listed;
    symbols.for_each([&](Symbol symbol) { listed.push_back(symbol); });
    team.run(listed.size(), [&](std::size_t s) {
        const std::size_t slot = SymbolMask::byte(listed[s]);
        FlatProjection& projection = merged.projections[slot];
        std::size_t total = 0;
        for (std::size_t c = 0; c < chunks; ++c) total += parts[c].projections[slot].size();
        projection.reserve(total);
        for (std::size_t c = 0; c < chunks; ++c) {
            const FlatProjection& part = parts[c].projections[slot];
            append(projection, part);
            merged.supports[slot] += parts[c].supports[slot];
        }
    });
}

void first_occurrences_of(const MinerSettings& settings, const Database& database,
                          std::size_t begin, std::size_t end, const SymbolMask& symbols,
                          SymbolProjections& seeds) {
    // A negative min_size widens past every length.
    const std::uint64_t remaining_needed = widen_setting(settings.min_size);
    FirstInItem first_in_sequence(symbols);
    SymbolEntryWriter writer(seeds, symbols, end - begin);
    std::size_t sequence_number = 0;
    for (std::size_t i = begin; i < end; ++i) {
        ++sequence_number;
        const std::string_view sequence = database[i];
        const std::size_t length = searchable_length(sequence);
        if (remaining_needed > length) continue;
        writer.next_item();
        const std::size_t examined = remaining_needed == 0
                                         ? length
                                         : length - static_cast<std::size_t>(remaining_needed) + 1;
        std::size_t found = 0;
        for (std::size_t j = 0; j < examined; ++j) {
            const std::size_t slot = SymbolMask::byte(sequence[j]);
            if (!first_in_sequence.take(slot, sequence_number)) continue;
            const auto position = static_cast<std::int32_t>(j);
            writer.write(slot, {static_cast<std::int32_t>(i), position, position + 1});
            if (++found == first_in_sequence.sought) break;
        }
    }
}

// Adds the window symbols of the entries [begin, end) to `symbols`, testing
// before each entry whether they number exactly `full`. True when that
// test stopped the scan.
bool add_window_symbols(const MinerSettings& settings, const Database& database,
                        const OccurrenceEntry* begin, const OccurrenceEntry* end,
                        std::int32_t length, std::uint64_t full, SymbolMask& symbols) {
    std::uint64_t count = symbols.size();
    for (const OccurrenceEntry* entry = begin; entry != end; ++entry) {
        if (count == full) return true;
        const std::string_view sequence = database[static_cast<std::size_t>(entry->sequence)];
        const std::int64_t limit =
            settings.extension_limit(entry->start, length, searchable_length(sequence));
        for (std::int64_t p = entry->end; p < limit; ++p) {
            const Symbol symbol = sequence[static_cast<std::size_t>(p)];
            if (symbols.contains(symbol)) continue;
            symbols.insert(symbol);
            ++count;
        }
    }
    return false;
}

// The distinct bytes of `bytes`, read a block at a time until they number
// more than `most`. Symbols mostly form one run of byte values, and a block
// whose lowest and highest bytes fall in a run already seen adds nothing:
// that test reads the block as whole vectors.
SymbolMask distinct_bytes(std::string_view bytes, std::uint64_t most) {
    std::array<bool, 256> seen{};
    // The longest run of byte values seen, empty at first.
    std::size_t run_low = 1;
    std::size_t run_high = 0;
    for (std::size_t begin = 0; begin < bytes.size(); begin += tuning::symbol_read_block) {
        const std::string_view part = bytes.substr(begin, tuning::symbol_read_block);
        unsigned char low = 255;
        unsigned char high = 0;
        for (const char byte : part) {
            low = std::min(low, static_cast<unsigned char>(byte));
            high = std::max(high, static_cast<unsigned char>(byte));
        }
        if (run_low <= low && high <= run_high) continue;
        for (const char byte : part) seen[static_cast<unsigned char>(byte)] = true;
        std::size_t count = 0;
        for (std::size_t b = 0, run = 0; b < seen.size(); ++b) {
            run = seen[b] ? run + 1 : 0;
            count += seen[b] ? 1U : 0U;
            if (run > run_high + 1 - run_low) {
                run_low = b + 1 - run;
                run_high = b;
            }
        }
        if (count > most) break;
    }
    SymbolMask found;
    for (std::size_t b = 0; b < seen.size(); ++b) {
        if (seen[b]) found.insert(static_cast<Symbol>(b));
    }
    return found;
}

}  // namespace

std::optional<SymbolMask> database_symbols(const Database& database, std::uint64_t most,
                                           WorkerTeam& team) {
    const std::string_view bytes = database.all_symbols();
    const std::size_t chunks =
        chunk_count(team, bytes.size(), tuning::symbol_read_chunk_least_bytes);
    std::vector<SymbolMask> found(chunks);
    team.run(chunks, [&](std::size_t c) {
        const std::size_t begin = chunk_begin(bytes.size(), chunks, c);
        found[c] = distinct_bytes(
            bytes.substr(begin, chunk_begin(bytes.size(), chunks, c + 1) - begin), most);
    });
    SymbolMask symbols;
    for (const SymbolMask& part : found) symbols |= part;
    if (symbols.size() > most) return std::nullopt;
    return symbols;
}

SymbolMask database_symbols(const Database& database, WorkerTeam& team) {
    // No mask holds more than every byte value, so the limit never cuts it short.
    const std::optional<SymbolMask> symbols =
        database_symbols(database, SymbolMask::byte_values, team);
    return symbols ? *symbols : SymbolMask{};
}

void first_occurrences(const MinerSettings& settings, const Database& database,
                       const SymbolMask& symbols, SymbolProjections& seeds, WorkerTeam& team) {
    seeds.clear(symbols);
    const std::size_t chunks =
        std::min(chunk_count(team, database.size(), tuning::seed_chunk_least_sequences),
                 chunk_count(team, database.symbol_count(), tuning::seed_chunk_least_symbols));
    if (chunks == 1) {
        first_occurrences_of(settings, database, 0, database.size(), symbols, seeds);
        return;
    }
    std::vector<SymbolProjections> parts(chunks);
    team.run(chunks, [&](std::size_t c) {
        first_occurrences_of(settings,
                             database,
                             chunk_begin(database.size(), chunks, c),
                             chunk_begin(database.size(), chunks, c + 1),
                             symbols,
                             parts[c]);
    });
    merge_parts(parts, chunks, symbols, seeds, team);
}

void extend_entries(const MinerSettings& settings, const Database& database,
                    const OccurrenceEntry* begin, const OccurrenceEntry* end, std::int32_t length,
                    const SymbolMask& symbols, SymbolProjections& extensions) {
    // From the length before the extension.
    const std::uint64_t threshold =
        widen_setting(truncate_to_int32((settings.duration - 1.0) * static_cast<double>(length)));
    FirstInItem first_in_window(symbols);
    SymbolEntryWriter writer(extensions, symbols, static_cast<std::size_t>(end - begin));
    const std::int64_t reach = settings.extension_reach(length);
    std::size_t entry_number = 0;
    for (const OccurrenceEntry* entry = begin; entry != end; ++entry) {
        ++entry_number;
        writer.next_item();
        const auto [index, start, first] = *entry;
        const std::string_view sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t limit =
            std::min(start + reach, static_cast<std::int64_t>(searchable_length(sequence)));
        // Each symbol extends at its first position in the window.
        std::size_t found = 0;
        for (std::int64_t p = first; p < limit; ++p) {
            const std::size_t slot = SymbolMask::byte(sequence[static_cast<std::size_t>(p)]);
            if (!first_in_window.take(slot, entry_number)) continue;
            writer.write(slot, {index, start, static_cast<std::int32_t>(p + 1)});
            const std::int64_t gap = p - start - length;
            if (static_cast<std::uint64_t>(gap) < threshold) ++extensions.supports[slot];
            if (++found == first_in_window.sought) break;
        }
    }
}

SymbolMask window_symbols(const MinerSettings& settings, const Database& database,
                          const FlatProjection& projection, std::int32_t length, WorkerTeam& team) {
    SymbolMask symbols;
    const std::uint64_t full = widen_setting(settings.alpha);
    const OccurrenceEntry* entries = projection.data();
    const std::size_t count = projection.size();
    // Most scans stop within a few entries, once every symbol is in: the
    // first stretch is read in order before any split.
    const std::size_t head = std::min(count, tuning::window_chunk_least_entries);
    if (add_window_symbols(settings, database, entries, entries + head, length, full, symbols)) {
        return symbols;
    }
    const std::size_t rest = count - head;
    const std::size_t chunks = chunk_count(team, rest, tuning::window_chunk_least_entries);
    if (chunks == 1) {
        add_window_symbols(
            settings, database, entries + head, entries + count, length, full, symbols);
        return symbols;
    }
    // Each chunk's union, in parallel; then in order. Sizes only grow along
    // the entries, so a chunk whose union leaves the running set below
    // `full` cannot have stopped inside; any other chunk is read again
    // entry by entry.
    std::vector<SymbolMask> unions(chunks);
    const OccurrenceEntry* tail = entries + head;
    team.run(chunks, [&](std::size_t c) {
        add_window_symbols(settings,
                           database,
                           tail + chunk_begin(rest, chunks, c),
                           tail + chunk_begin(rest, chunks, c + 1),
                           length,
                           ~std::uint64_t{0},
                           unions[c]);
    });
    for (std::size_t c = 0; c < chunks; ++c) {
        SymbolMask joined = symbols;
        joined |= unions[c];
        if (symbols.size() > full || joined.size() < full) {
            symbols = joined;
            continue;
        }
        if (add_window_symbols(settings,
                               database,
                               tail + chunk_begin(rest, chunks, c),
                               tail + chunk_begin(rest, chunks, c + 1),
                               length,
                               full,
                               symbols)) {
            return symbols;
        }
    }
    return symbols;
}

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

std::vector<SymbolMask> window_growth(const MinerSettings& settings, const Database& database,
                                      const FlatProjection& projection, std::int32_t length,
                                      const SymbolMask& every_symbol) {
    std::vector<SymbolMask> growth;
    SymbolMask seen;
    for (const auto& [index, start, end] : projection) {
        if (seen == every_symbol) break;
        const std::string_view sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t limit =
            settings.extension_limit(start, length, searchable_length(sequence));
        SymbolMask added;
        for (std::int64_t p = end; p < limit; ++p) {
            const Symbol symbol = sequence[static_cast<std::size_t>(p)];
            if (seen.contains(symbol)) continue;
            seen.insert(symbol);
            added.insert(symbol);
        }
        if (!added.empty()) growth.push_back(added);
    }
    return growth;
}

}  // namespace quarn
