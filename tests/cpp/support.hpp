#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "model/miner_settings.hpp"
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

// A few small databases drawn from a fixed seed: up to 6 sequences of up to
// 10 symbols from the first `letters` letters, now and then a high byte.
inline std::vector<SequenceDatabase> random_databases(std::size_t count, int letters) {
    std::mt19937 random(20261215);
    std::vector<SequenceDatabase> databases(count);
    for (SequenceDatabase& database : databases) {
        database.resize(std::uniform_int_distribution<std::size_t>(0, 6)(random));
        for (Sequence& sequence : database) {
            sequence.resize(std::uniform_int_distribution<std::size_t>(0, 10)(random));
            for (Symbol& symbol : sequence) {
                const int drawn = std::uniform_int_distribution<int>(0, 4 * letters)(random);
                symbol = drawn == 0 ? high_byte : static_cast<Symbol>('a' + drawn % letters);
            }
        }
    }
    return databases;
}

// Settings for the random databases, each on a different edge of the rules.
inline std::vector<MinerSettings> random_case_settings() {
    return {
        {3, 1, 4, 2.0, 10, false},
        {4, 2, 3, 1.5, 5, true},
        {2, 1, -1, 3.0, int32_max, false},
        {5, 0, 5, 1.2, 3, false},
        {-1, 1, 3, 2.5, 20, true},
        {1, 2, 2, 2.0, 1, false},
        {3, 1, 6, 0.5, 8, false},
    };
}

}  // namespace quarn::test
