#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "binding/constructed_only_caster.hpp"
#include "binding/held_value.hpp"
#include "binding/latin1_text.hpp"
#include "binding/miner_settings_caster.hpp"
#include "binding/new_instance.hpp"
#include "binding/occurrences.hpp"
#include "binding/or_none.hpp"
#include "binding/python_link.hpp"
#include "binding/row_reading.hpp"
#include "cluster/shard.hpp"
#include "cluster/sharded_search.hpp"
#include "model/grouped_events.hpp"
#include "model/sourced_database.hpp"
#include "model/token_files.hpp"
#include "projection/locate.hpp"
#include "projection/scans.hpp"
#include "search/exact_top_k.hpp"
#include "search/pattern_miner.hpp"
#include "search/search_progress.hpp"

namespace py = pybind11;
using quarn::Database;
using quarn::FlatProjection;
using quarn::MinerSettings;
using quarn::Pattern;
using quarn::SourcedDatabase;

// The classes of this extension refuse an instance that never ran __init__,
// as the module's do.
namespace {
struct RowIterator;
}  // namespace
namespace pybind11::detail {
template <>
class type_caster<RowIterator> : public constructed_only_caster<RowIterator> {};
template <>
class type_caster<SourcedDatabase> : public constructed_only_caster<SourcedDatabase> {};
template <>
class type_caster<quarn::SearchProgress> : public constructed_only_caster<quarn::SearchProgress> {};
template <>
class type_caster<quarn::Shard> : public constructed_only_caster<quarn::Shard> {};
}  // namespace pybind11::detail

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
// An Occurrences instance, as occurrences_object makes it.
class OccurrencesObject : public py::object {
public:
    PYBIND11_OBJECT_DEFAULT(OccurrencesObject, object, PyObject_Type)
};

}  // namespace

namespace pybind11::detail {
template <>
struct handle_type_name<SameClass> {
    static constexpr auto name = const_name("Self");
};
template <>
struct handle_type_name<DatabaseClass> {
    static constexpr auto name = const_name("D");
};
template <>
struct handle_type_name<OccurrencesObject> {
    static constexpr auto name = const_name("Occurrences");
};
}  // namespace pybind11::detail

