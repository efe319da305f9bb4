// What the tests of module-fcgi share: the responder of each profile, a
// pool of its processes in a scratch folder (their current folder, where
// the parameter files go), a request of the black-box tables sent as
// FastCGI, and the comparison of its answer with module's run.
#pragma once

#include <string>
#include <vector>

#include "program_run.h"
#include "support/fcgi_client.h"

namespace blackbox {

inline const std::string kFcgi501 = FCGI_501;
inline const std::string kFcgi401 = FCGI_401;

// The responder of the profile of a request's program.
inline const std::string& responder_of(const Request& request) {
    return request.program == kModule401 ? kFcgi401 : kFcgi501;
}

// `count` processes of `program` on one Unix socket (or a TCP port of
// `host`) of a scratch folder, which is also their current folder unless
// `work_dir` names another; `env` besides PATH as their environment.
struct ResponderPool {
    ScopedTempDir dir;
    FcgiResponders responders;
    std::string error;
    std::string folder;

    explicit ResponderPool(const std::string& program, int count = 1, std::vector<std::string> env = {},
                           const std::string& work_dir = "", const std::string& host = "") {
        env.push_back(minimal_path());
        folder = work_dir.empty() ? dir.path : work_dir;
        error = dir.path.empty() ? dir.error
                                 : responders.start(program, count, dir.path + "/socket", env, folder,
                                                    dir.path + "/log", host);
    }

    const FcgiAddress& address() const { return responders.address(); }
    int pid(std::size_t index = 0) const { return responders.pids()[index]; }

    std::string log() const {
        std::string text;
        read_file(dir.path + "/log", &text);
        return text;
    }
};

// The request's whole environment as module gets it, PATH included, as
// FastCGI params.
inline FcgiParams params_of(const Request& request) {
    std::vector<std::string> env = request.env;
    env.push_back(minimal_path());
    return fcgi_params_of(env);
}

// Writes the request's files into `folder`.
inline void write_files(const Request& request, const std::string& folder) {
    for (const auto& [name, bytes] : request.files) write_file(folder + "/" + name, bytes);
}

// module's run of the request in `folder`, with no command-line words.
inline RunResult run_in(const Request& request, const std::string& folder) {
    write_files(request, folder);
    ProgramRun run;
    run.program = request.program;
    run.env = request.env;
    run.env.push_back(minimal_path());
    run.input = request.input;
    run.work_dir = folder;
    return run_program(run);
}

// The request through the responder at `address`, its files written
// into `folder` first.
inline FcgiAnswer ask(const FcgiAddress& address, const Request& request, const std::string& folder) {
    write_files(request, folder);
    return fcgi_request(address, params_of(request), request.input);
}

// Success when the answer is the run's: both streams byte for byte, the
// application status the exit status.
inline ::testing::AssertionResult same_answer(const RunResult& cgi, const FcgiAnswer& answer) {
    if (!cgi.exited) return ::testing::AssertionFailure() << "module: " << describe_result(cgi);
    if (!answer.connected) return ::testing::AssertionFailure() << "no connection to the responder";
    if (!answer.ended)
        return ::testing::AssertionFailure() << "no END_REQUEST" << (answer.closed ? ", connection closed" : "")
                                             << (answer.timed_out ? ", timed out" : "") << " " << answer.bad_record
                                             << "; stdout so far: " << escape_bytes(answer.out);
    if (answer.protocol_status != 0)
        return ::testing::AssertionFailure() << "protocol status " << answer.protocol_status;
    if (answer.app_status != static_cast<unsigned>(cgi.exit_status))
        return ::testing::AssertionFailure() << "status " << answer.app_status << ", module's " << cgi.exit_status;
    ::testing::AssertionResult out = bytes_equal(cgi.out, answer.out);
    if (!out) return ::testing::AssertionFailure() << "standard output: " << out.message();
    ::testing::AssertionResult err = bytes_equal(cgi.err, answer.err);
    if (!err) return ::testing::AssertionFailure() << "standard error: " << err.message();
    return ::testing::AssertionSuccess();
}

}  // namespace blackbox
