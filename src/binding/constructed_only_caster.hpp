#pragma once

#include <pybind11/pybind11.h>

#include "model/pattern.hpp"

namespace pybind11::detail {

// An instance made by __new__ alone holds no native object yet; reading it
// would read raw storage. Such an instance does not convert, so every use of
// it is a mismatch (TypeError) like any other unconvertible argument. Both
// extensions take patterns, so both see this caster; each applies it to its
// own classes too.
template <typename T>
class constructed_only_caster : public type_caster_base<T> {
public:
    bool load(handle source, bool convert) {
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
