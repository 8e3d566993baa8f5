#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "binding/constructed_only_caster.hpp"
#include "binding/held_value.hpp"
#include "model/types.hpp"

namespace quarn {

// Where a pattern occurs: one entry per sequence, in ascending sequence
// order, as the search or locate found them. The entries are the engine's
// own (12 bytes each), taken over without a copy, and each column is read
// in place as a strided view of them.
class Occurrences {
public:
    explicit Occurrences(FlatProjection entries) : entries_(std::move(entries)) {}

    const FlatProjection& entries() const { return entries_; }

    const OccurrenceEntry* find(std::int32_t sequence) const {
        const auto found = std::lower_bound(
            entries_.begin(),
            entries_.end(),
            sequence,
            [](const OccurrenceEntry& entry, std::int32_t key) { return entry.sequence < key; });
        return found != entries_.end() && found->sequence == sequence ? &*found : nullptr;
    }

private:
    FlatProjection entries_;
};

// One column of an Occurrences, as a read-only buffer over its entries. It
// holds the Occurrences object, so that a view outlives no entry.
struct OccurrenceColumn {
    pybind11::object owner;
    const Occurrences* occurrences = nullptr;
    std::size_t offset = 0;
};

}  // namespace quarn

namespace quarn::occurrence_binding {
// Every object passes as each of the classes below, which only name it.
inline bool any_object(PyObject*) { return true; }

// The views that keys, items and values make, under the names the
// signatures tell.
class KeysView : public pybind11::object {
public:
    PYBIND11_OBJECT_DEFAULT(KeysView, object, any_object)
};
class ItemsView : public pybind11::object {
public:
    PYBIND11_OBJECT_DEFAULT(ItemsView, object, any_object)
};
class ValuesView : public pybind11::object {
public:
    PYBIND11_OBJECT_DEFAULT(ValuesView, object, any_object)
};
// Whatever a caller gives get as its default, and so get's result.
class AnyObject : public pybind11::object {
public:
    PYBIND11_OBJECT_DEFAULT(AnyObject, object, any_object)
};
// What __eq__ gives: a bool, or NotImplemented for what is no mapping, as
// Python's own comparisons do while their signatures tell bool.
class Equality : public pybind11::object {
public:
    PYBIND11_OBJECT_DEFAULT(Equality, object, any_object)
};
}  // namespace quarn::occurrence_binding

namespace pybind11::detail {
template <>
struct handle_type_name<quarn::occurrence_binding::KeysView> {
    static constexpr auto name = const_name("collections.abc.KeysView[int]");
};
template <>
struct handle_type_name<quarn::occurrence_binding::ItemsView> {
    static constexpr auto name = const_name("collections.abc.ItemsView[int, tuple[int, int]]");
};
template <>
struct handle_type_name<quarn::occurrence_binding::ValuesView> {
    static constexpr auto name = const_name("collections.abc.ValuesView[tuple[int, int]]");
};
template <>
struct handle_type_name<quarn::occurrence_binding::AnyObject> {
    static constexpr auto name = const_name("typing.Any");
};
template <>
struct handle_type_name<quarn::occurrence_binding::Equality> {
    static constexpr auto name = const_name("bool");
};
template <>
class type_caster<quarn::Occurrences> : public constructed_only_caster<quarn::Occurrences> {};
template <>
class type_caster<quarn::OccurrenceColumn>
    : public constructed_only_caster<quarn::OccurrenceColumn> {};
}  // namespace pybind11::detail

