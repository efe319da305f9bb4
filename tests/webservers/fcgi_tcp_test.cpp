// module-fcgi over TCP: only the addresses of FCGI_WEB_SERVER_ADDRS may
// connect, and nginx in front of two module-fcgi processes (an upstream)
// loses no request when one of them is killed under a load from wrk.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/service.h"
#include "webservers/webservers.h"

namespace {

const std::string kFcgi501 = FCGI_501;
const std::string kModule501 = MODULE_501;
const std::string kWorkRoot = WEB_WORK_DIR;

// One FastCGI record of request 1 (version 1, no padding).
std::string record(unsigned char type, const std::string& content) {
    std::string r = {1, static_cast<char>(type), 0, 1, static_cast<char>(content.size() >> 8),
                     static_cast<char>(content.size() & 0xff), 0, 0};
    return r + content;
}

// A whole responder request: its parameters (each name and value shorter
// than 128 bytes, the one-byte length form) and an empty body.
std::string fastcgi_request(const std::vector<std::pair<std::string, std::string>>& params) {
    const unsigned char kBeginRequest = 1, kParams = 4, kStdin = 5;
    std::string pairs;
    for (const auto& [name, value] : params)
        pairs += std::string{static_cast<char>(name.size()), static_cast<char>(value.size())} + name + value;
    std::string begin = {0, 1, 0, 0, 0, 0, 0, 0};  // role 1: responder; no keep-alive
    return record(kBeginRequest, begin) + record(kParams, pairs) + record(kParams, "") + record(kStdin, "");
}

// Connects from `from` to 127.0.0.1:`port`, sends `bytes` and reads until
// the peer closes or resets the connection (or 20 s pass). Returns the
// bytes read; *connected tells whether the connection was made.
std::string exchange_from(const std::string& from, unsigned port, const std::string& bytes, bool* connected) {
    *connected = false;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return "";
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    std::string got;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
        *connected = true;
        // A refused client may be closed before its request is written whole.
        (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 20000) == 1) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return got;
}

const std::vector<std::pair<std::string, std::string>> kErrorRequest = {
    {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "KVL_SITE=1999888"}};

// libfcgi closes a connection from an address outside
// FCGI_WEB_SERVER_ADDRS before reading it; the allowed address is answered
// before and after, by the same process.
TEST(FcgiWebServerAddrs, AConnectionFromAnotherAddressIsRefused) {
    if (kFcgi501.empty()) GTEST_SKIP() << "no module-fcgi in this build (libfcgi-dev)";
    unsigned port = free_loopback_port();
    ASSERT_NE(port, 0u);
    std::error_code ec;
    std::filesystem::create_directories(kWorkRoot, ec);
    Service backend;
    ASSERT_EQ(backend.start(kFcgi501, {"--listen", "127.0.0.1:" + std::to_string(port)},
                            kWorkRoot + "/fcgi-web-server-addrs.log", {"FCGI_WEB_SERVER_ADDRS=127.0.0.1"}),
              "");
    ASSERT_TRUE(backend.wait_for_port("127.0.0.1", port, 10)) << backend.log();
    struct Client {
        const char* from;
        bool answered;
    };
    for (const Client& c : {Client{"127.0.0.1", true}, Client{"127.0.0.2", false}, Client{"127.0.0.1", true}}) {
        bool connected = false;
        std::string answer = exchange_from(c.from, port, fastcgi_request(kErrorRequest), &connected);
        ASSERT_TRUE(connected) << c.from;
        if (c.answered) {
            EXPECT_NE(answer.find("Content-type: text/html"), std::string::npos) << c.from << ": " << answer;
            EXPECT_NE(answer.find("KORVEL INPUT ERROR"), std::string::npos) << c.from << ": " << answer;
        } else {
            EXPECT_EQ(answer, "") << c.from << " was answered";
        }
    }
    EXPECT_TRUE(backend.running()) << backend.log();
    backend.stop(SIGTERM, 5);
}

// What wrk reports at the end of a run.
struct LoadReport {
    long requests = -1;      // -1: no summary line
    long not_2xx = 0;        // "Non-2xx or 3xx responses"
    long socket_errors = 0;  // connect + read + write + timeout
};

LoadReport read_wrk_report(const std::string& log) {
    LoadReport r;
    std::smatch m;
    if (std::regex_search(log, m, std::regex(R"((\d+) requests in)"))) r.requests = std::stol(m[1]);
    if (std::regex_search(log, m, std::regex(R"(Non-2xx or 3xx responses: (\d+))"))) r.not_2xx = std::stol(m[1]);
    if (std::regex_search(log, m, std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))")))
        for (int i = 1; i <= 4; ++i) r.socket_errors += std::stol(m[i]);
    return r;
}

class ScaleOutTest : public WebServerTestBase {
protected:
    void prepare() override {
        if (kFcgi501.empty()) GTEST_SKIP() << "no module-fcgi in this build (libfcgi-dev)";
        if (find_system_program("wrk").empty()) GTEST_SKIP() << "wrk is not installed (Debian package wrk)";
        ASSERT_EQ(prepare_site(kWorkRoot, GetParam(), kModule501, {}, &site), "");
        site.fcgi_program = kFcgi501;
    }
};

// One backend is killed (SIGKILL) a second into a 3 s run of 8
// connections: nginx takes each of its requests to the other, and every
// request of the run gets its page. wrk waits up to a minute for an
// answer, so that a slow machine counts no time-out.
TEST_P(ScaleOutTest, ABackendKilledUnderLoadFailsNoRequest) {
    const std::string url = "http://127.0.0.1:" + std::to_string(site.port) + "/cgi-bin/module?KVL_SITE=1999888";
    Service load;
    ASSERT_EQ(load.start(find_system_program("wrk"), {"-t2", "-c8", "-d3s", "--timeout", "60s", url}, site.dir + "/wrk.log"), "");
    sleep(1);
    ASSERT_TRUE(server->kill_backend(0)) << logs();
    bool killed_during_the_run = load.running();
    for (int i = 0; i < 1200 && load.running(); ++i) usleep(50000);
    ASSERT_FALSE(load.running()) << "wrk did not end";
    EXPECT_TRUE(killed_during_the_run) << "wrk had ended before the kill:\n" << load.log();
    LoadReport report = read_wrk_report(load.log());
    EXPECT_GT(report.requests, 0) << load.log();
    EXPECT_EQ(report.not_2xx, 0) << load.log() << logs();
    EXPECT_EQ(report.socket_errors, 0) << load.log() << logs();

    // The other backend goes on serving alone.
    httplib::Client c("127.0.0.1", static_cast<int>(site.port));
    auto res = c.Get("/cgi-bin/module?KVL_SITE=1999888");
    ASSERT_TRUE(res) << logs();
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("KORVEL INPUT ERROR"), std::string::npos) << res->body;
}

INSTANTIATE_TEST_SUITE_P(Servers, ScaleOutTest, ::testing::Values("nginx-upstream-fcgi"), server_test_name);

}  // namespace
