#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "binding/constructed_only_caster.hpp"
#include "binding/latin1_text.hpp"
#include "binding/row_reading.hpp"
#include "search/pattern_miner.hpp"

namespace pybind11::detail {

// Databases are converted on every call, so the common shapes (a list or
// tuple of lists or tuples of one-character str) are read directly into the
// flat form. Anything else, errors included, goes through the standard
// conversion of nested vectors, which decides what is accepted and what
// every failure says.
template <>
class type_caster<quarn::Database> {
    using standard_caster = list_caster<quarn::SequenceDatabase, quarn::Sequence>;

public:
    PYBIND11_TYPE_CASTER(quarn::Database, standard_caster::name);

    bool load(handle source, bool convert) {
        if (std::optional<quarn::Database> common = quarn::read_item_rows(source.ptr())) {
            value = std::move(*common);
            return true;
        }
        standard_caster standard;
        if (!standard.load(source, convert)) return false;
        value = quarn::Database(static_cast<quarn::SequenceDatabase&>(standard));
        return true;
    }
};

template <>
class type_caster<quarn::PatternMiner> : public constructed_only_caster<quarn::PatternMiner> {};

}  // namespace pybind11::detail

namespace py = pybind11;
using quarn::CandidateSet;
using quarn::Database;
using quarn::Pattern;
using quarn::PatternMiner;
using quarn::Projection;
using quarn::Sequence;

PYBIND11_MODULE(_quarn_miner, m) {
    quarn::bound_class<Pattern> pattern(m, "Pattern");
    // Made as def_readwrite makes its accessors, so the signatures name self.
    const py::cpp_function get_projection(
        [](const Pattern& self) -> const Projection& { return self.projection(); },
        py::is_method(pattern));
    const py::cpp_function set_projection(
        [](Pattern& self, Projection projection) { self.set_projection(std::move(projection)); },
        py::is_method(pattern));
    pattern
        .def(py::init<Sequence, Projection, CandidateSet, std::int32_t>(),
             py::arg("pattern"),
             py::arg("projection"),
             py::arg("candidates"),
             py::arg("support"))
        .def_readwrite("pattern", &Pattern::pattern)
        .def_property("projection", get_projection, set_projection)
        .def_readwrite("candidates", &Pattern::candidates)
        .def_readwrite("support", &Pattern::support)
        .def_readwrite("coef", &Pattern::coef)
        .def("__repr__", [](const Pattern& self) {
            // The same characters that the `pattern` property returns.
            return quarn::latin1_text(self.text());
        });

    quarn::bound_class<PatternMiner>(m, "PatternMiner")
        .def(py::init<std::int32_t, std::int32_t, std::int32_t, double, std::int32_t, bool>(),
             py::arg("alpha"),
             py::arg("min_size"),
             py::arg("max_size"),
             py::arg("duration"),
             py::arg("k"),
             py::arg("sort_alpha"))
        .def("mine",
             [](PatternMiner& miner, const Database& database) {
                 return miner.mine(database, quarn::serial_team());
             })
        .def("project",
             [](const PatternMiner& miner, const Database& database, const Pattern& pattern) {
                 return miner.project(database, pattern, quarn::serial_team());
             })
        .def("project_soft",
             [](const PatternMiner& miner,
                const Database& database,
                const Pattern& pattern,
                double tolerance) {
                 return miner.project_soft(database, pattern, tolerance, quarn::serial_team());
             });
}
