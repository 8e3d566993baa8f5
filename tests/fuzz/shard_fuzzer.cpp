// Feeds a shard of a small database a run of requests: most written as a
// search writes them, with fuzzed fields, some of those with a byte changed,
// some any bytes, and ends of sessions between them. The shard answers each
// or refuses it with std::invalid_argument. While every request is one the
// fuzzer wrote whole, a model of what each session holds tells what the
// answers must be: locate replies agree with the plain locate operations,
// and the seeds' and extensions' counts and the entries fetched agree with
// the plain pattern of their symbols.
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cluster/shard_protocol.hpp"
#include "fuzz_case.hpp"
#include "reference/locate.hpp"
#include "reference/search.hpp"
#include "search/search_node.hpp"

namespace {

using quarn::MinerSettings;
using quarn::Sequence;
using quarn::ShardOperation;
using quarn::SymbolMask;
using quarn::WireReader;
using quarn::WireWriter;
using quarn::fuzz::require;
namespace reference = quarn::reference;

// What the fuzzer believes one shard session holds: the settings its seed was sent with and, by
// id, the symbols of each pattern the shard reported making under it.
struct ModelSession {
    MinerSettings settings;
    // Ids are those a seed or extension reply took, counted up from the request's first id;
    // dropped ids are erased from here when the request is written.
    std::map<std::uint64_t, Sequence> patterns;
};

// Draws each request from the provider, sends it to one shard built over the database and, while
// modelled_ holds, checks the reply against model_ and the plain reference.
class Run {
public:
    // flat_ is declared before shard_, so members being built in declaration order means the shard
    // is made over a finished database; swapping the two declarations would hand it an unbuilt
    // one.
    Run(FuzzedDataProvider& in, const quarn::SequenceDatabase& database)
        : in_(in), database_(database), flat_(database), shard_(flat_, 1) {}

    void step() {
        // Eight cases with extend taking two of them, so it is drawn about twice as often as each
        // other request.
        switch (in_.ConsumeIntegralInRange(0, 7)) {
            case 0: locate(); break;
            case 1: seed(); break;
            case 2:
            case 3: extend(); break;
            case 4: summarise(); break;
            case 5: fetch(); break;
            case 6: {
                // The model forgets the session at once, whether or not the shard held it.
                const std::uint64_t session = pick_session();
                shard_.end_session(session);
                model_.erase(session);
                break;
            }
            default: any_bytes();
        }
    }

private:
    // Only three session ids, so requests keep landing on sessions that earlier requests seeded,
    // extended or ended.
    std::uint64_t pick_session() { return in_.ConsumeIntegralInRange<std::uint64_t>(0, 2); }

    // An id the session holds, mostly, or any.
    std::uint64_t pick_id(std::uint64_t session) {
        const auto found = model_.find(session);
        // With a held session a coin picks one of its ids; otherwise any id up to 300 is taken,
        // which the session may not hold.
        if (found != model_.end() && !found->second.patterns.empty() && in_.ConsumeBool()) {
            auto pattern = found->second.patterns.begin();
            // The map iterates in id order, so an index in [0, size - 1] steps to exactly one held
            // id.
            std::advance(
                pattern,
                in_.ConsumeIntegralInRange<std::size_t>(0, found->second.patterns.size() - 1));
            return pattern->first;
        }
        return in_.ConsumeIntegralInRange<std::uint64_t>(0, 300);
    }

    std::vector<std::uint64_t> pick_ids(std::uint64_t session) {
        // Zero to four ids drawn independently, so one id can appear twice.
        std::vector<std::uint64_t> ids(in_.ConsumeIntegralInRange<std::size_t>(0, 4));
        for (std::uint64_t& id : ids) id = pick_id(session);
        return ids;
    }

    SymbolMask pick_symbols() {
        SymbolMask symbols;
        for (const char symbol : quarn::fuzz::symbols(in_, 4)) symbols.insert(symbol);
        return symbols;
    }

