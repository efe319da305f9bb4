// The stand-in payment server as a black box: its command line, the probe,
// the reading of a posted form and of KVL_DATA, the pages of both release
// profiles of the program, malformed requests, its limits against silent,
// slow and large clients, and its end on a signal.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "form_page.h"
#include "payload/scrambler.h"
#include "support/listener.h"
#include "tools/standin.h"

namespace {

const std::string kModule501 = MODULE_501;
const std::string kModule401 = MODULE_401;

// The stand-in's limits as docs/developers.md gives them: the largest body it
// reads, and how many connections it reads at once.
constexpr std::size_t kMaxBody = std::size_t{8} << 20;
constexpr long kMaxConnections = 64;

// The number of a "Name:  number" line of /proc/PID/status (VmHWM in kB,
// Threads), or -1.
long process_status(int pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return -1;
}

// The head of a form POST of `length` bytes to /cgi/pay.
std::string form_head(std::size_t length) {
    return "POST /cgi/pay HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The sample order of the tests, with a return URL holding an apostrophe,
// an ampersand, quotation marks and a byte above 127.
const std::string kReturnUrl = "http://shop.example/ok?a=1&b='x'&c=\"y\"&d=\xE9";

std::string order_body(unsigned port) {
    return "KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978"
           "&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=montant%3AM%3Bref%3AR"
           "&KVL_EFFECTUE=" + form_encode(kReturnUrl) +
           "&KVL_KORVEL=http%3A%2F%2F127.0.0.1%2Fcgi%2Fpay&KVL_PORT=" + std::to_string(port);
}

RunResult run_module(const std::string& program, const std::string& body) {
    ProgramRun run;
    run.program = program;
    run.env = {minimal_path(), "REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(body.size())};
    run.input = body;
    return run_program(run);
}

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = standin.start();
        ASSERT_EQ(why, "");
    }
    void TearDown() override {
        EXPECT_TRUE(standin.service.running()) << "the stand-in ended: " << standin.service.log();
    }
    httplib::Client client() {
        httplib::Client c(standin.address, static_cast<int>(standin.port));
        c.set_read_timeout(10, 0);
        return c;
    }
    // Posts a form body and returns the JSON answer.
    nlohmann::json post_json(const std::string& body, int* status = nullptr) {
        auto res = client().Post("/json/cgi/pay", body, "application/x-www-form-urlencoded");
        EXPECT_TRUE(res) << "no answer";
        if (!res) return {};
        if (status != nullptr) *status = res->status;
        return nlohmann::json::parse(res->body);
    }
    // The server still answers a plain request.
    void expect_alive() {
        auto res = client().Get("/");
        ASSERT_TRUE(res) << "no answer after the malformed request; log: " << standin.service.log();
        EXPECT_EQ(res->status, 200);
    }
    StandIn standin;
};

TEST(StandinCommandLine, RefusesAnAddressOutsideLoopback) {
    ProgramRun run;
    run.program = kPaymentStandin;
    run.args = {"192.0.2.1", "0"};
    RunResult r = run_program(run);
    EXPECT_TRUE(r.exited && r.exit_status == 2) << describe_result(r);
    EXPECT_NE(r.err.find("not a loopback address"), std::string::npos) << r.err;
}

TEST(StandinCommandLine, RefusesABadPort) {
    for (const char* port : {"", "x", "65536", "-1", "80x"}) {
        ProgramRun run;
        run.program = kPaymentStandin;
        run.args = {"127.0.0.1", port};
        RunResult r = run_program(run);
        EXPECT_TRUE(r.exited && r.exit_status == 2) << port << ": " << describe_result(r);
    }
}

TEST(StandinCommandLine, SaysWhyAPortCannotBeHad) {
    Listener busy;
    ASSERT_EQ(busy.start(), 0);
    ProgramRun run;
    run.program = kPaymentStandin;
    run.args = {"127.0.0.1", std::to_string(busy.port())};
    run.time_limit_seconds = 10;
    RunResult r = run_program(run);
    EXPECT_TRUE(r.exited && r.exit_status == 1) << describe_result(r);
    EXPECT_NE(r.err.find("cannot listen on 127.0.0.1:" + std::to_string(busy.port())), std::string::npos) << r.err;
}

TEST(StandinCommandLine, NeverSharesAPortButTakesItBackAfterARun) {
    StandIn first;
    ASSERT_EQ(first.start(), "");
    ProgramRun run;
    run.program = kPaymentStandin;
    run.args = {"127.0.0.1", std::to_string(first.port)};
    run.time_limit_seconds = 10;
    RunResult second = run_program(run);
    EXPECT_TRUE(second.exited && second.exit_status == 1) << describe_result(second);
    // Connections that the server closed stay in TIME_WAIT on its port.
    for (int i = 0; i < 3; ++i) {
        httplib::Client c("127.0.0.1", static_cast<int>(first.port));
        ASSERT_TRUE(c.Get("/"));
    }
    unsigned port = first.port;
    ASSERT_NE(first.service.stop(SIGTERM, 5), -1);
    StandIn again;
    EXPECT_EQ(again.start("127.0.0.1", port), "");
}

// Where the demo's browser posts a page's form: the program's default URLs
// are https://, which it posts to in plain HTTP, as the stand-in server
// speaks it; nothing outside loopback.
TEST(FormTarget, ReadsHttpAndHttpsLoopbackUrlsAndRefusesTheRest) {
    struct Case {
        const char* action;
        int result;
        const char* host;
        int port;
        const char* path;
        bool https;
    } cases[] = {
        {"http://127.0.0.1/cgi/VAzired_pagepaiement.cgi", 0, "127.0.0.1", 80, "/cgi/VAzired_pagepaiement.cgi", false},
        {"https://127.0.0.1/cgi/VAzired_pagepaiement.cgi", 0, "127.0.0.1", 443, "/cgi/VAzired_pagepaiement.cgi", true},
        {"HTTPS://127.0.0.8:18443/cgi/x.cgi?a=1", 0, "127.0.0.8", 18443, "/cgi/x.cgi?a=1", true},
        {"http://127.1.2.3:8080", 0, "127.1.2.3", 8080, "/", false},
        {"https://127.0.0.1", 0, "127.0.0.1", 443, "/", true},
        {"https://pay.mybank.example/cgi/VAzired_pagepaiement.cgi", 1, "", 0, "", false},
        {"https://192.0.2.1/cgi/x.cgi", 1, "", 0, "", false},
        {"https://127.0.0.1:0/", 1, "", 0, "", false},
        {"https://127.0.0.1:65536/", 1, "", 0, "", false},
        {"http://127.0.0.1:80x/", 1, "", 0, "", false},
        {"ftp://127.0.0.1/", 1, "", 0, "", false},
        {"/cgi/relative.cgi", 1, "", 0, "", false},
    };
    for (const Case& c : cases) {
        PostTarget target;
        std::string why;
        ASSERT_EQ(read_post_target(c.action, &target, &why), c.result) << c.action << ": " << why;
        if (c.result != 0) {
            EXPECT_FALSE(why.empty()) << c.action;
            continue;
        }
        EXPECT_EQ(target.host, c.host) << c.action;
        EXPECT_EQ(target.port, c.port) << c.action;
        EXPECT_EQ(target.path, c.path) << c.action;
        EXPECT_EQ(target.https, c.https) << c.action;
    }
}

TEST_F(StandinTest, AcceptsTheProbe) {
    for (int i = 0; i < 5; ++i) {
        bool closed = false;
        raw_exchange("127.0.0.1", standin.port, "", true, 5, &closed);
        EXPECT_TRUE(closed);
    }
    expect_alive();
}

TEST_F(StandinTest, ReadsThePageOfTheProgramInBothProfiles) {
    for (const auto& [program, tag] : {std::pair{kModule501, "v501"}, std::pair{kModule401, "v401"}}) {
        RunResult page = run_module(program, order_body(standin.port));
        ASSERT_TRUE(page.exited && page.exit_status == 0) << describe_result(page) << page.out;
        PageForm form = read_page_form(page.out);
        ASSERT_TRUE(form.found) << page.out;
        EXPECT_EQ(form.action, "http://127.0.0.1/cgi/pay");
        EXPECT_EQ(form.method, "POST");

        nlohmann::json answer = post_json(form_body(form.fields));
        const auto& data = answer.at("kvl_data");
        ASSERT_EQ(data.at("status"), "ok") << answer.dump(1);
        EXPECT_EQ(data.at("tag"), tag);
        EXPECT_EQ(data.at("site_digits"), "199988832");
        const auto& items = data.at("items");
        EXPECT_EQ(items.at("KVL_TOTAL"), "1500");
        EXPECT_EQ(items.at("KVL_DEVISE"), "978");
        EXPECT_EQ(items.at("KVL_SITE"), "1999888");
        EXPECT_EQ(items.at("KVL_RANG"), "32");
        EXPECT_EQ(items.at("KVL_PORTEUR"), "client@shop.example");
        EXPECT_EQ(items.at("KVL_CMD"), "ORDER-0001");
        EXPECT_EQ(items.at("KVL_RETOUR"), "montant:M;ref:R");
        EXPECT_EQ(items.at("KVL_IDENTIFIANT"), "2");
        EXPECT_EQ(items.at("KVL_DIFF"), "");

        // Every field arrives as the page wrote it, in its order.
        const auto& fields = answer.at("fields");
        ASSERT_EQ(fields.size(), form.fields.size());
        for (std::size_t i = 0; i < form.fields.size(); ++i) {
            EXPECT_EQ(fields[i][0], shown(form.fields[i].first));
            EXPECT_EQ(fields[i][1], shown(form.fields[i].second));
        }
        const nlohmann::json* effectue = json_field(answer, "KVL_EFFECTUE");
        ASSERT_NE(effectue, nullptr);
        EXPECT_EQ(*effectue, shown(kReturnUrl));
        EXPECT_EQ(*effectue, "http://shop.example/ok?a=1&b='x'&c=\"y\"&d=\\xE9");
    }
}

TEST_F(StandinTest, AnswersHtmlAtTheFormPathAndJsonOfTheLastPost) {
    RunResult page = run_module(kModule501, order_body(standin.port));
    PageForm form = read_page_form(page.out);
    auto res = client().Post("/cgi/pay", form_body(form.fields), "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=us-ascii");
    EXPECT_NE(res->body.find("KVL_DATA read, check values verified"), std::string::npos) << res->body;
    EXPECT_NE(res->body.find("<td>KVL_CMD</td><td><code>ORDER-0001</code></td>"), std::string::npos);
    EXPECT_NE(res->body.find("d=\\xE9"), std::string::npos);
    EXPECT_NE(res->body.find("&#39;x&#39;&amp;c=&quot;y&quot;"), std::string::npos) << res->body;

    auto last = client().Get("/last.json");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 200);
    nlohmann::json answer = nlohmann::json::parse(last->body);
    EXPECT_EQ(answer.at("path"), "/cgi/pay");
    EXPECT_EQ(answer.at("kvl_data").at("items").at("KVL_CMD"), "ORDER-0001");
    auto text = client().Get("/last.txt");
    ASSERT_TRUE(text);
    EXPECT_NE(text->body.find("  KVL_TOTAL = 1500\n"), std::string::npos) << text->body;
}

