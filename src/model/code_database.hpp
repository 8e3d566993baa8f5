#pragma once

#include <cstdint>
#include <span>

#include "model/sourced_database.hpp"
#include "model/stop_check.hpp"

namespace quarn {

// The checks and constructions of databases of a vocabulary's codes, each
// in the width its vocabulary needs. A refusal is std::invalid_argument.

// Refuses a vocabulary size below 0 or past most_codes.
void check_vocabulary_size(std::int64_t vocabulary_size);

// Refuses an alpha past most_codes: the alphabet of codes is at most a
// vocabulary.
void check_code_alpha(std::int64_t alpha);

// The sequences of `codes`, `lengths[i]` of them for sequence i, back to
// back, every code below `vocabulary_size`. Another thread may write the
// caller's spans meanwhile: each item is read once, into the database, and
// checked as it is read. `stop` is asked now and then, and ends the work
// with Stopped.
CodeSequences code_sequences(std::span<const std::uint32_t> codes,
                             std::span<const std::int64_t> lengths, std::int64_t vocabulary_size,
                             StopCheck* stop = nullptr);

// The sequences with each code c replaced by table[c], which holds one code
// below most_codes for each code of their vocabulary: for a vocabulary merged
// from several. The new vocabulary holds `vocabulary_size` codes, or more
// where the highest new code needs them, so that every part of a merged
// vocabulary holds its codes in one width. The table is read once, as
// code_sequences reads its spans.
CodeSequences recoded(const CodeSequences& sequences, std::span<const std::uint32_t> table,
                      std::int64_t vocabulary_size, StopCheck* stop = nullptr);

}  // namespace quarn
