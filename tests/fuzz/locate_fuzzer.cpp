// Runs both locate operations on a decoded case, in one database and over the
// database cut into shards, and checks that every entry lies inside its
// sequence on the pattern's symbols, and that both agree with the plain
// reference.
#include <cstdint>

#include "fuzz_case.hpp"
#include "projection/locate.hpp"
#include "reference/locate.hpp"

using quarn::Pattern;
using quarn::Projection;
using quarn::Sequence;
using quarn::fuzz::require;
namespace reference = quarn::reference;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quarn::fuzz::FuzzCase in = quarn::fuzz::decode(data, size);
    const Pattern located(in.located, {}, {}, 0);
    const std::size_t length = in.located.size();

    const Projection exact = in.miner.project(in.database, located);
    quarn::fuzz::check_projection(exact, in.database, length);
    for (const auto& [index, occurrence] : exact) {
        const Sequence& sequence = in.database[static_cast<std::size_t>(index)];
        require(sequence[static_cast<std::size_t>(occurrence.first)] == in.located.front() &&
                    sequence[static_cast<std::size_t>(occurrence.second - 1)] == in.located.back(),
                "exact match ends on the pattern's symbols");
    }
    require(exact == reference::project(in.database, in.located, in.miner.duration),
            "project agrees with the plain match");

    const Projection soft = in.miner.project_soft(in.database, located, in.tolerance);
    require(soft == reference::project_soft(in.database, in.located, in.tolerance),
            "project_soft agrees with the plain windows");
    quarn::fuzz::check_projection(soft, in.database, length);
    for (const auto& [index, occurrence] : soft) {
        require(static_cast<std::size_t>(occurrence.second - occurrence.first) == length,
                "soft match spans the pattern's length");
    }

    // A database cut in two locates what it locates whole.
    const quarn::Database whole(in.database);
    quarn::fuzz::CutDatabase link(in.database, in.cut);
    const std::string_view pattern(in.located.data(), in.located.size());
    require(quarn::to_projection(quarn::locate_sharded(quarn::ShardOperation::locate_within_gaps,
                                                       link,
                                                       link.sizes,
                                                       pattern,
                                                       in.miner.duration)) ==
                quarn::to_projection(quarn::locate_within_gaps(
                    whole, pattern, in.miner.duration, quarn::serial_team())),
            "shards locate as one database");
    return 0;
}