namespace {

// The types that the signatures tell, for the stub to match.
using MinedList = py::typing::List<py::typing::Tuple<py::str, int, OccurrencesObject, py::str>>;
// A pattern whose occurrences the shards keep: symbols, support, its id
// under the search's session, its number of entries and its candidates.
using KeptSymbols = py::typing::Union<py::str, py::typing::Tuple<int, py::ellipsis>>;
using KeptList = py::typing::List<py::typing::Tuple<KeptSymbols, int, int, int, KeptSymbols>>;
using Link = py::typing::Callable<py::typing::Iterable<py::bytes>(py::bytes)>;
using Rows = py::typing::Iterable<py::typing::Union<py::str, py::typing::Iterable<py::str>>>;
using NamedTexts = py::typing::Iterable<py::typing::Tuple<py::str, py::bytes>>;
using RefusedFileLine = py::typing::Tuple<py::str, int, py::bytes>;
using FilesRead = py::typing::Union<DatabaseClass, RefusedFileLine>;
// A line of a file of tokens refused: its bytes, or None for the line whose
// words pass the most distinct tokens a vocabulary holds.
using RefusedTokenLine = py::typing::Tuple<py::str, int, py::typing::Optional<py::bytes>>;
using Codes = py::typing::Tuple<int, py::ellipsis>;
using Row = py::typing::Union<py::str, Codes>;
using TokenFilesRead =
    py::typing::Union<py::typing::Tuple<DatabaseClass, py::bytes>, RefusedTokenLine>;
using MergedVocabularies =
    py::typing::Optional<py::typing::Tuple<py::bytes, py::typing::List<py::bytes>>>;
using CodePatternList = py::typing::List<py::typing::Tuple<Codes, int, OccurrencesObject, Codes>>;
using MineResult = py::typing::Union<MinedList, CodePatternList>;
using PatternSymbols = py::typing::Union<py::bytes, py::typing::Iterable<int>>;

std::size_t sequence_count(const SourcedDatabase& database) {
    return quarn::visit_sequences(database, [](const auto& sequences) { return sequences.size(); });
}

std::size_t symbol_count(const SourcedDatabase& database) {
    return quarn::visit_sequences(database,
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
    return quarn::visit_sequences(database, [&](const auto& sequences) -> py::object {
        const auto row = sequences[index];
        if constexpr (std::is_same_v<decltype(row), const std::string_view>) {
            return quarn::latin1_text(row);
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

SameClass translated(const quarn::Held<SourcedDatabase>& self, const py::bytes& table) {
    refuse_codes(*self.value, "translated");
    const std::string_view bytes = table;
    if (bytes.size() != 256) {
        throw py::value_error("a translation table has 256 bytes, not " +
                              std::to_string(bytes.size()));
    }
    std::array<quarn::Symbol, 256> replacements{};
    std::copy(bytes.begin(), bytes.end(), replacements.begin());
    SourcedDatabase result;
    {
        const py::gil_scoped_release release;
        result = quarn::translated(*self.value, replacements);
    }
    return SameClass(quarn::new_instance(py::type::of(self.object), std::move(result)));
}

py::str distinct_symbols(const SourcedDatabase& database) {
    refuse_codes(database, "distinct_symbols");
    quarn::SymbolMask symbols;
    {
        const py::gil_scoped_release release;
        symbols = quarn::database_symbols(database.sequences, quarn::serial_team());
    }
    std::string text;
    symbols.for_each([&](quarn::Symbol symbol) { text.push_back(symbol); });
    return quarn::latin1_text(text);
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

// How often long work (a search, a reading) on the main thread takes the
// lock back to run Python's signal handlers: often enough that Ctrl-C ends
// it at once, seldom enough that waiting for the lock while other Python
// threads hold it costs the work nothing to speak of.
constexpr std::chrono::milliseconds signal_check_interval{50};

// Runs Python's signal handlers between the steps of work that runs with
// the lock released, as the interpreter runs them between its own: one that
// raises, as Ctrl-C's does, stops the work, and `raise_caught` raises that.
// Only the main thread runs them; work elsewhere goes on alone.
class SignalCheck final : public quarn::StopCheck {
public:
    SignalCheck()
        : on_main_thread_(PyThread_get_thread_ident() == py::module_::import("threading")
                                                             .attr("main_thread")()
                                                             .attr("ident")
                                                             .cast<unsigned long>()),
          next_check_(Clock::now() + signal_check_interval) {}

    bool stop_requested() override {
        if (!on_main_thread_) return false;
        const Clock::time_point now = Clock::now();
        if (now < next_check_) return false;
        next_check_ = now + signal_check_interval;
        const py::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() == 0) return false;
        caught_.emplace();
        return true;
    }

    [[noreturn]] void raise_caught() {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): set before any stop request.
        throw std::move(*caught_);
    }

private:
    using Clock = std::chrono::steady_clock;

    bool on_main_thread_;
    Clock::time_point next_check_;
    // What a handler raised, taken from the thread's error indicator.
    std::optional<py::error_already_set> caught_;
};

// What `work(stop)` returns, run with the lock released; an exception
// that a signal handler raises meanwhile ends it and is raised here.
template <typename Work>
auto interruptible(Work&& work) {
    SignalCheck signals;
    try {
        const py::gil_scoped_release release;
        return work(&signals);
    } catch (const quarn::Stopped&) {
        signals.raise_caught();
    }
}

// A refused line as Python tells it: (name, number, line bytes).
py::tuple refused_line(const py::str& name, const quarn::RefusedLine& refused) {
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
            [&](quarn::StopCheck* stop) { return reader.add(std::move(name_bytes), text, stop); });
        if (refused) return refused_line(name, *refused);
    }
    return std::nullopt;
}

// A database of class `cls` read from the files, or the line refused.
FilesRead read_files(const py::typing::Type<DatabaseClass>& cls, const NamedTexts& texts) {
    quarn::SequenceFilesReader reader;
    if (std::optional<py::tuple> refused = refused_reading(reader, texts)) {
        return FilesRead(*refused);
    }
    SourcedDatabase database;
    {
        const py::gil_scoped_release release;
        database = reader.take();
    }
    return FilesRead(quarn::new_instance(cls, std::move(database)));
}

// Reads files of tokens as read_files reads files of letters: a database
// of class `cls` and its vocabulary (the words' bytes in code order, joined
// by line feeds), or the line refused.
TokenFilesRead read_token_files(const py::typing::Type<DatabaseClass>& cls,
                                const NamedTexts& texts) {
    quarn::TokenFilesReader reader;
    if (std::optional<py::tuple> refused = refused_reading(reader, texts)) {
        return TokenFilesRead(*refused);
    }
    quarn::TokenDatabase read =
        interruptible([&](quarn::StopCheck* stop) { return reader.take(stop); });
    py::bytes vocabulary(read.vocabulary);
    return TokenFilesRead(
        py::make_tuple(quarn::new_instance(cls, std::move(read.database)), vocabulary));
}

// The vocabularies (each its words' bytes, sorted, joined by line feeds) as
// one: its words joined so, and for each vocabulary the new code of each of
// its codes (uint32); None when they hold more distinct words than a
// vocabulary holds.
MergedVocabularies merged_vocabularies(const std::vector<py::bytes>& vocabularies) {
    std::vector<std::string_view> joined;
    joined.reserve(vocabularies.size());
    for (const py::bytes& words : vocabularies) joined.emplace_back(words);
    std::optional<quarn::MergedVocabulary> merged;
    try {
        const py::gil_scoped_release release;
        std::vector<std::vector<std::string_view>> words;
        words.reserve(joined.size());
        for (const std::string_view text : joined) words.push_back(quarn::vocabulary_words(text));
        merged = quarn::merged_vocabularies(words);
    } catch (const std::invalid_argument& refusal) {
        throw py::value_error(refusal.what());
    }
    if (!merged) return MergedVocabularies(py::none());
    py::list tables;
    for (const std::vector<std::uint32_t>& codes : merged->codes) {
        tables.append(py::bytes(reinterpret_cast<const char*>(codes.data()),
                                codes.size() * sizeof(std::uint32_t)));
    }
    return MergedVocabularies(py::make_tuple(py::bytes(merged->words), tables));
}

// A one-dimensional, C-contiguous buffer of T, or a clear refusal naming
// the argument.
template <typename T>
py::buffer_info buffer_of(const py::buffer& buffer, const char* argument, const char* kind) {
    py::buffer_info info = buffer.request();
    if (info.ndim != 1 || !info.item_type_is_equivalent_to<T>() ||
        (info.size > 1 && info.strides[0] != static_cast<py::ssize_t>(sizeof(T)))) {
        throw py::value_error(
            std::string(argument) + " must be a one-dimensional, contiguous buffer of " + kind +
            " (format '" + py::format_descriptor<T>::format() + "'), not format '" + info.format +
            "' of " + std::to_string(info.ndim) + " dimensions");
    }
    return info;
}

// Codes below `vocabulary_size` into a database of the width it needs,
// `stop` asked now and then.
template <typename Codes>
quarn::CodeSequences code_sequences(Codes&& code_at, std::size_t code_count,
                                    const std::vector<std::uint64_t>& lengths,
                                    std::uint64_t vocabulary_size, quarn::StopCheck* stop) {
    const auto fill = [&](auto database) {
        using S = typename decltype(database)::Symbol;
        quarn::PacedStopCheck pace(stop);
        database.reserve(lengths.size(), code_count);
        std::size_t next = 0;
        for (const std::uint64_t length : lengths) {
            S* symbols = database.add_sequence(length);
            for (std::size_t j = 0; j < length; ++j) {
                pace.step();
                symbols[j] = static_cast<S>(code_at(next++));
            }
        }
        return quarn::CodeSequences{std::move(database), vocabulary_size};
    };
    if (vocabulary_size <= quarn::most_short_codes) return fill(quarn::ShortCodeDatabase());
    return fill(quarn::LongCodeDatabase());
}

void check_vocabulary_size(std::int64_t vocabulary_size) {
    if (vocabulary_size < 0 || static_cast<std::uint64_t>(vocabulary_size) > quarn::most_codes) {
        throw py::value_error("vocabulary_size must be from 0 to " +
                              std::to_string(quarn::most_codes) + ", not " +
                              std::to_string(vocabulary_size));
    }
}

template <typename T>
std::span<const T> span_of(const py::buffer_info& info) {
    return {static_cast<const T*>(info.ptr), static_cast<std::size_t>(info.size)};
}

// A database of codes of class `cls`: `lengths[i]` codes for sequence i,
// the codes back to back. Another thread may write the caller's buffers
// meanwhile, as numpy does without the lock: each item is read once, into
// the database, and checked as it is read.
SameClass from_codes(const py::typing::Type<SameClass>& cls, const py::buffer& codes,
                     const py::buffer& lengths, std::int64_t vocabulary_size) {
    check_vocabulary_size(vocabulary_size);
    const py::buffer_info code_info =
        buffer_of<std::uint32_t>(codes, "codes", "unsigned 32-bit ints");
    const py::buffer_info length_info = buffer_of<std::int64_t>(lengths, "lengths", "64-bit ints");
    const std::span<const std::uint32_t> code_values = span_of<std::uint32_t>(code_info);
    const std::span<const std::int64_t> length_values = span_of<std::int64_t>(length_info);
    const auto size = static_cast<std::uint64_t>(vocabulary_size);
    SourcedDatabase database;
    try {
        database.codes = interruptible([&](quarn::StopCheck* stop) {
            std::vector<std::uint64_t> sequence_lengths(length_values.size());
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < length_values.size(); ++i) {
                const std::int64_t length = length_values[i];
                if (length < 0) {
                    throw std::invalid_argument("lengths must not be negative, not " +
                                                std::to_string(length) + " at index " +
                                                std::to_string(i));
                }
                sequence_lengths[i] = static_cast<std::uint64_t>(length);
                // Capped past the codes' count: a sum past 64 bits would wrap, maybe onto it.
                const std::uint64_t left =
                    code_values.size() - std::min<std::uint64_t>(total, code_values.size());
                total = sequence_lengths[i] > left ? code_values.size() + 1
                                                   : total + sequence_lengths[i];
            }
            if (total > code_values.size()) {
                throw std::invalid_argument("lengths add up to more than the " +
                                            std::to_string(code_values.size()) + " codes given");
            }
            if (total != code_values.size()) {
                throw std::invalid_argument("lengths add up to " + std::to_string(total) +
                                            ", not to the " + std::to_string(code_values.size()) +
                                            " codes given");
            }
            const auto checked_code = [&](std::size_t i) {
                const std::uint32_t code = code_values[i];
                if (code >= size) {
                    throw std::invalid_argument(
                        "codes must be below vocabulary_size " + std::to_string(size) + ", not " +
                        std::to_string(code) + " at index " + std::to_string(i));
                }
                return code;
            };
            return code_sequences(checked_code, code_values.size(), sequence_lengths, size, stop);
        });
    } catch (const std::invalid_argument& refusal) {
        throw py::value_error(refusal.what());
    }
    return SameClass(quarn::new_instance(cls, std::move(database)));
}

// `values` as a buffer of `format`, in a bytes object of their own.
template <typename T>
py::memoryview typed_view(const std::vector<T>& values, const char* format) {
    const py::bytes bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    return py::memoryview(bytes).attr("cast")(format).cast<py::memoryview>();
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
    quarn::EventGroups sequences;
    try {
        sequences = interruptible([&](quarn::StopCheck* stop) {
            return quarn::group_events(span_of<std::uint32_t>(value_info),
                                       span_of<std::uint32_t>(code_info),
                                       span_of<std::uint32_t>(group_info),
                                       group_count,
                                       span_of<std::int64_t>(row_info),
                                       grouped_codes,
                                       stop);
        });
    } catch (const std::invalid_argument& refusal) {
        throw py::value_error(refusal.what());
    }
    return py::typing::Tuple<py::memoryview, py::memoryview, py::memoryview>(
        py::make_tuple(py::memoryview(grouped).attr("cast")("I"),
                       typed_view(sequences.lengths, "q"),
                       typed_view(sequences.group_of_sequence, "I")));
}

// The database with each code c replaced by table[c], which must hold one
// code for each code of the vocabulary: for a vocabulary merged from
// several. The new vocabulary holds `vocabulary_size` codes, or more where
// the highest new code needs them: the merged vocabulary's size, so that
// every part of it holds its codes in one width.
SameClass recoded(const quarn::Held<SourcedDatabase>& self, const py::buffer& table,
                  std::int64_t vocabulary_size) {
    check_vocabulary_size(vocabulary_size);
    const SourcedDatabase& database = *self.value;
    if (!database.codes) {
        throw py::value_error(
            "recoded takes a database of a vocabulary's codes, not one of letters");
    }
    const py::buffer_info info = buffer_of<std::uint32_t>(table, "table", "unsigned 32-bit ints");
    const std::span<const std::uint32_t> table_codes = span_of<std::uint32_t>(info);
    if (table_codes.size() != database.codes->vocabulary_size) {
        throw py::value_error("table must hold one code for each of the " +
                              std::to_string(database.codes->vocabulary_size) +
                              " codes of the vocabulary, not " +
                              std::to_string(table_codes.size()));
    }
    // Copied as checked: the caller's buffer may change meanwhile, and the
    // codes are read from it once each.
    std::vector<std::uint32_t> replacements(table_codes.size());
    auto size = static_cast<std::uint64_t>(vocabulary_size);
    for (std::size_t i = 0; i < table_codes.size(); ++i) {
        const std::uint32_t code = table_codes[i];
        if (code >= quarn::most_codes) {
            throw py::value_error("table's codes must be below " +
                                  std::to_string(quarn::most_codes) + ", not " +
                                  std::to_string(code) + " at index " + std::to_string(i));
        }
        replacements[i] = code;
        size = std::max<std::uint64_t>(size, code + 1U);
    }
    SourcedDatabase result{{}, database.files, database.file_ends, database.lines, std::nullopt};
    result.codes = interruptible([&](quarn::StopCheck* stop) {
        return std::visit(
            [&](const auto& sequences) {
                const auto all = sequences.all_symbols();
                std::vector<std::uint64_t> lengths(sequences.size());
                for (std::size_t i = 0; i < sequences.size(); ++i) lengths[i] = sequences[i].size();
                return code_sequences([&](std::size_t i) { return replacements[all[i]]; },
                                      all.size(),
                                      lengths,
                                      size,
                                      stop);
            },
            database.codes->sequences);
    });
    return SameClass(quarn::new_instance(py::type::of(self.object), std::move(result)));
}

// Where a pattern occurs, as every projection reaches Python.
OccurrencesObject occurrences(FlatProjection&& entries) {
    return OccurrencesObject(quarn::occurrences_object(std::move(entries)));
}

std::string_view symbols_of(const Pattern& pattern) {
    return {pattern.pattern.data(), pattern.pattern.size()};
}

// A pattern's candidates as Python gets them: letters in code order as a
// str, codes ascending as a tuple.
py::str letters_text(const quarn::CandidateSet& candidates) {
    std::string letters(candidates.begin(), candidates.end());
    std::ranges::sort(letters, {}, [](char letter) { return static_cast<unsigned char>(letter); });
    return quarn::latin1_text(letters);
}
template <typename S>
Codes codes_tuple(const quarn::CodeSet<S>& candidates) {
    py::tuple codes(candidates.size());
    std::size_t i = 0;
    candidates.for_each([&](S code) { codes[i++] = py::int_(static_cast<std::uint32_t>(code)); });
    return Codes(codes);
}

// The patterns found, as (symbols, support, occurrences): their entries
// taken out with the lock released, so that each costs Python three objects.
MinedList mined_list(std::vector<Pattern>&& patterns) {
    std::vector<FlatProjection> entries(patterns.size());
    {
        const py::gil_scoped_release release;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            entries[i] = std::move(patterns[i]).take_entries();
        }
    }
    MinedList found;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        found.append(py::make_tuple(quarn::latin1_text(symbols_of(patterns[i])),
                                    patterns[i].support,
                                    occurrences(std::move(entries[i])),
                                    letters_text(patterns[i].candidates)));
    }
    return found;
}

