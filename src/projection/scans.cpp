#include "projection/scans.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "projection/tuning.hpp"

namespace quarn {

namespace {

// Takes each sought symbol once per item (a sequence, or an entry's
// window), at its first appearance there, and tells its slot; `none` for a
// symbol not sought or taken already.
constexpr std::size_t none = ~std::size_t{0};

// Letters: per byte, the last item (counted from 1) that took it. Bytes not
// sought are marked past every item, so that one test skips both.
struct FirstByteInItem {
    explicit FirstByteInItem(const SymbolMask& symbols) {
        taken_in.fill(std::numeric_limits<std::size_t>::max());
        symbols.for_each([&](Symbol symbol) {
            taken_in[SymbolMask::byte(symbol)] = 0;
            ++sought;
        });
    }
    // The byte's slot when item `item` takes it, which it can only once.
    std::size_t take(Symbol symbol, std::size_t item) {
        const std::size_t slot = SymbolMask::byte(symbol);
        if (taken_in[slot] >= item) return none;
        taken_in[slot] = item;
        return slot;
    }

    std::array<std::size_t, 256> taken_in;
    std::size_t sought = 0;
};

// Codes: the sought ones alone, in a table, with their rank in the set.
struct TakenCode {
    std::size_t slot = 0;
    std::size_t in = 0;
};

template <typename S>
struct FirstCodeInItem {
    explicit FirstCodeInItem(const CodeSet<S>& symbols)
        : sought(symbols.size()), slots(scratch_table<TakenCode>()) {
        std::size_t rank = 0;
        symbols.for_each([&](S code) { slots.insert(code).first->slot = rank++; });
    }
    std::size_t take(S code, std::size_t item) {
        TakenCode* taken = slots.find(code);
        if (taken == nullptr || taken->in >= item) return none;
        taken->in = item;
        return taken->slot;
    }

