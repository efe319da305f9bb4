// Faults around module-fcgi: SIGTERM idle and with a request in hand, web
// servers that go away mid-answer, garbage and cut-off records on the
// socket, descriptors over many requests, a pool of processes waiting out a
// silent primary server together, and requests that must not see their
// predecessors. After every fault the process goes on answering as module
// does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fcgi.h"
#include "page_texts.h"
#include "run_checks.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

// A safety net for what must happen, never a measurement.
constexpr double kWatchdog = 60.0;

Request page_order(const std::string& extra = "") { return post(kValidOrder + at_page_server() + extra); }

// The answer of a healthy process to an ordinary request: module's.
::testing::AssertionResult answers_as_module(ResponderPool& pool, const Request& request = page_order()) {
    return same_answer(run_in(request, pool.folder), ask(pool.address(), request, pool.folder));
}

// The descriptors of a process and what they are, for failure messages.
std::string descriptor_list(int pid) {
    std::string list;
    shell_output("ls -l /proc/" + std::to_string(pid) + "/fd", &list);
    return list;
}

std::string query_of_env(const Request& request) {
    std::string text;
    for (const std::string& entry : request.env) text += entry + " ";
    return text + request.input;
}

bool exited_with(int wait_status, int code) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code; }

// What an idle responder holds: its listening socket (descriptor 0) and
// its standard output and error.
constexpr int kIdleDescriptors = 3;

// Waits until the process has exactly kIdleDescriptors open (above: more,
// a connection accepted). A finished request's connection closes a little
// after its answer (libfcgi drains it first): true, or false at the
// watchdog.
bool wait_for_descriptors(int pid, bool above) {
    for (int i = 0; i < static_cast<int>(kWatchdog * 100); ++i) {
        int count = open_descriptor_count(pid);
        if (above ? count > kIdleDescriptors : count == kIdleDescriptors) return true;
        usleep(10000);
    }
    return false;
}

TEST(FastCgiTerminate, IdleProcessEndsAtOnce) {
    ResponderPool pool(kFcgi501);
    ASSERT_EQ(pool.error, "");
    ASSERT_TRUE(answers_as_module(pool));
    EXPECT_TRUE(exited_with(pool.responders.signal_and_wait(0, SIGTERM, kWatchdog), 0)) << pool.log();
}

// A SIGTERM that arrives while a request comes in ends the process only
// after its answer. The request is sent in two parts, the signal between
// them: once the process holds the connection, in the params (libfcgi
// reads them while accepting) or in the body (the run reads it).
TEST(FastCgiTerminate, TermBeforeTheParamsWereReadDroppedTheRequest) {
    const Request request = page_order();
    const std::string bytes = fcgi_request_bytes(1, params_of(request), request.input);
    const std::string begin_record = fcgi_record(FCGI_T_BEGIN_REQUEST, 1, std::string(8, '\0'));
    struct Case {
        const char* name;
        std::size_t split;  // bytes sent before the signal
    };
    const Case cases[] = {
        {"in the BEGIN_REQUEST record", 5},
        {"in the params", begin_record.size() + 20},
        {"in the body", bytes.size() - 30},
    };
    const RunResult cgi = run_in(request, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResponderPool pool(kFcgi501);
        ASSERT_EQ(pool.error, "");
        // Answered: the process runs the responder; then idle again.
        ASSERT_TRUE(answers_as_module(pool));
        ASSERT_TRUE(wait_for_descriptors(pool.pid(), false)) << descriptor_list(pool.pid());
        int fd = fcgi_connect(pool.address());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(fcgi_send(fd, bytes.substr(0, c.split)));
        ASSERT_TRUE(wait_for_descriptors(pool.pid(), true));
        ASSERT_EQ(kill(pool.pid(), SIGTERM), 0);
        ASSERT_TRUE(fcgi_send(fd, bytes.substr(c.split)));
        FcgiAnswer answer = fcgi_read_answer(fd, 1, kWatchdog);
        close(fd);
        EXPECT_TRUE(same_answer(cgi, answer)) << pool.log();
        EXPECT_TRUE(exited_with(pool.responders.signal_and_wait(0, 0, kWatchdog), 0)) << pool.log();
    }
}

