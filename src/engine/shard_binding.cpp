/*
 * Lets a search or locate run over a database split across Shard objects. Requests and replies
 * travel as bytes through a Python callable, the link. On each worker, a Shard answers a driver's
 * request in handle. On the driver, mine_sharded, fetch_sharded and the project functions send
 * requests through the link with the shard sizes in order. A search under a session leaves its
 * patterns' entries on the shards. fetch_sharded then reads them by the ids and entry counts that
 * mine_sharded returned, and end_session on each shard forgets them.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding/interruptible.hpp"
#include "binding/miner_settings_caster.hpp"
#include "binding/or_none.hpp"
#include "binding/python_link.hpp"
#include "cluster/shard.hpp"
#include "cluster/sharded_search.hpp"
#include "engine/engine_binding.hpp"
#include "model/code_database.hpp"

namespace quarn::engine {
namespace {

// The types that the signatures tell, for the stub to match.
// A pattern whose occurrences the shards keep: symbols, support, its id
// under the search's session, its number of entries and its candidates.
using KeptSymbols = py::typing::Union<py::str, py::typing::Tuple<int, py::ellipsis>>;
using KeptList = py::typing::List<py::typing::Tuple<KeptSymbols, int, int, int, KeptSymbols>>;
using Link = py::typing::Callable<py::typing::Iterable<py::bytes>(py::bytes)>;

// The patterns found, each with where the shards keep its entries, which
// stay there under the session until it ends (see fetch_sharded): their
// symbols a str of letters, or with `codes` a tuple of codes.
py::typing::Tuple<KeptList, std::size_t> mine_sharded(const Link& link,
                                                      const std::vector<std::size_t>& sizes,
                                                      const MinerSettings& settings,
                                                      std::uint64_t session, bool exact,
                                                      OrNone<SearchProgress> progress, bool codes) {
    // through wraps the Python callable, and the C++ search sends every request through it.
    PythonLink through(link);
    // A templated lambda lets one body serve letters (Symbol) and codes (WireCode). The `codes`
    // flag picks the instantiation below.
    const auto mined_as = [&]<typename S>() {
        // kept_on_shards leaves each pattern's entries on the shards under `session`. mined.kept
        // holds the id and entry count for each pattern, in place of its projection.
        BasicShardedMining<S> mined = interruptible([&](StopCheck* stop) {
            return quarn::mine_sharded<S>(settings,
                                          through,
                                          sizes,
                                          session,
                                          exact,
                                          progress.value,
                                          stop,
                                          FoundProjections::kept_on_shards);
        });
        KeptList found;
        // kept is read at the same index as patterns, so the two stay paired: entry i of kept
        // belongs to pattern i.
        for (std::size_t i = 0; i < mined.patterns.size(); ++i) {
            found.append(py::make_tuple(symbols_object(mined.patterns[i].pattern),
                                        mined.patterns[i].support,
                                        mined.kept[i].id,
                                        mined.kept[i].entries,
                                        candidates_object(mined.patterns[i].candidates)));
        }
        // The round trips go back beside the list, so the caller can see how many exchanges the
        // search took.
        return py::typing::Tuple<KeptList, std::size_t>(py::make_tuple(found, mined.round_trips));
    };
    // Only the codes path checks the alpha. The check runs before any request goes out.
    if (!codes) return mined_as.template operator()<Symbol>();
    check_code_alpha(settings.alpha);
    return mined_as.template operator()<WireCode>();
}

// The occurrences of patterns that a search's session keeps on the shards,
// by their ids and numbers of entries as mine_sharded told them.
py::typing::List<OccurrencesObject> fetch_sharded(
    const Link& link, const std::vector<std::size_t>& sizes, std::uint64_t session,
    const std::vector<std::uint64_t>& ids, const std::vector<std::size_t>& entries, bool codes) {
    // Each id is paired with its entry count, so the two lists must match one for one.
    if (ids.size() != entries.size()) {
        throw py::value_error("ids and entries must be of one length, not " +
                              std::to_string(ids.size()) + " and " +
                              std::to_string(entries.size()));
    }
    PythonLink through(link);
    std::vector<FlatProjection> fetched;
    {
        // The whole fetch runs with the lock released. The Occurrences objects are built after the
        // lock is held again, one per fetched projection, in the order fetch_projections returns
        // them.
        const py::gil_scoped_release release;
        fetched = fetch_projections(through, sizes, session, ids, entries, codes);
    }
    py::typing::List<OccurrencesObject> found;
    for (FlatProjection& projection : fetched) found.append(occurrences(std::move(projection)));
    return found;
}

// A pattern of letters as bytes, or of codes as ints.
template <ShardOperation operation>
OccurrencesObject locate_sharded(const Link& link, const std::vector<std::size_t>& sizes,
                                 const PatternSymbols& pattern, double setting) {
    PythonLink through(link);
    FlatProjection found;
    // The bytes test comes first, because bytes would also parse as an iterable of ints.
    if (py::isinstance<py::bytes>(pattern)) {
        const auto bytes = py::reinterpret_borrow<py::bytes>(pattern);
        // The view borrows the buffer of `bytes`, whose reference keeps the object alive while the
        // lock is released.
        const std::string_view symbols = bytes;
        const py::gil_scoped_release release;
        found = quarn::locate_sharded(operation, through, sizes, symbols, setting);
    } else {
        // The driver sees no vocabulary here, so codes are bounded only by most_codes.
        const std::vector<WireCode> codes = pattern_codes<WireCode>(pattern, most_codes);
        const py::gil_scoped_release release;
        found = quarn::locate_sharded(
            operation, through, sizes, std::span<const WireCode>(codes), setting);
    }
    return occurrences(std::move(found));
}

}  // namespace

// One part of a database, where a worker holds it, for the searches and
// locate operations driven from elsewhere through a link to every shard.
void register_shards(py::module_& m) {
    // keep_alive<1, 2> ties the database's lifetime to the shard's. A threads value of 0 is
    // refused before visit_sequences builds a Shard for either kind of symbol.
    bound_class<Shard>(m,
                       "Shard",
                       "One part of a database where a worker holds it, answering the requests\n"
                       "of mine_sharded, project_sharded and project_soft_sharded on another\n"
                       "machine; quarn_miner.distributed.DistributedDatabase runs them.")
        .def(py::init([](const SourcedDatabase& database, std::size_t threads) {
                 if (threads < 1) throw py::value_error("threads must be at least 1");
                 return visit_sequences(database, [&](const auto& sequences) {
                     return std::make_unique<Shard>(sequences, threads);
                 });
             }),
             py::arg("database"),
             py::arg("threads") = 1,
             py::keep_alive<1, 2>(),
             "A shard of the database's sequences, of letters or of codes, working on\n"
             "`threads` threads (at least 1); it keeps the database alive.")
        .def("__len__", &Shard::size)
        .def(
            "handle",
            [](Shard& shard, const py::bytes& request) {
                // The view reads the request's buffer with the lock released, while `request`
                // holds the object.
                const std::string_view bytes = request;
                std::string reply;
                {
                    const py::gil_scoped_release release;
                    reply = shard.handle(bytes);
                }
                // The reply is copied into a new bytes object once the lock is back.
                return py::bytes(reply);
            },
            py::arg("request"),
            "The reply to one request of a driver, without the interpreter lock.")
        .def("end_session",
             &Shard::end_session,
             py::arg("session"),
             "Forgets what the search `session` kept here; nothing for a session\n"
             "unknown or ended.");
    // session, exact, progress and codes are keyword-only. codes defaults to letters, which is the
    // Symbol instantiation of mine_sharded.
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
    // ids and entries should be the values mine_sharded returned under the same session, and codes
    // should match the codes it was given.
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
    // Unlike project, this takes no thread count, because each Shard works on its own threads.
    m.def("project_sharded",
          &locate_sharded<ShardOperation::locate_within_gaps>,
          py::arg("link"),
          py::arg("sizes"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("duration"),
          "What project finds in the sharded database, as mine_sharded reaches it:\n"
          "a pattern of letters as bytes, of codes as ints.");
    m.def("project_soft_sharded",
          &locate_sharded<ShardOperation::locate_within_distance>,
          py::arg("link"),
          py::arg("sizes"),
          py::arg("pattern"),
          py::kw_only(),
          py::arg("tolerance"),
          "What project_soft finds in the sharded database, as mine_sharded\n"
          "reaches it.");
}

}  // namespace quarn::engine
