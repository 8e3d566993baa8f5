#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>

#include "model/pattern.hpp"

namespace pybind11::detail {

// An instance made by __new__ alone holds no native object yet; reading it
// would read raw storage. None would come through as a null pointer, the
// self of a method bound from a member function. Neither converts, so every
// use of one is a mismatch (TypeError) like any other unconvertible
// argument; an argument that may be None says so with quarn::OrNone. Both
// extensions take patterns, so both see this caster; each applies it to its
// own classes too.
template <typename T>
class constructed_only_caster : public type_caster_base<T> {
public:
    bool load(handle source, bool convert) {
        if (source.is_none()) return false;
        const type_info* info = get_type_info(typeid(T));
        if (isinstance(source,
                       reinterpret_borrow<object>(reinterpret_cast<PyObject*>(info->type)))) {
            auto* self = reinterpret_cast<instance*>(source.ptr());
            const value_and_holder held = self->get_value_and_holder(info, false);
            if (!held || !held.holder_constructed()) return false;
        }
        return type_caster_base<T>::load(source, convert);
    }
};

template <>
class type_caster<quarn::Pattern> : public constructed_only_caster<quarn::Pattern> {};

}  // namespace pybind11::detail

namespace quarn {

// How both extensions bind a class: only once its caster is
// constructed_only_caster, so that no method of it reads a bare instance or
// takes None as self.
template <typename T>
class bound_class : public pybind11::class_<T> {
    static_assert(std::is_base_of_v<pybind11::detail::constructed_only_caster<T>,
                                    pybind11::detail::make_caster<T>>,
                  "specialise type_caster<T> as constructed_only_caster<T> before binding T");

public:
    using pybind11::class_<T>::class_;
};

}  // namespace quarn
