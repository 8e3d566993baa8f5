#include "model/pattern_miner.hpp"

namespace quarn {

ExtendedProjection PatternMiner::project_incremental(const SequenceDatabase& database,
                                                     const Pattern& pattern,
                                                     std::int32_t item) const {
    ExtendedProjection extended{{}, 0};
    const auto length = static_cast<std::int32_t>(pattern.pattern.size());
    // From the length before the extension.
    const std::uint64_t threshold =
        widen_setting(truncate_to_int32((duration - 1.0) * static_cast<double>(length)));
    for (const auto& [index, occurrence] : pattern.projection) {
        const Sequence& sequence = database[static_cast<std::size_t>(index)];
        const auto [start, end] = occurrence;
        const std::int64_t limit =
            extension_limit(start, length, static_cast<std::int32_t>(searchable_length(sequence)));
        for (std::int64_t p = end; p < limit; ++p) {
            if (symbol_code(sequence[static_cast<std::size_t>(p)]) != item) continue;
            extended.projection.emplace(index,
                                        Occurrence{start, static_cast<std::int32_t>(p + 1)});
            const std::int64_t gap = p - start - length;
            if (static_cast<std::uint64_t>(gap) < threshold) ++extended.support;
            break;
        }
    }
    return extended;
}

}  // namespace quarn
