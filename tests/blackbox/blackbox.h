// What the black-box tests share: the two built programs (one per release
// profile, default hosts 127.0.0.1 to .4 and, for multi-payment, .5 to .8),
// requests as a browser or a calling program makes them, and the texts
// every page of the program is made of, written out from the page rules.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"

namespace blackbox {

inline const std::string kModule501 = MODULE_501;
inline const std::string kModule401 = MODULE_401;
inline const std::string kGoldenDir = GOLDEN_DIR;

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
inline std::string from_text_stream(const std::string& bytes, const char* stream) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            ADD_FAILURE() << "a line feed without its carriage return at offset " << i << " of " << stream;
        text += bytes[i];
    }
    return text;
}
#endif

// run_program, with the output of the Windows program given back as the
// bytes it wrote before its text streams added their carriage returns.
inline RunResult run_text_program(const ProgramRun& run) {
    RunResult result = run_program(run);
#ifdef _WIN32
    result.out = from_text_stream(result.out, "standard output");
    result.err = from_text_stream(result.err, "standard error");
#endif
    return result;
}

inline RunResult run(const Request& request) {
    ScopedTempDir dir;
    for (const auto& [name, bytes] : request.files) write_temp_file(dir, name, bytes);
    ProgramRun run;
    run.program = request.program;
    run.args = request.args;
    run.env = request.env;
    run.env.push_back(minimal_path());
    run.input = request.input;
    run.work_dir = dir.path;
    return run_text_program(run);
}

#ifdef _WIN32
// The test runs give the Wine prefix the Windows XP version (see
// tools/wine-prefix): the operating-system block of the pages names it.
// The locked build's description is the same: Windows names no host.
inline const std::string& os_description(bool /*locked*/ = false) {
    static const std::string text = "Windows XP/.NET Server - BuildNumber : 2600 - Service Pack 3";
    return text;
}

// The KVL_VERSION value of each release profile.
inline const std::string kVersion501 = "302-WINDOWS";
inline const std::string kVersion401 = "221-WINDOWS";

// The run-time library's errno after a failed probe: the socket library
// never sets it, and nothing of the runs here has stored a value there.
constexpr long kConnectErrno = 0;
// WSAHOST_NOT_FOUND, the socket library's code for a name it cannot find.
constexpr long kHostNotFound = 11001;
#else
// What "uname -a" prints here, line feed included; for the locked build,
// which names no host and no kernel build, what "uname -srmo" prints.
inline const std::string& os_description(bool locked = false) {
    static const std::string text[2] = {[] {
        std::string out;
        shell_output("uname -a", &out);
        return out;
    }(), [] {
        std::string out;
        shell_output("uname -srmo", &out);
        return out;
    }()};
    return text[locked ? 1 : 0];
}

inline const std::string kVersion501 = "302-OS INCONNU";
inline const std::string kVersion401 = "221-OS INCONNU";

// A refused connect and one whose time-out ran out both went on in the
// background first: errno is left at EINPROGRESS (115).
constexpr long kConnectErrno = 115;
// h_errno's HOST_NOT_FOUND.
constexpr long kHostNotFound = 1;
#endif

// The texts of the pages.
inline const std::string kHtmlHead =
    "Content-type: text/html\nCache-Control: no-cache, no-store\nPragma: no-cache\n\n"
    "<HTML>\n<HEAD>\n<TITLE>KORVEL</TITLE></HEAD>\n";
inline const std::string kPageEnd = "</BODY>\n</HTML>\n";
inline const std::string kWmlPrologue =
    "Content-type: text/vnd.wap.wml\n\n<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" \"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
    "<wml>\n";
inline const std::string kBackTemplate =
    "<template>\n<do type=\"prev\" label=\"Retour\"><prev/></do>\n</template>\n";
inline const std::string kCardLine = "<card id=\"card1\" title=\"Korvel Services\">\n";

inline std::string module_comment(const std::string& tag = "v501") {
    return "<!-- KORVEL MODULE.CGI " + tag + " -->\n";
}

// The version block of the HTML error and no-server pages.
inline std::string version_block(bool release401 = false, bool locked = false) {
    return std::string("<CENTER><B>Version ") + (release401 ? "221 - Sources 4.10" : "302 - Sources 5.01") +
           "</B></CENTER>\n<br><CENTER><B>\n" + os_description(locked) + "</B></CENTER>\n";
}

// The HTML (and IMODE) error page for a code.
inline std::string error_page(int code, bool release401 = false, bool locked = false) {
    return kHtmlHead + "<BODY>\n<CENTER><P><B>KORVEL INPUT ERROR (code " + std::to_string(code) +
           ")</B></P></CENTER>\n" + version_block(release401, locked) + kPageEnd;
}