// A web server that goes away during a request: that request ends, the
// process answers the next one.
TEST(FastCgiClientGone, NextRequestIsAnswered) {
    ResponderPool pool(kFcgi501);
    ASSERT_EQ(pool.error, "");
    const Request big = page_order("&KVL_TXT=" + std::string(400, 'x'));
    const std::string bytes = fcgi_request_bytes(1, params_of(big), big.input);
    struct Case {
        const char* name;
        std::size_t send;      // bytes of the request sent
        std::size_t read_out;  // STDOUT bytes read before the close; 0: none
        bool reset;            // close with a reset, not a FIN
    };
    const Case cases[] = {
        {"gone before the body", bytes.size() / 2, 0, false},
        {"gone before the answer", bytes.size(), 0, false},
        {"gone after part of the answer", bytes.size(), 20, false},
        {"reset before the answer", bytes.size(), 0, true},
        {"reset after part of the answer", bytes.size(), 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = fcgi_connect(pool.address());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(fcgi_send(fd, bytes.substr(0, c.send)));
        if (c.read_out > 0) {
            FcgiAnswer part = fcgi_read_answer(fd, 1, kWatchdog, c.read_out);
            ASSERT_GE(part.out.size(), c.read_out);
        }
        if (c.reset) {
            linger hard = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        close(fd);
        EXPECT_TRUE(answers_as_module(pool, big)) << pool.log();
        EXPECT_TRUE(pool.responders.running(0)) << pool.log();
    }
}

// Bytes that are no request, or a request cut off: the connection ends,
// the process answers the next request.
TEST(FastCgiGarbage, ConnectionEndsProcessGoesOn) {
    const Request request = page_order();
    const std::string whole = fcgi_request_bytes(1, params_of(request), request.input);
    const std::string begin = whole.substr(0, 16);
    std::string wrong_version = whole;
    wrong_version[0] = 7;
    std::string authorizer = whole;
    authorizer[9] = 2;  // the role's low byte
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"an HTTP request", "GET / HTTP/1.0\r\nHost: shop.example\r\n\r\n"},
        {"a record of another version", wrong_version},
        {"a header cut off", whole.substr(0, 5)},
        {"BEGIN_REQUEST cut off", whole.substr(0, 12)},
        {"params cut off in a record", whole.substr(0, 40)},
        {"params without their end", begin + fcgi_record(FCGI_T_PARAMS, 1, fcgi_pairs({{"KVL_MODE", "2"}}))},
        {"body cut off", whole.substr(0, whole.size() - 30)},
        {"params before BEGIN_REQUEST", whole.substr(16)},
        {"a record of another request", begin + fcgi_record(FCGI_T_PARAMS, 2, "")},
        {"a name longer than the record", begin + fcgi_record(FCGI_T_PARAMS, 1, std::string("\x7f\x01", 2) + "ab") +
                                              fcgi_record(FCGI_T_PARAMS, 1, "")},
        {"the authorizer role", authorizer},
        {"zero bytes", std::string(64, '\0')},
        {"bytes 0xff", std::string(64, '\xff')},
    };
    ResponderPool pool(kFcgi501);
    ASSERT_EQ(pool.error, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fcgi_send_raw(pool.address(), c.bytes, kWatchdog)) << "the connection stayed open";
        EXPECT_TRUE(answers_as_module(pool)) << pool.log();
        EXPECT_TRUE(pool.responders.running(0)) << pool.log();
    }
}

