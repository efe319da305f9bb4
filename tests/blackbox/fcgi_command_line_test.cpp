// module-fcgi's command line: --help, --version, the words it refuses, a
// descriptor 0 that is no listening socket, --listen addresses it cannot
// listen on, and those it serves on, a Unix socket path and host:port.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "fcgi.h"
#include "page_texts.h"
#include "run_checks.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

constexpr char kUsage[] = "usage: module-fcgi [--listen ADDRESS]\n";

struct CommandCase {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string out_start;  // the beginning of standard output
    std::string err_start;  // the beginning of standard error
};

void run_command_cases(const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        run.program = c.program;
        run.args = c.args;
        run.env = {minimal_path()};
        run.time_limit_seconds = 60;
        RunResult r = run_program(run);
        ASSERT_TRUE(r.exited) << describe_result(r);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << escape_bytes(r.out);
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << escape_bytes(r.err);
        if (c.out_start.empty()) {
            EXPECT_EQ(r.out, "");
        }
        if (c.err_start.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(FastCgiCommandLine, WordsAndAddresses) {
    const std::vector<CommandCase> cases = {
        {"--help", kFcgi501, {"--help"}, 0, kUsage, ""},
        {"--version, 5.01", kFcgi501, {"--version"}, 0, "module-fcgi, release 5.01 (v501), default build\n", ""},
        {"--version, 4.01", kFcgi401, {"--version"}, 0, "module-fcgi, release 4.01 (v401), default build\n", ""},
        {"an unknown word", kFcgi501, {"--bogus"}, 2, "", kUsage},
        {"a request word, as module takes", kFcgi501, {"KVL_MODE=4"}, 2, "", kUsage},
        {"--listen without an address", kFcgi501, {"--listen"}, 2, "", kUsage},
        {"--listen twice", kFcgi501, {"--listen", "a", "--listen", "b"}, 2, "", kUsage},
        {"descriptor 0 a pipe", kFcgi501, {}, 2, "", "module-fcgi: descriptor 0 is not a listening socket"},
    };
    run_command_cases(cases);
}

// libfcgi's own opener of --listen ended the process on a failure with
// errno as its exit status and a message of its own: the status is 1, the
// message module-fcgi's, with the address and the reason.
TEST(FastCgiCommandLine, ListenFailureEndedWithErrnoAsStatus) {
    const std::vector<CommandCase> cases = {
        {"a path in no folder", kFcgi501, {"--listen", "/nonexistent-folder/socket"}, 1, "",
         "module-fcgi: cannot listen on /nonexistent-folder/socket: "},
        {"port 0", kFcgi501, {"--listen", "127.0.0.1:0"}, 1, "", "module-fcgi: cannot listen on 127.0.0.1:0: "},
        {"port 99999", kFcgi501, {"--listen", "127.0.0.1:99999"}, 1, "", "module-fcgi: cannot listen on 127.0.0.1:99999: "},
        {"no port", kFcgi501, {"--listen", "127.0.0.1:"}, 1, "", "module-fcgi: cannot listen on 127.0.0.1:: "},
        {"a port not a number", kFcgi501, {"--listen", ":http"}, 1, "", "module-fcgi: cannot listen on :http: "},
    };
    run_command_cases(cases);
}

// A connection to the address once the process listens there; -1 at the
// watchdog.
int connect_when_listening(const FcgiAddress& address) {
    for (int i = 0; i < 6000; ++i) {
        int fd = fcgi_connect(address);
        if (fd >= 0) return fd;
        usleep(10000);
    }
    return -1;
}

// --listen serves on its own socket, whatever descriptor 0 is.
TEST(FastCgiCommandLine, ListenServesOnAUnixPathAndOnHostPort) {
    unsigned port = 0;
    ASSERT_EQ(find_free_port({loopback(1)}, &port), 0);
    ScopedTempDir dir;
    ASSERT_FALSE(dir.path.empty()) << dir.error;
    // A file left at the path by an earlier run is replaced.
    write_file(dir.path + "/own", "left over");
    struct Case {
        const char* name;
        std::string listen;
        FcgiAddress address;
    };
    const std::vector<Case> cases = {
        {"Unix socket path", dir.path + "/own", FcgiAddress{dir.path + "/own", "", 0, ""}},
        {"host:port", "127.0.0.1:" + std::to_string(port), FcgiAddress{"", "127.0.0.1", port, ""}},
    };
    const Request request = post(kValidOrder + at_page_server());
    const RunResult cgi = run_in(request, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FcgiResponders responder;
        ASSERT_EQ(responder.start(kFcgi501, 1, dir.path + "/zero", {minimal_path()}, dir.path, dir.path + "/log", "",
                                  {"--listen", c.listen}),
                  "");
        int fd = connect_when_listening(c.address);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_TRUE(same_answer(cgi, fcgi_request(c.address, params_of(request), request.input)));
    }
}

}  // namespace