// The WML error deck for a code.
inline std::string wml_error_deck(int code) {
    return kWmlPrologue + kBackTemplate + kCardLine +
           "<p align=\"center\"><b>KORVEL&nbsp;INPUT&nbsp;ERROR&nbsp;(code " + std::to_string(code) +
           ")</b></p>\n</card>\n</wml>\n";
}

// The HTML no-server page.
inline std::string no_server_page(bool release401 = false, bool locked = false) {
    return kHtmlHead + "<BODY>\n<CENTER><B>AUCUN SERVEUR DISPONIBLE</B></P></CENTER>\n" +
           version_block(release401, locked) + kPageEnd;
}

// The head and foot of the trace page of the server search.
inline const std::string kTraceHead = kHtmlHead + "<BODY>\n";
inline const std::string kTraceFoot = kPageEnd;

inline std::string connect_trace(long error, const std::string& host) {
    return "<CENTER><B>connect() erreur " + std::to_string(error) + " pour le serveur " + host +
           "</B></P></CENTER>\n";
}

// A complete, valid single payment: every required parameter, in request
// form (URL-encoded), without any server parameter.
inline const std::string kValidOrder =
    "KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978"
    "&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=montant%3AM%3Bref%3AR";

}  // namespace blackbox

// ---------------------------------------------------------------------------
// Page tests (error, payment and telephone pages): a payment server to aim
// at, the whole-run checks, and the field lines of the payment forms.

#include <string_view>

#include "support/listener.h"

namespace blackbox {

// The URL that the page tests give as KVL_KORVEL. It carries no port (the
// port goes in KVL_PORT), so the host text of the probe is "127.0.0.1" and
// the pages, which write the URL as given, hold no port number either.
inline const std::string kPageServerUrl = "http://127.0.0.1/cgi/pay";

// A payment server on 127.0.0.1 for the whole test program, started on
// first use; 0 when it could not start (the runs then fail visibly).
inline unsigned page_server_port() {
    static Listener listener;
    static const int error = listener.start({"127.0.0.1"});
    return error == 0 ? listener.port() : 0;
}

// Request pairs that aim a run at that server.
inline std::string at_page_server() {
    return "&KVL_PORT=" + std::to_string(page_server_port()) + "&KVL_KORVEL=" + kPageServerUrl;
}

// Success when the run ended by exit() with `status` and wrote nothing on
// standard error.
inline ::testing::AssertionResult ended_cleanly(const RunResult& result, int status) {
    if (!result.exited || result.exit_status != status)
        return ::testing::AssertionFailure() << "expected exit " << status << ", got " << describe_result(result);
    if (!result.err.empty())
        return ::testing::AssertionFailure() << "standard error not empty: " << escape_bytes(result.err);
    return ::testing::AssertionSuccess();
}

// The whole run: standard output exactly `out`, nothing on standard error,
// ended by exit() with `status`.
inline ::testing::AssertionResult page_run(const RunResult& result, std::string_view out, int status) {
    ::testing::AssertionResult ended = ended_cleanly(result, status);
    return ended ? bytes_equal(out, result.out) : ended;
}

// The same against a golden file of tests/golden. The golden pages hold
// the Linux KVL_VERSION values; on Windows they are compared with those of
// Windows in their place.
inline ::testing::AssertionResult golden_run(const RunResult& result, const std::string& golden, int status) {
    ::testing::AssertionResult ended = ended_cleanly(result, status);
    if (!ended) return ended;
#ifdef _WIN32
    if (!update_golden_requested()) {
        std::string expected;
        if (read_file(kGoldenDir + "/" + golden, &expected) != 0)
            return ::testing::AssertionFailure() << "cannot read golden file " << golden;
        for (const auto& [linux_value, value] : {std::pair{"302-OS INCONNU", kVersion501},
                                                 std::pair{"221-OS INCONNU", kVersion401}}) {
            for (std::size_t at = expected.find(linux_value); at != std::string::npos;
                 at = expected.find(linux_value, at + value.size()))
                expected.replace(at, std::strlen(linux_value), value);
        }
        return bytes_equal(expected, result.out);
    }
#endif
    return matches_golden(kGoldenDir + "/" + golden, result.out);
}

// Tables of runs: the whole output and the exit status, or a golden file
// of a successful run.
struct PageCase {
    std::string name;
    Request request;
    std::string out;
    int status = 0;
};

inline void run_cases(const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(page_run(run(c.request), c.out, c.status));
    }
}

