// What the tests of running out of memory share, for module and for
// module-fcgi: a request with the error output of -2 of its kind, and the
// rule that a run with one failed allocation ends by.
#pragma once

#include <string>

#include "page_texts.h"
#include "program_run.h"

namespace blackbox {

struct FaultCase {
    std::string name;
    Request request;
    std::string out_of_memory;  // the error output of -2 for this request
};

inline Request on401(Request request) {
    request.program = kModule401;
    return request;
}

inline bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Whether a run with a failed allocation that ended with `status`, `out`
// and `err` ended soundly, against the run without it: as that run, or
// with status 1 and the error output of -2, or with status 1 and a
// beginning of the normal output; its standard error a beginning of the
// normal one.
inline ::testing::AssertionResult failure_sound(int status, const std::string& out, const std::string& err,
                                                const RunResult& normal, const FaultCase& c) {
    if (!starts_with(normal.err, err)) return ::testing::AssertionFailure() << "standard error: " << escape_bytes(err);
    if (status == normal.exit_status && out == normal.out) return ::testing::AssertionSuccess();
    if (status != 1) return ::testing::AssertionFailure() << "exit " << status << " with output " << escape_bytes(out);
    // Before the request is decoded the catalogue is still empty: the error
    // output is then the plain HTML error page.
    if (out == c.out_of_memory || out == error_page(-2, c.request.program == kModule401))
        return ::testing::AssertionSuccess();
    if (!out.empty() && starts_with(normal.out, out)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit 1 with output " << escape_bytes(out);
}

}  // namespace blackbox
