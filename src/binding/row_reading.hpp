#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/one_byte_symbol.hpp"
#include "model/database.hpp"

namespace quarn {

inline bool is_list_or_tuple(PyObject* object) {
    return PyList_CheckExact(object) || PyTuple_CheckExact(object);
}

// The common shape of a database, a list or tuple of lists or tuples of
// one-character str below U+0100, read straight into the flat form; none
// for any other shape or item.
inline std::optional<Database> read_item_rows(PyObject* rows) {
    if (!is_list_or_tuple(rows)) return std::nullopt;
    const Py_ssize_t row_count = PySequence_Fast_GET_SIZE(rows);
    PyObject** row_items = PySequence_Fast_ITEMS(rows);
    std::size_t symbols = 0;
    for (Py_ssize_t i = 0; i < row_count; ++i) {
        if (!is_list_or_tuple(row_items[i])) return std::nullopt;
        symbols += static_cast<std::size_t>(PySequence_Fast_GET_SIZE(row_items[i]));
    }
    Database database;
    database.reserve(static_cast<std::size_t>(row_count), symbols);
    OneByteSymbolReader reader;
    for (Py_ssize_t i = 0; i < row_count; ++i) {
        PyObject* row = row_items[i];
        const auto length = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(row));
        if (!reader.read(PySequence_Fast_ITEMS(row), length, database.add_sequence(length))) {
            return std::nullopt;
        }
    }
    return database;
}

namespace rows_detail {

inline std::string type_name(pybind11::handle object) {
    return pybind11::str(pybind11::type::handle_of(object).attr("__name__"));
}

// One symbol by the module's rules: a one-character str below U+0100, or a
// bytes or bytearray object of one byte.
inline char symbol_of(pybind11::handle item) {
    if (const std::optional<Symbol> symbol = one_byte_symbol(item.ptr())) return *symbol;
    pybind11::detail::make_caster<char> caster;
    if (!caster.load(item, true)) {
        throw pybind11::type_error("a symbol must be a one-character str, not " + type_name(item));
    }
    return pybind11::detail::cast_op<char>(caster);
}

inline void add_row(Database& database, pybind11::handle row, OneByteSymbolReader& reader) {
    if (PyUnicode_Check(row.ptr())) {
        if (PyUnicode_KIND(row.ptr()) != PyUnicode_1BYTE_KIND) {
            throw pybind11::value_error("Character code point not in range(0x100)");
        }
        const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(row.ptr()));
        database.add_sequence(
            {reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(row.ptr())), length});
        return;
    }
    if (is_list_or_tuple(row.ptr())) {
        const auto length = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(row.ptr()));
        PyObject** items = PySequence_Fast_ITEMS(row.ptr());
        Symbol* symbols = database.add_sequence(length);
        if (reader.read(items, length, symbols)) return;
        // Bytes items, or a refused symbol: that leaves the row half written,
        // but the database being built is then dropped.
        for (std::size_t j = 0; j < length; ++j) symbols[j] = symbol_of(items[j]);
        return;
    }
    if (!pybind11::isinstance<pybind11::iterable>(row) || PyBytes_Check(row.ptr()) ||
        PyByteArray_Check(row.ptr())) {
        throw pybind11::type_error(
            "a sequence must be a str or an iterable of one-character str, not " + type_name(row));
    }
    std::vector<char> symbols;
    for (pybind11::handle item : row) symbols.push_back(symbol_of(item));
    database.add_sequence({symbols.data(), symbols.size()});
}

// Room for every symbol at once when the rows can be counted before they
// are read: growing by doubling copies into fresh memory several times, and
// faulting in fresh memory costs more than reading the rows.
inline void reserve_for(Database& database, PyObject* rows) {
    if (!is_list_or_tuple(rows)) return;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(rows);
    PyObject** items = PySequence_Fast_ITEMS(rows);
    std::size_t symbols = 0;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* row = items[i];
        if (is_list_or_tuple(row)) {
            symbols += static_cast<std::size_t>(PySequence_Fast_GET_SIZE(row));
        } else if (PyUnicode_Check(row)) {
            symbols += static_cast<std::size_t>(PyUnicode_GET_LENGTH(row));
        }
    }
    database.reserve(static_cast<std::size_t>(count), symbols);
}

}  // namespace rows_detail

// Rows of any shape the engine takes: str rows, or iterables of symbols
// (one-character str, or bytes or bytearray objects of one byte).
inline Database read_rows(const pybind11::iterable& rows) {
    if (PyUnicode_Check(rows.ptr()) || PyBytes_Check(rows.ptr())) {
        throw pybind11::type_error("sequences must be an iterable of sequences, not a single str");
    }
    if (std::optional<Database> common = read_item_rows(rows.ptr())) return std::move(*common);
    Database database;
    rows_detail::reserve_for(database, rows.ptr());
    OneByteSymbolReader reader;
    for (pybind11::handle row : rows) rows_detail::add_row(database, row, reader);
    database.shrink_to_fit();
    return database;
}

}  // namespace quarn
