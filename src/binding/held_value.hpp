#pragma once

#include <pybind11/pybind11.h>

namespace quarn {

// A bound argument's native value with the Python object that holds it: for
// a method that makes a new instance of its object's own class, which may
// be a Python subclass.
template <typename T>
struct Held {
    pybind11::object object;
    const T* value = nullptr;
};

}  // namespace quarn

namespace pybind11::detail {

// Converts as T does, under T's name.
template <typename T>
class type_caster<quarn::Held<T>> {
public:
    PYBIND11_TYPE_CASTER(quarn::Held<T>, make_caster<T>::name);

    bool load(handle source, bool convert) {
        make_caster<T> caster;
        if (!caster.load(source, convert)) return false;
        value = {reinterpret_borrow<object>(source), &cast_op<const T&>(caster)};
        return true;
    }
};

}  // namespace pybind11::detail
