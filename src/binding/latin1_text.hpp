#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace quarn {

// Symbols as str: each byte b is the character of code point b, so every
// byte decodes and a str row reads back as it was given.
inline pybind11::str latin1_text(std::string_view symbols) {
    PyObject* text =
        PyUnicode_DecodeLatin1(symbols.data(), static_cast<Py_ssize_t>(symbols.size()), nullptr);
    if (text == nullptr) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::str>(text);
}

}  // namespace quarn
