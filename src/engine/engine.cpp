#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cluster/shard.hpp"
#include "cluster/sharded_search.hpp"
#include "model/sequence_lines.hpp"
#include "module/constructed_only_caster.hpp"
#include "module/one_byte_symbol.hpp"
#include "projection/locate.hpp"
#include "search/exact_top_k.hpp"
#include "search/pattern_miner.hpp"

namespace py = pybind11;
using quarn::Database;
using quarn::FlatProjection;
using quarn::Pattern;
using quarn::Symbol;

namespace {

// A database and, for one read from files, where each sequence stands in them.
struct SourcedDatabase {
    Database sequences;
    std::vector<std::string> files;
    // One past the last sequence of each file.
    std::vector<std::size_t> file_ends;
    // The line, from 1, of each sequence; empty when not read from files.
    std::vector<std::uint64_t> lines;

    // The file and line of a sequence, none when not read from files.
    std::optional<std::pair<std::string, std::uint64_t>> origin(std::size_t index) const {
        if (lines.empty()) return std::nullopt;
        const auto file = std::upper_bound(file_ends.begin(), file_ends.end(), index);
        return std::pair{files[static_cast<std::size_t>(file - file_ends.begin())], lines[index]};
    }
};

}  // namespace

// The classes of this extension refuse an instance that never ran __init__,
// as the module's do.
namespace pybind11::detail {
template <>
class type_caster<SourcedDatabase> : public constructed_only_caster<SourcedDatabase> {};
template <>
class type_caster<quarn::SearchProgress> : public constructed_only_caster<quarn::SearchProgress> {};
template <>
class type_caster<quarn::Shard> : public constructed_only_caster<quarn::Shard> {};
}  // namespace pybind11::detail

namespace {

py::str row_text(std::string_view row) {
    // Each symbol byte b is the character of code point b.
    PyObject* text =
        PyUnicode_DecodeLatin1(row.data(), static_cast<Py_ssize_t>(row.size()), nullptr);
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// One symbol by the module's rules: a one-character str below U+0100, or a
// bytes or bytearray object of one byte.
char symbol_of(py::handle item) {
    if (const std::optional<Symbol> symbol = quarn::one_byte_symbol(item.ptr())) return *symbol;
    py::detail::make_caster<char> caster;
    if (!caster.load(item, true)) {
        throw py::type_error("a symbol must be a one-character str, not " +
                             std::string(py::str(py::type::handle_of(item).attr("__name__"))));
    }
    return py::detail::cast_op<char>(caster);
}

void add_row(Database& database, py::handle row, quarn::OneByteSymbolReader& reader) {
    if (PyUnicode_Check(row.ptr())) {
        if (PyUnicode_KIND(row.ptr()) != PyUnicode_1BYTE_KIND) {
            throw py::value_error("Character code point not in range(0x100)");
        }
        const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(row.ptr()));
        database.add_sequence(
            {reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(row.ptr())), length});
        return;
    }
    if (PyList_CheckExact(row.ptr()) || PyTuple_CheckExact(row.ptr())) {
        const auto length = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(row.ptr()));
        PyObject** items = PySequence_Fast_ITEMS(row.ptr());
        Symbol* symbols = database.add_sequence(length);
        if (reader.read(items, length, symbols)) return;
        // Bytes items, or a refused symbol: that leaves the row half written,
        // but the database being built is then dropped.
        for (std::size_t j = 0; j < length; ++j) symbols[j] = symbol_of(items[j]);
        return;
    }
    if (!py::isinstance<py::iterable>(row) || PyBytes_Check(row.ptr()) ||
        PyByteArray_Check(row.ptr())) {
        throw py::type_error("a sequence must be a str or an iterable of one-character str, not " +
                             std::string(py::str(py::type::handle_of(row).attr("__name__"))));
    }
    std::vector<char> symbols;
    for (py::handle item : row) symbols.push_back(symbol_of(item));
    database.add_sequence({symbols.data(), symbols.size()});
}

