// Black-box tests of the server search: ping mode and its two answers, trace
// mode and its lines, the five slots in order with their defaults, the port,
// host texts, a silent server, over-long URLs, and what follows the search.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "page_texts.h"
#include "program_run.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

// The servers are loopback listeners on one port shared by 127.0.0.1 to .8
// (the default hosts of the test builds); an address without a listener on
// that port refuses at once. Host texts that must fail their lookup are ones
// the resolver rejects without asking any name server: a dotted text that is
// not an IPv4 address, and a label longer than the 63 bytes a DNS name allows.
std::vector<std::string> loopbacks(const std::vector<int>& numbers) {
    std::vector<std::string> addresses;
    for (int n : numbers) addresses.push_back(loopback(n));
    return addresses;
}

const std::vector<std::string> kAllHosts = loopbacks({1, 2, 3, 4, 5, 6, 7, 8});

// "{port}", "{port+65536}" and "{port-65536}" stand for the run's port and
// the two numbers with the same low 16 bits.
std::string at_port(std::string text, unsigned port) {
    const long p = static_cast<long>(port);
    for (const auto& [token, value] : {std::pair<std::string, long>{"{port+65536}", p + 65536},
                                      std::pair<std::string, long>{"{port-65536}", p - 65536},
                                      std::pair<std::string, long>{"{port}", p}}) {
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
            text.replace(at, token.size(), std::to_string(value));
    }
    return text;
}

struct SearchCase {
    std::string name;
    std::vector<int> answering;            // n of the 127.0.0.n that accept
    std::vector<std::string> env;          // NAME=value entries
    std::optional<std::string> body;       // a POST with this body, else no request
    std::string out;
    std::string err;
    int status;
    std::vector<int> connections;          // per answering address; -1: not looked at
    bool whole = true;                     // false: `out` is how the output begins
    std::string program = kModule501;
};

// The environment of a ping run: the environment source, the run's port.
// Each name once: of two equal names the program would see only one.
std::vector<std::string> ping_env(std::vector<std::string> extra, const std::string& ping = "1",
                                  const std::string& port = "{port}") {
    std::vector<std::string> env = {"KVL_MODE=2", "KVL_PORT=" + port, "KVL_PING=" + ping};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The body of a valid single payment at the run's port.
std::string order(const std::string& extra = "") { return kValidOrder + "&KVL_PORT={port}" + extra; }

void run_search_cases(const std::vector<SearchCase>& cases) {
    if (!can_bind_same_port(kAllHosts)) GTEST_SKIP() << "127.0.0.1 to .8 cannot share a port here";
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned port = 0;
        ASSERT_EQ(find_free_port(kAllHosts, &port), 0);
        Listener listener;
        if (!c.answering.empty()) {
            ASSERT_EQ(listener.start(loopbacks(c.answering), port), 0);
        }

        Request request = c.body ? post(at_port(*c.body, port)) : Request{};
        for (const std::string& entry : c.env) request.env.push_back(at_port(entry, port));
        request.program = c.program;
        RunResult result = run(request);
        listener.stop();

        ASSERT_TRUE(result.exited) << describe_result(result);
        EXPECT_EQ(result.exit_status, c.status) << describe_result(result);
        const std::string out = at_port(c.out, port);
        if (c.whole)
            EXPECT_TRUE(bytes_equal(out, result.out));
        else
            EXPECT_TRUE(bytes_equal(out, std::string_view(result.out).substr(0, out.size())));
        EXPECT_TRUE(bytes_equal(c.err, result.err));
        for (std::size_t i = 0; i < c.connections.size() && i < c.answering.size(); ++i) {
            if (c.connections[i] >= 0) {
                EXPECT_EQ(listener.connections_on(i), c.connections[i]) << "on " << loopback(c.answering[i]);
            }
        }
    }
}

// A failed probe of a server that refuses, or that lets the time-out run
// out: the line shows the run-time library's errno (kConnectErrno).
std::string refused(int n) { return connect_trace(kConnectErrno, loopback(n)); }

std::string refused_range(int from, int to) {
    std::string lines;
    for (int n = from; n <= to; ++n) lines += refused(n);
    return lines;
}

std::string trace_page(const std::string& lines) { return kTraceHead + lines + kTraceFoot; }

const std::string kTrace = "KVL_TRACE=1";
const std::string kFive = "https://127.0.0.5/five";

