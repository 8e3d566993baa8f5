/*
 * Reads files of white-space-separated tokens into a database of integer codes and a joined
 * vocabulary, and merges such vocabularies. TokenFilesReader::add checks a file for UTF-8 first,
 * then splits each line into words, giving each new word a provisional id in order of first
 * appearance through an open-addressing table and storing ids back to back with running sequence
 * ends. take sorts the distinct words, by number when all are whole numbers and bytewise
 * otherwise, maps ids to codes in that order and builds 2- or 4-byte sequences.
 * merged_vocabularies merges sorted vocabularies through a heap.
 */
#include "model/token_files.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <utility>

namespace quarn {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Covers tab through carriage return, so a carriage return ending a line is a separator and never
// joins the line's last word.
bool is_word_space(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// The length of the valid UTF-8 sequence that opens `text` (no overlong
// forms, surrogates or values past U+10FFFF), 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text) {
    // `text` must not be empty; byte(i) reads 0 past the end, which no continuation range holds,
    // so a sequence cut off by the end gives 0.
    const auto lead = static_cast<unsigned char>(text[0]);
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U;
    };
    const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(i) >= low && byte(i) <= high;
    };
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After 0xE0 the second byte must reach 0xA0 to rule out overlong forms, and after 0xED it
        // stops at 0x9F to rule out surrogates: ED A0 80, which would be U+D800, gives 0.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After 0xF0 the second byte must reach 0x90, and after 0xF4 it stops at 0x8F, so F4 90 80
        // 80, past U+10FFFF, gives 0; leads from 0xF5 up fall through to 0.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// Where the text stops being UTF-8, npos when it never does. ASCII, the
