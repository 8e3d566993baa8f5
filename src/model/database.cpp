/*
 * Builds a letter database from a list of sequences, counting all symbols first so that one
 * reserve covers every copy.
 */
#include "model/database.hpp"

#include <algorithm>

namespace quarn {

Database::Database(const SequenceDatabase& sequences) {
    std::size_t symbols = 0;
    for (const Sequence& sequence : sequences) symbols += sequence.size();
    reserve(sequences.size(), symbols);
    for (const Sequence& sequence : sequences) {
        add_sequence({sequence.data(), sequence.size()});
    }
}

}  // namespace quarn
