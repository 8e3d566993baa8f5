#include "projection/locate.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "projection/tuning.hpp"

namespace quarn {

namespace {

// Runs `scan(begin, end, found)` over chunks of the sequences and hands the
// chunks' entries to `take` in sequence order, each chunk as soon as it and
// those before it are done.
template <typename S, typename Scan>
void scan_in_chunks(const BasicDatabase<S>& database, WorkerTeam& team, Scan&& scan,
                    const PartSink& take) {
    const std::size_t count = database.size();
    const std::size_t chunks = chunk_count(team, count, tuning::locate_chunk_least_sequences);
    if (chunks == 1) {
        FlatProjection found;
        scan(0, count, found);
        take(found, 1);
        return;
    }
    std::vector<FlatProjection> parts(chunks);
    const auto ready = std::make_unique<std::atomic<bool>[]>(chunks);
    // Set even when a scan throws, so that the parts are never waited for
    // in vain; the team rethrows once all are done.
    struct ReadyMark {
        std::atomic<bool>& ready;
        ~ReadyMark() { ready.store(true, std::memory_order_release); }
    };
    team.run_alongside(
        chunks,
        [&](std::size_t c) {
            const ReadyMark mark{ready[c]};
            scan(chunk_begin(count, chunks, c), chunk_begin(count, chunks, c + 1), parts[c]);
        },
        [&](const auto& help) {
            for (std::size_t c = 0; c < chunks; ++c) {
                while (!ready[c].load(std::memory_order_acquire)) {
                    if (!help()) std::this_thread::yield();
                }
                take(parts[c], chunks);
            }
        });
}

// All of a locate's entries in one block of exactly their size, since a
// result may be held long: a large result's parts are copied in side by side
// on the team.
template <typename Locate>
FlatProjection joined(WorkerTeam& team, Locate&& locate) {
    std::vector<FlatProjection> parts;
    locate([&](FlatProjection& part, std::size_t) { parts.emplace_back().swap(part); });
    if (parts.size() == 1) return std::move(parts.front());
    std::vector<std::size_t> offsets(parts.size() + 1, 0);
    for (std::size_t p = 0; p < parts.size(); ++p) offsets[p + 1] = offsets[p] + parts[p].size();
    FlatProjection found;
    found.resize(offsets.back());
    WorkerTeam& copiers = found.size() < tuning::shared_join_least_entries ? serial_team() : team;
    copiers.run(parts.size(), [&](std::size_t p) {
        std::copy(parts[p].begin(),
                  parts[p].end(),
                  found.begin() + static_cast<std::ptrdiff_t>(offsets[p]));
    });
    return found;
}

// A symbol's code for distances: a letter's byte read as a signed value, a
// code as itself. Wide differences and their squares need 64 bits.
inline std::int32_t distance_code(Symbol symbol) { return symbol_code(symbol); }
inline std::int64_t distance_code(std::uint16_t code) { return code; }
inline std::int64_t distance_code(std::uint32_t code) { return code; }

// The symbols whose codes lie within a distance of a pattern code:
// `symbol - low`, taken modulo the symbol type's range, is at most `span`.
template <typename S>
struct CodeRange {
    using Unsigned = std::make_unsigned_t<S>;
    Unsigned low = 0;
    Unsigned span = std::numeric_limits<Unsigned>::max();

