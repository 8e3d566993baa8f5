#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/constructed_only_caster.hpp"
#include "binding/latin1_text.hpp"
#include "binding/occurrences.hpp"
#include "cluster/shard.hpp"
#include "model/sourced_database.hpp"
#include "projection/symbol_mask.hpp"
#include "search/search_progress.hpp"

// The classes of this extension refuse an instance that never ran __init__,
// as the module's do.
namespace pybind11::detail {
template <>
class type_caster<quarn::SourcedDatabase> : public constructed_only_caster<quarn::SourcedDatabase> {
};
template <>
class type_caster<quarn::SearchProgress> : public constructed_only_caster<quarn::SearchProgress> {};
template <>
class type_caster<quarn::Shard> : public constructed_only_caster<quarn::Shard> {};
}  // namespace pybind11::detail

namespace quarn::engine {

namespace py = pybind11;

// An Occurrences instance, as occurrences_object makes it.
class OccurrencesObject : public py::object {
public:
    PYBIND11_OBJECT_DEFAULT(OccurrencesObject, object, PyObject_Type)
};

}  // namespace quarn::engine

namespace pybind11::detail {
template <>
struct handle_type_name<quarn::engine::OccurrencesObject> {
    static constexpr auto name = const_name("Occurrences");
};
}  // namespace pybind11::detail

namespace quarn::engine {

// The types that the signatures of more than one part tell, for the stub
// to match.
using Codes = py::typing::Tuple<int, py::ellipsis>;
using PatternSymbols = py::typing::Union<py::bytes, py::typing::Iterable<int>>;

// Where a pattern occurs, as every projection reaches Python.
inline OccurrencesObject occurrences(FlatProjection&& entries) {
    return OccurrencesObject(occurrences_object(std::move(entries)));
}

// A pattern's symbols as Python gets them: letters as a str, codes as a
// tuple.
template <typename S>
py::object symbols_object(const Word<S>& symbols) {
    if constexpr (is_letter<S>) {
        return latin1_text(std::string_view(symbols.data(), symbols.size()));
    } else {
        py::tuple codes(symbols.size());
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            codes[i] = py::int_(static_cast<std::uint32_t>(symbols[i]));
        }
        return codes;
    }
}

// A pattern's candidates as Python gets them: letters in code order as a
// str, codes ascending as a tuple.
inline py::str candidates_object(const CandidateSet& candidates) {
    std::string letters(candidates.begin(), candidates.end());
    std::ranges::sort(letters, {}, [](char letter) { return static_cast<unsigned char>(letter); });
    return latin1_text(letters);
}
template <typename S>
Codes candidates_object(const CodeSet<S>& candidates) {
    py::tuple codes(candidates.size());
    std::size_t i = 0;
    candidates.for_each([&](S code) { codes[i++] = py::int_(static_cast<std::uint32_t>(code)); });
    return Codes(codes);
}

// A pattern given for a database of codes, each code below its vocabulary.
template <typename S>
std::vector<S> pattern_codes(const py::handle& pattern, std::uint64_t vocabulary_size) {
    std::vector<S> codes;
    for (py::handle item : py::iter(pattern)) {
        const auto code = py::reinterpret_steal<py::int_>(PyNumber_Index(item.ptr()));
        if (!code) throw py::error_already_set();
        const auto value = code.cast<long long>();
        if (value < 0 || static_cast<std::uint64_t>(value) >= vocabulary_size) {
            throw py::value_error("pattern's codes must be from 0 to below vocabulary_size " +
                                  std::to_string(vocabulary_size) + ", not " +
                                  std::to_string(value));
        }
        codes.push_back(static_cast<S>(value));
    }
    return codes;
}

// A read-only property whose signature names self, as def_readonly's do.
template <typename Class, typename Getter>
void def_getter(Class& bound, const char* name, Getter getter, const char* doc) {
    bound.def_property_readonly(name, py::cpp_function(getter, py::is_method(bound)), doc);
}

// Each registers one part of the engine's names.
void register_database(py::module_& m);
void register_progress(py::module_& m);
void register_search(py::module_& m);
void register_shards(py::module_& m);

}  // namespace quarn::engine
