/*
 * Renders a pattern as its symbols' raw bytes wrapped in Pattern('…').
 */
#include "model/pattern.hpp"

namespace quarn {

std::string Pattern::text() const {
    std::string text = "Pattern('";
    text.append(pattern.begin(), pattern.end());
    text += "')";
    return text;
}

}  // namespace quarn
