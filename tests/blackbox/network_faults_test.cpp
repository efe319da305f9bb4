// Black-box tests of payment servers that fail in every way, on loopback
// only: refused, a handshake that never completes, a time-out of 0, 1 and
// below 0, a name the resolver rejects locally, a server that accepts and
// resets at once, and port numbers beyond 16 bits. After a search over all
// five slots no descriptor of the run is left open.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page_texts.h"
#include "program_run.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

const std::string kValgrind = "/usr/bin/valgrind";

std::string trace_page(const std::string& lines) { return kTraceHead + lines + kTraceFoot; }

// A search over the five slots, each failing its own way, on one port:
// 127.0.0.1 refuses, .2, .3 and .5 never complete the handshake and are
// given the time-outs 0, -1 and 1, slot 4 names a host that the resolver
// rejects without asking a name server (a dotted text that is no address).
struct FiveFaults {
    SilentServer silent;
    unsigned port = 0;
    int error = 0;

    FiveFaults() {
        // A port free on 127.0.0.1 too, so that the refusal there is sure.
        error = find_free_port({loopback(1), loopback(2), loopback(3), loopback(5)}, &port);
        if (error == 0) error = silent.start({loopback(2), loopback(3), loopback(5)}, port);
    }

    std::vector<std::string> env() const {
        const std::string p = std::to_string(port);
        return {"KVL_MODE=2", "KVL_PING=1", "KVL_TRACE=1", "KVL_PORT=" + p,
                "KVL_KORVEL=http://127.0.0.1/pay", "KVL_TIMEOUT=5",
                "KVL_BACKUP1=http://127.0.0.2/pay", "KVL_TIMEOUT1=0",
                "KVL_BACKUP2=http://127.0.0.3/pay", "KVL_TIMEOUT2=-1",
                "KVL_BACKUP3=http://1.2.3.4.5/pay", "KVL_TIMEOUT3=5",
                "KVL_BACKUP4=http://127.0.0.5/pay", "KVL_TIMEOUT4=1"};
    }

    // The trace lines: a refusal and a time-out leave the connect's
    // EINPROGRESS; a negative time-out makes the wait itself fail (EINVAL).
    static std::string out() {
        return trace_page(connect_trace(EINPROGRESS, loopback(1)) + connect_trace(EINPROGRESS, loopback(2)) +
                          connect_trace(EINVAL, loopback(3)) + lookup_trace(HOST_NOT_FOUND, "1.2.3.4.5") +
                          connect_trace(EINPROGRESS, loopback(5))) +
               kNoServerLine;
    }
};

TEST(NetworkFaults, EverySlotFailsItsOwnWay) {
    FiveFaults faults;
    ASSERT_EQ(faults.error, 0);
    Request request;
    request.env = faults.env();
    RunResult result = run(request);
    ASSERT_TRUE(result.exited) << describe_result(result);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(bytes_equal(FiveFaults::out(), result.out));
    EXPECT_TRUE(bytes_equal(kNoServerLine, result.err));
}

// What valgrind lists as open at the end of the run, besides what the run
// was given: every entry must say it was inherited.
std::vector<std::string> descriptors_left_open(const std::string& log) {
    std::vector<std::string> open;
    std::istringstream lines(log);
    std::string line, previous;
    bool pending = false;
    while (std::getline(lines, line)) {
        if (pending && line.find("<inherited from parent>") == std::string::npos) open.push_back(previous);
        pending = line.find("Open ") != std::string::npos &&
                  (line.find("descriptor") != std::string::npos || line.find("socket") != std::string::npos);
        previous = line;
    }
    if (pending) open.push_back(previous);
    return open;
}

TEST(NetworkFaults, NoDescriptorLeftOpenAfterFiveSlots) {
#if MODULE_SANITIZED
    GTEST_SKIP() << "valgrind cannot run a sanitized program";
#endif
    if (programs_emulated()) GTEST_SKIP() << "valgrind runs programs of its own machine only, not emulated ones";
    ASSERT_EQ(access(kValgrind.c_str(), X_OK), 0) << "tools/install-deps installs valgrind";
    FiveFaults faults;
    ASSERT_EQ(faults.error, 0);
    ScopedTempDir dir;
    const std::string log = dir.path + "/valgrind.log";
    ProgramRun program;
    program.program = kValgrind;
    program.args = {"--track-fds=yes", "--error-exitcode=99", "--log-file=" + log, kModule501};
    program.env = faults.env();
    program.env.push_back(minimal_path());
    RunResult result = run_program(program);
    std::string text;
    ASSERT_EQ(read_file(log, &text), 0);
    ASSERT_TRUE(result.exited) << describe_result(result);
    EXPECT_EQ(result.exit_status, 1) << text;
    EXPECT_TRUE(bytes_equal(FiveFaults::out(), result.out));
    ASSERT_NE(text.find("FILE DESCRIPTORS:"), std::string::npos) << text;
    EXPECT_EQ(descriptors_left_open(text), std::vector<std::string>{}) << text;
}

// A KVL_PORT is taken by its low 16 bits: 65536 is port 0, which every
// address refuses, and 65979 is 443. Compared with the run on the plain
// number, whatever this machine has listening there.
TEST(NetworkFaults, PortsBeyondSixteenBits) {
    const struct {
        const char* port;
        const char* same_as;
    } cases[] = {{"65536", "0"}, {"65979", "443"}, {"131515", "443"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        Request request;
        request.env = {"KVL_MODE=2", "KVL_PING=1", "KVL_TRACE=1", "KVL_TIMEOUT=1", "KVL_TIMEOUT1=1",
                       "KVL_TIMEOUT2=1", "KVL_TIMEOUT3=1", std::string("KVL_PORT=") + c.port};
        Request plain = request;
        plain.env.back() = std::string("KVL_PORT=") + c.same_as;
        RunResult result = run(request);
        RunResult expected = run(plain);
        ASSERT_TRUE(result.exited) << describe_result(result);
        EXPECT_EQ(result.exit_status, expected.exit_status);
        EXPECT_TRUE(bytes_equal(expected.out, result.out));
    }
}

// A server that accepts and resets each connection at once. The probe asks
// only for the handshake, so the search may take the server or, when the
// reset arrives before the socket's pending error is read, go on to the
// next slot; either way the run ends with its ping line.
class ResettingServer {
public:
    int start(const std::string& address) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return errno;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0) return errno;
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                linger reset = {1, 0};
                setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                close(c);
                ++accepted_;
            }
        });
        return 0;
    }
    ~ResettingServer() {
        stopping_ = true;
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    unsigned port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

TEST(NetworkFaults, ServerThatResetsAtOnce) {
    ResettingServer resetting;
    ASSERT_EQ(resetting.start(loopback(1)), 0);
    Listener backup;
    ASSERT_EQ(backup.start({loopback(2)}, resetting.port()), 0);
    Request request;
    request.env = {"KVL_MODE=2", "KVL_PING=1", "KVL_PORT=" + std::to_string(resetting.port())};
    RunResult result = run(request);
    ASSERT_TRUE(result.exited) << describe_result(result);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.out == ping_line(default_url(1)) || result.out == ping_line(default_url(2)))
        << escape_bytes(result.out);
    EXPECT_EQ(result.err, "");
}

}  // namespace
