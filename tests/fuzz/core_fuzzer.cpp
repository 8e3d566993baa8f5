// Decodes a byte string into settings, a database and a pattern, runs the
// search and both locate operations, and checks what must hold for any input;
// the locate operations and the scans the search grows patterns with must
// also agree with the plain forms below.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "cluster/shard.hpp"
#include "cluster/sharded_search.hpp"
#include "projection/locate.hpp"
#include "search/exact_top_k.hpp"
#include "search/pattern_miner.hpp"

namespace {

using quarn::Pattern;
using quarn::PatternMiner;
using quarn::Projection;
using quarn::Sequence;
using quarn::SequenceDatabase;

// Aborts after naming the broken rule on stderr, so the fuzzing engine keeps the input as a crash;
// a true condition returns at once.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Chooses among three readings of a 32-bit setting: a small range from -3 to 12 for ordinary
// cases, one listed boundary value, or any int32. The selector consumes bytes itself, so it moves
// the start of every later read.
std::int32_t setting(FuzzedDataProvider& in) {
    constexpr std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::min() + 1,
                                         -2,
                                         -1,
                                         0,
                                         1,
                                         31,
                                         32,
                                         std::numeric_limits<std::int32_t>::max() - 1,
                                         std::numeric_limits<std::int32_t>::max()};
    // FuzzedDataProvider returns the range minimum once bytes run out, so an exhausted input takes
    // case 0 and then gets -3 for every remaining setting.
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return in.ConsumeIntegralInRange<std::int32_t>(-3, 12);
        case 1: return in.PickValueInArray(extremes);
        default: return in.ConsumeIntegral<std::int32_t>();
    }
}

// Same three-way choice for doubles; the listed values add NaN, both infinities, signed zero, huge
// and tiny magnitudes, and values at and just beyond the int32 limits, which duration and
// tolerance then carry into the code under test.
double real(FuzzedDataProvider& in) {
    constexpr double extremes[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   1e300,
                                   -1e300,
                                   1e-300,
                                   -0.0,
                                   0.0,
                                   1.0,
                                   2.0,
                                   1.5,
                                   0.99,
                                   2147483647.0,
                                   2147483648.0,
                                   -2147483649.0};
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return in.ConsumeFloatingPointInRange(-3.0, 4.0);
        case 1: return in.PickValueInArray(extremes);
        default: return in.ConsumeFloatingPoint<double>();
    }
}

// One coin decides whether every symbol is an arbitrary byte or one of 'a' to 'd'; the four-letter
// alphabet makes repeats, and so multi-symbol matches, likely.
Sequence symbols(FuzzedDataProvider& in, std::size_t max_length) {
    const bool any_byte = in.ConsumeBool();
    // The length is read before any symbol, and once the input runs out each remaining symbol
    // reads as the minimum, which is 'a' or byte 0.
    Sequence sequence(in.ConsumeIntegralInRange<std::size_t>(0, max_length));
    for (char& symbol : sequence) {
        symbol = any_byte ? static_cast<char>(in.ConsumeIntegral<std::uint8_t>())
                          : static_cast<char>('a' + in.ConsumeIntegralInRange(0, 3));
    }
    return sequence;
}

// Every entry lies inside its sequence and spans at least `length` positions.
void check_projection(const Projection& projection, const SequenceDatabase& database,
                      std::size_t length) {
    // Keys index the database and values are half-open ranges, so a one-symbol match at position j
    // appears as (j, j+1).
    for (const auto& [index, occurrence] : projection) {
        require(index >= 0 && static_cast<std::size_t>(index) < database.size(), "key in range");
        const auto [start, end] = occurrence;
        require(start >= 0 && start < end, "0 <= start < end");
        require(static_cast<std::size_t>(end) <= database[static_cast<std::size_t>(index)].size(),
                "end within its sequence");
        // The previous check made end greater than start, so the difference is positive before the
        // cast; gaps let a span exceed the pattern length, but it can never fall short of it.
        require(static_cast<std::size_t>(end - start) >= length, "span covers the pattern");
    }
}