    bool contains(S symbol) const {
        return static_cast<Unsigned>(static_cast<Unsigned>(symbol) - low) <= span;
    }
};

// A window passes only when each of its terms alone is below the threshold,
// so the first few symbols rule most windows out before any sum is taken.
constexpr std::size_t filtered_symbols = 3;
template <typename S>
using CodeRanges = std::array<CodeRange<S>, filtered_symbols>;

template <std::size_t Checked, typename S>
bool may_pass(const S* window, const CodeRanges<S>& ranges) {
    bool possible = true;
    // Branch-free: most windows fail, and every test costs less than a
    // mispredicted early exit.
    for (std::size_t t = 0; t < Checked; ++t) possible &= ranges[t].contains(window[t]);
    return possible;
}

template <std::size_t Checked, typename S>
void first_close_windows(const BasicDatabase<S>& database, std::size_t begin, std::size_t end,
                         SymbolRow<S> symbols, double threshold, const CodeRanges<S>& ranges,
                         FlatProjection& found) {
    const std::size_t length = symbols.size();
    for (std::size_t i = begin; i < end; ++i) {
        const SymbolRow<S> sequence = database[i];
        const std::size_t sequence_length = searchable_length(sequence);
        for (std::size_t j = 0; j + length <= sequence_length; ++j) {
            if (!may_pass<Checked>(sequence.data() + j, ranges)) continue;
            double sum = 0.0;
            for (std::size_t t = 0; t < length && !(sum > threshold); ++t) {
                const auto difference = distance_code(sequence[j + t]) - distance_code(symbols[t]);
                sum += static_cast<double>(difference * difference);
            }
            // An abandoned window has sum > threshold and fails here too.
            if (sum < threshold) {
                found.push_back({static_cast<std::int32_t>(i),
                                 static_cast<std::int32_t>(j),
                                 static_cast<std::int32_t>(j + length)});
                break;
            }
        }
    }
}

}  // namespace

// Greedy single pass: the start is the first appearance of the first symbol,
// every later symbol its first appearance after the previous match.
template <typename S>
void locate_within_gaps(const BasicDatabase<S>& database, SymbolRow<S> pattern, double duration,
                        WorkerTeam& team, const PartSink& take) {
    if (pattern.empty()) return;
    const auto length = static_cast<std::int32_t>(pattern.size());
    // 64 bits: a saturated product less the length must not wrap.
    const std::int64_t gap_budget =
        std::int64_t{truncate_to_int32(static_cast<double>(length) * duration)} - length;
    scan_in_chunks(
        database,
        team,
        [&](std::size_t begin, std::size_t end, FlatProjection& found) {
            for (std::size_t i = begin; i < end; ++i) {
                const SymbolRow<S> sequence = database[i];
                std::size_t matched = 0;
                std::size_t start = 0;
                std::int64_t gaps = 0;
                const std::size_t sequence_length = searchable_length(sequence);
                for (std::size_t p = 0; p < sequence_length; ++p) {
                    if (sequence[p] == pattern[matched]) {
                        if (matched == 0) start = p;
                        if (++matched == pattern.size()) {
                            found.push_back({static_cast<std::int32_t>(i),
                                             static_cast<std::int32_t>(start),
                                             static_cast<std::int32_t>(p + 1)});
                            break;
                        }
                    } else if (matched > 0 && ++gaps > gap_budget) {
                        break;
                    }
                }
            }
        },
        take);
}

// The first window of the pattern's length whose codes lie within a Euclidean
// distance of n * |tolerance| of the pattern's codes.
template <typename S>
void locate_within_distance(const BasicDatabase<S>& database, SymbolRow<S> symbols,
                            double tolerance, WorkerTeam& team, const PartSink& take) {
    if (symbols.empty()) return;
    const double bound = static_cast<double>(symbols.size()) * tolerance;
    const double threshold = bound * bound;
    // Sums are never negative: a threshold of 0 or NaN passes nothing.
    if (!(threshold > 0.0)) return;

    // The largest code difference whose square alone stays below the
    // threshold. Codes differ by at most the symbol type's range, so larger
    // thresholds filter nothing (an infinite one included).
    using Unsigned = std::make_unsigned_t<S>;
    constexpr auto widest = static_cast<double>(std::numeric_limits<Unsigned>::max());
    constexpr std::int64_t lowest_code = is_letter<S> ? -128 : 0;
    constexpr std::int64_t highest_code = is_letter<S> ? 127 : std::numeric_limits<S>::max();
    CodeRanges<S> ranges{};
    if (threshold <= widest * widest) {
        double radius = std::floor(std::sqrt(threshold));
        while (radius > 0.0 && radius * radius >= threshold) radius -= 1.0;
        while ((radius + 1.0) * (radius + 1.0) < threshold) radius += 1.0;
        const auto r = static_cast<std::int64_t>(radius);
        for (std::size_t t = 0; t < std::min(symbols.size(), filtered_symbols); ++t) {
            const std::int64_t code = distance_code(symbols[t]);
            const std::int64_t low = std::max(code - r, lowest_code);
            const std::int64_t high = std::min(code + r, highest_code);
            ranges[t] = {static_cast<Unsigned>(low), static_cast<Unsigned>(high - low)};
        }
    }
    scan_in_chunks(
        database,
        team,
        [&](std::size_t begin, std::size_t end, FlatProjection& found) {
            switch (symbols.size()) {
                case 1:
                    first_close_windows<1, S>(
                        database, begin, end, symbols, threshold, ranges, found);
                    break;
                case 2:
                    first_close_windows<2, S>(
                        database, begin, end, symbols, threshold, ranges, found);
                    break;
                default:
                    first_close_windows<filtered_symbols, S>(
                        database, begin, end, symbols, threshold, ranges, found);
            }
        },
        take);
}

template <typename S>
FlatProjection locate_within_gaps(const BasicDatabase<S>& database, SymbolRow<S> pattern,
                                  double duration, WorkerTeam& team) {
    return joined(team, [&](const PartSink& take) {
        locate_within_gaps<S>(database, pattern, duration, team, take);
    });
}

template <typename S>
FlatProjection locate_within_distance(const BasicDatabase<S>& database, SymbolRow<S> symbols,
                                      double tolerance, WorkerTeam& team) {
    return joined(team, [&](const PartSink& take) {
        locate_within_distance<S>(database, symbols, tolerance, team, take);
    });
}

#define QUARN_LOCATE_OF(S)                                                            \
    template void locate_within_gaps(                                                 \
        const BasicDatabase<S>&, SymbolRow<S>, double, WorkerTeam&, const PartSink&); \
    template FlatProjection locate_within_gaps(                                       \
        const BasicDatabase<S>&, SymbolRow<S>, double, WorkerTeam&);                  \
    template void locate_within_distance(                                             \
        const BasicDatabase<S>&, SymbolRow<S>, double, WorkerTeam&, const PartSink&); \
    template FlatProjection locate_within_distance(                                   \
        const BasicDatabase<S>&, SymbolRow<S>, double, WorkerTeam&);
QUARN_LOCATE_OF(Symbol)
QUARN_LOCATE_OF(std::uint16_t)
QUARN_LOCATE_OF(std::uint32_t)
#undef QUARN_LOCATE_OF

}  // namespace quarn