// common case, is skipped 8 bytes at a time.
std::size_t first_invalid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // The mask keeps the top bit of each of the eight bytes, so zero means all eight are
        // ASCII; otherwise one sequence is decoded at i and the next pass tries a block again.
        if (text.size() - i >= 8) {
            std::uint64_t block = 0;
            std::memcpy(&block, text.data() + i, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const std::size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

std::uint32_t word_hash(std::string_view word) {
    // Seeding with the length keeps a word apart from the same word followed by zero bytes, which
    // the zero-padded tail block would otherwise hash alike.
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ word.size();
    std::size_t i = 0;
    for (; i + 8 <= word.size(); i += 8) {
        std::uint64_t block = 0;
        std::memcpy(&block, word.data() + i, 8);
        hash = (hash ^ block) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 32;
    }
    if (i < word.size()) {
        std::uint64_t block = 0;
        std::memcpy(&block, word.data() + i, word.size() - i);
        hash = (hash ^ block) * 0xFF51AFD7ED558CCDULL;
    }
    hash ^= hash >> 29;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return static_cast<std::uint32_t>(hash >> 32);
}

// Line `number`, from 1, of the text, without its line feed.
std::string_view line_of(std::string_view text, std::size_t number) {
    std::size_t begin = 0;
    for (; number > 1; --number) begin = text.find('\n', begin) + 1;
    return text.substr(begin, text.find('\n', begin) - begin);
}

// sequence_ends holds running counts, so with ends {2, 5} the sequences are ids[0..2) and
// ids[2..5), each id replaced by its code; every code lies below the distinct count, which take
// compares with most_short_codes to pick S.
template <typename S>
BasicDatabase<S> coded(const std::vector<std::uint32_t>& ids,
                       const std::vector<std::uint64_t>& sequence_ends,
                       const std::vector<std::uint32_t>& code_of_id, PacedStopCheck& pace) {
    BasicDatabase<S> database;
    database.reserve(sequence_ends.size(), ids.size());
    std::uint64_t begin = 0;
    for (const std::uint64_t end : sequence_ends) {
        S* symbols = database.add_sequence(end - begin);
        for (std::uint64_t i = begin; i < end; ++i) {
            pace.step();
            *symbols++ = static_cast<S>(code_of_id[ids[i]]);
        }
        begin = end;
    }
    return database;
}

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// A whole number's sign (-1, 0 or 1) and its digits without leading zeros.
std::pair<int, std::string_view> signed_digits(std::string_view word) {
    const bool negative = word.front() == '-';
    if (negative || word.front() == '+') word.remove_prefix(1);
    word.remove_prefix(std::min(word.find_first_not_of('0'), word.size()));
    if (word.empty()) return {0, word};
    return {negative ? -1 : 1, word};
}

// -1, 0 or 1 as the number of `a` digits stands below, at or above that of
// `b`, both without leading zeros: exact at any length.
int compared_magnitudes(std::string_view a, std::string_view b) {
    // Without leading zeros the longer digit string is the larger number, and equal lengths
    // compare like their bytes: "98" against "102" gives -1 from the lengths alone.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int compared = a.compare(b);
    return (compared > 0) - (compared < 0);
}

}  // namespace

bool is_whole_number(std::string_view word) {
    if (word.starts_with('-') || word.starts_with('+')) word.remove_prefix(1);
    return !word.empty() && std::all_of(word.begin(), word.end(), is_digit);
}

bool word_before(WordOrder order, std::string_view a, std::string_view b) {
    if (order == WordOrder::numeric) {
        const auto [sign_a, digits_a] = signed_digits(a);
        const auto [sign_b, digits_b] = signed_digits(b);
        if (sign_a != sign_b) return sign_a < sign_b;
        // Multiplying by the sign reverses the magnitude order for negatives: for -10 and -9 the
        // magnitudes give 1, times -1 is -1, so -10 comes first.
        const int compared = sign_a * compared_magnitudes(digits_a, digits_b);
        if (compared != 0) return compared < 0;
    }
    // Equal values such as 09 and 9 fall to the bytewise comparison, which puts 09 first since '0'
    // is below '9'.
    return a < b;
}

WordOrder order_of(std::span<const std::string_view> words) {
    return std::all_of(words.begin(), words.end(), is_whole_number) ? WordOrder::numeric
                                                                    : WordOrder::bytewise;
}

std::optional<RefusedTokenLine> TokenFilesReader::add(std::string name, std::string_view text,
                                                      StopCheck* stop) {
    // `whole` keeps the byte order mark so that the offset and line number of a refusal count from
    // the very start of the file.
    const std::string_view whole = text;
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    const std::size_t invalid = first_invalid_utf8(text);
    if (invalid != std::string_view::npos) {
        const auto offset = static_cast<std::size_t>(text.data() - whole.data()) + invalid;
        const std::size_t number =
            1 + static_cast<std::size_t>(std::count(
                    whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        return RefusedTokenLine{{number, line_of(whole, number)},
                                RefusedTokenLine::Reason::not_utf8};
    }
    // The name is kept only once the UTF-8 check passes, so a not_utf8 refusal leaves the reader
    // as it was.
    sources_.files.push_back(std::move(name));
    PacedStopCheck pace(stop);
    std::uint64_t number = 0;
    while (!text.empty()) {
        pace.step();
        // Every line, blank or not, advances the count, so sources_.lines holds the file's own
        // line numbers; a final line feed leaves `text` empty and adds no line.
        ++number;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        std::size_t p = 0;
        const auto next_word = [&]() -> std::string_view {
            while (p < line.size() && is_word_space(line[p])) ++p;
            const std::size_t begin = p;
            while (p < line.size() && !is_word_space(line[p])) ++p;
            return line.substr(begin, p - begin);
        };
        std::string_view word = next_word();
        if (word.empty()) continue;
        for (; !word.empty(); word = next_word()) {
            pace.step();
            ids_.push_back(id_of(word));
            // word_starts_ holds one more entry than there are distinct words. The check follows
            // id_of, so the new word is already stored: with most_distinct 2, the third distinct
            // word is refused along with its line.
            if (word_starts_.size() - 1 > most_distinct_) {
                return RefusedTokenLine{{number, line}, RefusedTokenLine::Reason::too_many_words};
            }
        }
        sequence_ends_.push_back(ids_.size());
        sources_.lines.push_back(number);
    }
    sources_.file_ends.push_back(sequence_ends_.size());
    return std::nullopt;
}

std::uint32_t TokenFilesReader::id_of(std::string_view text) {
    const std::uint32_t hash = word_hash(text);
    const std::size_t mask = table_ids_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = table_ids_[slot];
        // A vacant slot ends the search: the word is new, takes the next id in order of first
        // appearance, and is stored as id + 1 since 0 marks vacancy.
        if (held == 0) {
            const auto id = static_cast<std::uint32_t>(word_starts_.size() - 1);
            words_.append(text);
            word_starts_.push_back(words_.size());
            all_whole_numbers_ = all_whole_numbers_ && is_whole_number(text);
            table_ids_[slot] = id + 1;
            table_hashes_[slot] = hash;
            // word_starts_ is one over the distinct count, so with 1024 slots the table doubles on
            // the 512th distinct word, staying at most half full so that probing always meets a
            // vacant slot.
            if (2 * word_starts_.size() > table_ids_.size()) grow_table();
            return id;
        }
        if (table_hashes_[slot] == hash && word(held - 1) == text) return held - 1;
    }
}

void TokenFilesReader::grow_table() {
    const std::size_t size = 2 * table_ids_.size();
    std::vector<std::uint32_t> ids(size);
    std::vector<std::uint32_t> hashes(size);
    for (std::size_t old = 0; old < table_ids_.size(); ++old) {
        if (table_ids_[old] == 0) continue;
        // Slots come from the hash stored with each word, so no word is hashed again, and each id
        // + 1 moves as it is, keeping provisional ids valid.
        std::size_t slot = table_hashes_[old] & (size - 1);
        while (ids[slot] != 0) slot = (slot + 1) & (size - 1);
        ids[slot] = table_ids_[old];
        hashes[slot] = table_hashes_[old];
    }
    table_ids_.swap(ids);
    table_hashes_.swap(hashes);
}

TokenDatabase TokenFilesReader::take(StopCheck* stop) {
    const std::size_t distinct = word_starts_.size() - 1;
    PacedStopCheck pace(stop);
    std::vector<std::uint32_t> order(distinct);
    std::iota(order.begin(), order.end(), 0U);
    const WordOrder word_order = all_whole_numbers_ ? WordOrder::numeric : WordOrder::bytewise;
    // Millions of words take seconds to sort: a stop leaves them in some
    // order, which no one reads.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        pace.step();
        return word_before(word_order, word(a), word(b));
    });
    TokenDatabase read;
    read.vocabulary.reserve(words_.size() + distinct);
    std::vector<std::uint32_t> code_of_id(distinct);
    for (std::uint32_t code = 0; code < distinct; ++code) {
        pace.step();
        // code_of_id inverts `order`: with words first seen as "b" then "a" (ids 0 and 1),
        // bytewise order is {1, 0}, so id 1 gets code 0 and id 0 gets code 1.
        code_of_id[order[code]] = code;
        if (code > 0) read.vocabulary += word_separator;
        read.vocabulary += word(order[code]);
    }
    read.database = std::move(sources_);
    if (distinct <= most_short_codes) {
        read.database.codes =
            CodeSequences{coded<std::uint16_t>(ids_, sequence_ends_, code_of_id, pace), distinct};
    } else {
        read.database.codes =
            CodeSequences{coded<std::uint32_t>(ids_, sequence_ends_, code_of_id, pace), distinct};
    }
    read.database.lines.shrink_to_fit();
    *this = TokenFilesReader(most_distinct_);
    return read;
}