namespace quarn {

namespace occurrence_binding {

namespace py = pybind11;

// A class of collections.abc: the module is imported once, then looked up.
inline py::object abc(const char* name) {
    return py::module_::import("collections.abc").attr(name);
}

// The rows that a repr shows.
constexpr std::size_t shown_rows = 5;
constexpr std::size_t shown_html_rows = 10;

// A key as a dict of int keys finds it: an int (a bool too), any integer
// that operator.index takes (numpy's among them), or a float of integer
// value, within the int32 range the sequences take.
inline std::optional<std::int32_t> sequence_key(const py::handle& key) {
    long long value = 0;
    if (PyFloat_Check(key.ptr())) {
        const double number = PyFloat_AS_DOUBLE(key.ptr());
        if (!(number >= INT32_MIN && number <= INT32_MAX) || std::floor(number) != number) {
            return std::nullopt;
        }
        value = static_cast<long long>(number);
    } else {
        if (!PyLong_Check(key.ptr()) && !PyIndex_Check(key.ptr())) return std::nullopt;
        const py::object integer = py::reinterpret_steal<py::object>(PyNumber_Index(key.ptr()));
        if (!integer) throw py::error_already_set();
        int overflow = 0;
        value = PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
        if (overflow != 0) return std::nullopt;
    }
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

inline const OccurrenceEntry* found_entry(const Occurrences& self, const py::handle& key) {
    const std::optional<std::int32_t> sequence = sequence_key(key);
    return sequence ? self.find(*sequence) : nullptr;
}

// The Occurrences that `object` holds, if it is one made by the engine.
inline const Occurrences* as_occurrences(const py::handle& object) {
    py::detail::make_caster<Occurrences> caster;
    if (!caster.load(object, false)) return nullptr;
    return &py::detail::cast_op<const Occurrences&>(caster);
}

inline py::memoryview column_view(const py::object& owner, const Occurrences& self,
                                  std::size_t offset) {
    return py::memoryview(py::cast(OccurrenceColumn{owner, &self, offset}));
}

inline std::string entry_text(const OccurrenceEntry& entry) {
    return std::to_string(entry.sequence) + ": (" + std::to_string(entry.start) + ", " +
           std::to_string(entry.end) + ")";
}

inline std::string repr(const Occurrences& self) {
    const FlatProjection& entries = self.entries();
    std::string text = "<Occurrences in " + std::to_string(entries.size()) + " sequences: {";
    const std::size_t shown = std::min(entries.size(), shown_rows);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += entry_text(entries[i]);
    }
    if (shown < entries.size()) text += ", ...";
    return text + "}>";
}

inline std::string html(const Occurrences& self) {
    const FlatProjection& entries = self.entries();
    std::string text = "<table><caption>Occurrences in " + std::to_string(entries.size()) +
                       " sequences</caption><thead><tr><th>sequence</th><th>start</th>"
                       "<th>end</th></tr></thead><tbody>";
    const std::size_t shown = std::min(entries.size(), shown_html_rows);
    for (std::size_t i = 0; i < shown; ++i) {
        text += "<tr><td>" + std::to_string(entries[i].sequence) + "</td><td>" +
                std::to_string(entries[i].start) + "</td><td>" + std::to_string(entries[i].end) +
                "</td></tr>";
    }
    if (shown < entries.size()) text += "<tr><td>&hellip;</td><td></td><td></td></tr>";
    return text + "</tbody></table>";
}

// With a database, the columns that name each sequence in the user's data
// follow `sequence`, as quarn_miner.output.sequence_columns makes them.
inline py::object to_dataframe(const py::object& owner, const Occurrences& self,
                               const py::object& database) {
    py::module_ pandas;
    try {
        pandas = py::module_::import("pandas");
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_ImportError)) throw;
        throw py::import_error("Occurrences.to_dataframe needs pandas, which is not installed");
    }
    const py::module_ numpy = py::module_::import("numpy");
    py::dict columns;
    columns["sequence"] =
        numpy.attr("array")(column_view(owner, self, offsetof(OccurrenceEntry, sequence)));
    if (!database.is_none()) {
        const py::dict named = py::module_::import("quarn_miner.output")
                                   .attr("sequence_columns")(database, columns["sequence"]);
        for (const auto& [name, column] : named) columns[name] = column;
    }
    columns["start"] =
        numpy.attr("array")(column_view(owner, self, offsetof(OccurrenceEntry, start)));
    columns["end"] = numpy.attr("array")(column_view(owner, self, offsetof(OccurrenceEntry, end)));
    return pandas.attr("DataFrame")(columns);
}

}  // namespace occurrence_binding

// Where a pattern occurs, as the engine hands every projection to Python:
// the entries are taken over as they are, so the object costs O(1) Python
// work whatever its size. The one way projections reach Python.
inline pybind11::object occurrences_object(FlatProjection&& entries) {
    return pybind11::cast(Occurrences(std::move(entries)));
}

