#pragma once

#include <pybind11/pybind11.h>

namespace quarn {

// An argument that takes an instance of a bound class, or None for none:
// the classes' own casters refuse None, so that it never reaches a method
// as self.
template <typename T>
struct OrNone {
    T* value = nullptr;
};

}  // namespace quarn

namespace pybind11::detail {

// Converts as T does, under T's name; None converts to no value.
template <typename T>
class type_caster<quarn::OrNone<T>> {
public:
    PYBIND11_TYPE_CASTER(quarn::OrNone<T>, make_caster<T>::name);

    bool load(handle source, bool convert) {
        if (source.is_none()) {
            value = {};
            return true;
        }
        make_caster<T> caster;
        if (!caster.load(source, convert)) return false;
        value = {&cast_op<T&>(caster)};
        return true;
    }
};

}  // namespace pybind11::detail