// The descriptors of the process between requests: only those of an idle
// responder after the first request and after a hundred more, in a search
// that finds its server, one that finds none, an error page and a ping.
TEST(FastCgiDescriptors, NoneLeftBehindByARequest) {
    unsigned free_port = 0;
    ASSERT_EQ(find_free_port({loopback(1), loopback(2), loopback(3), loopback(4)}, &free_port), 0);
    Request ping;
    ping.env = {"KVL_MODE=2", "KVL_PING=1", "KVL_PORT=" + std::to_string(free_port)};
    struct Case {
        const char* name;
        Request request;
    };
    const std::vector<Case> cases = {
        {"server found", page_order()},
        {"no server", post(kValidOrder + "&KVL_PORT=" + std::to_string(free_port))},
        {"error page", post("KVL_TOTAL=1500")},
        {"ping without a server", ping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResponderPool pool(kFcgi501);
        ASSERT_EQ(pool.error, "");
        ASSERT_TRUE(answers_as_module(pool, c.request));
        EXPECT_TRUE(wait_for_descriptors(pool.pid(), false)) << descriptor_list(pool.pid());
        for (int i = 0; i < 100; ++i) {
            FcgiAnswer answer = ask(pool.address(), c.request, pool.folder);
            ASSERT_TRUE(answer.ended && answer.closed) << "request " << i;
        }
        EXPECT_TRUE(wait_for_descriptors(pool.pid(), false)) << descriptor_list(pool.pid());
    }
}

// Concurrency is the number of processes: with four, sixteen shoppers at
// once, whose primary server never completes a handshake (time-out 1 s),
// all get the backup's page.
TEST(FastCgiPool, SixteenShoppersWaitOutASilentPrimary) {
    unsigned port = 0;
    ASSERT_EQ(find_free_port({loopback(1), loopback(2)}, &port), 0);
    SilentServer silent;
    ASSERT_EQ(silent.start({loopback(2)}, port), 0);
    Listener backup;
    ASSERT_EQ(backup.start({loopback(1)}, port), 0);
    const std::string backup_url = "http://127.0.0.1/cgi/backup";
    const Request request = post(kValidOrder + "&KVL_PORT=" + std::to_string(port) +
                                 "&KVL_KORVEL=http://127.0.0.2/cgi/pay&KVL_TIMEOUT=1&KVL_BACKUP1=" + backup_url);
    const RunResult cgi = run_in(request, "");
    ASSERT_EQ(count_of(cgi.out, form_line(backup_url)), 1) << escape_bytes(cgi.out);
    ResponderPool pool(kFcgi501, 4);
    ASSERT_EQ(pool.error, "");
    std::vector<FcgiAnswer> answers(16);
    std::vector<std::thread> shoppers;
    for (FcgiAnswer& answer : answers)
        shoppers.emplace_back([&] { answer = fcgi_request(pool.address(), params_of(request), request.input, 120.0); });
    for (std::thread& t : shoppers) t.join();
    for (const FcgiAnswer& answer : answers) EXPECT_TRUE(same_answer(cgi, answer));
}

// Nothing of one request reaches the next: each pair runs on one process,
// and the second's answer is the answer of module's run of it alone.
TEST(FastCgiIsolation, SecondRequestSeesNothingOfTheFirst) {
    Request from_environment;
    from_environment.env = {"KVL_MODE=2", "KVL_SITE=1999888", "KVL_RANG=32", "KVL_IDENTIFIANT=2", "KVL_TOTAL=1500",
                            "KVL_DEVISE=978", "KVL_CMD=ORDER-0001", "KVL_PORTEUR=client@shop.example",
                            "KVL_RETOUR=R", "KVL_PORT=" + std::to_string(page_server_port()),
                            "KVL_KORVEL=" + kPageServerUrl};
    Request environment_empty;
    environment_empty.env = {"KVL_MODE=2"};
    Request environment_partial;
    environment_partial.env = {"KVL_MODE=2", "KVL_TOTAL=1500"};
    auto with_file = [](Request r, const std::string& name, const std::string& bytes) {
        r.files = {{name, bytes}};
        return r;
    };
    const std::string file_body = "KVL_MODE=3&KVL_TOTAL=1500&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example"
                                  "&KVL_RETOUR=R" + at_page_server();
    const std::string merchant = "KVL_SITE=1999888\nKVL_RANG=32\nKVL_IDENTIFIANT=2\nKVL_DEVISE=978\n";
    const Request file_run = post(file_body);
    struct Case {
        const char* name;
        Request first;
        Request second;
    };
    const std::vector<Case> cases = {
        {"environment source, then one with none", from_environment, environment_empty},
        {"environment source, then one with a part", from_environment, environment_partial},
        {"environment source, then a POST without a site", from_environment, post("KVL_TOTAL=1500&KVL_MODE=12")},
        {"parameter file, then the file edited", with_file(file_run, "kvlinfos.txt", merchant),
         with_file(file_run, "kvlinfos.txt", "KVL_SITE=1234567\nKVL_RANG=99\n")},
        {"parameter file, then the file broken", with_file(file_run, "kvlinfos.txt", merchant),
         with_file(file_run, "kvlinfos.txt", "KVL_SITE 1999888\n")},
        {"KVL_OPT names a file, then no KVL_OPT", with_file(post(file_body + "&KVL_OPT=other.txt"), "other.txt", merchant),
         file_run},
        {"a page with every option, then a plain one",
         page_order("&KVL_OUTPUT=B&KVL_SOURCE=WAP&KVL_TXT=Merci&KVL_BOUTON=Payer&KVL_TRACE=1"), page_order()},
        {"trace, then an error page", page_order("&KVL_TRACE=1"), post("KVL_TOTAL=1500")},
        {"an error page, then a payment page", post("KVL_TOTAL=x"), page_order()},
        {"multi-payment, then single", page_order("&KVLMULTI_SITE=1999888&KVL_PANIER=P&KVLMULTI_ID1=1"
                                                  "&KVLMULTI_TOTAL1=10&KVLMULTI_DEVISE1=978&KVLMULTI_CMD1=C"),
         page_order()},
        {"a ping, then a page", [] {
             Request r;
             r.env = {"KVL_MODE=2", "KVL_PING=1", "KVL_PORT=" + std::to_string(page_server_port()),
                      "KVL_KORVEL=" + kPageServerUrl};
             return r;
         }(), post(kValidOrder)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResponderPool pool(kFcgi501);
        ASSERT_EQ(pool.error, "");
        EXPECT_TRUE(answers_as_module(pool, c.first)) << pool.log();
        // The folder keeps the first request's file when the second names
        // none: module's run of the second sees the same folder.
        EXPECT_TRUE(answers_as_module(pool, c.second)) << pool.log();
    }
}

// Over TCP only the web servers' addresses (FCGI_WEB_SERVER_ADDRS) may
// connect: another one's connection is closed unanswered, and the process
// answers the next allowed one.
TEST(FastCgiTcp, OnlyTheWebServersAddressesConnect) {
    struct Case {
        const char* allowed;
        const char* from;
        bool answered;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.2", "127.0.0.1", false},
        {"127.0.0.1,127.0.0.3", "127.0.0.3", true},
        {"127.0.0.1,127.0.0.3", "127.0.0.4", false},
    };
    const Request request = page_order();
    const RunResult cgi = run_in(request, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.allowed) + " from " + c.from);
        ResponderPool pool(kFcgi501, 1, {std::string("FCGI_WEB_SERVER_ADDRS=") + c.allowed}, "", "127.0.0.1");
        ASSERT_EQ(pool.error, "");
        FcgiAddress from = pool.address();
        from.source = c.from;
        FcgiAnswer answer = fcgi_request(from, params_of(request), request.input, kWatchdog);
        ASSERT_TRUE(answer.connected);
        if (c.answered) {
            EXPECT_TRUE(same_answer(cgi, answer));
        } else {
            EXPECT_FALSE(answer.ended);
            EXPECT_TRUE(answer.closed);
            EXPECT_EQ(answer.out, "");
            // The first allowed address is answered after the refusal.
            FcgiAddress allowed = pool.address();
            allowed.source = "127.0.0.1";
            if (std::string(c.allowed).find("127.0.0.1") == std::string::npos) allowed.source = c.allowed;
            EXPECT_TRUE(same_answer(cgi, fcgi_request(allowed, params_of(request), request.input, kWatchdog)));
        }
    }
}