// Binds Occurrences as a read-only collections.abc.Mapping from sequence to
// (start, end), taking Mapping's keys, items, values and get.
inline void register_occurrences(pybind11::module_& m) {
    namespace py = pybind11;
    namespace bind = occurrence_binding;
    using Column = OccurrenceColumn;

    py::class_<Column>(py::handle(), "OccurrenceColumn", py::buffer_protocol())
        .def_buffer([](const Column& column) {
            // An empty vector's data may be null, which no buffer may point at.
            static const std::int32_t nothing = 0;
            const FlatProjection& entries = column.occurrences->entries();
            const char* first = entries.empty()
                                    ? reinterpret_cast<const char*>(&nothing)
                                    : reinterpret_cast<const char*>(entries.data()) + column.offset;
            return py::buffer_info(const_cast<char*>(first),
                                   sizeof(std::int32_t),
                                   py::format_descriptor<std::int32_t>::format(),
                                   1,
                                   {static_cast<py::ssize_t>(entries.size())},
                                   {static_cast<py::ssize_t>(sizeof(OccurrenceEntry))},
                                   true);
        })
        .attr("__module__") = m.attr("__name__");

    bound_class<Occurrences> bound(m, "Occurrences");
    struct ColumnOf {
        const char* name;
        std::size_t offset;
        const char* doc;
    };
    for (const ColumnOf column :
         {ColumnOf{
              "sequences",
              offsetof(OccurrenceEntry, sequence),
              "The sequences where the pattern occurs, ascending: a read-only int32 memoryview\n"
              "of the entries, which numpy reads without a copy."},
          ColumnOf{"starts",
                   offsetof(OccurrenceEntry, start),
                   "Where each occurrence starts, row by row with `sequences`: a read-only int32\n"
                   "memoryview."},
          ColumnOf{"ends",
                   offsetof(OccurrenceEntry, end),
                   "One past where each occurrence ends, row by row with `sequences`: a read-only\n"
                   "int32 memoryview."}}) {
        bound.def_property_readonly(column.name,
                                    py::cpp_function(
                                        [offset = column.offset](const Held<Occurrences>& self) {
                                            return bind::column_view(
                                                self.object, *self.value, offset);
                                        },
                                        py::is_method(bound)),
                                    column.doc);
    }
    bound.doc() =
        "Where a pattern occurs: an immutable mapping from sequence to (start, end), end excluded, "
        "in\n"
        "ascending sequence order, equal (both ways) to the dict that `_quarn_miner` returns for "
        "the\n"
        "same search.\n"
        "\n"
        "It holds three int32 columns, read-only memoryviews that numpy reads without a copy:\n"
        "`sequences` (ascending), `starts` and `ends`, row by row.\n"
        "\n"
        "    >>> found = project([\"abcab\", \"bcabc\", \"xxxx\"], \"cab\", duration=2.0)\n"
        "    >>> found\n"
        "    <Occurrences in 2 sequences: {0: (2, 5), 1: (1, 4)}>\n"
        "    >>> found[1], 2 in found, found == {0: (2, 5), 1: (1, 4)}\n"
        "    ((1, 4), False, True)\n"
        "    >>> list(found.starts)  # numpy.asarray(found.starts) shares its memory\n"
        "    [2, 1]\n"
        "\n"
        "`len`, `in` and `[i]` search the sorted sequences and build no dict; keys, items, values "
        "and\n"
        "get are a Mapping's. Occurrences(mapping) makes one from a mapping of the same shape.\n"
        "`to_dataframe()` needs pandas.";
    bound
        .def(py::init([](const std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>>&
                             projection) {
                 FlatProjection entries;
                 entries.reserve(projection.size());
                 for (const auto& [sequence, occurrence] : projection) {
                     entries.push_back({sequence, occurrence.first, occurrence.second});
                 }
                 return Occurrences(std::move(entries));
             }),
             py::arg("projection"))
        .def("__len__", [](const Occurrences& self) { return self.entries().size(); })
        .def(
            "__getitem__",
            [](const Occurrences& self, const py::object& key) {
                const OccurrenceEntry* entry = bind::found_entry(self, key);
                if (entry == nullptr) throw py::key_error(py::repr(key));
                return py::make_tuple(entry->start, entry->end);
            },
            py::arg("sequence"))
        .def(
            "__contains__",
            [](const Occurrences& self, const py::object& key) {
                return bind::found_entry(self, key) != nullptr;
            },
            py::arg("sequence"))
        .def("__iter__",
             [](const Held<Occurrences>& self) {
                 return py::typing::Iterator<int>(py::iter(bind::column_view(
                     self.object, *self.value, offsetof(OccurrenceEntry, sequence))));
             })
        .def(
            "__eq__",
            [](const Held<Occurrences>& self, const py::object& other) {
                if (const Occurrences* same = bind::as_occurrences(other)) {
                    return bind::Equality(py::bool_(self.value->entries() == same->entries()));
                }
                return bind::Equality(bind::abc("Mapping").attr("__eq__")(self.object, other));
            },
            py::arg("other"))
        .def(
            "to_dataframe",
            [](const Held<Occurrences>& self, const bind::AnyObject& database) {
                return bind::to_dataframe(self.object, *self.value, database);
            },
            py::kw_only(),
            py::arg("database") = py::none(),
            "A pandas DataFrame of the columns sequence, start and end; with the\n"
            "`database` searched, the columns that name each sequence in the user's\n"
            "data follow sequence: sequence_id for a database read from a table, file\n"
            "and line for one read from files. Needs pandas.")
        .def("__repr__", &bind::repr)
        .def("_repr_html_", &bind::html);
    // The views and get of a Mapping, as collections.abc.Mapping makes them.
    bound
        .def(
            "keys",
            [](const Held<Occurrences>& self) {
                return bind::KeysView(bind::abc("KeysView")(self.object));
            },
            "The sequences where the pattern occurs, as a Mapping's keys.")
        .def(
            "items",
            [](const Held<Occurrences>& self) {
                return bind::ItemsView(bind::abc("ItemsView")(self.object));
            },
            "The (sequence, (start, end)) pairs, as a Mapping's items.")
        .def(
            "values",
            [](const Held<Occurrences>& self) {
                return bind::ValuesView(bind::abc("ValuesView")(self.object));
            },
            "The (start, end) of each sequence, as a Mapping's values.")
        .def(
            "get",
            [](const Occurrences& self,
               const py::object& key,
               const bind::AnyObject& default_value) {
                const OccurrenceEntry* entry = bind::found_entry(self, key);
                return bind::AnyObject(entry == nullptr ? py::object(default_value)
                                                        : py::make_tuple(entry->start, entry->end));
            },
            py::arg("sequence"),
            py::arg("default") = py::none(),
            "The (start, end) in `sequence`, or `default` where the pattern does not occur.");
    bind::abc("Mapping").attr("register")(bound);
}

}  // namespace quarn
