#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace quarn {

// A new instance of `cls`, the class bound to T or a Python subclass of it,
// holding `value`: a class the package derives from an engine class gets
// the values the engine makes as its own instances. Done as pybind11's own
// constructors do: the value, then its holder.
template <typename T>
pybind11::object new_instance(const pybind11::type& cls, T&& value) {
    const pybind11::detail::type_info* bound = pybind11::detail::get_type_info(typeid(T));
    if (!PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls.ptr()), bound->type)) {
        throw pybind11::type_error("not a subclass of " + std::string(bound->type->tp_name));
    }
    pybind11::object self = cls.attr("__new__")(cls);
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self.ptr());
    pybind11::detail::value_and_holder held = instance->get_value_and_holder(bound);
    held.value_ptr() = new std::remove_cvref_t<T>(std::forward<T>(value));
    bound->init_instance(instance, nullptr);
    return self;
}

}  // namespace quarn