// Room for every symbol at once when the rows can be counted before they
// are read: growing by doubling copies into fresh memory several times, and
// faulting in fresh memory costs more than reading the rows.
void reserve_for(Database& database, PyObject* rows) {
    if (!PyList_CheckExact(rows) && !PyTuple_CheckExact(rows)) return;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(rows);
    PyObject** items = PySequence_Fast_ITEMS(rows);
    std::size_t symbols = 0;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* row = items[i];
        if (PyList_CheckExact(row) || PyTuple_CheckExact(row)) {
            symbols += static_cast<std::size_t>(PySequence_Fast_GET_SIZE(row));
        } else if (PyUnicode_Check(row)) {
            symbols += static_cast<std::size_t>(PyUnicode_GET_LENGTH(row));
        }
    }
    database.reserve(static_cast<std::size_t>(count), symbols);
}

SourcedDatabase database_of(const py::iterable& rows) {
    if (PyUnicode_Check(rows.ptr()) || PyBytes_Check(rows.ptr())) {
        throw py::type_error("sequences must be an iterable of sequences, not a single str");
    }
    Database database;
    reserve_for(database, rows.ptr());
    quarn::OneByteSymbolReader reader;
    for (py::handle row : rows) add_row(database, row, reader);
    database.shrink_to_fit();
    return {std::move(database), {}, {}, {}};
}

// Reads one file's sequences; the error for a refused line names file and
// line as `read_sequences` does.
std::pair<std::string, quarn::SequenceLines> read_file(const py::module_& readers,
                                                       py::handle source) {
    const py::tuple named = readers.attr("read_bytes")(source);
    const py::bytes content = named[1];
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(content.ptr(), &data, &size) != 0) throw py::error_already_set();
    quarn::SequenceLines lines;
    {
        const py::gil_scoped_release release;
        lines = quarn::read_sequence_lines({data, static_cast<std::size_t>(size)});
    }
    if (lines.refused_line != 0) {
        const py::object error = readers.attr("line_error")(
            named[0],
            lines.refused_line,
            content.attr("split")(py::bytes("\n"))[py::int_(lines.refused_line - 1)]);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
    return {named[0].cast<std::string>(), std::move(lines)};
}

// The files' sequences back to back, numbered in the order of the files.
SourcedDatabase database_from_files(const py::iterable& sources) {
    if (PyUnicode_Check(sources.ptr()) || PyBytes_Check(sources.ptr())) {
        throw py::type_error("sources must be an iterable of paths, not a single str");
    }
    const py::module_ readers = py::module_::import("quarn_miner.readers");
    SourcedDatabase database;
    for (py::handle source : sources) {
        auto [name, read] = read_file(readers, source);
        database.files.push_back(std::move(name));
        if (database.file_ends.empty()) {
            database.sequences = std::move(read.database);
            database.lines = std::move(read.lines);
        } else {
            const py::gil_scoped_release release;
            for (std::size_t i = 0; i < read.database.size(); ++i) {
                database.sequences.add_sequence(read.database[i]);
            }
            database.lines.insert(database.lines.end(), read.lines.begin(), read.lines.end());
        }
        database.file_ends.push_back(database.sequences.size());
    }
    database.sequences.shrink_to_fit();
    database.lines.shrink_to_fit();
    return database;
}

// Every symbol that stands in the database, once, in code order.
py::str distinct_symbols(const SourcedDatabase& sourced) {
    const Database& database = sourced.sequences;
    std::array<bool, 256> seen{};
    {
        const py::gil_scoped_release release;
        for (std::size_t i = 0; i < database.size(); ++i) {
            for (const char symbol : database[i]) seen[static_cast<unsigned char>(symbol)] = true;
        }
    }
    std::string symbols;
    for (std::size_t byte = 0; byte < seen.size(); ++byte) {
        if (seen[byte]) symbols.push_back(static_cast<char>(byte));
    }
    return row_text(symbols);
}

// The database with each symbol b replaced by table[b], from the same places.
SourcedDatabase translated(const SourcedDatabase& sourced, const py::bytes& table) {
    const Database& database = sourced.sequences;
    const std::string_view replacements = table;
    if (replacements.size() != 256) {
        throw py::value_error("a translation table has 256 bytes, not " +
                              std::to_string(replacements.size()));
    }
    SourcedDatabase result{{}, sourced.files, sourced.file_ends, sourced.lines};
    const py::gil_scoped_release release;
    result.sequences.reserve(database.size(), database.symbol_count());
    for (std::size_t i = 0; i < database.size(); ++i) {
        const std::string_view row = database[i];
        Symbol* symbols = result.sequences.add_sequence(row.size());
        for (std::size_t j = 0; j < row.size(); ++j) {
            symbols[j] = replacements[static_cast<unsigned char>(row[j])];
        }
    }
    return result;
}

