#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "model/pattern_miner.hpp"

namespace pybind11::detail {

// An instance made by __new__ alone holds no native object yet; reading it
// would read raw storage. Such an instance does not convert, so every use of
// it is a mismatch (TypeError) like any other unconvertible argument.
template <typename T>
class constructed_only_caster : public type_caster_base<T> {
public:
    bool load(handle source, bool convert) {
        const type_info* info = get_type_info(typeid(T));
        if (isinstance(source, reinterpret_borrow<object>(reinterpret_cast<PyObject*>(info->type)))) {
            auto* self = reinterpret_cast<instance*>(source.ptr());
            const value_and_holder held = self->get_value_and_holder(info, false);
            if (!held || !held.holder_constructed()) return false;
        }
        return type_caster_base<T>::load(source, convert);
    }
};

template <>
class type_caster<quarn::Pattern> : public constructed_only_caster<quarn::Pattern> {};
template <>
class type_caster<quarn::PatternMiner> : public constructed_only_caster<quarn::PatternMiner> {};

}  // namespace pybind11::detail

namespace py = pybind11;
using quarn::CandidateSet;
using quarn::Pattern;
using quarn::PatternMiner;
using quarn::Projection;
using quarn::Sequence;

namespace {

// Each symbol byte b shows as code point b, the same character that the
// `pattern` property returns, so the text form decodes for every byte.
py::str pattern_repr(const Pattern& pattern) {
    const std::string text = pattern.text();
    PyObject* decoded =
        PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

}  // namespace

PYBIND11_MODULE(_quarn_miner, m) {
    py::class_<Pattern>(m, "Pattern")
        .def(py::init<Sequence, Projection, CandidateSet, std::int32_t>(), py::arg("pattern"),
             py::arg("projection"), py::arg("candidates"), py::arg("support"))
        .def_readwrite("pattern", &Pattern::pattern)
        .def_readwrite("projection", &Pattern::projection)
        .def_readwrite("candidates", &Pattern::candidates)
        .def_readwrite("support", &Pattern::support)
        .def_readwrite("coef", &Pattern::coef)
        .def("__repr__", &pattern_repr);

    py::class_<PatternMiner>(m, "PatternMiner")
        .def(py::init<std::int32_t, std::int32_t, std::int32_t, double, std::int32_t, bool>(),
             py::arg("alpha"), py::arg("min_size"), py::arg("max_size"), py::arg("duration"),
             py::arg("k"), py::arg("sort_alpha"))
        .def("mine", &PatternMiner::mine)
        .def("project", &PatternMiner::project)
        .def("project_soft", &PatternMiner::project_soft);
}
