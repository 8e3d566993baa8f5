#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/miner_settings.hpp"
#include "projection/symbol_mask.hpp"

namespace quarn {

// A vocabulary's code as it crosses the wire.
using WireCode = std::uint32_t;

// The bytes that pass between the search and the shards of a database held
// elsewhere: fixed-size values in this machine's byte order, lengths before
// what they count. Both ends are this code, on machines of one kind.
class WireWriter {
public:
    template <typename Value>
        requires std::is_trivially_copyable_v<Value>
    void put(Value value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof(Value));
    }
    // A count, then that many values.
    template <typename Value>
        requires std::is_trivially_copyable_v<Value>
    void put_array(const Value* values, std::size_t count) {
        put<std::uint64_t>(count);
        // An empty vector's data may be null, which no copy may be given.
        if (count != 0) bytes_.append(reinterpret_cast<const char*>(values), count * sizeof(Value));
    }
    void put_bytes(std::string_view bytes) {
        put<std::uint64_t>(bytes.size());
        bytes_.append(bytes);
    }
    // Bytes another writer made, as they are.
    void put_raw(std::string_view bytes) { bytes_.append(bytes); }
    void put_mask(const SymbolMask& mask) {
        put<std::uint16_t>(static_cast<std::uint16_t>(mask.size()));
        mask.for_each([&](Symbol symbol) { put(symbol); });
    }
    // Codes cross as WireCode whatever width holds them: the shards of one
    // database may hold theirs in different widths.
    template <typename S>
    void put_codes(const CodeSet<S>& codes) {
        put<std::uint64_t>(codes.size());
        codes.for_each([&](S code) { put(static_cast<WireCode>(code)); });
    }
    template <typename S>
    void put_symbols(const SymbolSet<S>& symbols) {
        if constexpr (is_letter<S>) {
            put_mask(symbols);
        } else {
            put_codes(symbols);
        }
    }
    void put_settings(const MinerSettings& settings) {
        put(settings.alpha);
        put(settings.min_size);
        put(settings.max_size);
        put(settings.duration);
        put(settings.k);
        put<std::uint8_t>(settings.sort_alpha ? 1 : 0);
    }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Reads what a WireWriter wrote; anything short or left over is refused.
class WireReader {
public:
    // `refusal` is the message of what is refused, for the reader's caller
    // to tell requests from replies.
    explicit WireReader(std::string_view bytes, std::string refusal = "a malformed shard message")
        : bytes_(bytes), refusal_(std::move(refusal)) {}

    template <typename Value>
        requires std::is_trivially_copyable_v<Value>
    Value get() {
        Value value;
        const std::string_view bytes = take(sizeof(Value));
        std::memcpy(&value, bytes.data(), bytes.size());
        return value;
    }
    std::string_view get_bytes() { return take(count(1)); }
    // What put_array wrote, appended to `values`.
    template <typename Value, typename Allocator>
        requires std::is_trivially_copyable_v<Value>
    void get_array(std::vector<Value, Allocator>& values) {
        const std::size_t n = count(sizeof(Value));
        if (n == 0) return;
        const std::string_view bytes = take(n * sizeof(Value));
        const std::size_t before = values.size();
        values.resize(before + n);
        std::memcpy(values.data() + before, bytes.data(), bytes.size());
    }
    SymbolMask get_mask() {
        SymbolMask mask;
        for (std::size_t n = get<std::uint16_t>(); n > 0; --n) mask.insert(get<Symbol>());
        return mask;
    }
    // What put_codes wrote: codes in increasing order, each once.
    std::vector<WireCode> get_codes() {
        std::vector<WireCode> codes;
        get_array(codes);
        if (std::adjacent_find(codes.begin(), codes.end(), std::greater_equal<>()) != codes.end()) {
            refuse();
        }
        return codes;
    }
    MinerSettings get_settings() {
        // Read in the order written: arguments have no order of evaluation.
        const auto alpha = get<std::int32_t>();
        const auto min_size = get<std::int32_t>();
        const auto max_size = get<std::int32_t>();
        const auto duration = get<double>();
        const auto k = get<std::int32_t>();
        const bool sort_alpha = get<std::uint8_t>() != 0;
        return {alpha, min_size, max_size, duration, k, sort_alpha};
    }
    // A count of items of `item_size` bytes each, checked against what is left.
    std::size_t count(std::size_t item_size) {
        const auto items = get<std::uint64_t>();
        if (item_size != 0 && items > bytes_.size() / item_size) refuse();
        return static_cast<std::size_t>(items);
    }
    void finish() const {
        if (!bytes_.empty()) refuse();
    }

private:
    std::string_view take(std::size_t size) {
        if (size > bytes_.size()) refuse();
        const std::string_view taken = bytes_.substr(0, size);
        bytes_.remove_prefix(size);
        return taken;
    }
    [[noreturn]] void refuse() const { throw std::invalid_argument(refusal_); }

    std::string_view bytes_;
    std::string refusal_;
};

}  // namespace quarn
