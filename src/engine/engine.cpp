#include <pybind11/pybind11.h>

#include "binding/occurrences.hpp"
#include "engine/engine_binding.hpp"

PYBIND11_MODULE(_engine, m) {
    // The patterns found are the module's own records.
    pybind11::module_::import("_quarn_miner");
    quarn::register_occurrences(m);
    quarn::engine::register_database(m);
    quarn::engine::register_progress(m);
    quarn::engine::register_search(m);
    quarn::engine::register_shards(m);
}
