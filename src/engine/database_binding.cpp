#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/buffers.hpp"
#include "binding/constructed_only_caster.hpp"
#include "binding/held_value.hpp"
#include "binding/interruptible.hpp"
#include "binding/latin1_text.hpp"
#include "binding/new_instance.hpp"
#include "binding/row_reading.hpp"
#include "engine/engine_binding.hpp"
#include "model/code_database.hpp"
#include "model/grouped_events.hpp"
#include "model/sourced_database.hpp"
#include "model/token_files.hpp"
#include "projection/scans.hpp"

namespace quarn::engine {
namespace {
struct RowIterator;
}  // namespace
}  // namespace quarn::engine

namespace pybind11::detail {
template <>
class type_caster<quarn::engine::RowIterator>
    : public constructed_only_caster<quarn::engine::RowIterator> {};
}  // namespace pybind11::detail

namespace quarn::engine {
namespace {

// The type variables that the signatures name: the class of self, and the
// class of a database read. pybind11's own take string literals as template
// arguments, which not every compiler does.
class SameClass : public py::object {
public:
    PYBIND11_OBJECT_DEFAULT(SameClass, object, PyObject_Type)
};
class DatabaseClass : public py::object {
public:
    PYBIND11_OBJECT_DEFAULT(DatabaseClass, object, PyObject_Type)
};

}  // namespace
}  // namespace quarn::engine

namespace pybind11::detail {
template <>
struct handle_type_name<quarn::engine::SameClass> {
    static constexpr auto name = const_name("Self");
};
template <>
struct handle_type_name<quarn::engine::DatabaseClass> {
    static constexpr auto name = const_name("D");
};
}  // namespace pybind11::detail