// A pattern of codes as Python gets it: (codes, support, occurrences), its
// occurrences made by the one function that makes the letters' too.
template <typename S>
CodePatternList code_pattern_list(std::vector<quarn::CodePattern<S>>&& patterns) {
    CodePatternList found;
    for (quarn::CodePattern<S>& pattern : patterns) {
        py::tuple codes(pattern.pattern.size());
        for (std::size_t i = 0; i < pattern.pattern.size(); ++i) {
            codes[i] = py::int_(static_cast<std::uint32_t>(pattern.pattern[i]));
        }
        found.append(py::make_tuple(codes,
                                    pattern.support,
                                    occurrences(std::move(pattern.projection)),
                                    codes_tuple(pattern.candidates)));
    }
    return found;
}

MineResult mine(const SourcedDatabase& database, const MinerSettings& settings, bool exact,
                std::size_t threads, quarn::OrNone<quarn::SearchProgress> progress) {
    if (!database.codes) {
        std::vector<Pattern> patterns = interruptible([&](quarn::StopCheck* stop) {
            const quarn::LentTeam team(threads);
            quarn::PatternMiner miner(settings);
            return exact ? quarn::mine_exact(miner, database.sequences, *team, progress.value, stop)
                         : miner.mine(database.sequences, *team, progress.value, stop);
        });
        return MineResult(mined_list(std::move(patterns)));
    }
    if (settings.alpha > static_cast<std::int64_t>(quarn::most_codes)) {
        throw py::value_error("alpha must be at most " + std::to_string(quarn::most_codes) +
                              " on a database of codes, not " + std::to_string(settings.alpha));
    }
    return std::visit(
        [&](const auto& sequences) {
            auto patterns = interruptible([&](quarn::StopCheck* stop) {
                const quarn::LentTeam team(threads);
                return exact ? quarn::mine_exact(settings, sequences, *team, progress.value, stop)
                             : quarn::mine_best_first(
                                   settings, sequences, *team, progress.value, stop);
            });
            return MineResult(code_pattern_list(std::move(patterns)));
        },
        database.codes->sequences);
}