struct GoldenCase {
    std::string name;
    Request request;
    std::string golden;
};

inline void run_golden_cases(const std::vector<GoldenCase>& cases) {
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(golden_run(run(c.request), c.golden, 0));
    }
}

// One hidden field of the HTML and IMODE forms; `value` as it stands in
// the page (already escaped).
inline std::string hidden(const std::string& name, const std::string& value) {
    return "<INPUT TYPE=hidden name=" + name + " value='" + value + "'>\n";
}

// KVL_DATA of kValidOrder in each release profile. Checked against the
// independent computation of tools/golden_data.py:
//   tools/golden_data.py [--tag v401] KVL_SITE=1999888 KVL_RANG=32
//     KVL_IDENTIFIANT=2 KVL_TOTAL=1500 KVL_DEVISE=978 KVL_CMD=ORDER-0001
//     KVL_PORTEUR=client@shop.example 'KVL_RETOUR=montant:M;ref:R'
inline const std::string kValidOrderData =
    "v501KM43LH903K59JK6QJ47HJ58HJ49HJ3AIJ6CJI80II9QIB6IJ11HGDRH4BHH5CHHU14HH55HHR9DHH1RKC3HK12HK78HLP65HKQ24KH85LPH"
    "YDHH17IKZ0HK6DLPK99KKA2KKY8HLO64JIP7PLO4CHK53HK64HLOQ2XG49HK4CGLJZ59KZ1LI";
inline const std::string kValidOrderData401 =
    "v401KM43LH903K59JK6QJ47HJ58HJ49HJ3AIJ6CJI80II9QIB6IJ11HGDRH4BHH5CHHU14HH55HHR9DHH1RKC3HK12HK78HLP65HKQ24KH85LPH"
    "YDHH17IKZ0HK6DLPK99KKA2KKY8HLO64JIP7PLO4CHK53HK64HLOQ2XG49HK4CGLJZ59KZ1LI";

// The form line of the HTML and IMODE pages posting to kPageServerUrl, and
// their KVL_DATA field.
inline const std::string kPageFormLine = "<Form name=KORVEL Action='" + kPageServerUrl + "' Method=POST>\n";

inline std::string data_field(const std::string& data) {
    return "<INPUT TYPE=hidden NAME=KVL_DATA VALUE='" + data + "'>\n";
}

// One postfield of a WML go block; `value` as it stands in the deck.
inline std::string postfield(const std::string& name, const std::string& value) {
    return "<postfield name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

}  // namespace blackbox

// ---------------------------------------------------------------------------
// Acquisition and server-search tests: the loopback hosts of the test
// builds, the default slot URLs, the ping lines and the other trace lines.

namespace blackbox {

// 127.0.0.n: default hosts 1 to 4 (single payment) and 5 to 8
// (multi-payment) of the test builds.
inline std::string loopback(int n) { return "127.0.0." + std::to_string(n); }

// The default URL of server slot 1 to 4 in the test builds.
inline std::string default_url(int slot, bool multi = false) {
    return "https://" + loopback(multi ? slot + 4 : slot) +
           (multi ? "/cgi/VAzired_pagepaiementmulti.cgi" : "/cgi/VAzired_pagepaiement.cgi");
}

// The ping-mode answers: the line for a server found (the URL as
// configured), and the 25 bytes written on both streams when none is.
inline std::string ping_line(const std::string& url) { return "Serveur: " + url + "\n"; }
inline const std::string kNoServerLine = "Aucun serveur disponible\n";

// The trace line of a failed name lookup; `host` as it stands in the line.
inline std::string lookup_trace(long error, const std::string& host) {
    return "<CENTER><B>gethostbyname() erreur " + std::to_string(error) + " pour le serveur " + host +
           "</B></P></CENTER>\n";
}

// The WML no-server deck.
inline std::string wml_no_server_deck() {
    return kWmlPrologue + kBackTemplate + kCardLine +
           "<p align=\"center\"><b>AUCUN&nbsp;SERVEUR&nbsp;DISPONIBLE</b></p>\n</card>\n</wml>\n";
}

// The form line of the HTML payment page; `url` as it stands in the page.
inline std::string form_line(const std::string& url) {
    return "<Form name=KORVEL Action='" + url + "' Method=POST>\n";
}

// How many times `text` occurs in `bytes`.
inline int count_of(std::string_view bytes, std::string_view text) {
    int n = 0;
    for (std::size_t at = bytes.find(text); at != std::string_view::npos; at = bytes.find(text, at + text.size())) ++n;
    return n;
}

}  // namespace blackbox
