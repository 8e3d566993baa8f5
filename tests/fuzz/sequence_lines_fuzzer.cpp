// Reads any bytes as a text file of sequences and checks the sequences, their
// lines and the line refused against the plain reading of the same rules.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_case.hpp"
#include "model/sequence_lines.hpp"
#include "reference/sequence_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const quarn::SequenceLines read = quarn::read_sequence_lines(text);
    quarn::reference::PlainLines found{{}, read.lines, read.refused_line};
    for (std::size_t i = 0; i < read.database.size(); ++i) {
        found.sequences.emplace_back(read.database[i]);
    }
    quarn::fuzz::require(found == quarn::reference::read_lines(text),
                         "the reader agrees with the plain reading");
    return 0;
}