// A one-dimensional buffer of int32, of any stride: an Occurrences' columns
// are views of its 12-byte entries.
py::buffer_info int32_column(const py::buffer& buffer, const char* argument) {
    py::buffer_info info = buffer.request();
    if (info.ndim != 1 || !info.item_type_is_equivalent_to<std::int32_t>()) {
        throw py::value_error(std::string(argument) +
                              " must be a one-dimensional buffer of 32-bit ints (format 'i'), "
                              "not format '" +
                              info.format + "' of " + std::to_string(info.ndim) + " dimensions");
    }
    return info;
}

// Whether each occurrence, from starts[i] to ends[i] (excluded), of a
// pattern of `length` symbols counts towards its support with this
// duration, by the rule the search counts support with: a memoryview of
// bool.
py::memoryview counted_towards_support(const py::buffer& starts, const py::buffer& ends,
                                       std::int64_t length, double duration) {
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) {
        throw py::value_error("length must be from 0 to " +
                              std::to_string(std::numeric_limits<std::int32_t>::max()) + ", not " +
                              std::to_string(length));
    }
    const py::buffer_info start_info = int32_column(starts, "starts");
    const py::buffer_info end_info = int32_column(ends, "ends");
    if (start_info.size != end_info.size) {
        throw py::value_error("starts and ends must be of one length, not " +
                              std::to_string(start_info.size) + " and " +
                              std::to_string(end_info.size));
    }
    auto counted =
        py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, start_info.size));
    if (!counted) throw py::error_already_set();
    char* flags = PyBytes_AS_STRING(counted.ptr());
    const auto at = [](const py::buffer_info& info, py::ssize_t i) {
        std::int32_t value = 0;
        std::memcpy(
            &value, static_cast<const char*>(info.ptr) + (i * info.strides[0]), sizeof(value));
        return std::int64_t{value};
    };
    const quarn::SupportRule rule(duration, length);
    for (py::ssize_t i = 0; i < start_info.size; ++i) {
        flags[i] = static_cast<char>(rule.counts(at(end_info, i) - at(start_info, i) - length));
    }
    return py::reinterpret_borrow<py::memoryview>(py::memoryview(counted).attr("cast")("?"));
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

