#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "model/types.hpp"

namespace quarn {

// The symbol of a one-character str below U+0100, which CPython stores as
// that one byte; none for any other object. The common case of reading a
// database, read directly: pybind11's conversion costs more than the rest.
inline std::optional<Symbol> one_byte_symbol(PyObject* item) {
    if (!PyUnicode_CheckExact(item) || PyUnicode_GET_LENGTH(item) != 1 ||
        PyUnicode_KIND(item) != PyUnicode_1BYTE_KIND) {
        return std::nullopt;
    }
    return static_cast<Symbol>(PyUnicode_1BYTE_DATA(item)[0]);
}

// Reads runs of items by `one_byte_symbol`. Nearly every item is one of
// CPython's shared one-character str, which are immortal: never freed, so an
// address once read always holds the same symbol. Remembering those by
// address skips the object's own fields, which halves the time of reading a
// database.
class OneByteSymbolReader {
public:
    // Writes the symbol of each of `count` items; false at the first item
    // that is not one, with the symbols before it written.
    bool read(PyObject* const* items, std::size_t count, Symbol* symbols) {
        for (std::size_t i = 0; i < count; ++i) {
            PyObject* item = items[i];
            // Objects lie at least 16 bytes apart.
            const std::size_t slot = (reinterpret_cast<std::uintptr_t>(item) >> 4) % slot_count;
            if (objects_[slot] == item) {
                symbols[i] = symbols_[slot];
                continue;
            }
            const std::optional<Symbol> symbol = one_byte_symbol(item);
            if (!symbol) return false;
            symbols[i] = *symbol;
            if (PyUnstable_IsImmortal(item)) {
                objects_[slot] = item;
                symbols_[slot] = *symbol;
            }
        }
        return true;
    }

private:
    static constexpr std::size_t slot_count = 256;
    std::array<PyObject*, slot_count> objects_{};
    std::array<Symbol, slot_count> symbols_{};
};

}  // namespace quarn
