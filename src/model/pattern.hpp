#pragma once

#include <string>

#include "model/types.hpp"

namespace quarn {

struct Pattern {
    Sequence pattern;
    Projection projection;
    CandidateSet candidates;
    std::int32_t support;
    double coef = 0.0;

    Pattern(Sequence pattern, Projection projection, CandidateSet candidates, std::int32_t support)
        : pattern(std::move(pattern)),
          projection(std::move(projection)),
          candidates(std::move(candidates)),
          support(support) {}

    // Pattern('<symbols>'), the symbols' bytes unescaped.
    std::string text() const;

    friend bool operator<(const Pattern& a, const Pattern& b) { return a.support < b.support; }
    friend bool operator>(const Pattern& a, const Pattern& b) { return a.support > b.support; }
};

// Orders the search queue: the front holds the widest projection. Serves
// any record with a `projection`, the search's own nodes included.
struct queue_order {
    template <typename Record>
    bool operator()(const Record& a, const Record& b) const {
        return a.projection.size() < b.projection.size();
    }
};

// Extension of a pattern by one symbol: its projection and its support.
struct ExtendedProjection {
    Projection projection;
    std::int32_t support;
};

}  // namespace quarn