// The two locate operations, each over either kind of symbol.
struct WithinGaps {
    template <typename S>
    FlatProjection operator()(const quarn::BasicDatabase<S>& database, quarn::SymbolRow<S> pattern,
                              double duration, quarn::WorkerTeam& team) const {
        return quarn::locate_within_gaps<S>(database, pattern, duration, team);
    }
};
struct WithinDistance {
    template <typename S>
    FlatProjection operator()(const quarn::BasicDatabase<S>& database, quarn::SymbolRow<S> pattern,
                              double tolerance, quarn::WorkerTeam& team) const {
        return quarn::locate_within_distance<S>(database, pattern, tolerance, team);
    }
};

// All the work runs with the lock released; the result takes the entries
// over as they are.
template <typename Locate>
OccurrencesObject locate_with(const SourcedDatabase& database, const PatternSymbols& pattern,
                              double setting, std::size_t threads) {
    FlatProjection found;
    const auto locate = [&](const auto& sequences, auto symbols) {
        const py::gil_scoped_release release;
        const quarn::LentTeam team(threads);
        found = Locate{}(sequences, symbols, setting, *team);
    };
    if (!database.codes) {
        if (!py::isinstance<py::bytes>(pattern)) {
            throw py::type_error("pattern must be bytes on a database of letters, not " +
                                 std::string(Py_TYPE(pattern.ptr())->tp_name));
        }
        locate(database.sequences, std::string_view(py::reinterpret_borrow<py::bytes>(pattern)));
    } else {
        std::visit(
            [&](const auto& sequences) {
                using S = typename std::remove_cvref_t<decltype(sequences)>::Symbol;
                const std::vector<S> codes =
                    pattern_codes<S>(pattern, database.codes->vocabulary_size);
                locate(sequences, quarn::SymbolRow<S>(codes.data(), codes.size()));
            },
            database.codes->sequences);
    }
    return occurrences(std::move(found));
}

