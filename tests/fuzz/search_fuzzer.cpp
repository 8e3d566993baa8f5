// Runs both searches on a decoded case, in one thread, on a team and over a
// database cut into shards, and checks what must hold for any input: every
// entry inside its sequence, supports never above entries, results within k,
// the sizes and their order. Each pattern found, the exact top k and the scans
// the search grows patterns with must also agree with the plain reference.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "fuzz_case.hpp"
#include "reference/search.hpp"
#include "search/exact_top_k.hpp"

namespace {

using quarn::Pattern;
using quarn::PatternMiner;
using quarn::Projection;
using quarn::Sequence;
using quarn::SequenceDatabase;
using quarn::fuzz::require;
namespace reference = quarn::reference;

std::vector<Pattern> check_mine(PatternMiner& miner, const SequenceDatabase& database) {
    std::vector<Pattern> patterns = miner.mine(database);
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
        if (miner.max_size >= 0) {
            require(length <= std::max<std::size_t>(1, static_cast<std::size_t>(miner.max_size)),
                    "length <= max_size");
        }
        require(pattern.support >= 0, "support >= 0");
        require(static_cast<std::size_t>(pattern.support) <= pattern.projection_size(),
                "support <= entries");
        require(pattern.coef == 0.0, "coef untouched");
        require(seen.insert(pattern.pattern).second, "distinct patterns");
        quarn::fuzz::check_projection(pattern.projection(), database, length);
        require(reference::fields_of(pattern) ==
                    reference::pattern_of(miner, database, pattern.pattern),
                "a pattern found is the plain pattern of its symbols");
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
            require(patterns[i - 1].support <= pattern.support, "ascending support");
        }
    }
    return patterns;
}

bool same_patterns(const std::vector<Pattern>& a, const std::vector<Pattern>& b) {
    return reference::fields_of(a) == reference::fields_of(b);
}

// A team's speculative steps and split scans give what one thread gives;
// the exact search gives the plain top k, and returns k patterns whenever
// the best-first one does, none weaker at each rank.
void check_teams(const PatternMiner& settings, const SequenceDatabase& database,
                 const std::vector<Pattern>& best_first) {
    static quarn::WorkerTeam team(3);
    const quarn::Database flat(database);
    PatternMiner miner(settings);
    require(same_patterns(miner.mine(flat, team), best_first), "a team mines as one thread");
    const std::vector<Pattern> exact = quarn::mine_exact(settings, flat, quarn::serial_team());
    require(reference::fields_of(exact) == reference::top_k(settings, database),
            "the exact search finds the plain top k");
    require(same_patterns(quarn::mine_exact(settings, flat, team), exact),
            "a team searches exactly as one thread");
    require(exact.size() >= best_first.size(), "exact keeps as many");
    if (!settings.sort_alpha) {
        for (std::size_t i = 1; i <= best_first.size(); ++i) {
            require(exact[exact.size() - i].support >= best_first[best_first.size() - i].support,
                    "exact is never weaker at a rank");
        }
    }
}

// A database cut in two gives what it gives whole.
void check_shards(const PatternMiner& settings, const SequenceDatabase& database, std::size_t cut,
                  const std::vector<Pattern>& best_first) {
    const quarn::Database whole(database);
    quarn::fuzz::CutDatabase link(database, cut);
    require(
        same_patterns(quarn::mine_sharded(settings, link, link.sizes, 1, false, nullptr).patterns,
                      best_first),
        "shards mine as one database");
    require(
        same_patterns(quarn::mine_sharded(settings, link, link.sizes, 2, true, nullptr).patterns,
                      quarn::mine_exact(settings, whole, quarn::serial_team())),
        "shards search exactly as one database");
}

// Grows the pattern symbol by symbol as the search would, checking every
// step against the plain scans.
void check_growth(const PatternMiner& miner, const SequenceDatabase& database,
                  const Sequence& symbols) {
    if (symbols.empty()) return;
    Projection projection = miner.project_item(database, quarn::symbol_code(symbols[0]));
    require(projection == reference::first_occurrences(database, symbols[0], miner.min_size),
            "first occurrences agree with the plain scan");
    for (std::size_t length = 1; length < symbols.size(); ++length) {
        const Pattern grown(
            Sequence(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(length)),
            projection,
            {},
            0);
        const quarn::ExtendedProjection extended =
            miner.project_incremental(database, grown, quarn::symbol_code(symbols[length]));
        const quarn::ExtendedProjection plain = reference::extend(
            miner, database, projection, static_cast<std::int64_t>(length), symbols[length]);
        require(extended.projection == plain.projection && extended.support == plain.support,
                "extension agrees with the plain scan");
        projection = extended.projection;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quarn::fuzz::FuzzCase in = quarn::fuzz::decode(data, size);
    const std::vector<Pattern> best_first = check_mine(in.miner, in.database);
    check_teams(in.miner, in.database, best_first);
    check_shards(in.miner, in.database, in.cut, best_first);
    check_growth(in.miner, in.database, in.located);
    return 0;
}
