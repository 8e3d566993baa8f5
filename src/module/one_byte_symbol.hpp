#pragma once

#include <pybind11/pybind11.h>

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

}  // namespace quarn