// The patterns found, each with where the shards keep its entries, which
// stay there under the session until it ends (see fetch_sharded): their
// symbols a str of letters, or with `codes` a tuple of codes.
py::typing::Tuple<KeptList, std::size_t> mine_sharded(
    const Link& link, const std::vector<std::size_t>& sizes, const MinerSettings& settings,
    std::uint64_t session, bool exact, quarn::OrNone<quarn::SearchProgress> progress, bool codes) {
    quarn::PythonLink through(link);
    const auto mined_as = [&]<typename S>() {
        quarn::BasicShardedMining<S> mined = interruptible([&](quarn::StopCheck* stop) {
            return quarn::mine_sharded<S>(settings,
                                          through,
                                          sizes,
                                          session,
                                          exact,
                                          progress.value,
                                          stop,
                                          quarn::FoundProjections::kept_on_shards);
        });
        KeptList found;
        for (std::size_t i = 0; i < mined.patterns.size(); ++i) {
            const auto& symbols = mined.patterns[i].pattern;
            py::object pattern;
            py::object candidates;
            if constexpr (quarn::is_letter<S>) {
                pattern = quarn::latin1_text(std::string_view(symbols.data(), symbols.size()));
                candidates = letters_text(mined.patterns[i].candidates);
            } else {
                py::tuple codes_of(symbols.size());
                for (std::size_t j = 0; j < symbols.size(); ++j) codes_of[j] = py::int_(symbols[j]);
                pattern = codes_of;
                candidates = codes_tuple(mined.patterns[i].candidates);
            }
            found.append(py::make_tuple(pattern,
                                        mined.patterns[i].support,
                                        mined.kept[i].id,
                                        mined.kept[i].entries,
                                        candidates));
        }
        return py::typing::Tuple<KeptList, std::size_t>(py::make_tuple(found, mined.round_trips));
    };
    if (!codes) return mined_as.template operator()<quarn::Symbol>();
    if (settings.alpha > static_cast<std::int64_t>(quarn::most_codes)) {
        throw py::value_error("alpha must be at most " + std::to_string(quarn::most_codes) +
                              " on a database of codes, not " + std::to_string(settings.alpha));
    }
    return mined_as.template operator()<quarn::WireCode>();
}

// The occurrences of patterns that a search's session keeps on the shards,
// by their ids and numbers of entries as mine_sharded told them.
py::typing::List<OccurrencesObject> fetch_sharded(
    const Link& link, const std::vector<std::size_t>& sizes, std::uint64_t session,
    const std::vector<std::uint64_t>& ids, const std::vector<std::size_t>& entries, bool codes) {
    if (ids.size() != entries.size()) {
        throw py::value_error("ids and entries must be of one length, not " +
                              std::to_string(ids.size()) + " and " +
                              std::to_string(entries.size()));
    }
    quarn::PythonLink through(link);
    std::vector<FlatProjection> fetched;
    {
        const py::gil_scoped_release release;
        fetched = quarn::fetch_projections(through, sizes, session, ids, entries, codes);
    }
    py::typing::List<OccurrencesObject> found;
    for (FlatProjection& projection : fetched) found.append(occurrences(std::move(projection)));
    return found;
}

