/*
 * Exposes the engine's top-k search, its two locate operations, the support rule and the Progress
 * counters to Python. Each entry point takes a SourcedDatabase, and visit_sequences hands the
 * matching code a database of letters or of codes, so one Python name serves both kinds of symbol.
 * The arguments are parsed while the interpreter lock is held. The search or scan then runs on a
 * LentTeam of `threads` threads with the lock released. Its patterns or entries come back as
 * tuples and Occurrences objects, and those are built only once the lock is held again.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "binding/interruptible.hpp"
#include "binding/miner_settings_caster.hpp"
#include "binding/or_none.hpp"
#include "engine/engine_binding.hpp"
#include "model/code_database.hpp"
#include "projection/locate.hpp"
#include "projection/scans.hpp"
#include "search/exact_top_k.hpp"
#include "search/pattern_miner.hpp"

namespace quarn::engine {
namespace {

// The types that the signatures tell, for the stub to match.
using MinedList = py::typing::List<py::typing::Tuple<py::str, int, OccurrencesObject, py::str>>;
using CodePatternList = py::typing::List<py::typing::Tuple<Codes, int, OccurrencesObject, Codes>>;
using MineResult = py::typing::Union<MinedList, CodePatternList>;

// The patterns found, as (symbols, support, occurrences): their entries
// taken out with the lock released, so that each costs Python three objects.
MinedList mined_list(std::vector<Pattern>&& patterns) {
    // The slots are sized up front so that the first loop moves entry i into slot i. After
    // take_entries, the second loop still reads each pattern's symbols, support and candidates.
    std::vector<FlatProjection> entries(patterns.size());
    {
        // Moving the entries out touches no Python object, so other Python threads can run while a
        // large result is taken apart.
        const py::gil_scoped_release release;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            entries[i] = std::move(patterns[i]).take_entries();
        }
    }
    // The lock is back from here, and every append builds Python objects: the symbols, an int, an
    // Occurrences and the candidates, in that tuple order.
    MinedList found;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        found.append(py::make_tuple(symbols_object(patterns[i].pattern),
                                    patterns[i].support,
                                    occurrences(std::move(entries[i])),
                                    candidates_object(patterns[i].candidates)));
    }
    return found;
}

// A pattern of codes as Python gets it: (codes, support, occurrences), its
// occurrences made by the one function that makes the letters' too.
template <typename S>
CodePatternList code_pattern_list(std::vector<CodePattern<S>>&& patterns) {
    // Unlike mined_list, nothing runs without the lock: each projection is moved straight into its
    // Occurrences as the list is built.
    CodePatternList found;
    for (CodePattern<S>& pattern : patterns) {
        found.append(py::make_tuple(symbols_object(pattern.pattern),
                                    pattern.support,
                                    occurrences(std::move(pattern.projection)),
                                    candidates_object(pattern.candidates)));
    }
    return found;
}

// On letters the search is a PatternMiner, or mine_exact over it. On codes, the alpha is checked
// and then mine_exact or mine_best_first runs. Both sides run under interruptible, which supplies
// the StopCheck the search polls. Both return a MineResult, because the two branches build
// different list types.
MineResult mine(const SourcedDatabase& database, const MinerSettings& settings, bool exact,
                std::size_t threads, OrNone<SearchProgress> progress) {
    return visit_sequences(database, [&](const auto& sequences) {
        using S = typename std::remove_cvref_t<decltype(sequences)>::Symbol;
        // if constexpr compiles only the branch for this database's symbol type, since
        // PatternMiner and the code searches take different sequence types.
        if constexpr (is_letter<S>) {
            std::vector<Pattern> patterns = interruptible([&](StopCheck* stop) {
                // The team is lent inside the interruptible callable, so its threads exist only
                // for the duration of the search.
                const LentTeam team(threads);
                PatternMiner miner(settings);
                return exact ? mine_exact(miner, sequences, *team, progress.value, stop)
                             : miner.mine(sequences, *team, progress.value, stop);
            });
            return MineResult(mined_list(std::move(patterns)));
        } else {
            // This runs before any team is lent or search begins, so bad settings fail without
            // starting threads.
            check_code_alpha(settings.alpha);
            auto patterns = interruptible([&](StopCheck* stop) {
                const LentTeam team(threads);
                return exact ? mine_exact(settings, sequences, *team, progress.value, stop)
                             : mine_best_first(settings, sequences, *team, progress.value, stop);
            });
            return MineResult(code_pattern_list(std::move(patterns)));
        }
    });
}

// A one-dimensional buffer of int32, of any stride: an Occurrences' columns
// are views of its 12-byte entries.
py::buffer_info int32_column(const py::buffer& buffer, const char* argument) {
    // request() gives the format, the dimensions and the stride. Any stride passes the check,
    // because the reads step by strides[0].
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
    // Bounding length to int32 keeps end - start - length within int64. For example, ends and
    // starts differ by at most about 2^32, and subtracting up to 2^31 still fits.
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) {
        throw py::value_error("length must be from 0 to " +
                              std::to_string(std::numeric_limits<std::int32_t>::max()) + ", not " +
                              std::to_string(length));
    }
    const py::buffer_info start_info = int32_column(starts, "starts");
    const py::buffer_info end_info = int32_column(ends, "ends");
    // Occurrence i pairs starts[i] with ends[i], so unequal lengths would leave some occurrences
    // unpaired.
    if (start_info.size != end_info.size) {
        throw py::value_error("starts and ends must be of one length, not " +
                              std::to_string(start_info.size) + " and " +
                              std::to_string(end_info.size));
    }
    // A null source allocates start_info.size uninitialised bytes, and the loop below writes every
    // one of them. Empty columns give empty bytes and an empty memoryview.
    auto counted =
        py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, start_info.size));
    if (!counted) throw py::error_already_set();
    char* flags = PyBytes_AS_STRING(counted.ptr());
    // memcpy reads the int32 at any address. A column sliced from 12-byte entries has stride 12,
    // and its base need not be 4-aligned. Entry i is read at ptr + 12 × i.
    const auto at = [](const py::buffer_info& info, py::ssize_t i) {
        std::int32_t value = 0;
        std::memcpy(
            &value, static_cast<const char*>(info.ptr) + (i * info.strides[0]), sizeof(value));
        return std::int64_t{value};
    };
    // The rule is built once for this duration and length. counts is then given each occurrence's
    // unmatched positions: for example, start 3, end 10 and length 5 give 10 - 3 - 5 = 2.
    const SupportRule rule(duration, length);
    for (py::ssize_t i = 0; i < start_info.size; ++i) {
        // Each flag byte is 0 or 1, which is the byte form that the "?" cast below reads as bool.
        flags[i] = static_cast<char>(rule.counts(at(end_info, i) - at(start_info, i) - length));
    }
    // cast("?") views the same bytes as bools without copying them. The borrow only gives the
    // result the memoryview type for the signature.
    return py::reinterpret_borrow<py::memoryview>(py::memoryview(counted).attr("cast")("?"));
}

// The two locate operations, each over either kind of symbol.
struct WithinGaps {
    // Each functor lets locate_with choose its operation at compile time. The double it forwards
    // is the duration here and the tolerance in WithinDistance.
    template <typename S>
    FlatProjection operator()(const BasicDatabase<S>& database, SymbolRow<S> pattern,
                              double duration, WorkerTeam& team) const {
        return locate_within_gaps<S>(database, pattern, duration, team);
    }
};
struct WithinDistance {
    template <typename S>
    FlatProjection operator()(const BasicDatabase<S>& database, SymbolRow<S> pattern,
                              double tolerance, WorkerTeam& team) const {
        return locate_within_distance<S>(database, pattern, tolerance, team);
    }
};

// All the work runs with the lock released; the result takes the entries
// over as they are.
template <typename Locate>
OccurrencesObject locate_with(const SourcedDatabase& database, const PatternSymbols& pattern,
                              double setting, std::size_t threads) {
    // found lives outside the visitor so the entries escape it. The lock release ends with the
    // visitor, so occurrences() below runs with the lock held.
    FlatProjection found;
    visit_sequences(database, [&](const auto& sequences) {
        using S = typename std::remove_cvref_t<decltype(sequences)>::Symbol;
        Word<S> symbols;
        if constexpr (is_letter<S>) {
            // Bytes are themselves an iterable of ints, so this test must come before any parsing
            // as codes, and a letters database accepts bytes only.
            if (!py::isinstance<py::bytes>(pattern)) {
                throw py::type_error("pattern must be bytes on a database of letters, not " +
                                     std::string(Py_TYPE(pattern.ptr())->tp_name));
            }
            const auto bytes = py::reinterpret_borrow<py::bytes>(pattern);
            // The view borrows the bytes object's buffer, and the letters are copied into symbols
            // before the lock is released.
            const std::string_view letters = bytes;
            symbols.assign(letters.begin(), letters.end());
        } else {
            // Each code is checked against this database's vocabulary, so a ValueError or
            // TypeError is raised while the lock is still held.
            symbols = pattern_codes<S>(pattern, database.codes->vocabulary_size);
        }
        // The lock is released only after every Python argument has been read into symbols, which
        // the SymbolRow below views for the duration of the call.
        const py::gil_scoped_release release;
        const LentTeam team(threads);
        found = Locate{}(sequences, SymbolRow<S>(symbols.data(), symbols.size()), setting, *team);
    });
    return occurrences(std::move(found));
}

}  // namespace

// Read from another thread while a search runs with the lock released.
void register_progress(py::module_& m) {
    bound_class<SearchProgress> progress(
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
        [](const SearchProgress& self) {
            // Relaxed loads read each counter on its own, with no ordering between them. The
            // search may advance between the two reads in __repr__, so the pair can come from
            // different moments.
            return self.patterns_taken.load(std::memory_order_relaxed);
        },
        "How many patterns the search has taken from its queue and looked at so far.");
    def_getter(
        progress,
        "weakest_kept",
        [](const SearchProgress& self) {
            return self.weakest_kept.load(std::memory_order_relaxed);
        },
        "The lowest support among the best patterns kept so far, which only\n"
        "grows once k are kept; -1 while none is.");
    progress.def("__repr__", [](const SearchProgress& self) {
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
    // progress defaults to None. mine passes progress.value to the search either way.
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
    // The same locate_with serves both names. Only the functor, and so the meaning of the double
    // setting, differs.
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

}  // namespace quarn::engine
