#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "model/types.hpp"

namespace quarn::test {

constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
// A symbol past ASCII: its byte reads as -23.
constexpr char high_byte = static_cast<char>(0xE9);

inline Sequence seq(std::string_view symbols) { return Sequence(symbols.begin(), symbols.end()); }

inline CandidateSet set_of(std::string_view symbols) {
    return CandidateSet(symbols.begin(), symbols.end());
}

}  // namespace quarn::test
