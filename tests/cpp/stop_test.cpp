#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/grouped_events.hpp"
#include "model/sequence_lines.hpp"
#include "model/stop_check.hpp"
#include "model/token_files.hpp"

namespace quarn {
namespace {

// Asks to stop at the first question.
class StopAtOnce final : public StopCheck {
public:
    bool stop_requested() override { return true; }
};

// More lines, words and rows than a paced check lets pass unasked.
constexpr std::uint32_t many = std::uint32_t{1} << 18;

std::string distinct_words() {
    std::string text;
    for (std::uint32_t i = 0; i < many; ++i) text += "w" + std::to_string(i) + "\n";
    return text;
}

// Each reading of many lines, and the grouping of many rows, asks as it
// goes and ends with Stopped when told to.
TEST(Stop, EndsEveryReadingAndTheGroupingOfRows) {
    const std::string words = distinct_words();
    const std::vector<std::uint32_t> values(many, 0);
    const std::vector<std::uint32_t> codes{0};
    std::vector<std::uint32_t> grouped(many);
    const std::vector<std::pair<const char*, std::function<void(StopCheck*)>>> readings{
        {"letter lines", [&](StopCheck* stop) { read_sequence_lines(words, stop); }},
        {"token lines", [&](StopCheck* stop) { TokenFilesReader().add("f", words, stop); }},
        {"token vocabulary",
         [&](StopCheck* stop) {
             TokenFilesReader reader;
             reader.add("f", words);
             reader.take(stop);
         }},
        {"event rows",
         [&](StopCheck* stop) {
             group_events(values, codes, values, 1, {}, grouped.data(), stop);
         }},
    };
    for (const auto& [what, reading] : readings) {
        StopAtOnce stop;
        EXPECT_THROW(reading(&stop), Stopped) << what;
        EXPECT_NO_THROW(reading(nullptr)) << what;
    }
}

}  // namespace
}  // namespace quarn