// Server URLs of 255 and 256 characters aimed at 127.0.0.2.
const std::string kUrl255 = [] {
    std::string url = "https://127.0.0.2/";
    return url + std::string(255 - url.size(), 'p');
}();
const std::string kUrl256 = kUrl255 + "p";

// A host text with every character that the trace line escapes, made to
// fail its lookup locally by a label of more than 63 bytes. The resolver
// reports kHostNotFound for it as for a dotted text that is no address.
const std::string kOddHost = "a&b<c>\"d'e" + std::string(64, 'x');
const std::string kOddHostEscaped = "a&amp;b&lt;c&gt;&quot;d&#39;e" + std::string(64, 'x');

TEST(ServerSearchPing, AnswersAndSlotOrder) {
    run_search_cases({
        {"slot 1 answers: no later slot is probed", {1, 2, 3, 4, 5}, ping_env({"KVL_BACKUP4=" + kFive}), {},
         ping_line(default_url(1)), "", 0, {1, 0, 0, 0, 0}},
        {"the URL exactly as configured", {1}, ping_env({"KVL_KORVEL=http://127.0.0.1/pay?a=1&b=<2>'"}), {},
         ping_line("http://127.0.0.1/pay?a=1&b=<2>'"), "", 0, {1}},
        {"no server: the line on both streams", {}, ping_env({}), {}, kNoServerLine, kNoServerLine, 1, {}},
        {"slots in order: 1 and 2 refused, 3 answers", {3, 4, 5}, ping_env({kTrace, "KVL_BACKUP4=" + kFive}), {},
         trace_page(refused_range(1, 2)) + ping_line(default_url(3)), "", 0, {1, 0, 0}},
        {"slot 5 when KVL_BACKUP4 is given", {5}, ping_env({kTrace, "KVL_BACKUP4=" + kFive}), {},
         trace_page(refused_range(1, 4)) + ping_line(kFive), "", 0, {1}},
        {"no slot 5 without KVL_BACKUP4", {5}, ping_env({kTrace}), {},
         trace_page(refused_range(1, 4)) + kNoServerLine, kNoServerLine, 1, {0}},
        {"empty URL parameters get the defaults, an empty KVL_BACKUP4 none", {5},
         ping_env({kTrace, "KVL_KORVEL=", "KVL_BACKUP1=", "KVL_BACKUP2=", "KVL_BACKUP3=", "KVL_BACKUP4="}), {},
         trace_page(refused_range(1, 4)) + kNoServerLine, kNoServerLine, 1, {0}},
        {"each slot its own time-out: KVL_TIMEOUT1 for slot 2", {2, 3}, ping_env({kTrace, "KVL_TIMEOUT1=-1"}), {},
         trace_page(refused(1) + connect_trace(EINVAL, loopback(2))) + ping_line(default_url(3)), "", 0, {-1, 1}},
        {"each slot its own time-out: KVL_TIMEOUT4 for slot 5", {5},
         ping_env({kTrace, "KVL_BACKUP4=" + kFive, "KVL_TIMEOUT4=-1"}), {},
         trace_page(refused_range(1, 4) + connect_trace(EINVAL, loopback(5))) + kNoServerLine, kNoServerLine, 1,
         {-1}},
        {"multi-payment defaults", {5}, ping_env({"KVLMULTI_SITE=1234567"}), {}, ping_line(default_url(1, true)), "",
         0, {1}},
        {"multi-payment defaults in order", {7}, ping_env({kTrace, "KVLMULTI_SITE=1234567"}), {},
         trace_page(refused_range(5, 6)) + ping_line(default_url(3, true)), "", 0, {1}},
        {"multi-payment: a URL given is used unchanged", {1},
         ping_env({"KVLMULTI_SITE=1234567", "KVL_KORVEL=" + default_url(1)}), {}, ping_line(default_url(1)), "", 0,
         {1}},
        {"release 4.01: no multi-payment defaults", {1, 5}, ping_env({"KVLMULTI_SITE=1234567"}), {},
         ping_line(default_url(1)), "", 0, {1, 0}, true, kModule401},
    });
}