// The process's own environment is no source of a request: a responder
// started with a whole order in its environment answers requests that lack
// it as module answers them without it.
TEST(FastCgiIsolation, ProcessEnvironmentIsNoSource) {
    const std::vector<std::string> own = {"KVL_MODE=2", "KVL_SITE=1999888", "KVL_RANG=32", "KVL_IDENTIFIANT=2",
                                          "KVL_TOTAL=1500", "KVL_DEVISE=978", "KVL_CMD=ORDER-0001",
                                          "KVL_PORTEUR=client@shop.example", "KVL_RETOUR=R",
                                          "KVL_PORT=" + std::to_string(page_server_port()),
                                          "KVL_KORVEL=" + kPageServerUrl, "KVL_OPT=kvlinfos.txt"};
    Request environment_only;
    environment_only.env = {"KVL_MODE=2"};
    Request no_mode;
    no_mode.env = {"KVL_TOTAL=1500"};
    const std::vector<Request> requests = {environment_only, no_mode, post("KVL_MODE=12&KVL_TOTAL=1500"),
                                           get("KVL_MODE=21")};
    ResponderPool pool(kFcgi501, 1, own);
    ASSERT_EQ(pool.error, "");
    for (const Request& request : requests) {
        SCOPED_TRACE(escape_bytes(query_of_env(request)));
        EXPECT_TRUE(answers_as_module(pool, request)) << pool.log();
    }
}

