#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "projection/flat_projection.hpp"

namespace quarn {

// Holds the cyclic garbage collector off while many objects that can form
// no cycle are made: each collection it would start there finds nothing,
// yet walks the objects of the whole process.
class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable() != 0) {}
    ~CollectorPause() {
        if (was_enabled_) PyGC_Enable();
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool was_enabled_;
};

// The (start, end) tuples of one dict: occurrences repeat a few pairs across
// many sequences, and a tuple is immutable, so equal pairs share one.
class OccurrenceTuples {
public:
    OccurrenceTuples() = default;
    ~OccurrenceTuples() {
        for (const Slot& slot : slots_) Py_XDECREF(slot.tuple);
    }
    OccurrenceTuples(const OccurrenceTuples&) = delete;
    OccurrenceTuples& operator=(const OccurrenceTuples&) = delete;

    // A new reference to the tuple (start, end).
    PyObject* get(std::int32_t start, std::int32_t end) {
        const std::uint32_t mixed = static_cast<std::uint32_t>(start) * 0x9E3779B1u ^
                                    static_cast<std::uint32_t>(end) * 0x85EBCA77u;
        Slot& slot = slots_[mixed >> (32 - slot_bits)];
        if (slot.tuple == nullptr || slot.start != start || slot.end != end) {
            PyObject* tuple = Py_BuildValue("(ii)", start, end);
            if (tuple == nullptr) throw pybind11::error_already_set();
            Py_XDECREF(slot.tuple);
            slot = {start, end, tuple};
        }
        return Py_NewRef(slot.tuple);
    }

private:
    static constexpr unsigned slot_bits = 10;
    struct Slot {
        std::int32_t start = 0;
        std::int32_t end = 0;
        PyObject* tuple = nullptr;
    };
    std::array<Slot, std::size_t{1} << slot_bits> slots_{};
};

// A locate's dict, built part by part in sequence order with the C API:
// a large projection makes a dict of many thousand entries, where
// pybind11's wrappers cost more than the entries themselves. Used only
// while holding the lock.
class ProjectionDict {
public:
    // Sized at its first part for `parts` parts like it, since growing a
    // large dict costs more than its entries. A part holds at most one entry
    // per sequence of its share, so the guess stays within the database,
    // and CPython caps the size it sets aside ahead.
    void add(const FlatProjection& entries, std::size_t parts) {
        const CollectorPause pause;
        if (!dict_) {
            dict_ = owned(_PyDict_NewPresized(static_cast<Py_ssize_t>(entries.size() * parts)));
        }
        for (const auto& [sequence, start, end] : entries) {
            const pybind11::object key = owned(PyLong_FromLong(sequence));
            const pybind11::object occurrence = owned(tuples_.get(start, end));
            if (PyDict_SetItem(dict_.ptr(), key.ptr(), occurrence.ptr()) != 0) {
                throw pybind11::error_already_set();
            }
        }
    }

    pybind11::dict take() {
        if (!dict_) return {};
        return pybind11::reinterpret_steal<pybind11::dict>(dict_.release());
    }

private:
    static pybind11::object owned(PyObject* object) {
        if (object == nullptr) throw pybind11::error_already_set();
        return pybind11::reinterpret_steal<pybind11::object>(object);
    }

    pybind11::object dict_;
    OccurrenceTuples tuples_;
};

inline pybind11::dict projection_dict(const FlatProjection& projection) {
    ProjectionDict found;
    found.add(projection, 1);
    return found.take();
}

}  // namespace quarn