    // The reply to a request, or none when it is refused; a byte of the
    // request is changed now and then, after which the model no longer holds.
    std::optional<std::string> send(std::string request) {
        // An empty request is never changed, which also keeps size - 1 from wrapping; otherwise
        // about one request in sixteen is.
        changed_ = !request.empty() && in_.ConsumeIntegralInRange(0, 15) == 0;
        if (changed_) {
            // XOR with a value from 1 to 255 always alters the byte, e.g. 0x10 ^ 0x03 gives 0x13.
            request[in_.ConsumeIntegralInRange<std::size_t>(0, request.size() - 1)] ^=
                static_cast<char>(in_.ConsumeIntegralInRange(1, 255));
            // modelled_ is never set back, so from here on only locate replies are checked.
            modelled_ = false;
        }
        try {
            // Only std::invalid_argument counts as a refusal; any other exception leaves the
            // fuzzer.
            return shard_.handle(request);
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        }
    }

    void any_bytes() {
        // Cleared before sending, since random bytes may form a valid request that seeds, drops or
        // ends something the model cannot follow.
        modelled_ = false;
        try {
            shard_.handle(in_.ConsumeRandomLengthString(64));
        } catch (const std::invalid_argument&) {
        }
    }

    // Locate touches no session, so its reply is checked even after the model is lost; only a
    // request changed in this very send is exempt.
    void locate() {
        const bool gaps = in_.ConsumeBool();
        const double setting = quarn::fuzz::real(in_);
        const Sequence pattern = quarn::fuzz::symbols(in_, 5);
        WireWriter request;
        request.put(gaps ? ShardOperation::locate_within_gaps
                         : ShardOperation::locate_within_distance);
        request.put(setting);
        request.put_bytes(std::string_view(pattern.data(), pattern.size()));
        const std::optional<std::string> reply = send(request.take());
        // A changed request may be refused or mean something else, so nothing is required of its
        // reply.
        if (changed_) return;
        require(reply.has_value(), "a locate request is answered");
        WireReader read(*reply);
        quarn::FlatProjection found;
        read.get_array(found);
        read.finish();
        require(quarn::to_projection(found) ==
                    (gaps ? reference::project(database_, pattern, setting)
                          : reference::project_soft(database_, pattern, setting)),
                "a shard locates as the plain operations");
    }

    // Request layout: operation, session, settings, one flag byte, then the first id the seeds are
    // numbered from.
    void seed() {
        const std::uint64_t session = pick_session();
        const MinerSettings settings(quarn::fuzz::setting(in_),
                                     quarn::fuzz::setting(in_),
                                     quarn::fuzz::setting(in_),
                                     quarn::fuzz::real(in_),
                                     quarn::fuzz::setting(in_),
                                     in_.ConsumeBool());
        const std::uint64_t first_id = pick_id(session);
        WireWriter request;
        request.put(ShardOperation::seed);
        request.put(session);
        request.put_settings(settings);
        request.put<std::uint8_t>(in_.ConsumeBool() ? 1 : 0);
        request.put(first_id);
        const std::optional<std::string> reply = send(request.take());
        // Erased before the reply is looked at, so a refused or unmodelled seed leaves the session
        // unknown to the model.
        model_.erase(session);
        if (!reply || !modelled_) return;
        ModelSession& made = model_.try_emplace(session, ModelSession{settings, {}}).first->second;
        WireReader read(*reply);
        std::uint64_t id = first_id;
        // One record per alphabet symbol in alphabet_of's order, an entry count then a summary;
        // seeds take consecutive ids from first_id.
        quarn::alphabet_of(settings.alpha).for_each([&](quarn::Symbol symbol) {
            const reference::PlainPattern plain =
                reference::pattern_of(settings, database_, Sequence{symbol});
            require(read.get<std::uint64_t>() == plain.projection.size(),
                    "a seed has the plain first occurrences");
            skip_summary(read);
            made.patterns[id++] = Sequence{symbol};
        });
        read.finish();
    }

    static void skip_summary(WireReader& read) {
        // A 64-bit value, a 16-bit count n and n masks, read only to reach the next record.
        read.get<std::uint64_t>();
        for (std::size_t n = read.get<std::uint16_t>(); n > 0; --n) read.get_mask();
    }

    // Drops the ids the request lists, from the model too.
    void put_dropped(WireWriter& request, std::uint64_t session) {
        const std::vector<std::uint64_t> dropped = pick_ids(session);
        request.put_array(dropped.data(), dropped.size());
        const auto found = model_.find(session);
        // The model drops ids as the request is written, before the shard answers; erasing an id
        // it lacks changes nothing.
        if (found == model_.end()) return;
        for (const std::uint64_t id : dropped) found->second.patterns.erase(id);
    }