TEST(ServerSearchPing, PingValues) {
    // Off: the run goes on to the checks and fails with -7 (nothing given).
    std::vector<SearchCase> cases;
    for (const char* off : {"0", "-1", "", "x", "0x1"})
        cases.push_back({std::string("KVL_PING '") + off + "': off", {1}, ping_env({}, off), {}, error_page(-7), "", 1,
                         {0}});
    for (const char* on : {"1", "2x", " 3", "+1"})
        cases.push_back({std::string("KVL_PING '") + on + "': on", {1}, ping_env({}, on), {},
                         ping_line(default_url(1)), "", 0, {1}});
    run_search_cases(cases);
}

TEST(ServerSearchPing, PortAndHostTexts) {
    run_search_cases({
        {"KVL_PORT: the low 16 bits", {1}, ping_env({}, "1", "{port+65536}"), {}, ping_line(default_url(1)), "", 0,
         {1}},
        {"KVL_PORT: a negative number, its low 16 bits", {1}, ping_env({}, "1", "{port-65536}"), {},
         ping_line(default_url(1)), "", 0, {1}},
        {"KVL_PORT: leading blanks and trailing text", {1}, ping_env({}, "1", " \t{port}/tcp"), {},
         ping_line(default_url(1)), "", 0, {1}},
        {"KVL_PORT 0: refused everywhere", {1}, ping_env({kTrace}, "1", "0"), {},
         trace_page(refused_range(1, 4)) + kNoServerLine, kNoServerLine, 1, {0}},
        {"a host with :port is looked up whole and fails", {1, 2},
         ping_env({kTrace, "KVL_KORVEL=https://127.0.0.1:{port}/pay"}), {},
         trace_page(lookup_trace(kHostNotFound, "127.0.0.1:{port}")) + ping_line(default_url(2)), "", 0, {0, 1}},
        {"a dotted text that is no address", {2}, ping_env({kTrace, "KVL_KORVEL=http://1.2.3.4.5"}), {},
         trace_page(lookup_trace(kHostNotFound, "1.2.3.4.5")) + ping_line(default_url(2)), "", 0, {1}},
        {"the host text is escaped in the trace line", {2},
         ping_env({kTrace, "KVL_KORVEL=https://" + kOddHost + "/pay?q=<1>"}), {},
         trace_page(lookup_trace(kHostNotFound, kOddHostEscaped)) + ping_line(default_url(2)), "", 0, {1}},
        {"the first marker of the order wins, wherever it stands", {3},
         ping_env({kTrace, "KVL_KORVEL=http://127.0.0.1/back?to=https://127.0.0.3/x"}), {},
         trace_page("") + ping_line("http://127.0.0.1/back?to=https://127.0.0.3/x"), "", 0, {1}},
        {"a URL of 255 characters in a backup slot is probed", {2, 3}, ping_env({kTrace, "KVL_BACKUP1=" + kUrl255}),
         {}, trace_page(refused(1)) + ping_line(kUrl255), "", 0, {1, 0}},
        {"a URL of 256 characters: unreachable, no lookup, no trace line", {2, 3},
         ping_env({kTrace, "KVL_BACKUP1=" + kUrl256}), {}, trace_page(refused(1)) + ping_line(default_url(3)), "", 0,
         {0, 1}},
    });
}