// A sequence index from Python, negative counting from the end.
std::size_t checked_index(const SourcedDatabase& database, std::ptrdiff_t index) {
    const auto count = static_cast<std::ptrdiff_t>(database.sequences.size());
    if (index < 0) index += count;
    if (index < 0 || index >= count) throw py::index_error("sequence index out of range");
    return static_cast<std::size_t>(index);
}

// Iterates the rows of a database as str.
struct RowIterator {
    const Database* database;
    std::size_t index;

    py::str operator*() const { return row_text((*database)[index]); }
    RowIterator& operator++() {
        ++index;
        return *this;
    }
    bool operator==(const RowIterator& other) const { return index == other.index; }
};

// Holds the cyclic garbage collector off while many objects that can form
// no cycle are made: each collection it would start there finds nothing,
// yet walks the objects of the whole process.
class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable() != 0) {}
    ~CollectorPause() {
        if (was_enabled_) PyGC_Enable();
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool was_enabled_;
};

// The (start, end) tuples of one dict: occurrences repeat a few pairs across
// many sequences, and a tuple is immutable, so equal pairs share one.
class OccurrenceTuples {
public:
    OccurrenceTuples() = default;
    ~OccurrenceTuples() {
        for (const Slot& slot : slots_) Py_XDECREF(slot.tuple);
    }
    OccurrenceTuples(const OccurrenceTuples&) = delete;
    OccurrenceTuples& operator=(const OccurrenceTuples&) = delete;

    // A new reference to the tuple (start, end).
    PyObject* get(std::int32_t start, std::int32_t end) {
        const std::uint32_t mixed = static_cast<std::uint32_t>(start) * 0x9E3779B1u ^
                                    static_cast<std::uint32_t>(end) * 0x85EBCA77u;
        Slot& slot = slots_[mixed >> (32 - slot_bits)];
        if (slot.tuple == nullptr || slot.start != start || slot.end != end) {
            PyObject* tuple = Py_BuildValue("(ii)", start, end);
            if (tuple == nullptr) throw py::error_already_set();
            Py_XDECREF(slot.tuple);
            slot = {start, end, tuple};
        }
        return Py_NewRef(slot.tuple);
    }

private:
    static constexpr unsigned slot_bits = 10;
    struct Slot {
        std::int32_t start = 0;
        std::int32_t end = 0;
        PyObject* tuple = nullptr;
    };
    std::array<Slot, std::size_t{1} << slot_bits> slots_{};
};

// A locate's dict, built part by part in sequence order with the C API:
// a large projection makes a dict of many thousand entries, where
// pybind11's wrappers cost more than the entries themselves. Used only
// while holding the lock.
class ProjectionDict {
public:
    // Sized at its first part for `parts` parts like it, since growing a
    // large dict costs more than its entries. A part holds at most one entry
    // per sequence of its share, so the guess stays within the database,
    // and CPython caps the size it sets aside ahead.
    void add(const FlatProjection& entries, std::size_t parts) {
        const CollectorPause pause;
        if (!dict_) {
            dict_ = owned(_PyDict_NewPresized(static_cast<Py_ssize_t>(entries.size() * parts)));
        }
        for (const auto& [sequence, start, end] : entries) {
            const py::object key = owned(PyLong_FromLong(sequence));
            const py::object occurrence = owned(tuples_.get(start, end));
            if (PyDict_SetItem(dict_.ptr(), key.ptr(), occurrence.ptr()) != 0) {
                throw py::error_already_set();
            }
        }
    }