TEST_F(StandinTest, LastJsonBeforeAnyPostIsNotFound) {
    auto last = client().Get("/last.json");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 404);
}

TEST_F(StandinTest, DecodesTheFormAsABrowserEncodesIt) {
    nlohmann::json answer = post_json("A=%41%4a+b%zz%4&B&=x&&C=1=2&%E9=%00%FF&D=%2b+%25");
    const auto& f = answer.at("fields");
    ASSERT_EQ(f.size(), 6u) << answer.dump();
    EXPECT_EQ(f[0], nlohmann::json::array({"A", "AJ b%zz%4"}));
    EXPECT_EQ(f[1], nlohmann::json::array({"B", ""}));
    EXPECT_EQ(f[2], nlohmann::json::array({"", "x"}));
    EXPECT_EQ(f[3], nlohmann::json::array({"C", "1=2"}));
    EXPECT_EQ(f[4], nlohmann::json::array({"\\xE9", "\\x00\\xFF"}));
    EXPECT_EQ(f[5], nlohmann::json::array({"D", "+ %"}));
    EXPECT_EQ(answer.at("kvl_data").at("status"), "absent");
}

// A backslash is doubled, so that the text "\x41" a value holds stays
// apart from the byte 0x41 shown.
TEST_F(StandinTest, ShowsABackslashDoubled) {
    nlohmann::json answer = post_json("X=a%5Cx41");
    EXPECT_EQ(answer.at("fields")[0][1], "a\\\\x41");
}