// A pattern of letters as bytes, or of codes as ints.
template <quarn::ShardOperation operation>
OccurrencesObject locate_sharded(const Link& link, const std::vector<std::size_t>& sizes,
                                 const PatternSymbols& pattern, double setting) {
    quarn::PythonLink through(link);
    FlatProjection found;
    if (py::isinstance<py::bytes>(pattern)) {
        const auto bytes = py::reinterpret_borrow<py::bytes>(pattern);
        const std::string_view symbols = bytes;
        const py::gil_scoped_release release;
        found = quarn::locate_sharded(operation, through, sizes, symbols, setting);
    } else {
        const std::vector<quarn::WireCode> codes =
            pattern_codes<quarn::WireCode>(pattern, quarn::most_codes);
        const py::gil_scoped_release release;
        found = quarn::locate_sharded(
            operation, through, sizes, std::span<const quarn::WireCode>(codes), setting);
    }
    return occurrences(std::move(found));
}

// A read-only property whose signature names self, as def_readonly's do.
template <typename Class, typename Getter>
void def_getter(Class& bound, const char* name, Getter getter, const char* doc) {
    bound.def_property_readonly(name, py::cpp_function(getter, py::is_method(bound)), doc);
}

// The class of the iterators that __iter__ makes, the only way to make one:
// told as the module's, but not among its names.
void register_row_iterator(const py::module_& m) {
    quarn::bound_class<RowIterator> iterator(py::handle(), "DatabaseIterator");
    iterator.attr("__module__") = m.attr("__name__");
    iterator.def("__iter__", [](const quarn::Held<RowIterator>& self) { return self.object; })
        .def("__next__", [](RowIterator& self) {
            if (self.index == sequence_count(*self.database)) throw py::stop_iteration();
            return Row(row_object(*self.database, self.index++));
        });
}