std::optional<MergedVocabulary> merged_vocabularies(
    std::span<const std::vector<std::string_view>> vocabularies, std::uint64_t most_distinct) {
    MergedVocabulary merged;
    std::size_t bytes = 0;
    // The union is numeric only when every vocabulary is; one bytewise vocabulary makes the whole
    // union bytewise.
    WordOrder union_order = WordOrder::numeric;
    std::vector<WordOrder> orders;
    for (std::size_t v = 0; v < vocabularies.size(); ++v) {
        const std::vector<std::string_view>& words = vocabularies[v];
        const WordOrder order = order_of(words);
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i].empty() || (i > 0 && !word_before(order, words[i - 1], words[i]))) {
                throw std::invalid_argument(
                    "vocabulary " + std::to_string(v) +
                    " must list non-empty words in the order of its words without repeats; "
                    "word " +
                    std::to_string(i) + " is " + (words[i].empty() ? "empty" : "out of order"));
            }
            bytes += words[i].size() + 1;
        }
        if (order == WordOrder::bytewise) union_order = WordOrder::bytewise;
        orders.push_back(order);
        merged.codes.emplace_back(words.size());
    }
    merged.words.reserve(bytes);
    // Each vocabulary's indices in the union's order: a vocabulary of
    // numbers takes the bytewise order of a union that holds other words.
    std::vector<std::vector<std::uint32_t>> positions(vocabularies.size());
    for (std::size_t v = 0; v < vocabularies.size(); ++v) {
        const std::vector<std::string_view>& words = vocabularies[v];
        positions[v].resize(words.size());
        std::iota(positions[v].begin(), positions[v].end(), 0U);
        // Only a numeric vocabulary in a bytewise union is re-sorted: {"9", "10"} becomes
        // positions {1, 0}, since "10" is bytewise before "9".
        if (orders[v] != union_order) {
            std::sort(
                positions[v].begin(), positions[v].end(), [&](std::uint32_t a, std::uint32_t b) {
                    return word_before(union_order, words[a], words[b]);
                });
        }
    }
    // The next word of each vocabulary, the first in the union's order on
    // top.
    using Head = std::pair<std::string_view, std::size_t>;
    const auto later = [union_order](const Head& a, const Head& b) {
        return word_before(union_order, b.first, a.first);
    };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    std::vector<std::size_t> next(vocabularies.size(), 0);
    const auto word_at = [&](std::size_t v) { return vocabularies[v][positions[v][next[v]]]; };
    for (std::size_t v = 0; v < vocabularies.size(); ++v) {
        if (!vocabularies[v].empty()) heads.emplace(word_at(v), v);
    }
    std::uint64_t distinct = 0;
    std::string_view last;
    while (!heads.empty()) {
        const auto [word, v] = heads.top();
        heads.pop();
        // Every vocabulary yields its words in the union's order, so a word shared by several
        // comes out in a run and comparing with the last one drops the repeats.
        if (distinct == 0 || word != last) {
            // Checked before a word is added: with most_distinct 2, the third distinct word
            // returns none.
            if (distinct == most_distinct) return std::nullopt;
            if (distinct > 0) merged.words += word_separator;
            merged.words += word;
            last = word;
            ++distinct;
        }
        merged.codes[v][positions[v][next[v]]] = static_cast<std::uint32_t>(distinct - 1);
        if (++next[v] < vocabularies[v].size()) heads.emplace(word_at(v), v);
    }
    return merged;
}

std::vector<std::string_view> vocabulary_words(std::string_view joined) {
    std::vector<std::string_view> words;
    // An empty text gives no words rather than one empty word; otherwise there is one word more
    // than separators, so "a\nb" gives {"a", "b"}.
    if (joined.empty()) return words;
    words.reserve(
        static_cast<std::size_t>(std::count(joined.begin(), joined.end(), word_separator)) + 1);
    for (std::size_t begin = 0;;) {
        const std::size_t end = joined.find(word_separator, begin);
        words.push_back(joined.substr(begin, end - begin));
        if (end == std::string_view::npos) return words;
        begin = end + 1;
    }
}

}  // namespace quarn
