#include "search/search_node.hpp"

namespace quarn {

Pattern to_pattern(SearchNode&& node) {
    return Pattern(std::move(node.pattern), to_projection(node.projection),
                   to_candidate_set(node.candidates), node.support);
}

}  // namespace quarn