// A server URL with a line feed used to reach the ping line whole, so that
// a request began the output with header lines of its own; a
// "javascript:...//host" URL was probed at that host and became the
// payment form's action. A URL that is not absolute http or https, or holds
// a control byte, leaves its slot unreachable as a host text that does not
// fit: no lookup, no trace line, and the search goes on.
TEST(ServerSearchPing, HeaderInjectionAndScriptUrlsLeaveTheirSlotUnreachable) {
    const std::vector<std::string> unusable = {
        "http://127.0.0.{n}/\nSet-Cookie: sid=x",
        "http://127.0.0.{n}/\r",
        "http://127.0.0.{n}/a\tb",
        "http://127.0.0.{n}/\x7F",
        "javascript:document.title=1//127.0.0.{n}",
        "ftp://127.0.0.{n}/pub",
        "//127.0.0.{n}/pay",
        "127.0.0.{n}",
        "https:127.0.0.{n}/pay",
        " http://127.0.0.{n}/pay",
    };
    const char* slot_names[] = {"KVL_KORVEL", "KVL_BACKUP1", "KVL_BACKUP2", "KVL_BACKUP3", "KVL_BACKUP4"};
    std::vector<SearchCase> cases;
    for (int slot = 1; slot <= 5; ++slot) {
        // Every form in slot 1, one in each other slot.
        for (std::size_t form = 0; form < (slot == 1 ? unusable.size() : 1); ++form) {
            const std::string& pattern = unusable[form];
            const std::size_t at = pattern.find("{n}");
            ASSERT_NE(at, std::string::npos);
            const std::string url = pattern.substr(0, at) + std::to_string(slot) + pattern.substr(at + 3);
            // Only the slot's own host listens; every other slot refuses.
            std::string lines;
            for (int other = 1; other <= 4; ++other) {
                if (other != slot) lines += refused(other);
            }
            cases.push_back({std::string(slot_names[slot - 1]) + " " + escape_bytes(url), {slot},
                             ping_env({kTrace, std::string(slot_names[slot - 1]) + "=" + url}), {},
                             trace_page(lines) + kNoServerLine, kNoServerLine, 1, {0}});
        }
    }
    // Through the request, the form posts to the next slot.
    cases.push_back({"a script URL in the request", {1, 2}, {},
                     order("&KVL_OUTPUT=C&KVL_KORVEL=javascript:document.title%3D1//127.0.0.1"),
                     module_comment() + form_line(default_url(2)), "", 0, {0, 1}, false});
    cases.push_back({"a line feed in the request", {1, 2}, {}, order("&KVL_OUTPUT=C&KVL_BACKUP4=http://127.0.0.1/%0A"),
                     module_comment() + form_line(default_url(1)), "", 0, {1, 0}, false});
    // The scheme in any letter case.
    for (const std::string url : {"HTTP://127.0.0.1/pay", "hTTpS://127.0.0.1/pay"})
        cases.push_back({url, {1}, ping_env({"KVL_KORVEL=" + url}), {}, ping_line(url), "", 0, {1}});
    run_search_cases(cases);
}

TEST(ServerSearchFlow, WhatFollowsTheSearch) {
    run_search_cases({
        {"no server: the no-server page, exit 0", {}, {}, order(), no_server_page(), "", 0, {}},
        {"trace, no server, HTML: the trace page alone", {}, {}, order("&KVL_TRACE=0"),
         trace_page(refused_range(1, 4)), "", 0, {}},
        {"trace, no server, WAP: the trace page, then the WML deck", {}, {}, order("&KVL_TRACE=1&KVL_SOURCE=WAP"),
         trace_page(refused_range(1, 4)) + wml_no_server_deck(), "", 0, {}},
        {"found in slot 3: the form posts there", {3}, {}, order("&KVL_OUTPUT=C"),
         module_comment() + form_line(default_url(3)), "", 0, {1}, false},
        {"trace, found in slot 2: the trace page, then the payment page", {2}, {}, order("&KVL_TRACE=1&KVL_OUTPUT=C"),
         trace_page(refused(1)) + module_comment() + form_line(default_url(2)), "", 0, {1}, false},
        {"trace, found: the payment page with its own header", {2}, {}, order("&KVL_TRACE=1"),
         trace_page(refused(1)) + kHtmlHead, "", 0, {1}, false},
        {"parameter error: no probe at all", {1}, {}, "KVL_TOTAL=12&" + order("&KVL_TRACE=1"),
         error_page(-11), "", 1, {0}},
        {"release 4.01, found in slot 2", {2}, {}, order("&KVL_OUTPUT=C"),
         module_comment("v401") + form_line(default_url(2)), "", 0, {1}, false, kModule401},
    });
}

// A server that never completes the handshake costs its slot's time-out
// (one second here); the search then goes on and slot 2 answers.
TEST(ServerSearchFlow, SilentServerCostsItsTimeout) {
    SilentServer silent;
    ASSERT_EQ(silent.start({loopback(1)}), 0);
    Listener listener;
    ASSERT_EQ(listener.start({loopback(2)}, silent.port()), 0);
    Request request;
    request.env = {"KVL_MODE=2", "KVL_PING=1", "KVL_TRACE=1", "KVL_TIMEOUT=1",
                   "KVL_PORT=" + std::to_string(silent.port())};
    RunResult result = run(request);
    listener.stop();
    ASSERT_TRUE(result.exited) << describe_result(result);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(bytes_equal(trace_page(refused(1)) + ping_line(default_url(2)), result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(listener.connections_on(0), 1);
}

}  // namespace