// Runs the best-first search on the plain database and checks the rules that hold for any result
// set, then returns the patterns so that the team and shard runs can be compared against them.
std::vector<Pattern> check_mine(PatternMiner& miner, const SequenceDatabase& database) {
    std::vector<Pattern> patterns = miner.mine(database);
    // A k of zero or less must give no patterns, while a positive k caps the count.
    require(miner.k > 0 || patterns.empty(), "no results without room for them");
    require(miner.k <= 0 || patterns.size() <= static_cast<std::size_t>(miner.k), "at most k");
    require(static_cast<std::size_t>(miner.result_count) == patterns.size(), "result_count");
    require(miner.results.empty(), "results drained");
    std::set<Sequence> seen;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const Pattern& pattern = patterns[i];
        const std::size_t length = pattern.pattern.size();
        require(length >= 1, "no empty pattern");
        require(length >= quarn::widen_setting(miner.min_size), "length >= min_size");
        // A negative max_size means there is no upper bound to check. A max_size of 0 still admits
        // one-symbol patterns, because the bound is raised to 1.
        if (miner.max_size >= 0) {
            require(length <= std::max<std::size_t>(1, static_cast<std::size_t>(miner.max_size)),
                    "length <= max_size");
        }
        require(pattern.support >= 0, "support >= 0");
        // Each sequence adds at most one to support, so support cannot exceed the number of
        // projection entries.
        require(static_cast<std::size_t>(pattern.support) <= pattern.projection_size(),
                "support <= entries");
        // The search itself must leave coef at zero in every pattern it returns.
        require(pattern.coef == 0.0, "coef untouched");
        require(seen.insert(pattern.pattern).second, "distinct patterns");
        check_projection(pattern.projection(), database, length);
        // With sort_alpha set, each pattern must sort strictly after the one before it. Symbols
        // are compared through quarn::symbol_code instead of raw char, because the order of bytes
        // above 127 as char depends on whether char is signed.
        if (i > 0 && miner.sort_alpha) {
            const Sequence& previous = patterns[i - 1].pattern;
            require(
                std::lexicographical_compare(
                    previous.begin(),
                    previous.end(),
                    pattern.pattern.begin(),
                    pattern.pattern.end(),
                    [](char a, char b) { return quarn::symbol_code(a) < quarn::symbol_code(b); }),
                "strictly ascending symbols");
        } else if (i > 0) {
            // Without sort_alpha, support must not fall from first to last, so the strongest
            // pattern comes last.
            require(patterns[i - 1].support <= pattern.support, "ascending support");
        }
    }
    return patterns;
}

// Plain forms of the rules, one loop each, in 64-bit arithmetic.

Projection plain_first_occurrences(const SequenceDatabase& database, char item,
                                   std::int32_t min_size) {
    // Records the first position of item in each sequence, but only while at least min_size
    // positions remain from it; a negative min_size gives an empty projection. Example: "abca",
    // item 'a', min_size 2 gives (0, 1), while item 'c' with min_size 4 gives no entry because 2 +
    // 4 > 4.
    Projection projection;
    for (std::size_t i = 0; i < database.size(); ++i) {
        const auto length = static_cast<std::int64_t>(database[i].size());
        // Once j + min_size exceeds the length, every later j fails too, so ending the loop
        // matches skipping those positions. With 64-bit j, a min_size of INT32_MAX simply fails at
        // j = 0.
        for (std::int64_t j = 0; j < length && (min_size < 0 ? false : j + min_size <= length);
             ++j) {
            if (database[i][static_cast<std::size_t>(j)] == item) {
                projection[static_cast<std::int32_t>(i)] = {static_cast<std::int32_t>(j),
                                                            static_cast<std::int32_t>(j + 1)};
                break;
            }
        }
    }
    return projection;
}

