// The parameter file reader: any text as the lines of a parameter file.
// Every value it sets is non-empty, trimmed, and within one line.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/parameter_file.h"

// Feeds the bytes to the line reader as text, then walks the whole catalogue and compares what was
// set with an untouched copy of the input. The catalogue outlives a call, so it is reset before
// and after: a value left by one input would be blamed on the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string text = input;
    reset_acquisition();
    int result = read_parameter_lines(text);
    // Values are checked after the accepted non-zero results too, so those set before the reader
    // gave up must keep the same rules.
    if (result != 0 && result != -6 && result != -2) fuzz::fail("reader result", input);
    for (int row = 0; row < PARAM_COUNT; ++row) {
        const char* v = param_value(row);
        if (v == nullptr) continue;
        std::string value = v;
        // Has to come first: front() and back() below are undefined on an empty string.
        if (value.empty()) fuzz::fail("an empty value set", input);
        if (value.front() == ' ' || value.front() == '\t') fuzz::fail("a value not trimmed at its start", value);
        char last = value.back();
        if (last == ' ' || last == '\t' || last == '\r' || last == '\n') fuzz::fail("a value not trimmed at its end", value);
        if (value.find('\n') != std::string::npos) fuzz::fail("a value across lines", value);
        if (input.find(value) == std::string::npos) fuzz::fail("a value not in the file", value);
    }
    reset_acquisition();
    return 0;
}