    std::size_t sought;
    CodeTable<TakenCode>& slots;
};

template <typename S>
using FirstInItem = std::conditional_t<is_letter<S>, FirstByteInItem, FirstCodeInItem<S>>;

// Appends each chunk's projections to `merged`, in chunk order, a symbol
// per task.
template <typename S>
void merge_parts(const std::vector<SymbolProjectionsOf<S>>& parts, std::size_t chunks,
                 const SymbolSet<S>& symbols, SymbolProjectionsOf<S>& merged, WorkerTeam& team) {
    std::vector<std::size_t> slots;
    symbols.for_each([&](S symbol) { slots.push_back(symbols.position(symbol)); });
    team.run(slots.size(), [&](std::size_t s) {
        const std::size_t slot = slots[s];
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

// How many of a sequence's first `length` symbols can start a pattern of
// `remaining_needed` symbols or more.
std::size_t starting_places(std::size_t length, std::uint64_t remaining_needed) {
    if (remaining_needed > length) return 0;
    return length - static_cast<std::size_t>(std::max<std::uint64_t>(remaining_needed, 1)) + 1;
}

template <typename S>
void first_occurrences_of(const MinerSettings& settings, const BasicDatabase<S>& database,
                          std::size_t begin, std::size_t end, const SymbolSet<S>& symbols,
                          SymbolProjectionsOf<S>& seeds) {
    // A negative min_size widens past every length.
    const std::uint64_t remaining_needed = widen_setting(settings.min_size);
    FirstInItem<S> first_in_sequence(symbols);
    SymbolEntryWriter<S> writer(seeds, symbols, end - begin);
    std::size_t sequence_number = 0;
    for (std::size_t i = begin; i < end; ++i) {
        ++sequence_number;
        const SymbolRow<S> sequence = database[i];
        const std::size_t length = searchable_length(sequence);
        if (remaining_needed > length) continue;
        writer.next_item();
        const std::size_t examined = starting_places(length, remaining_needed);
        std::size_t found = 0;
        for (std::size_t j = 0; j < examined; ++j) {
            const std::size_t slot = first_in_sequence.take(sequence[j], sequence_number);
            if (slot == none) continue;
            const auto position = static_cast<std::int32_t>(j);
            writer.write(slot, {static_cast<std::int32_t>(i), position, position + 1});
            if (++found == first_in_sequence.sought) break;
        }
    }
}

// A code's first occurrence in a sequence, with the code's slot.
struct SlotEntry {
    std::uint32_t slot;
    OccurrenceEntry entry;
};

// Adds the occurrence at place `place` of sequence `sequence` (the
// `sequence_number`-th of the chunk) unless the code has one there already.
void take_first(TakenCode& code, std::size_t sequence_number, std::size_t sequence,
                std::size_t place, std::vector<SlotEntry>& found) {
    if (code.in == sequence_number) return;
    code.in = sequence_number;
    const auto position = static_cast<std::int32_t>(place);
    found.push_back({static_cast<std::uint32_t>(code.slot),
                     {static_cast<std::int32_t>(sequence), position, position + 1}});
}

// Codes: the first qualifying occurrences in sequences [begin, end) of
// every sought code at once, in sequence order. Each code met is looked up
// in `symbols` once per chunk, so the cost follows the data, not the
// alphabet.
template <typename S>
void first_code_occurrences_of(const MinerSettings& settings, const BasicDatabase<S>& database,
                               std::size_t begin, std::size_t end, const CodeSet<S>& symbols,
                               std::vector<SlotEntry>& found) {
    const std::uint64_t remaining_needed = widen_setting(settings.min_size);
    CodeTable<TakenCode>& taken = scratch_table<TakenCode>();
    std::size_t sequence_number = 0;
    for (std::size_t i = begin; i < end; ++i) {
        ++sequence_number;
        const SymbolRow<S> sequence = database[i];
        const std::size_t length = searchable_length(sequence);
        if (remaining_needed > length) continue;
        const std::size_t examined = starting_places(length, remaining_needed);
        for (std::size_t j = 0; j < examined; ++j) {
            const S code = sequence[j];
            const auto [code_taken, added] = taken.insert(code);
            if (added) code_taken->slot = symbols.contains(code) ? symbols.position(code) : none;
            if (code_taken->slot != none) take_first(*code_taken, sequence_number, i, j, found);
        }
    }
}

// How many chunks a seeding pass splits the database into: enough of both
// sequences and symbols in each to be worth a task.
template <typename S>
std::size_t seed_chunks(const BasicDatabase<S>& database, const WorkerTeam& team) {
    return std::min(chunk_count(team, database.size(), tuning::seed_chunk_least_sequences),
                    chunk_count(team, database.symbol_count(), tuning::seed_chunk_least_symbols));
}

// The chunks' entries into each code's projection, in chunk order.
template <typename S>
void first_code_occurrences(const MinerSettings& settings, const BasicDatabase<S>& database,
                            const CodeSet<S>& symbols, CodeProjections<S>& seeds,
                            WorkerTeam& team) {
    seeds.clear(symbols);
    const std::size_t chunks = seed_chunks(database, team);
    std::vector<std::vector<SlotEntry>> parts(chunks);
    team.run(chunks, [&](std::size_t c) {
        first_code_occurrences_of(settings,
                                  database,
                                  chunk_begin(database.size(), chunks, c),
                                  chunk_begin(database.size(), chunks, c + 1),
                                  symbols,
                                  parts[c]);
    });
    std::vector<std::size_t> counts(symbols.size());
    for (const std::vector<SlotEntry>& part : parts) {
        for (const SlotEntry& found : part) ++counts[found.slot];
    }
    for (std::size_t slot = 0; slot < counts.size(); ++slot) {
        seeds.projections[slot].reserve(counts[slot]);
    }
    for (const std::vector<SlotEntry>& part : parts) {
        for (const auto& [slot, entry] : part) seeds.projections[slot].push_back(entry);
    }
}

// Codes below `below`: each one that sequences [begin, end) hold, in
// `held` in the order met, and the first qualifying occurrences of each in
// every sequence, in sequence order, each entry with its code's place in
// `held` in place of a slot.
template <typename S>
void held_code_occurrences_of(const MinerSettings& settings, const BasicDatabase<S>& database,
                              std::size_t begin, std::size_t end, std::uint64_t below,
                              std::vector<S>& held, std::vector<SlotEntry>& found) {
    const std::uint64_t remaining_needed = widen_setting(settings.min_size);
    CodeTable<TakenCode>& taken = scratch_table<TakenCode>();
    std::size_t sequence_number = 0;
    for (std::size_t i = begin; i < end; ++i) {
        ++sequence_number;
        const SymbolRow<S> sequence = database[i];
        const std::size_t length = searchable_length(sequence);
        const std::size_t examined = starting_places(length, remaining_needed);
        for (std::size_t j = 0; j < sequence.size(); ++j) {
            const S code = sequence[j];
            if (code >= below) continue;
            const auto [code_taken, added] = taken.insert(code);
            if (added) {
                code_taken->slot = held.size();
                held.push_back(code);
            }
            if (j < examined) take_first(*code_taken, sequence_number, i, j, found);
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

// The symbols that windows have shown so far: codes in a table sized by the
// codes met, not by the vocabulary; letters in a mask.
template <typename S>
struct MetSymbols {
    CodeTable<std::uint8_t>& codes = scratch_table<std::uint8_t>();

    bool first_time(S code) { return codes.insert(code).second; }
};
template <>
struct MetSymbols<Symbol> {
    SymbolMask letters;

    bool first_time(Symbol letter) {
        if (letters.contains(letter)) return false;
        letters.insert(letter);
        return true;
    }
};

// The set of the distinct symbols given.
template <typename S>
SymbolSet<S> set_of(std::vector<S>&& symbols) {
    if constexpr (is_letter<S>) {
        SymbolMask letters;
        for (const Symbol letter : symbols) letters.insert(letter);
        return letters;
    } else {
        return CodeSet<S>::of(std::move(symbols));
    }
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

template <typename S>
SymbolSet<S> database_symbols(const BasicDatabase<S>& database, WorkerTeam& team) {
    if constexpr (is_letter<S>) {
        // No mask holds more than every byte value, so the limit never cuts it short.
        const std::optional<SymbolMask> symbols =
            database_symbols(database, SymbolMask::byte_values, team);
        return symbols ? *symbols : SymbolMask{};
    } else {
        const auto all = database.all_symbols();
        std::vector<S> codes(all.begin(), all.end());
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        return CodeSet<S>::of(std::move(codes));
    }
}

template <typename S>
void first_occurrences(const MinerSettings& settings, const BasicDatabase<S>& database,
                       const SymbolSet<S>& symbols, SymbolProjectionsOf<S>& seeds,
                       WorkerTeam& team) {
    if constexpr (!is_letter<S>) {
        first_code_occurrences(settings, database, symbols, seeds, team);
    } else {
        seeds.clear(symbols);
        const std::size_t chunks = seed_chunks(database, team);
        if (chunks == 1) {
            first_occurrences_of(settings, database, 0, database.size(), symbols, seeds);
            return;
        }
        std::vector<SymbolProjectionsOf<S>> parts(chunks);
        team.run(chunks, [&](std::size_t c) {
            first_occurrences_of(settings,
                                 database,
                                 chunk_begin(database.size(), chunks, c),
                                 chunk_begin(database.size(), chunks, c + 1),
                                 symbols,
                                 parts[c]);
        });
        merge_parts<S>(parts, chunks, symbols, seeds, team);
    }
}

template <typename S>
CodeSet<S> held_code_occurrences(const MinerSettings& settings, const BasicDatabase<S>& database,
                                 CodeProjections<S>& seeds, WorkerTeam& team) {
    const auto below = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(settings.alpha, 0, static_cast<std::int64_t>(most_codes)));
    const std::size_t chunks = seed_chunks(database, team);
    std::vector<std::vector<S>> held(chunks);
    std::vector<std::vector<SlotEntry>> parts(chunks);
    team.run(chunks, [&](std::size_t c) {
        held_code_occurrences_of(settings,
                                 database,
                                 chunk_begin(database.size(), chunks, c),
                                 chunk_begin(database.size(), chunks, c + 1),
                                 below,
                                 held[c],
                                 parts[c]);
    });
    std::vector<S> codes;
    for (const std::vector<S>& part : held) codes.insert(codes.end(), part.begin(), part.end());
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    CodeSet<S> symbols = CodeSet<S>::of(std::move(codes));
    seeds.clear(symbols);
    // Each chunk's places of its codes as slots of the set: a look-up a
    // code, not one an entry.
    std::vector<std::size_t> counts(symbols.size());
    std::vector<std::uint32_t> slots;
    for (std::size_t c = 0; c < chunks; ++c) {
        slots.clear();
        for (const S code : held[c]) {
            slots.push_back(static_cast<std::uint32_t>(symbols.position(code)));
        }
        for (SlotEntry& found : parts[c]) {
            found.slot = slots[found.slot];
            ++counts[found.slot];
        }
    }
    for (std::size_t slot = 0; slot < counts.size(); ++slot) {
        seeds.projections[slot].reserve(counts[slot]);
    }
    for (const std::vector<SlotEntry>& part : parts) {
        for (const auto& [slot, entry] : part) seeds.projections[slot].push_back(entry);
    }
    return symbols;
}

template <typename S>
void extend_entries(const MinerSettings& settings, const BasicDatabase<S>& database,
                    const OccurrenceEntry* begin, const OccurrenceEntry* end, std::int32_t length,
                    const SymbolSet<S>& symbols, SymbolProjectionsOf<S>& extensions) {
    const SupportRule rule(settings.duration, std::int64_t{length} + 1);
    FirstInItem<S> first_in_window(symbols);
    SymbolEntryWriter<S> writer(extensions, symbols, static_cast<std::size_t>(end - begin));
    const std::int64_t reach = settings.extension_reach(length);
    std::size_t entry_number = 0;
    for (const OccurrenceEntry* entry = begin; entry != end; ++entry) {
        ++entry_number;
        writer.next_item();
        const auto [index, start, first] = *entry;
        const SymbolRow<S> sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t limit =
            std::min(start + reach, static_cast<std::int64_t>(searchable_length(sequence)));
        // Each symbol extends at its first position in the window.
        std::size_t found = 0;
        for (std::int64_t p = first; p < limit; ++p) {
            const std::size_t slot =
                first_in_window.take(sequence[static_cast<std::size_t>(p)], entry_number);
            if (slot == none) continue;
            writer.write(slot, {index, start, static_cast<std::int32_t>(p + 1)});
            // The extension ends at p + 1 and holds length + 1 symbols.
            if (rule.counts(p - start - length)) ++extensions.supports[slot];
            if (++found == first_in_window.sought) break;
        }
    }
}

namespace {

SymbolMask window_letters(const MinerSettings& settings, const Database& database,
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

// The codes in the windows of the entries, read in entry order until they
// number exactly alpha: in a table sized by the codes met.
template <typename S>
CodeSet<S> window_codes(const MinerSettings& settings, const BasicDatabase<S>& database,
                        const FlatProjection& projection, std::int32_t length) {
    const std::uint64_t full = widen_setting(settings.alpha);
    CodeTable<std::uint8_t>& seen = scratch_table<std::uint8_t>();
    std::vector<S> codes;
    for (const auto& [index, start, end] : projection) {
        if (codes.size() == full) break;
        const SymbolRow<S> sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t limit =
            settings.extension_limit(start, length, searchable_length(sequence));
        for (std::int64_t p = end; p < limit; ++p) {
            const S code = sequence[static_cast<std::size_t>(p)];
            if (seen.insert(code).second) codes.push_back(code);
        }
    }
    return CodeSet<S>::of(std::move(codes));
}

// Per symbol, how many entries count toward a growth bound, and the last
// entry (counted from 1) whose window showed it.
struct Tally {
    std::size_t count = 0;
    std::size_t seen_in = 0;
};

// Letters: a slot per byte. Codes: a table of the codes met.
template <typename S>
class SymbolTally {
public:
    Tally& operator[](Symbol symbol) { return tallies_[SymbolMask::byte(symbol)]; }
    std::size_t most() const {
        std::size_t most = 0;
        for (const Tally& tally : tallies_) most = std::max(most, tally.count);
        return most;
    }

private:
    std::array<Tally, 256> tallies_{};
};

template <typename S>
    requires(!is_letter<S>)
class SymbolTally<S> {
public:
    Tally& operator[](S code) {
        const auto [tally, added] = tallies_.insert(code);
        if (added) met_.push_back(code);
        return *tally;
    }
    // Read through the codes met: the table keeps the room of the largest
    // scan its thread made.
    std::size_t most() const {
        std::size_t most = 0;
        for (const S code : met_) most = std::max(most, tallies_.find(code)->count);
        return most;
    }

private:
    CodeTable<Tally>& tallies_ = scratch_table<Tally>();
    std::vector<S> met_;
};

}  // namespace

template <typename S>
SymbolSet<S> window_symbols(const MinerSettings& settings, const BasicDatabase<S>& database,
                            const FlatProjection& projection, std::int32_t length,
                            WorkerTeam& team) {
    if constexpr (!is_letter<S>) {
        return window_codes(settings, database, projection, length);
    } else {
        return window_letters(settings, database, projection, length, team);
    }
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
template <typename S>
std::size_t growth_bound(const MinerSettings& settings, const BasicDatabase<S>& database,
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
    SymbolTally<S> tallies;
    const std::int64_t reach = settings.extension_reach(length);
    std::size_t entry_number = 0;
    for (const auto& [index, start, end] : projection) {
        ++entry_number;
        const SymbolRow<S> sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t limit =
            std::min(start + reach, static_cast<std::int64_t>(searchable_length(sequence)));
        for (std::int64_t p = end; p < limit; ++p) {
            Tally& tally = tallies[sequence[static_cast<std::size_t>(p)]];
            if (tally.seen_in == entry_number) continue;
            tally.seen_in = entry_number;
            if (static_cast<std::uint64_t>(p - start - length) < highest) ++tally.count;
        }
    }
    return tallies.most();
}

template <typename S>
std::vector<SymbolSet<S>> window_growth(const MinerSettings& settings,
                                        const BasicDatabase<S>& database,
                                        const FlatProjection& projection, std::int32_t length,
                                        const SymbolSet<S>& every_symbol) {
    std::vector<SymbolSet<S>> growth;
    MetSymbols<S> met;
    std::size_t met_count = 0;
    for (const auto& [index, start, end] : projection) {
        if (met_count == every_symbol.size()) break;
        const SymbolRow<S> sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t limit =
            settings.extension_limit(start, length, searchable_length(sequence));
        std::vector<S> added;
        for (std::int64_t p = end; p < limit; ++p) {
            const S symbol = sequence[static_cast<std::size_t>(p)];
            if (met.first_time(symbol)) added.push_back(symbol);
        }
        if (added.empty()) continue;
        met_count += added.size();
        growth.push_back(set_of<S>(std::move(added)));
    }
    return growth;
}

#define QUARN_SCANS_OF(S)                                                                    \
    template void first_occurrences(const MinerSettings&,                                    \
                                    const BasicDatabase<S>&,                                 \
                                    const SymbolSet<S>&,                                     \
                                    SymbolProjectionsOf<S>&,                                 \
                                    WorkerTeam&);                                            \
    template void extend_entries(const MinerSettings&,                                       \
                                 const BasicDatabase<S>&,                                    \
                                 const OccurrenceEntry*,                                     \
                                 const OccurrenceEntry*,                                     \
                                 std::int32_t,                                               \
                                 const SymbolSet<S>&,                                        \
                                 SymbolProjectionsOf<S>&);                                   \
    template SymbolSet<S> window_symbols(const MinerSettings&,                               \
                                         const BasicDatabase<S>&,                            \
                                         const FlatProjection&,                              \
                                         std::int32_t,                                       \
                                         WorkerTeam&);                                       \
    template std::size_t growth_bound(                                                       \
        const MinerSettings&, const BasicDatabase<S>&, const FlatProjection&, std::int32_t); \
    template SymbolSet<S> database_symbols(const BasicDatabase<S>&, WorkerTeam&);
QUARN_SCANS_OF(Symbol)
QUARN_SCANS_OF(std::uint16_t)
QUARN_SCANS_OF(std::uint32_t)
#undef QUARN_SCANS_OF

template std::vector<SymbolMask> window_growth(const MinerSettings&, const Database&,
                                               const FlatProjection&, std::int32_t,
                                               const SymbolMask&);
template std::vector<CodeSet<std::uint16_t>> window_growth(const MinerSettings&,
                                                           const ShortCodeDatabase&,
                                                           const FlatProjection&, std::int32_t,
                                                           const CodeSet<std::uint16_t>&);
template std::vector<CodeSet<std::uint32_t>> window_growth(const MinerSettings&,
                                                           const LongCodeDatabase&,
                                                           const FlatProjection&, std::int32_t,
                                                           const CodeSet<std::uint32_t>&);

template CodeSet<std::uint16_t> held_code_occurrences(const MinerSettings&,
                                                      const ShortCodeDatabase&,
                                                      CodeProjections<std::uint16_t>&, WorkerTeam&);
template CodeSet<std::uint32_t> held_code_occurrences(const MinerSettings&, const LongCodeDatabase&,
                                                      CodeProjections<std::uint32_t>&, WorkerTeam&);

}  // namespace quarn