// For each occurrence, scans forward from its end for the first item and records (old start, p +
// 1). The scan limit is the smallest of start + max_gap + length + 1, start + max_span and the
// sequence size. Example: start 1, max_gap 0, length 2, max_span 10 and size 8 give min(4, 11, 8)
// = 4.
quarn::ExtendedProjection plain_extension(const PatternMiner& miner,
                                          const SequenceDatabase& database,
                                          const Projection& projection, std::int64_t length,
                                          char item) {
    quarn::ExtendedProjection extended{{}, 0};
    const std::int64_t threshold =
        quarn::truncate_to_int32((miner.duration - 1.0) * static_cast<double>(length));
    for (const auto& [index, occurrence] : projection) {
        const Sequence& sequence = database[static_cast<std::size_t>(index)];
        const std::int64_t start = occurrence.first;
        const std::int64_t limit = std::min({start + miner.max_gap + length + 1,
                                             start + miner.max_span,
                                             static_cast<std::int64_t>(sequence.size())});
        // The scan stops at the first hit even when that hit adds no support, so an entry can
        // exist without counting toward support.
        for (std::int64_t p = occurrence.second; p < limit; ++p) {
            if (sequence[static_cast<std::size_t>(p)] != item) continue;
            extended.projection[index] = {occurrence.first, static_cast<std::int32_t>(p + 1)};
            // Both sides are compared as unsigned 64-bit values. The gap p - start - length is
            // never negative, because a span covers at least length positions. A threshold of 0
            // counts no extension, and a negative threshold wraps to a huge value, so every hit
            // counts. Example: start 0, length 2, hit at p = 3 gives gap 1, which counts with
            // threshold 2 but not with threshold 1.
            if (static_cast<std::uint64_t>(p - start - length) <
                static_cast<std::uint64_t>(threshold)) {
                ++extended.support;
            }
            break;
        }
    }
    return extended;
}

// Matches the pattern greedily from the left in each sequence. The first matched symbol fixes
// start, and every non-matching symbol after it counts as a gap. The sequence is dropped once the
// gaps exceed the budget, and no later start is tried. Example: with budget 1, pattern "ab" yields
// (0, 3) in "axb" but no entry in "axxb".
Projection plain_project(const SequenceDatabase& database, const Sequence& pattern,
                         double duration) {
    Projection projection;
    // This return also keeps pattern[matched] from indexing an empty pattern.
    if (pattern.empty()) return projection;
    const auto n = static_cast<std::int64_t>(pattern.size());
    const std::int64_t budget = quarn::truncate_to_int32(static_cast<double>(n) * duration) - n;
    for (std::size_t i = 0; i < database.size(); ++i) {
        std::int64_t matched = 0, start = 0, gaps = 0;
        for (std::size_t p = 0; p < database[i].size(); ++p) {
            if (database[i][p] == pattern[static_cast<std::size_t>(matched)]) {
                if (matched == 0) start = static_cast<std::int64_t>(p);
                if (++matched == n) {
                    projection[static_cast<std::int32_t>(i)] = {static_cast<std::int32_t>(start),
                                                                static_cast<std::int32_t>(p + 1)};
                    break;
                }
            } else if (matched > 0 && ++gaps > budget) {
                break;
            }
        }
    }
    return projection;
}

// Slides an n-wide window over each sequence and sums squared differences of symbol_code. It
// records the first window whose sum is strictly below (n * tolerance)^2. A tolerance of 0
// therefore matches nothing, not even an exact copy. A negative tolerance acts like its absolute
// value, and NaN matches nothing.
Projection plain_project_soft(const SequenceDatabase& database, const Sequence& pattern,
                              double tolerance) {
    Projection projection;
    const std::size_t n = pattern.size();
    if (n == 0) return projection;
    const double bound = static_cast<double>(n) * tolerance;
    const double threshold = bound * bound;
    for (std::size_t i = 0; i < database.size(); ++i) {
        for (std::size_t j = 0; j + n <= database[i].size(); ++j) {
            double sum = 0.0;
            for (std::size_t t = 0; t < n; ++t) {
                const std::int32_t difference =
                    quarn::symbol_code(database[i][j + t]) - quarn::symbol_code(pattern[t]);
                sum += static_cast<double>(difference * difference);
                // Stopping early leaves a sum above the threshold, which the strict test below
                // rejects just as a full sum would; a sum exactly equal to the threshold is also
                // rejected.
                if (sum > threshold) break;
            }
            if (sum < threshold) {
                projection[static_cast<std::int32_t>(i)] = {static_cast<std::int32_t>(j),
                                                            static_cast<std::int32_t>(j + n)};
                break;
            }
        }
    }
    return projection;
}