// A form of exactly the limit is read whole; one byte more is refused
// unread, and the server goes on serving. The client that sends the whole
// body before it reads gets the refusal too, not a reset.
TEST_F(StandinTest, TakesABodyUpToItsLimitAndNoMore) {
    std::string body = "KVL_CMD=1&BIG=";
    body.append(kMaxBody - body.size(), 'a');
    nlohmann::json answer = post_json(body);
    ASSERT_EQ(answer.at("fields").size(), 2u);
    EXPECT_EQ(answer.at("fields")[1][1].get<std::string>().size(), kMaxBody - 14);

    std::string refused = raw_exchange("127.0.0.1", standin.port, form_head(kMaxBody + 1) + body.substr(0, 65536),
                                       false, 20);
    EXPECT_EQ(refused.rfind("HTTP/1.1 413", 0), 0u) << refused.substr(0, 100);
    expect_alive();
    // The client writes without MSG_NOSIGNAL: a reset must fail the test,
    // not end the process.
    signal(SIGPIPE, SIG_IGN);
    auto res = client().Post("/cgi/pay", body + "a", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << "no answer to the whole body sent";
    EXPECT_EQ(res->status, 413);
    expect_alive();
}

// Bug: a 60 MB form took 1.48 GB, the body, its fields and every answer
// held in several copies at once. What a large form may cost beyond the
// start: the largest answer written from it and three times the body.
TEST(StandinMemory, StaysWithinTheAnswerAndAFewTimesTheBody) {
    struct Case {
        const char* what;
        char fill;
    };
    const Case cases[] = {
        {"letters, written as they are", 'a'},
        {"quotation marks, six bytes each in the page", '"'},
    };
    for (const auto& c : cases) {
        StandIn standin;
        ASSERT_EQ(standin.start(), "");
        httplib::Client client(standin.address, static_cast<int>(standin.port));
        client.set_read_timeout(60, 0);
        ASSERT_TRUE(client.Get("/"));
        long before = process_status(standin.service.pid(), "VmHWM");
        ASSERT_GT(before, 0);

        std::string body = "KVL_CMD=1&BIG=";
        body.append(kMaxBody - body.size(), c.fill);
        std::string page = raw_exchange("127.0.0.1", standin.port, form_head(body.size()) + body, false, 60);
        ASSERT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << c.what << ": " << page.substr(0, 100);
        std::size_t largest = page.size();
        for (const char* path : {"/last.json", "/last.txt"}) {
            auto res = client.Get(path);
            ASSERT_TRUE(res) << c.what << ": " << path;
            EXPECT_EQ(res->status, 200);
            largest = std::max(largest, res->body.size());
        }
        long after = process_status(standin.service.pid(), "VmHWM");
        EXPECT_LE(static_cast<std::size_t>(after - before) * 1024, largest + 3 * body.size())
            << c.what << ": peak " << before << " kB, then " << after << " kB; largest answer " << largest;
    }
}

TEST_F(StandinTest, RefusesAnotherBodyType) {
    auto res = client().Post("/cgi/pay", "x", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 415);
}

// A bad KVL_DATA: status 400 and the step where the reading stopped.
TEST_F(StandinTest, SaysAtWhichStepABadKvlDataFailed) {
    RunResult page = run_module(kModule501, order_body(standin.port));
    PageForm form = read_page_form(page.out);
    std::string good;
    for (const auto& f : form.fields)
        if (f.first == "KVL_DATA") good = f.second;
    ASSERT_FALSE(good.empty());

    struct Case {
        std::string value;
        std::string step;  // the start of the step text
    };
    std::string flipped = good;
    flipped[good.size() / 2] = flipped[good.size() / 2] == 'A' ? 'B' : 'A';
    std::string mismatch = good;
    mismatch[mismatch.size() - 1] = mismatch.back() == 'P' ? 'O' : static_cast<char>(mismatch.back() + 1);
    const Case cases[] = {
        {"x", "1: "},
        {"v501", "1: "},
        {"v999" + good.substr(4), "1: "},
        {good.substr(0, good.size() / 2), ""},  // truncated: any step, but 400
        {good + "!", ""},
        {"v501abcdefghKG", ""},
        {flipped, ""},
        {mismatch, "8: "},
        {std::string(kMaxDataLength + 1, 'A'), "0: "},
        {"v501" + std::string(kMaxDataLength - 6, 'A') + "KG", ""},
    };
    for (const auto& c : cases) {
        int status = 0;
        nlohmann::json answer = post_json("KVL_DATA=" + form_encode(c.value), &status);
        EXPECT_EQ(status, 400) << c.value.substr(0, 80);
        const auto& data = answer.at("kvl_data");
        EXPECT_EQ(data.at("status"), "error") << answer.dump();
        if (!c.step.empty()) {
            EXPECT_EQ(data.at("step").get<std::string>().rfind(c.step, 0), 0u) << answer.dump();
        }
        EXPECT_FALSE(data.at("reason").get<std::string>().empty());
    }
    auto res = client().Post("/cgi/pay", "KVL_DATA=v501", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_NE(res->body.find("Failed at step 1: "), std::string::npos) << res->body;
}

TEST_F(StandinTest, SurvivesTruncatedRequests) {
    const std::string requests[] = {
        "P",
        "POST /cgi/pay HT",
        "POST /cgi/pay HTTP/1.1\r\nHost: x\r\nContent-Le",
        "POST /cgi/pay HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 1000\r\n\r\nKVL_DATA=v501",
        "POST /cgi/pay HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n\r\n10\r\nKVL_",
    };
    for (const auto& request : requests) {
        auto t0 = std::chrono::steady_clock::now();
        bool closed = false;
        raw_exchange("127.0.0.1", standin.port, request, true, 10, &closed);
        EXPECT_TRUE(closed) << request;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0) << request;
        expect_alive();
    }
    // The same, with the connection left open: the read time-out ends it.
    bool closed = false;
    raw_exchange("127.0.0.1", standin.port, "POST /cgi/pay HTTP/1.1\r\nContent-Length: 50\r\n\r\nab", false, 8,
                 &closed);
    EXPECT_TRUE(closed);
    expect_alive();
}

TEST_F(StandinTest, SurvivesOversizedRequests) {
    // A request line and a header line far past the library's limits.
    std::string long_line = "GET /" + std::string(200000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string answer = raw_exchange("127.0.0.1", standin.port, long_line, true, 10);
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 4", 0) == 0) << answer.substr(0, 100);
    expect_alive();
    std::string long_header = "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(200000, 'b') + "\r\n\r\n";
    answer = raw_exchange("127.0.0.1", standin.port, long_header, true, 10);
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 4", 0) == 0) << answer.substr(0, 100);
    expect_alive();
    std::string many_headers = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 5000; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
    raw_exchange("127.0.0.1", standin.port, many_headers + "\r\n", true, 10);
    expect_alive();
    // A body announced beyond the limit is refused before it is sent.
    auto t0 = std::chrono::steady_clock::now();
    answer = raw_exchange("127.0.0.1", standin.port,
                          "POST /cgi/pay HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 99999999999\r\n\r\nKVL_DATA=",
                          false, 10);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 100);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
    expect_alive();
    // A body beyond the limit sent in chunks.
    std::string chunked = "POST /cgi/pay HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
    std::string chunk(1 << 20, 'c');
    for (int i = 0; i < 70; ++i) chunked += "100000\r\n" + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    answer = raw_exchange("127.0.0.1", standin.port, chunked, true, 20);
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 413", 0) == 0) << answer.substr(0, 100);
    expect_alive();
}

TEST_F(StandinTest, SurvivesGarbledRequests) {
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        std::string bytes(1 + random() % 4096, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        if (round % 3 == 1) bytes = "POST /x HTTP/1.1\r\n" + bytes;
        if (round % 3 == 2) bytes = "POST /x HTTP/1.1\r\nContent-Length: 20\r\n\r\n" + bytes;
        raw_exchange("127.0.0.1", standin.port, bytes, true, 5);
    }
    const std::string odd[] = {
        "\r\n\r\n\r\n",
        "GET\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
        "POST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
        "POST /x HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
        "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n",
        "POST /x HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\n%%%%%",
        std::string("GET /\0 HTTP/1.1\r\n\r\n", 20),
    };
    for (const auto& request : odd) {
        raw_exchange("127.0.0.1", standin.port, request, true, 5);
        expect_alive();
    }
}

TEST_F(StandinTest, AnIdleConnectionDoesNotHoldOthersLong) {
    // The probe's connect is such a connection when a client sends nothing.
    std::thread idle([&] { raw_exchange("127.0.0.1", standin.port, "", false, 4); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t0 = std::chrono::steady_clock::now();
    expect_alive();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
    idle.join();
}

// Bug: 40 connections that sent nothing held a request back for 50 s,
// each in turn holding one of four workers for the library's keep-alive
// wait. Each connection is now read on a thread of its own, up to a bound,
// beyond which connections wait to be accepted; one silent for 2 s is
// closed. A request gets its answer before a 20 s watchdog either way.
TEST_F(StandinTest, IdleConnectionsDoNotHoldARequestBack) {
    for (int count : {40, 100}) {  // within the bound, and beyond it
        std::vector<int> idle;
        for (int i = 0; i < count; ++i) {
            int fd = connect_loopback("127.0.0.1", standin.port);
            EXPECT_GE(fd, 0) << "connection " << i;
            if (fd >= 0) idle.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        long threads = process_status(standin.service.pid(), "Threads");
        httplib::Client c(standin.address, static_cast<int>(standin.port));
        c.set_read_timeout(20, 0);
        auto res = c.Get("/");
        EXPECT_TRUE(res && res->status == 200) << count << " idle connections held the request past 20 s";
        threads = std::max(threads, process_status(standin.service.pid(), "Threads"));
        EXPECT_LE(threads, kMaxConnections + 4) << count << " idle connections";
        for (int fd : idle) {
            EXPECT_TRUE(wait_for_close(fd, 20)) << "an idle connection was left open";
            close(fd);
        }
    }
}

// Bug: four connections that sent a header line every 1.5 s, each line
// within the time a read waits, held every worker for ever. The head and
// the body of a request must now arrive within 10 s of the connect; until
// the slow ones are closed, a request still gets its answer.
TEST_F(StandinTest, ClosesAConnectionThatTricklesItsRequest) {
    struct Case {
        const char* what;
        std::string first;
        std::string piece;  // sent every 1.5 s
        int connections;
    };
    const Case cases[] = {
        {"a header line at a time", "GET / HTTP/1.1\r\nHost: x\r\n", "X-Slow: 1\r\n", 4},
        {"a field of the body at a time", form_head(100000) + "KVL_CMD=1", "&A=1", 2},
    };
    std::vector<const Case*> connections;
    for (const auto& c : cases)
        for (int i = 0; i < c.connections; ++i) connections.push_back(&c);
    std::vector<char> closed(connections.size(), 0);
    std::vector<std::thread> slow;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        slow.emplace_back([&, i] {
            closed[i] = trickle("127.0.0.1", standin.port, connections[i]->first, connections[i]->piece, 1.5, 30);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    httplib::Client client(standin.address, static_cast<int>(standin.port));
    client.set_read_timeout(20, 0);
    auto res = client.Get("/");
    EXPECT_TRUE(res && res->status == 200) << "slow connections held the request past 20 s";
    for (auto& t : slow) t.join();
    for (std::size_t i = 0; i < connections.size(); ++i)
        EXPECT_TRUE(closed[i]) << "a connection sending " << connections[i]->what << " was still open after 30 s";
}

class StandinSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StandinSignalTest, EndsCleanly) {
    StandIn standin;
    ASSERT_EQ(standin.start(), "");
    // With an idle connection open and after a request.
    std::thread idle([&] { raw_exchange("127.0.0.1", standin.port, "GET / HT", false, 3); });
    httplib::Client c("127.0.0.1", static_cast<int>(standin.port));
    ASSERT_TRUE(c.Get("/"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t0 = std::chrono::steady_clock::now();
    int status = standin.service.stop(GetParam(), 5);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    idle.join();
    ASSERT_NE(status, -1) << "did not end within 5 s";
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(took, 3.0);
    EXPECT_FALSE(standin.service.wait_for_port("127.0.0.1", standin.port, 0)) << "still listening";
}

INSTANTIATE_TEST_SUITE_P(Signals, StandinSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& p) { return std::string(p.param == SIGINT ? "SIGINT" : "SIGTERM"); });

}  // namespace