    py::dict take() {
        if (!dict_) return {};
        return py::reinterpret_steal<py::dict>(dict_.release());
    }

private:
    static py::object owned(PyObject* object) {
        if (object == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(object);
    }

    py::object dict_;
    OccurrenceTuples tuples_;
};

py::dict projection_dict(const FlatProjection& projection) {
    ProjectionDict found;
    found.add(projection, 1);
    return found.take();
}

// The patterns found, as the module's own records.
py::list pattern_list(std::vector<Pattern>&& patterns) {
    py::list found;
    for (Pattern& pattern : patterns) found.append(py::cast(std::move(pattern)));
    return found;
}

py::list mine(const SourcedDatabase& database, std::int32_t alpha, std::int32_t min_size,
              std::int32_t max_size, double duration, std::int32_t k, bool sort_alpha, bool exact,
              std::size_t threads, quarn::SearchProgress* progress) {
    std::vector<Pattern> patterns;
    {
        const py::gil_scoped_release release;
        const quarn::LentTeam team(threads);
        quarn::PatternMiner miner(alpha, min_size, max_size, duration, k, sort_alpha);
        patterns = exact ? quarn::mine_exact(miner, database.sequences, *team, progress)
                         : miner.mine(database.sequences, *team, progress);
    }
    return pattern_list(std::move(patterns));
}

// Lets the interpreter lock go for its scope, and takes it back when asked
// or at the end.
class ReleasedLock {
public:
    ReleasedLock() : state_(PyEval_SaveThread()) {}
    ~ReleasedLock() { hold(); }
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;

    void hold() {
        if (state_ != nullptr) PyEval_RestoreThread(std::exchange(state_, nullptr));
    }
    void release() {
        if (state_ == nullptr) state_ = PyEval_SaveThread();
    }

private:
    PyThreadState* state_;
};

// The dict grows as the team finds the parts, so that it is mostly built by
// the time the last part is found. The lock is kept from the last part on:
// taking it once more would wait on any other Python thread.
template <void (*locate)(const Database&, std::string_view, double, quarn::WorkerTeam&,
                         const quarn::PartSink&)>
py::dict locate_with(const SourcedDatabase& database, const py::bytes& pattern, double setting,
                     std::size_t threads) {
    const std::string_view symbols = pattern;
    ProjectionDict found;
    {
        ReleasedLock lock;
        const quarn::LentTeam team(threads);
        std::size_t taken = 0;
        locate(database.sequences,
               symbols,
               setting,
               *team,
               [&](const FlatProjection& part, std::size_t parts) {
                   lock.hold();
                   found.add(part, parts);
                   if (++taken < parts) lock.release();
               });
    }
    return found.take();
}

// Carries the requests of a search through a Python callable, which takes
// the request's bytes and returns each shard's reply, in shard order. Called
// with the interpreter lock released.
class PythonLink final : public quarn::ShardLink {
public:
    explicit PythonLink(const py::function& link) : link_(link) {}