// Four-iterator std::equal also requires equal lengths. coef is not compared.
bool same_patterns(const std::vector<Pattern>& a, const std::vector<Pattern>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const Pattern& x, const Pattern& y) {
            return x.pattern == y.pattern && x.projection() == y.projection() &&
                   x.candidates == y.candidates && x.support == y.support;
        });
}

// A team's speculative steps and split scans give what one thread gives;
// the exact search returns k patterns whenever the best-first one does,
// none weaker at each rank.
void check_teams(const PatternMiner& settings, const SequenceDatabase& database,
                 const std::vector<Pattern>& best_first) {
    // Static, so one team of three workers is built once and reused across every input the process
    // runs.
    static quarn::WorkerTeam team(3);
    const quarn::Database flat(database);
    // Built from the same six settings, so any difference from best_first comes from the team and
    // the flat Database alone.
    PatternMiner miner(settings.alpha,
                       settings.min_size,
                       settings.max_size,
                       settings.duration,
                       settings.k,
                       settings.sort_alpha);
    require(same_patterns(miner.mine(flat, team), best_first), "a team mines as one thread");
    const std::vector<Pattern> exact = quarn::mine_exact(settings, flat, quarn::serial_team());
    require(same_patterns(quarn::mine_exact(settings, flat, team), exact),
            "a team searches exactly as one thread");
    // This size check keeps exact[exact.size() - i] in range in the loop below.
    require(exact.size() >= best_first.size(), "exact keeps as many");
    // Ranks are compared from the strongest end only when both lists are ordered by support;
    // alphabetical order does not line ranks up. Example: best_first supports {2, 3} against exact
    // {1, 2, 4} compares 4 with 3 and then 2 with 2.
    if (!settings.sort_alpha) {
        for (std::size_t i = 1; i <= best_first.size(); ++i) {
            require(exact[exact.size() - i].support >= best_first[best_first.size() - i].support,
                    "exact is never weaker at a rank");
        }
    }
}

// Shards that each hold one side of `cut`, reached in this process.
class CutDatabase final : public quarn::ShardLink {
public:
    // Indices below cut go to part 0 and the rest to part 1, so cut 0 or cut equal to the size
    // leaves one shard empty; sizes lists each part's count in shard order.
    CutDatabase(const SequenceDatabase& database, std::size_t cut) {
        for (std::size_t i = 0; i < database.size(); ++i) {
            parts_[i < cut ? 0 : 1].add_sequence(
                std::string_view(database[i].data(), database[i].size()));
        }
        for (const quarn::Database& part : parts_) {
            sizes.push_back(part.size());
            shards_.push_back(std::make_unique<quarn::Shard>(part, 2));
        }
    }

    // Sends the same request to each shard and returns the replies in shard order, matching sizes.
    std::vector<std::string> exchange(const std::string& request) override {
        std::vector<std::string> replies;
        for (const auto& shard : shards_) replies.push_back(shard->handle(request));
        return replies;
    }

    std::vector<std::size_t> sizes;

private:
    std::array<quarn::Database, 2> parts_;
    std::vector<std::unique_ptr<quarn::Shard>> shards_;
};

