/*
 * Builds databases of vocabulary codes from a caller's flat codes and per-sequence lengths, or by
 * recoding an existing database through a table. Both paths check the vocabulary size and settle
 * each sequence's length first. They then pass a per-index code reader to filled, which writes
 * 2-byte symbols when the vocabulary has at most most_short_codes codes and 4-byte symbols
 * otherwise. Each code is read and checked once, as it is written, so a bad code throws
 * std::invalid_argument partway through the fill and nothing is returned.
 */
#include "model/code_database.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quarn {

namespace {

// Codes below `vocabulary_size`, `code_at(i)` the i-th, into a database of
// the width it needs.
template <typename CodeAt>
CodeSequences filled(CodeAt&& code_at, std::size_t code_count,
                     const std::vector<std::uint64_t>& lengths, std::uint64_t vocabulary_size,
                     StopCheck* stop) {
    // Generic over the database type so one loop serves both widths. The cast to S cannot lose
    // bits, because every code is below a vocabulary of at most 2^16 codes when S is 16-bit; with
    // 65536 codes the highest is 65535.
    const auto fill = [&](auto database) {
        using S = typename decltype(database)::Symbol;
        PacedStopCheck pace(stop);
        // Exact counts are reserved, so the per-sequence resizes in add_sequence never reallocate.
        database.reserve(lengths.size(), code_count);
        // Walks the flat codes across all sequences; because the lengths sum to code_count, it
        // ends at exactly code_count.
        std::size_t next = 0;
        for (const std::uint64_t length : lengths) {
            S* symbols = database.add_sequence(length);
            for (std::size_t j = 0; j < length; ++j) {
                // One step per symbol lets the stop check end a long fill between symbols.
                pace.step();
                symbols[j] = static_cast<S>(code_at(next++));
            }
        }
        return CodeSequences{std::move(database), vocabulary_size};
    };
    // For example, a vocabulary of 70000 codes exceeds 65536 and takes the 4-byte form.
    if (vocabulary_size <= most_short_codes) return fill(ShortCodeDatabase());
    return fill(LongCodeDatabase());
}

// The lengths, checked to add up to `code_count`.
std::vector<std::uint64_t> checked_lengths(std::span<const std::int64_t> lengths,
                                           std::size_t code_count) {
    // Totals are kept unsigned, and each length is refused before the cast, so a negative length
    // never turns into a huge count.
    std::vector<std::uint64_t> checked(lengths.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::int64_t length = lengths[i];
        if (length < 0) {
            throw std::invalid_argument("lengths must not be negative, not " +
                                        std::to_string(length) + " at index " + std::to_string(i));
        }
        checked[i] = static_cast<std::uint64_t>(length);
        // Capped past the codes' count: a sum past 64 bits would wrap, maybe onto it.
        const std::uint64_t left = code_count - std::min<std::uint64_t>(total, code_count);
        // Once the total passes code_count it is pinned at code_count + 1 and stays there, because
        // left is then 0. For example, with 10 codes, a total of 7 and a length of 5, left is 3,
        // so total becomes 11.
        total = checked[i] > left ? code_count + 1 : total + checked[i];
    }
    if (total > code_count) {
        throw std::invalid_argument("lengths add up to more than the " +
                                    std::to_string(code_count) + " codes given");
    }
    // Only a shortfall reaches this point, and its message reports the exact total.
    if (total != code_count) {
        throw std::invalid_argument("lengths add up to " + std::to_string(total) + ", not to the " +
                                    std::to_string(code_count) + " codes given");
    }
    return checked;
}

}  // namespace

void check_vocabulary_size(std::int64_t vocabulary_size) {
    // The sign test comes before the cast, so the accepted range is 0 to most_codes inclusive.
    if (vocabulary_size < 0 || static_cast<std::uint64_t>(vocabulary_size) > most_codes) {
        throw std::invalid_argument("vocabulary_size must be from 0 to " +
                                    std::to_string(most_codes) + ", not " +
                                    std::to_string(vocabulary_size));
    }
}

void check_code_alpha(std::int64_t alpha) {
    // Only an upper bound is checked, so zero or negative alphas pass.
    if (alpha > static_cast<std::int64_t>(most_codes)) {
        throw std::invalid_argument("alpha must be at most " + std::to_string(most_codes) +
                                    " on a database of codes, not " + std::to_string(alpha));
    }
}

CodeSequences code_sequences(std::span<const std::uint32_t> codes,
                             std::span<const std::int64_t> lengths, std::int64_t vocabulary_size,
                             StopCheck* stop) {
    check_vocabulary_size(vocabulary_size);
    const auto size = static_cast<std::uint64_t>(vocabulary_size);
    // The lengths are checked against the number of codes before any code is read.
    const std::vector<std::uint64_t> checked = checked_lengths(lengths, codes.size());
    // Each code is read once, inside filled, and the checked value is the one stored. With a
    // vocabulary of 0, every code is refused, so only empty input succeeds.
    const auto checked_code = [&](std::size_t i) {
        const std::uint32_t code = codes[i];
        if (code >= size) {
            throw std::invalid_argument("codes must be below vocabulary_size " +
                                        std::to_string(size) + ", not " + std::to_string(code) +
                                        " at index " + std::to_string(i));
        }
        return code;
    };
    return filled(checked_code, codes.size(), checked, size, stop);
}

CodeSequences recoded(const CodeSequences& sequences, std::span<const std::uint32_t> table,
                      std::int64_t vocabulary_size, StopCheck* stop) {
    check_vocabulary_size(vocabulary_size);
    // The old vocabulary's size is the number of entries the table must have, one per old code.
    if (table.size() != sequences.vocabulary_size) {
        throw std::invalid_argument("table must hold one code for each of the " +
                                    std::to_string(sequences.vocabulary_size) +
                                    " codes of the vocabulary, not " +
                                    std::to_string(table.size()));
    }
    // Copied as checked: the caller's table may change meanwhile.
    std::vector<std::uint32_t> replacements(table.size());
    // The new size grows to one past the highest replacement. For example, vocabulary_size 10 and
    // a largest table code of 300 give 301, which fixes the width filled chooses.
    auto size = static_cast<std::uint64_t>(vocabulary_size);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::uint32_t code = table[i];
        // Codes below most_codes keep size + 1 within 2^24, so the grown size never exceeds
        // most_codes.
        if (code >= most_codes) {
            throw std::invalid_argument("table's codes must be below " +
                                        std::to_string(most_codes) + ", not " +
                                        std::to_string(code) + " at index " + std::to_string(i));
        }
        replacements[i] = code;
        size = std::max<std::uint64_t>(size, code + 1U);
    }
    // Visits whichever width the old database holds. Each sequence keeps its length, and each old
    // symbol indexes the checked copy, not the caller's table.
    return std::visit(
        [&](const auto& database) {
            const auto all = database.all_symbols();
            std::vector<std::uint64_t> lengths(database.size());
            for (std::size_t i = 0; i < database.size(); ++i) lengths[i] = database[i].size();
            return filled([&](std::size_t i) { return replacements[all[i]]; },
                          all.size(),
                          lengths,
                          size,
                          stop);
        },
        sequences.sequences);
}

}  // namespace quarn
