// Running the two built programs of the black-box tests (one per release
// profile, default hosts 127.0.0.1 to .4 and, for multi-payment, .5 to .8)
// with requests as a browser or a calling program makes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"

namespace blackbox {

inline const std::string kModule501 = MODULE_501;
inline const std::string kModule401 = MODULE_401;

// A run of the program with exactly these variables, arguments and input,
// in a scratch folder of its own (for parameter files).
struct Request {
    std::vector<std::string> env;     // "NAME=value", besides PATH
    std::vector<std::string> args;
    std::string input;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::string program = kModule501;
};

// A POST as a browser sends it: REQUEST_METHOD, CONTENT_LENGTH, the body.
inline Request post(const std::string& body) {
    Request r;
    r.env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(body.size())};
    r.input = body;
    return r;
}

// A GET with this query string.
inline Request get(const std::string& query) {
    Request r;
    r.env = {"REQUEST_METHOD=GET", "QUERY_STRING=" + query};
    return r;
}

#ifdef _WIN32
// Standard output and standard error of the Windows program are text
// streams: each line feed arrives as a carriage return and a line feed.
// Fails the test on a line feed without its carriage return, and gives the
// bytes as the program wrote them, for the comparisons with the texts of
// the pages.
std::string from_text_stream(const std::string& bytes, const char* stream);
#endif

// run_program, with the output of the Windows program given back as the
// bytes it wrote before its text streams added their carriage returns.
RunResult run_text_program(const ProgramRun& run);

// The request run in a scratch folder that holds its files.
RunResult run(const Request& request);

}  // namespace blackbox
