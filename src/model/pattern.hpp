#pragma once

#include <algorithm>
#include <string>

#include "model/types.hpp"

namespace quarn {

class Pattern {
public:
    Sequence pattern;
    CandidateSet candidates;
    std::int32_t support;
    double coef = 0.0;

    Pattern(Sequence pattern, Projection projection, CandidateSet candidates, std::int32_t support)
        : pattern(std::move(pattern)),
          candidates(std::move(candidates)),
          support(support),
          projection_(std::move(projection)) {}

    // A pattern as a search finds it, with its entries in sequence order.
    static Pattern found(Sequence pattern, FlatProjection entries, CandidateSet candidates,
                         std::int32_t support) {
        Pattern made(std::move(pattern), {}, std::move(candidates), support);
        made.entries_ = std::move(entries);
        made.mapped_ = false;
        return made;
    }

    // Sequence index -> occurrence. A found pattern's map is built on the
    // first call, as a map made from its entries in sequence order; many
    // results are never read, and the map costs more than the search found
    // them for. Not safe for a first call from two threads at once: the
    // Python callers hold the interpreter lock.
    const Projection& projection() const {
        if (!mapped_) {
            projection_ = to_projection(entries_);
            FlatProjection().swap(entries_);
            mapped_ = true;
        }
        return projection_;
    }
    void set_projection(Projection projection) {
        projection_ = std::move(projection);
        FlatProjection().swap(entries_);
        mapped_ = true;
    }
    std::size_t projection_size() const { return mapped_ ? projection_.size() : entries_.size(); }
    // The entries in sequence order, taken out of the pattern without
    // building its map.
    FlatProjection take_entries() && {
        if (!mapped_) return std::move(entries_);
        FlatProjection entries = to_flat(projection_);
        std::ranges::sort(entries, {}, &OccurrenceEntry::sequence);
        return entries;
    }

    // Pattern('<symbols>'), the symbols' bytes unescaped.
    std::string text() const;

    friend bool operator<(const Pattern& a, const Pattern& b) { return a.support < b.support; }
    friend bool operator>(const Pattern& a, const Pattern& b) { return a.support > b.support; }

private:
    mutable Projection projection_;
    mutable FlatProjection entries_;
    mutable bool mapped_ = true;
};

// Extension of a pattern by one symbol: its projection and its support.
struct ExtendedProjection {
    Projection projection;
    std::int32_t support;
};

}  // namespace quarn