    std::vector<std::string> exchange(const std::string& request) override {
        const py::gil_scoped_acquire acquire;
        const py::object replies = link_(py::bytes(request));
        std::vector<std::string> found;
        for (py::handle reply : replies) {
            if (!PyBytes_Check(reply.ptr())) {
                throw py::type_error(
                    "a shard's reply must be bytes, not " +
                    std::string(py::str(py::type::handle_of(reply).attr("__name__"))));
            }
            found.emplace_back(py::cast<std::string>(reply));
        }
        return found;
    }

private:
    const py::function& link_;
};

py::tuple mine_sharded(const py::function& link, const std::vector<std::size_t>& sizes,
                       std::uint64_t session, std::int32_t alpha, std::int32_t min_size,
                       std::int32_t max_size, double duration, std::int32_t k, bool sort_alpha,
                       bool exact, quarn::SearchProgress* progress) {
    PythonLink through(link);
    quarn::ShardedMining mined;
    {
        const py::gil_scoped_release release;
        const quarn::MinerSettings settings(alpha, min_size, max_size, duration, k, sort_alpha);
        mined = quarn::mine_sharded(settings, through, sizes, session, exact, progress);
    }
    return py::make_tuple(pattern_list(std::move(mined.patterns)), mined.round_trips);
}

template <quarn::ShardOperation operation>
py::dict locate_sharded(const py::function& link, const std::vector<std::size_t>& sizes,
                        const py::bytes& pattern, double setting) {
    PythonLink through(link);
    const std::string_view symbols = pattern;
    FlatProjection found;
    {
        const py::gil_scoped_release release;
        found = quarn::locate_sharded(operation, through, sizes, symbols, setting);
    }
    return projection_dict(found);
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
    // The patterns found are the module's own records.
    py::module_::import("_quarn_miner");

    py::class_<SourcedDatabase>(m, "Database")
        .def(py::init(&database_of), py::arg("sequences"))
        .def_static(
            "from_file",
            [](py::handle source) { return database_from_files(py::make_tuple(source)); },
            py::arg("source"))
        .def_static("from_files", &database_from_files, py::arg("sources"))
        .def("__len__", [](const SourcedDatabase& database) { return database.sequences.size(); })
        .def("__getitem__",
             [](const SourcedDatabase& database, std::ptrdiff_t index) {
                 return row_text(database.sequences[checked_index(database, index)]);
             })
        .def(
            "__iter__",
            [](const SourcedDatabase& database) {
                return py::make_iterator(
                    RowIterator{&database.sequences, 0},
                    RowIterator{&database.sequences, database.sequences.size()});
            },
            py::keep_alive<0, 1>())
        .def_property_readonly(
            "symbol_count",
            [](const SourcedDatabase& database) { return database.sequences.symbol_count(); })
        .def_property_readonly("distinct_symbols", &distinct_symbols)
        .def_readonly("files", &SourcedDatabase::files)
        .def(
            "origin",
            [](const SourcedDatabase& database, std::ptrdiff_t index) {
                return database.origin(checked_index(database, index));
            },
            py::arg("index"))
        .def("translated", &translated, py::arg("table"))
        .def("__repr__", [](const SourcedDatabase& database) {
            return "Database(" + std::to_string(database.sequences.size()) + " sequences, " +
                   std::to_string(database.sequences.symbol_count()) + " symbols)";
        });

    // Read from another thread while a search runs with the lock released.
    py::class_<quarn::SearchProgress>(m, "Progress")
        .def(py::init<>())
        .def_property_readonly("patterns_taken",
                               [](const quarn::SearchProgress& progress) {
                                   return progress.patterns_taken.load(std::memory_order_relaxed);
                               })
        .def_property_readonly("weakest_kept", [](const quarn::SearchProgress& progress) {
            return progress.weakest_kept.load(std::memory_order_relaxed);
        });

    // A pattern's `projection` attribute converts the whole projection to
    // a dict on every read: its size alone needs none of that.
    m.def(
        "projection_size",
        [](const Pattern& pattern) { return pattern.projection_size(); },
        py::arg("pattern"));

    m.def("mine",
          &mine,
          py::arg("database"),
          py::kw_only(),
          py::arg("alpha"),
          py::arg("min_size"),
          py::arg("max_size"),
          py::arg("duration"),
          py::arg("k"),
          py::arg("sort_alpha"),
          py::arg("exact"),
          py::arg("threads"),
          py::arg("progress") = py::none());
    // One part of a database, where a worker holds it, for the searches
    // and locate operations below driven from elsewhere.
    py::class_<quarn::Shard>(m, "Shard")
        .def(py::init([](const SourcedDatabase& database, std::size_t threads) {
                 if (threads < 1) throw py::value_error("threads must be at least 1");
                 return std::make_unique<quarn::Shard>(database.sequences, threads);
             }),
             py::arg("database"),
             py::arg("threads") = 1,
             py::keep_alive<1, 2>())
        .def("__len__", &quarn::Shard::size)
        .def(
            "handle",
            [](quarn::Shard& shard, const py::bytes& request) {
                const std::string_view bytes = request;
                std::string reply;
                {
                    const py::gil_scoped_release release;
                    reply = shard.handle(bytes);
                }
                return py::bytes(reply);
            },
            py::arg("request"))
        .def("end_session", &quarn::Shard::end_session, py::arg("session"));

    m.def("mine_sharded",
          &mine_sharded,
          py::arg("link"),
          py::arg("sizes"),
          py::kw_only(),
          py::arg("session"),
          py::arg("alpha"),
          py::arg("min_size"),
          py::arg("max_size"),
          py::arg("duration"),
          py::arg("k"),
          py::arg("sort_alpha"),
          py::arg("exact"),
          py::arg("progress") = py::none());
    m.def("project_sharded",
          &locate_sharded<quarn::ShardOperation::locate_within_gaps>,
          py::arg("link"),
          py::arg("sizes"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("duration"));
    m.def("project_soft_sharded",
          &locate_sharded<quarn::ShardOperation::locate_within_distance>,
          py::arg("link"),
          py::arg("sizes"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("tolerance"));

    m.def("project",
          &locate_with<quarn::locate_within_gaps>,
          py::arg("database"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("duration"),
          py::arg("threads"));
    m.def("project_soft",
          &locate_with<quarn::locate_within_distance>,
          py::arg("database"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("tolerance"),
          py::arg("threads"));
}