// The requests one after the other on the kept connection `fd`, ids 1, 2,
// ...: success when each is answered as module answers it.
::testing::AssertionResult answers_in_a_row(int fd, const std::vector<Request>& requests) {
    int id = 0;
    for (const Request& request : requests) {
        ++id;
        fcgi_send(fd, fcgi_request_bytes(id, params_of(request), request.input, kFcgiKeepConn));
        ::testing::AssertionResult same = same_answer(run_in(request, ""), fcgi_read_answer(fd, id, kWatchdog));
        if (!same) return ::testing::AssertionFailure() << "request " << id << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}

// A web server that keeps its connections (FCGI_KEEP_CONN) sends request
// after request on one: each is answered as module answers it, and a
// SIGTERM while the kept connection waits for the next one ends the
// process at once, as when it waits for a connection.
TEST(FastCgiKeepConnection, TermOnAnIdleKeptConnectionWaitedForTheNextRequest) {
    unsigned free_port = 0;
    ASSERT_EQ(find_free_port({loopback(1), loopback(2), loopback(3), loopback(4)}, &free_port), 0);
    const std::vector<Request> requests = {page_order(), post("KVL_TOTAL=1500"), page_order("&KVL_SOURCE=WAP"),
                                           post(kValidOrder + "&KVL_PORT=" + std::to_string(free_port))};
    ResponderPool pool(kFcgi501);
    ASSERT_EQ(pool.error, "");
    int fd = fcgi_connect(pool.address());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(answers_in_a_row(fd, requests));
    EXPECT_TRUE(exited_with(pool.responders.signal_and_wait(0, SIGTERM, kWatchdog), 0)) << pool.log();
    close(fd);
}

// A body longer than its CONTENT_LENGTH: the run reads no more, and the
// rest of its STDIN records, left unread, closed the kept connection with
// the requests after it unanswered.
TEST(FastCgiKeepConnection, BodyLongerThanContentLengthClosedTheKeptConnection) {
    struct Case {
        const char* name;
        std::size_t extra;  // body bytes beyond CONTENT_LENGTH
    };
    const Case cases[] = {{"a few bytes more", 5}, {"a record more", 65535}, {"several records more", 200000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request long_body = page_order();
        long_body.input += std::string(c.extra, 'x');
        ResponderPool pool(kFcgi501);
        ASSERT_EQ(pool.error, "");
        int fd = fcgi_connect(pool.address());
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(answers_in_a_row(fd, {long_body, page_order(), post("KVL_TOTAL=1500")}));
        close(fd);
    }
}

}  // namespace
