#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quarn {

// A one-dimensional, C-contiguous buffer of T, or a clear refusal naming
// the argument.
template <typename T>
pybind11::buffer_info buffer_of(const pybind11::buffer& buffer, const char* argument,
                                const char* kind) {
    pybind11::buffer_info info = buffer.request();
    if (info.ndim != 1 || !info.item_type_is_equivalent_to<T>() ||
        (info.size > 1 && info.strides[0] != static_cast<pybind11::ssize_t>(sizeof(T)))) {
        throw pybind11::value_error(
            std::string(argument) + " must be a one-dimensional, contiguous buffer of " + kind +
            " (format '" + pybind11::format_descriptor<T>::format() + "'), not format '" +
            info.format + "' of " + std::to_string(info.ndim) + " dimensions");
    }
    return info;
}

// The items of a buffer that buffer_of checked.
template <typename T>
std::span<const T> span_of(const pybind11::buffer_info& info) {
    return {static_cast<const T*>(info.ptr), static_cast<std::size_t>(info.size)};
}

// `values` as a buffer of `format`, in a bytes object of their own.
template <typename T>
pybind11::memoryview typed_view(const std::vector<T>& values, const char* format) {
    const pybind11::bytes bytes(reinterpret_cast<const char*>(values.data()),
                                values.size() * sizeof(T));
    return pybind11::memoryview(bytes).attr("cast")(format).cast<pybind11::memoryview>();
}

}  // namespace quarn