    // Request layout: operation, session, first id, dropped ids, a 64-bit parent count, then each
    // parent with its symbol mask.
    void extend() {
        const std::uint64_t session = pick_session();
        const std::uint64_t first_id = pick_id(session);
        WireWriter request;
        request.put(ShardOperation::extend);
        request.put(session);
        request.put(first_id);
        // Drops reach the model before parents are picked, so a parent taken from the held ids is
        // never one this request drops.
        put_dropped(request, session);
        std::vector<std::pair<std::uint64_t, SymbolMask>> grown(
            in_.ConsumeIntegralInRange<std::size_t>(0, 3));
        request.put<std::uint64_t>(grown.size());
        for (auto& [parent, symbols] : grown) {
            parent = pick_id(session);
            symbols = pick_symbols();
            request.put(parent);
            request.put_mask(symbols);
        }
        const std::optional<std::string> reply = send(request.take());
        if (!reply || !modelled_) return;
        // at() expects an answered extend to name a session the model holds; otherwise
        // std::out_of_range ends the run.
        ModelSession& held = model_.at(session);
        WireReader read(*reply);
        std::uint64_t id = first_id;
        // Records follow the request: each parent in order, each mask symbol in for_each order, a
        // 32-bit support then a 64-bit entry count; new ids count up from first_id.
        for (const auto& [parent, symbols] : grown) {
            symbols.for_each([&](quarn::Symbol symbol) {
                Sequence pattern = held.patterns.at(parent);
                pattern.push_back(symbol);
                const reference::PlainPattern plain =
                    reference::pattern_of(held.settings, database_, pattern);
                require(read.get<std::int32_t>() == plain.support,
                        "an extension has the plain support");
                require(read.get<std::uint64_t>() == plain.projection.size(),
                        "an extension has the plain entries");
                // A new id already held, such as first_id landing on a seed's id, fails here.
                require(held.patterns.emplace(id++, pattern).second, "extensions take free ids");
            });
        }
        read.finish();
    }

    // Summaries are only read past, so the check is that the reply frames one summary per id
    // requested.
    void summarise() {
        const std::uint64_t session = pick_session();
        WireWriter request;
        request.put(ShardOperation::summarise);
        request.put(session);
        put_dropped(request, session);
        const std::vector<std::uint64_t> ids = pick_ids(session);
        request.put_array(ids.data(), ids.size());
        const std::optional<std::string> reply = send(request.take());
        if (!reply || !modelled_) return;
        WireReader read(*reply);
        for (std::size_t i = 0; i < ids.size(); ++i) skip_summary(read);
        read.finish();
    }

    void fetch() {
        const std::uint64_t session = pick_session();
        const std::vector<std::uint64_t> ids = pick_ids(session);
        WireWriter request;
        request.put(ShardOperation::fetch);
        request.put(session);
        request.put_array(ids.data(), ids.size());
        const std::optional<std::string> reply = send(request.take());
        if (!reply || !modelled_) return;
        const ModelSession& held = model_.at(session);
        WireReader read(*reply);
        // Each id gets an array of entries, compared with the plain pattern of the symbols the
        // model holds for it under the session's settings.
        for (const std::uint64_t id : ids) {
            quarn::FlatProjection entries;
            read.get_array(entries);
            require(quarn::to_projection(entries) ==
                        reference::pattern_of(held.settings, database_, held.patterns.at(id))
                            .projection,
                    "fetched entries are the plain pattern's");
        }
        read.finish();
    }

    FuzzedDataProvider& in_;
    const quarn::SequenceDatabase& database_;
    const quarn::Database flat_;
    quarn::Shard shard_;
    // A session absent here is treated as one the shard does not hold.
    std::map<std::uint64_t, ModelSession> model_;
    // Whether every request so far was written whole, so that the model
    // holds what the shard holds, and whether the last one was changed.
    bool modelled_ = true;
    // Set on every send, so it speaks only of the latest request.
    bool changed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    quarn::SequenceDatabase database(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (Sequence& sequence : database) sequence = quarn::fuzz::symbols(in, 10);
    Run run(in, database);
    while (in.remaining_bytes() > 0) run.step();
    return 0;
}