// A database cut in two gives what it gives whole.
void check_shards(const PatternMiner& settings, const SequenceDatabase& database, std::size_t cut,
                  const Sequence& located, const std::vector<Pattern>& best_first) {
    // The first sharded run must match the single-database best-first result, and the second must
    // match mine_exact over the whole database.
    const quarn::Database whole(database);
    CutDatabase link(database, cut);
    require(
        same_patterns(quarn::mine_sharded(settings, link, link.sizes, 1, false, nullptr).patterns,
                      best_first),
        "shards mine as one database");
    require(
        same_patterns(quarn::mine_sharded(settings, link, link.sizes, 2, true, nullptr).patterns,
                      quarn::mine_exact(settings, whole, quarn::serial_team())),
        "shards search exactly as one database");
    const std::string_view pattern(located.data(), located.size());
    require(quarn::to_projection(quarn::locate_sharded(quarn::ShardOperation::locate_within_gaps,
                                                       link,
                                                       link.sizes,
                                                       pattern,
                                                       settings.duration)) ==
                quarn::to_projection(quarn::locate_within_gaps(
                    whole, pattern, settings.duration, quarn::serial_team())),
            "shards locate as one database");
}

// Grows the located pattern symbol by symbol as the search would, checking
// every step against the plain forms.
void check_growth(const PatternMiner& miner, const SequenceDatabase& database,
                  const Sequence& symbols) {
    if (symbols.empty()) return;
    // The first step compares char directly with item in the plain scan, while the miner receives
    // symbol_code of the same char.
    Projection projection = miner.project_item(database, quarn::symbol_code(symbols[0]));
    require(projection == plain_first_occurrences(database, symbols[0], miner.min_size),
            "first occurrences agree with the plain scan");
    for (std::size_t length = 1; length < symbols.size(); ++length) {
        // Pattern of the first length symbols, carrying the projection reached so far, as the
        // search would hold it before extending.
        const Pattern grown(
            Sequence(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(length)),
            projection,
            {},
            0);
        const quarn::ExtendedProjection extended =
            miner.project_incremental(database, grown, quarn::symbol_code(symbols[length]));
        const quarn::ExtendedProjection plain = plain_extension(
            miner, database, projection, static_cast<std::int64_t>(length), symbols[length]);
        require(extended.projection == plain.projection && extended.support == plain.support,
                "extension agrees with the plain scan");
        // Carries the miner's result forward, so sequences with no extension drop out of later
        // steps.
        projection = extended.projection;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::int32_t alpha = setting(in);
    const std::int32_t min_size = setting(in);
    const std::int32_t max_size = setting(in);
    const double duration = real(in);
    const std::int32_t k = setting(in);
    const bool sort_alpha = in.ConsumeBool();
    const double tolerance = real(in);
    Pattern located(symbols(in, 5), {}, {}, 0);

    // Small enough that an unbounded search of every subsequence stays cheap.
    SequenceDatabase database(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (Sequence& sequence : database) sequence = symbols(in, 10);

    // The range includes both 0 and the size, so either part may be empty.
    const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, database.size());

    PatternMiner miner(alpha, min_size, max_size, duration, k, sort_alpha);
    // Runs first, because its results are the baseline for the team and shard checks.
    const std::vector<Pattern> best_first = check_mine(miner, database);
    check_teams(miner, database, best_first);
    check_shards(miner, database, cut, located.pattern, best_first);

    const std::size_t length = located.pattern.size();
    // Each match must begin on the pattern's first symbol and end on its last, with any gap
    // symbols between them.
    const Projection exact = miner.project(database, located);
    check_projection(exact, database, length);
    for (const auto& [index, occurrence] : exact) {
        const Sequence& sequence = database[static_cast<std::size_t>(index)];
        require(
            sequence[static_cast<std::size_t>(occurrence.first)] == located.pattern.front() &&
                sequence[static_cast<std::size_t>(occurrence.second - 1)] == located.pattern.back(),
            "exact match ends on the pattern's symbols");
    }
    require(exact == plain_project(database, located.pattern, duration),
            "project agrees with the plain match");
    check_growth(miner, database, located.pattern);
    // A soft match spans exactly n positions, unlike an exact match, which can widen with gaps.
    const Projection soft = miner.project_soft(database, located, tolerance);
    require(soft == plain_project_soft(database, located.pattern, tolerance),
            "project_soft agrees with the plain windows");
    check_projection(soft, database, length);
    for (const auto& [index, occurrence] : soft) {
        require(static_cast<std::size_t>(occurrence.second - occurrence.first) == length,
                "soft match spans the pattern's length");
    }
    return 0;
}