namespace quarn::engine {
namespace {

// The types that the signatures tell, for the stub to match.
using Rows = py::typing::Iterable<py::typing::Union<py::str, py::typing::Iterable<py::str>>>;
using NamedTexts = py::typing::Iterable<py::typing::Tuple<py::str, py::bytes>>;
using RefusedFileLine = py::typing::Tuple<py::str, int, py::bytes>;
using FilesRead = py::typing::Union<DatabaseClass, RefusedFileLine>;
// A line of a file of tokens refused: its bytes, or None for the line whose
// words pass the most distinct tokens a vocabulary holds.
using RefusedTokenLine = py::typing::Tuple<py::str, int, py::typing::Optional<py::bytes>>;
using Row = py::typing::Union<py::str, Codes>;
using TokenFilesRead =
    py::typing::Union<py::typing::Tuple<DatabaseClass, py::bytes>, RefusedTokenLine>;
using MergedVocabularies =
    py::typing::Optional<py::typing::Tuple<py::bytes, py::typing::List<py::bytes>>>;

std::size_t sequence_count(const SourcedDatabase& database) {
    return visit_sequences(database, [](const auto& sequences) { return sequences.size(); });
}

std::size_t symbol_count(const SourcedDatabase& database) {
    return visit_sequences(database,
                           [](const auto& sequences) { return sequences.symbol_count(); });
}

// A database of letters only: the operations on letters' bytes.
void refuse_codes(const SourcedDatabase& database, const char* operation) {
    if (database.codes) {
        throw py::value_error(std::string(operation) +
                              " takes a database of letters, not one of a vocabulary's codes");
    }
}

// A sequence index from Python, negative counting from the end.
std::size_t checked_index(const SourcedDatabase& database, std::ptrdiff_t index) {
    const auto count = static_cast<std::ptrdiff_t>(sequence_count(database));
    if (index < 0) index += count;
    if (index < 0 || index >= count) throw py::index_error("sequence index out of range");
    return static_cast<std::size_t>(index);
}

// File names cross as the operating system's bytes, with Python's own
// conversion (os.fsencode, os.fsdecode): a name that is no UTF-8 reads
// back as it was given.
std::string file_name_bytes(const py::str& name) {
    const auto bytes = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(name.ptr()));
    if (!bytes) throw py::error_already_set();
    return bytes;
}

py::str file_name_text(const std::string& name) {
    PyObject* text =
        PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::typing::List<py::str> file_names(const SourcedDatabase& database) {
    py::typing::List<py::str> names;
    for (const std::string& name : database.files) names.append(file_name_text(name));
    return names;
}

// The file and line of sequence `index`; none for a database not read from
// files.
std::optional<py::typing::Tuple<py::str, int>> origin(const SourcedDatabase& database,
                                                      std::ptrdiff_t index) {
    const auto found = database.origin(checked_index(database, index));
    if (!found) return std::nullopt;
    return py::typing::Tuple<py::str, int>(
        py::make_tuple(file_name_text(found->first), found->second));
}

// A row as Python reads it: str for letters, a tuple of ints for codes.
py::object row_object(const SourcedDatabase& database, std::size_t index) {
    return visit_sequences(database, [&](const auto& sequences) -> py::object {
        const auto row = sequences[index];
        if constexpr (std::is_same_v<decltype(row), const std::string_view>) {
            return latin1_text(row);
        } else {
            py::tuple codes(row.size());
            for (std::size_t i = 0; i < row.size(); ++i) {
                PyTuple_SET_ITEM(
                    codes.ptr(), static_cast<Py_ssize_t>(i), PyLong_FromUnsignedLong(row[i]));
            }
            return codes;
        }
    });
}

// Iterates the rows of a database. It holds the database's object, which
// holds the rows, for as long as it lives.
struct RowIterator {
    py::object owner;
    const SourcedDatabase* database;
    std::size_t index = 0;
};

SameClass translated(const Held<SourcedDatabase>& self, const py::bytes& table) {
    refuse_codes(*self.value, "translated");
    const std::string_view bytes = table;
    if (bytes.size() != 256) {
        throw py::value_error("a translation table has 256 bytes, not " +
                              std::to_string(bytes.size()));
    }
    std::array<Symbol, 256> replacements{};
    std::copy(bytes.begin(), bytes.end(), replacements.begin());
    SourcedDatabase result;
    {
        const py::gil_scoped_release release;
        result = quarn::translated(*self.value, replacements);
    }
    return SameClass(new_instance(py::type::of(self.object), std::move(result)));
}

py::str distinct_symbols(const SourcedDatabase& database) {
    refuse_codes(database, "distinct_symbols");
    SymbolMask symbols;
    {
        const py::gil_scoped_release release;
        symbols = database_symbols(database.sequences, serial_team());
    }
    std::string text;
    symbols.for_each([&](Symbol symbol) { text.push_back(symbol); });
    return latin1_text(text);
}

// How many sequences and symbols, and the files read: a few by name, as
// repr tells each.
std::string database_repr(const SourcedDatabase& database) {
    constexpr std::size_t files_named = 3;
    std::string text = "Database(" + std::to_string(sequence_count(database)) + " sequences, " +
                       std::to_string(symbol_count(database)) + " symbols";
    if (database.codes) text += " of " + std::to_string(database.codes->vocabulary_size) + " codes";
    const std::size_t files = database.files.size();
    if (files == 1) text += ", from ";
    if (files > 1) text += ", from " + std::to_string(files) + " files: ";
    for (std::size_t index = 0; index < files && index < files_named; ++index) {
        if (index > 0) text += ", ";
        text += py::repr(file_name_text(database.files[index])).cast<std::string>();
    }
    if (files > files_named) text += ", ...";
    return text + ")";
}

// A refused line as Python tells it: (name, number, line bytes).
py::tuple refused_line(const py::str& name, const RefusedLine& refused) {
    return py::make_tuple(name, refused.number, py::bytes(refused.text));
}

// As above, None in place of the bytes for a line past the most distinct
// tokens: that line is no fault of its own.
py::tuple refused_line(const py::str& name, const quarn::RefusedTokenLine& refused) {
    if (refused.reason == quarn::RefusedTokenLine::Reason::too_many_words) {
        return py::make_tuple(name, refused.line.number, py::none());
    }
    return refused_line(name, refused.line);
}

// Hands each (name, content) pair to `reader` as it comes, so that a refused
// line stops the reading before the next file is read: the name, number and
// bytes of the line refused, if any.
template <typename Reader>
std::optional<py::tuple> refused_reading(Reader& reader, const NamedTexts& texts) {
    for (py::handle item : texts) {
        const auto [name, content] = item.cast<std::pair<py::str, py::bytes>>();
        const std::string_view text = content;
        std::string name_bytes = file_name_bytes(name);
        const auto refused = interruptible(
            [&](StopCheck* stop) { return reader.add(std::move(name_bytes), text, stop); });
        if (refused) return refused_line(name, *refused);
    }
    return std::nullopt;
}

// A database of class `cls` read from the files, or the line refused.
FilesRead read_files(const py::typing::Type<DatabaseClass>& cls, const NamedTexts& texts) {
    SequenceFilesReader reader;
    if (std::optional<py::tuple> refused = refused_reading(reader, texts)) {
        return FilesRead(*refused);
    }
    SourcedDatabase database;
    {
        const py::gil_scoped_release release;
        database = reader.take();
    }
    return FilesRead(new_instance(cls, std::move(database)));
}

// Reads files of tokens as read_files reads files of letters: a database
// of class `cls` and its vocabulary (the words' bytes in code order, joined
// by line feeds), or the line refused.
TokenFilesRead read_token_files(const py::typing::Type<DatabaseClass>& cls,
                                const NamedTexts& texts) {
    TokenFilesReader reader;
    if (std::optional<py::tuple> refused = refused_reading(reader, texts)) {
        return TokenFilesRead(*refused);
    }
    TokenDatabase read = interruptible([&](StopCheck* stop) { return reader.take(stop); });
    py::bytes vocabulary(read.vocabulary);
    return TokenFilesRead(py::make_tuple(new_instance(cls, std::move(read.database)), vocabulary));
}

// The vocabularies (each its words' bytes, sorted, joined by line feeds) as
// one: its words joined so, and for each vocabulary the new code of each of
// its codes (uint32); None when they hold more distinct words than a
// vocabulary holds.
MergedVocabularies merged_vocabularies(const std::vector<py::bytes>& vocabularies) {
    std::vector<std::string_view> joined;
    joined.reserve(vocabularies.size());
    for (const py::bytes& words : vocabularies) joined.emplace_back(words);
    std::optional<MergedVocabulary> merged;
    {
        const py::gil_scoped_release release;
        std::vector<std::vector<std::string_view>> words;
        words.reserve(joined.size());
        for (const std::string_view text : joined) words.push_back(vocabulary_words(text));
        merged = quarn::merged_vocabularies(words);
    }
    if (!merged) return MergedVocabularies(py::none());
    py::list tables;
    for (const std::vector<std::uint32_t>& codes : merged->codes) {
        tables.append(py::bytes(reinterpret_cast<const char*>(codes.data()),
                                codes.size() * sizeof(std::uint32_t)));
    }
    return MergedVocabularies(py::make_tuple(py::bytes(merged->words), tables));
}

// A database of codes of class `cls`: `lengths[i]` codes for sequence i,
// the codes back to back (see quarn::code_sequences). The buffers' items are
// read with the lock released, as numpy writes them without it.
SameClass from_codes(const py::typing::Type<SameClass>& cls, const py::buffer& codes,
                     const py::buffer& lengths, std::int64_t vocabulary_size) {
    check_vocabulary_size(vocabulary_size);
    const py::buffer_info code_info =
        buffer_of<std::uint32_t>(codes, "codes", "unsigned 32-bit ints");
    const py::buffer_info length_info = buffer_of<std::int64_t>(lengths, "lengths", "64-bit ints");
    SourcedDatabase database;
    database.codes = interruptible([&](StopCheck* stop) {
        return code_sequences(span_of<std::uint32_t>(code_info),
                              span_of<std::int64_t>(length_info),
                              vocabulary_size,
                              stop);
    });
    return SameClass(new_instance(cls, std::move(database)));
}

// The rows of an event table grouped into sequences (see
// quarn::group_events): every sequence's codes back to back, each
// sequence's length and its group, as buffers of 'I', 'q' and 'I'.
py::typing::Tuple<py::memoryview, py::memoryview, py::memoryview> grouped_events(
    const py::buffer& values, const py::buffer& codes, const py::buffer& groups,
    std::uint32_t group_count, const py::buffer& rows) {
    const py::buffer_info value_info =
        buffer_of<std::uint32_t>(values, "values", "unsigned 32-bit ints");
    const py::buffer_info code_info =
        buffer_of<std::uint32_t>(codes, "codes", "unsigned 32-bit ints");
    const py::buffer_info group_info =
        buffer_of<std::uint32_t>(groups, "groups", "unsigned 32-bit ints");
    const py::buffer_info row_info = buffer_of<std::int64_t>(rows, "rows", "64-bit ints");
    // Written in place: a copy of a million codes costs as much as grouping them.
    auto grouped = py::reinterpret_steal<py::bytes>(
        PyBytes_FromStringAndSize(nullptr, value_info.size * py::ssize_t{sizeof(std::uint32_t)}));
    if (!grouped) throw py::error_already_set();
    auto* grouped_codes = reinterpret_cast<std::uint32_t*>(PyBytes_AS_STRING(grouped.ptr()));
    const EventGroups sequences = interruptible([&](StopCheck* stop) {
        return group_events(span_of<std::uint32_t>(value_info),
                            span_of<std::uint32_t>(code_info),
                            span_of<std::uint32_t>(group_info),
                            group_count,
                            span_of<std::int64_t>(row_info),
                            grouped_codes,
                            stop);
    });
    return py::typing::Tuple<py::memoryview, py::memoryview, py::memoryview>(
        py::make_tuple(py::memoryview(grouped).attr("cast")("I"),
                       typed_view(sequences.lengths, "q"),
                       typed_view(sequences.group_of_sequence, "I")));
}

// The database with each code c replaced by table[c], files and lines
// kept (see quarn::recoded).
SameClass recoded(const Held<SourcedDatabase>& self, const py::buffer& table,
                  std::int64_t vocabulary_size) {
    check_vocabulary_size(vocabulary_size);
    const SourcedDatabase& database = *self.value;
    if (!database.codes) {
        throw py::value_error(
            "recoded takes a database of a vocabulary's codes, not one of letters");
    }
    const py::buffer_info info = buffer_of<std::uint32_t>(table, "table", "unsigned 32-bit ints");
    SourcedDatabase result{{}, database.files, database.file_ends, database.lines, std::nullopt};
    result.codes = interruptible([&](StopCheck* stop) {
        return quarn::recoded(*database.codes, span_of<std::uint32_t>(info), vocabulary_size, stop);
    });
    return SameClass(new_instance(py::type::of(self.object), std::move(result)));
}

// The class of the iterators that __iter__ makes, the only way to make one:
// told as the module's, but not among its names.
void register_row_iterator(const py::module_& m) {
    bound_class<RowIterator> iterator(py::handle(), "DatabaseIterator");
    iterator.attr("__module__") = m.attr("__name__");
    iterator.def("__iter__", [](const Held<RowIterator>& self) { return self.object; })
        .def("__next__", [](RowIterator& self) {
            if (self.index == sequence_count(*self.database)) throw py::stop_iteration();
            return Row(row_object(*self.database, self.index++));
        });
}

}  // namespace

void register_database(py::module_& m) {
    register_row_iterator(m);
    bound_class<SourcedDatabase> database(
        m,
        "Database",
        "Sequences of symbols in native memory, one byte a symbol, read by the\n"
        "engine's searches without the interpreter lock. quarn_miner.Database,\n"
        "its subclass, checks the rows and reads files: use that one.");
    def_getter(database,
               "symbol_count",
               &symbol_count,
               "The number of symbols in all the sequences together.");
    def_getter(
        database,
        "vocabulary_size",
        [](const SourcedDatabase& self) { return self.codes ? self.codes->vocabulary_size : 0; },
        "The number of codes of the vocabulary of a database of codes; 0 for one of\n"
        "letters.");
    def_getter(
        database,
        "holds_codes",
        [](const SourcedDatabase& self) { return self.codes.has_value(); },
        "Whether the database holds a vocabulary's codes, even an empty one; False\n"
        "for one of letters.");
    def_getter(database,
               "distinct_symbols",
               &distinct_symbols,
               "Each symbol that occurs in the database once, in code order:\n"
               "Database(['cab', 'ba']).distinct_symbols == 'abc'.");
    def_getter(database,
               "files",
               &file_names,
               "The files read, in the order read; empty for a database of rows.");
    database
        .def(py::init([](const Rows& rows) {
                 return SourcedDatabase{read_rows(rows), {}, {}, {}, std::nullopt};
             }),
             py::arg("sequences"),
             "A database of the rows: each a str, or an iterable of one-character\n"
             "str, of code points up to U+00FF.")
        .def("__len__", &sequence_count)
        .def("__getitem__",
             [](const SourcedDatabase& database, std::ptrdiff_t index) {
                 return Row(row_object(database, checked_index(database, index)));
             })
        .def("__iter__",
             [](const Held<SourcedDatabase>& self) {
                 return py::typing::Iterator<Row>(py::cast(RowIterator{self.object, self.value}));
             })
        .def("origin",
             &origin,
             py::arg("index"),
             "The file and line (from 1) that sequence `index` was read from, a\n"
             "negative index counting from the end; None for a database of rows.")
        .def("translated",
             &translated,
             py::arg("table"),
             "A database of the same class with each symbol replaced by its byte in\n"
             "`table` (256 bytes, as bytes.maketrans makes), files and lines kept.")
        .def("recoded",
             &recoded,
             py::arg("table"),
             py::kw_only(),
             py::arg("vocabulary_size") = 0,
             "A database of codes with each code c replaced by table[c] (a buffer of\n"
             "uint32, one new code per code of the vocabulary), files and lines kept;\n"
             "its vocabulary holds `vocabulary_size` codes (at most 2**24), or as many\n"
             "as the highest new code needs where that is more.")
        .def("__repr__", &database_repr);
    m.def("read_files",
          &read_files,
          py::arg("cls"),
          py::arg("texts"),
          "A database of class `cls` read from (name, content) pairs, each content\n"
          "read line by line as quarn_miner.read_sequences reads a file; or, at\n"
          "the first line refused, its (name, line number, line bytes).");
    m.def("read_token_files",
          &read_token_files,
          py::arg("cls"),
          py::arg("texts"),
          "A database of codes of class `cls` read from (name, content) pairs, each\n"
          "line's words split on ASCII white space, with its vocabulary: the words'\n"
          "UTF-8 bytes, sorted (by number when every word is a whole number), code\n"
          "c the c-th, joined by line feeds; or, at the\n"
          "first line refused, its (name, line number, line bytes), None for the\n"
          "bytes of the line whose words pass 2**24 distinct tokens.");
    m.def("merged_vocabularies",
          &merged_vocabularies,
          py::arg("vocabularies"),
          "The vocabularies, each its words' bytes in code order joined by line\n"
          "feeds, as one: (its words joined so, for each vocabulary the code in it\n"
          "of each of its words, as bytes of uint32); None as soon as their distinct\n"
          "words pass 2**24.");
    m.def("grouped_events",
          &grouped_events,
          py::arg("values"),
          py::arg("codes"),
          py::arg("groups"),
          py::arg("group_count"),
          py::arg("rows"),
          "The rows of an event table grouped into sequences: row r holds value\n"
          "values[r], of code codes[values[r]], in group groups[r] (below\n"
          "`group_count`; buffers of uint32). Sequences come in the order of their\n"
          "group's first row; within one, rows come in the order `rows` lists them\n"
          "(a buffer of int64 listing every row once), or in the table's order where\n"
          "it is empty. Returns every sequence's codes back to back, each sequence's\n"
          "length and each sequence's group, as buffers of uint32, int64 and uint32.");
    // A class method, so that a subclass makes instances of its own; its
    // docstring is the class method's, as help() and the stub read it.
    const auto from_codes_method = py::reinterpret_steal<py::object>(
        PyClassMethod_New(py::cpp_function(&from_codes,
                                           py::name("from_codes"),
                                           py::arg("cls"),
                                           py::arg("codes"),
                                           py::arg("lengths"),
                                           py::arg("vocabulary_size"))
                              .ptr()));
    from_codes_method.attr("__doc__") =
        "A database of class `cls` of `codes` (a buffer of uint32, each below\n"
        "`vocabulary_size`, at most 2**24), `lengths[i]` of them (a buffer of\n"
        "int64) for sequence i, back to back.";
    database.attr("from_codes") = from_codes_method;
}

}  // namespace quarn::engine