void register_database(py::module_& m) {
    register_row_iterator(m);
    quarn::bound_class<SourcedDatabase> database(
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
                 return SourcedDatabase{quarn::read_rows(rows), {}, {}, {}, std::nullopt};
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
             [](const quarn::Held<SourcedDatabase>& self) {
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
          "UTF-8 bytes, sorted, code c the c-th, joined by line feeds; or, at the\n"
          "first line refused, its (name, line number, line bytes), None for the\n"
          "bytes of the line whose words pass 2**24 distinct tokens.");
    m.def("merged_vocabularies",
          &merged_vocabularies,
          py::arg("vocabularies"),
          "The vocabularies, each its words' bytes in ascending order joined by line\n"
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

// Read from another thread while a search runs with the lock released.
void register_progress(py::module_& m) {
    quarn::bound_class<quarn::SearchProgress> progress(
        m,
        "Progress",
        "How far a search has got, for another thread to read while it runs:\n"
        "    progress = quarn_miner.Progress()\n"
        "    quarn_miner.mine(rows, settings=settings, progress=progress)  # one thread\n"
        "    print(progress)  # another: Progress(patterns_taken=..., weakest_kept=...)\n"
        "Neither count goes back once the search keeps k patterns.");
    progress.def(py::init<>(), "A progress at its start: nothing taken, nothing kept.");
    def_getter(
        progress,
        "patterns_taken",
        [](const quarn::SearchProgress& self) {
            return self.patterns_taken.load(std::memory_order_relaxed);
        },
        "How many patterns the search has taken from its queue and looked at so far.");
    def_getter(
        progress,
        "weakest_kept",
        [](const quarn::SearchProgress& self) {
            return self.weakest_kept.load(std::memory_order_relaxed);
        },
        "The lowest support among the best patterns kept so far, which only\n"
        "grows once k are kept; -1 while none is.");
    progress.def("__repr__", [](const quarn::SearchProgress& self) {
        return "Progress(patterns_taken=" +
               std::to_string(self.patterns_taken.load(std::memory_order_relaxed)) +
               ", weakest_kept=" +
               std::to_string(self.weakest_kept.load(std::memory_order_relaxed)) + ")";
    });
}

void register_search(py::module_& m) {
    // A pattern's `projection` attribute converts the whole projection to
    // a dict on every read: its size alone needs none of that.
    m.def(
        "projection_size",
        [](const Pattern& pattern) { return pattern.projection_size(); },
        py::arg("pattern"),
        "The number of sequences where a mined pattern occurs, its found_in:\n"
        "len(pattern.projection) without building the projection's dict.");
    m.def("counted_towards_support",
          &counted_towards_support,
          py::arg("starts"),
          py::arg("ends"),
          py::kw_only(),
          py::arg("length"),
          py::arg("duration"),
          "Whether each occurrence, from starts[i] to ends[i] (excluded), of a\n"
          "pattern of `length` symbols found with `duration` counts towards its\n"
          "support, as the search counts it: with fewer unmatched positions\n"
          "(end - start - length) than (duration - 1) x (length - 1), truncated\n"
          "towards 0 within 32 bits (a NaN as 0), or any number when that is below\n"
          "0; a pattern of one symbol counts wherever it occurs. `starts` and `ends`\n"
          "are int32 buffers of one length, as an Occurrences' columns; the\n"
          "answer is a memoryview of bool.");
    m.def("mine",
          &mine,
          py::arg("database"),
          py::arg("settings"),
          py::kw_only(),
          py::arg("exact"),
          py::arg("threads"),
          py::arg("progress") = py::none(),
          "The k patterns of highest support by the settings, searched on\n"
          "`threads` threads (at least 1) without the interpreter lock. `exact`:\n"
          "the true top k, else what PatternMiner.mine finds. Listed weakest first\n"
          "(alphabetically with sort_alpha), each as (symbols, support, projection,\n"
          "candidates), the projection an Occurrences, the candidates in code order.\n"
          "quarn_miner.mine checks the arguments and calls this.");
    m.def("project",
          &locate_with<WithinGaps>,
          py::arg("database"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("duration"),
          py::arg("threads"),
          "Where the pattern (its symbols' bytes) occurs exactly: each sequence\n"
          "where it does, in ascending order, to the (start, end) of its first\n"
          "occurrence, end excluded, spanning at most `duration` x its length\n"
          "positions. quarn_miner.project checks the arguments and calls this.");
    m.def("project_soft",
          &locate_with<WithinDistance>,
          py::arg("database"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("tolerance"),
          py::arg("threads"),
          "Where the pattern (its symbols' bytes) occurs approximately: each\n"
          "sequence, in ascending order, to the (start, end) of its first window of\n"
          "the pattern's length whose symbol codes lie within a Euclidean distance\n"
          "of length x `tolerance` of the pattern's. quarn_miner.project_soft checks\n"
          "the arguments and calls this.");
}

// One part of a database, where a worker holds it, for the searches and
// locate operations driven from elsewhere through a link to every shard.
void register_shards(py::module_& m) {
    quarn::bound_class<quarn::Shard>(
        m,
        "Shard",
        "One part of a database where a worker holds it, answering the requests\n"
        "of mine_sharded, project_sharded and project_soft_sharded on another\n"
        "machine; quarn_miner.distributed.DistributedDatabase runs them.")
        .def(py::init([](const SourcedDatabase& database, std::size_t threads) {
                 if (threads < 1) throw py::value_error("threads must be at least 1");
                 return quarn::visit_sequences(database, [&](const auto& sequences) {
                     return std::make_unique<quarn::Shard>(sequences, threads);
                 });
             }),
             py::arg("database"),
             py::arg("threads") = 1,
             py::keep_alive<1, 2>(),
             "A shard of the database's sequences, of letters or of codes, working on\n"
             "`threads` threads (at least 1); it keeps the database alive.")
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
            py::arg("request"),
            "The reply to one request of a driver, without the interpreter lock.")
        .def("end_session",
             &quarn::Shard::end_session,
             py::arg("session"),
             "Forgets what the search `session` kept here; nothing for a session\n"
             "unknown or ended.");
    m.def("mine_sharded",
          &mine_sharded,
          py::arg("link"),
          py::arg("sizes"),
          py::arg("settings"),
          py::kw_only(),
          py::arg("session"),
          py::arg("exact"),
          py::arg("progress") = py::none(),
          py::arg("codes") = false,
          "What mine finds in the database whose shards hold `sizes` sequences\n"
          "each, in order, reached through `link` (a request to the replies of\n"
          "every shard, in shard order), with the number of round trips taken.\n"
          "`session` names the search to the shards: a number no other runs under.\n"
          "Each pattern comes as (symbols, support, id, entries, candidates): its\n"
          "entries stay on the shards under the session, for fetch_sharded to read.\n"
          "With `codes` the shards hold a vocabulary's codes, and symbols and\n"
          "candidates are tuples of codes.");
    m.def("fetch_sharded",
          &fetch_sharded,
          py::arg("link"),
          py::arg("sizes"),
          py::kw_only(),
          py::arg("session"),
          py::arg("ids"),
          py::arg("entries"),
          py::arg("codes") = false,
          "The entries of the patterns `ids` that the search `session` keeps on the\n"
          "shards, `entries` of them in all, as one Occurrences per pattern;\n"
          "`codes` as mine_sharded took it.");
    m.def("project_sharded",
          &locate_sharded<quarn::ShardOperation::locate_within_gaps>,
          py::arg("link"),
          py::arg("sizes"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("duration"),
          "What project finds in the sharded database, as mine_sharded reaches it:\n"
          "a pattern of letters as bytes, of codes as ints.");
    m.def("project_soft_sharded",
          &locate_sharded<quarn::ShardOperation::locate_within_distance>,
          py::arg("link"),
          py::arg("sizes"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("tolerance"),
          "What project_soft finds in the sharded database, as mine_sharded\n"
          "reaches it.");
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
    // The patterns found are the module's own records.
    py::module_::import("_quarn_miner");
    quarn::register_occurrences(m);
    register_database(m);
    register_progress(m);
    register_search(m);
    register_shards(m);
}
