// Black-box tests of module-inspect: the report of a request (sources in
// order, each value with its source and flags, the result explained, the
// output kind, the slots, the record and KVL_DATA), --probe against
// loopback servers, --json, decode of KVL_DATA values, --help, --version
// and the exit statuses, in both release profiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "page_texts.h"
#include "run_checks.h"
#include "support/listener.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#endif

namespace {

using namespace blackbox;

// Two inspector programs are tested, one per release profile. inspected() and command() default to
// this one, so a test names a program only when it wants 4.01. The usual path is a request built
// by post(), get() or command(), run through run(), and its report compared by lines_in_order(),
// which tolerates extra lines, or byte for byte where the whole output is fixed.
const std::string kInspect501 = INSPECT_501;
const std::string kInspect401 = INSPECT_401;

// The request, run through the inspector of a profile.
Request inspected(Request r, const std::string& program = kInspect501) {
    // The request comes in by value, so the caller's copy keeps its own program. Only the program
    // is replaced: environment, body, arguments and files stay as the caller set them, which lets
    // a test wrap the same get() or post() that the page tests use.
    r.program = program;
    return r;
}

// The command line alone, as a merchant's script runs the inspector.
Request command(std::vector<std::string> args, const std::string& program = kInspect501) {
    // No REQUEST_METHOD is added here. A test that wants environment entries, files or standard
    // input sets them on the returned request; assigning env replaces the whole list.
    Request r;
    r.args = std::move(args);
    r.program = program;
    return r;
}

// Success when every line of `expected` is a whole line of `out`, in this
// order (other lines may stand between them).
::testing::AssertionResult lines_in_order(std::string_view out, const std::vector<std::string>& expected) {
    // The position is kept from one wanted line to the next, and that is what enforces the order.
    // With out "a\nb\n" and expected {"b", "a"}, finding "b" leaves it at 4, the end, so "a" is
    // not found. A line matched once is used up: a line expected twice must stand twice in the
    // output. An empty list of expected lines succeeds on any output.
    std::size_t at = 0;
    for (const std::string& want : expected) {
        bool found = false;
        while (at < out.size()) {
            std::size_t end = out.find('\n', at);
            // A last line without a line feed still counts as a line: end becomes the size, the
            // position goes one past it, and the loop ends.
            if (end == std::string_view::npos) end = out.size();
            std::string_view got = out.substr(at, end - at);
            at = end + 1;
            // The whole line must be equal, so a value with something appended, or a flag missing
            // at the end, does not match. That is why the expected texts carry the source and the
            // flags in full.
            if (got == want) {
                found = true;
                break;
            }
        }
        if (!found)
            return ::testing::AssertionFailure() << "line not found (in this order): " << escape_bytes(want)
                                                 << "\nin:\n" << out;
    }
    return ::testing::AssertionSuccess();
}

// A report run: these lines in this order, nothing on standard error, and
// the exit status.
struct ReportCase {
    std::string name;
    Request request;
    std::vector<std::string> lines;
    // The exit status of the inspector, which is not the result code of the report: ping mode has
    // result 2 and status 0, while the negative results in these tests end with 1.
    int status;
};

// The checks are EXPECT, not ASSERT, so a failing case does not stop the ones after it, and the
// trace gives the name of the case that failed.
void run_report_cases(const std::vector<ReportCase>& cases) {
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run(c.request);
        EXPECT_TRUE(ended_cleanly(result, c.status));
        EXPECT_TRUE(lines_in_order(result.out, c.lines));
    }
}

// The plain record of kValidOrder, and its items as the report lists them.
const std::string kValidRecord =
    "QRSTUVHLGG=978=1999888=320019client@shop.example0010ORDER-000100000015montant:M;ref:R"
    "0000000000012" + std::string(28, '0');

const std::vector<std::string> kValidItems = {
    "  KVL_TOTAL 4 1500",      "  KVL_DEVISE 3 978",      "  KVL_SITE 7 1999888",
    "  KVL_RANG 2 32",         "  KVL_PORTEUR 19 client@shop.example",
    "  KVL_CMD 10 ORDER-0001", "  KVL_REPONDRE_A 0",      "  KVL_RETOUR 15 montant:M;ref:R",
    "  KVL_PAIEMENT 0",        "  KVL_CODEFAMILLE 0",     "  KVL_IDENTIFIANT 1 2",
    "  KVL_2MONT1 0",          "  KVL_DATE1 0",           "  KVL_2MONT2 0",
    "  KVL_DATE2 0",           "  KVL_2MONT3 0",          "  KVL_DATE3 0",
    "  KVL_DIFF 0",
};

// The first list is a copy that is extended and returned, so calls can be nested. The lists must
// be joined in the order of the report, because lines_in_order() goes through the result only
// once.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The five slot lines of a run without server parameters.
std::vector<std::string> default_slots(bool multi = false) {
    std::vector<std::string> lines;
    // Both arrays are indexed by slot - 1, since the report numbers the slots from 1: slot 1 is
    // KVL_KORVEL with 8 s, slot 2 is KVL_BACKUP1 with 10 s. The multi flag changes the URLs only.
    const char* timeouts[] = {"8", "10", "20", "20"};
    const char* names[] = {"KVL_KORVEL", "KVL_BACKUP1", "KVL_BACKUP2", "KVL_BACKUP3"};
    for (int slot = 1; slot <= 4; ++slot) {
        lines.push_back("server " + std::to_string(slot) + ": " + names[slot - 1] + " " + default_url(slot, multi) +
                        " (default), port 443, time-out " + timeouts[slot - 1] + " s");
    }
    // The fifth slot has no default URL, so its line says "none" and names no source, yet it still
    // has a port and a time-out. It therefore cannot be built in the loop above.
    lines.push_back("server 5: KVL_BACKUP4 none, port 443, time-out 20 s");
    return lines;
}

TEST(InspectReport, AValidOrderFromEachRequestMethod) {
    // One list serves both request methods, so the report must be the same for POST and GET from
    // the mode text down to KVL_DATA. It names only some of the parameters, in the order of the
    // report, picked so that the sources default, CGI request and program, and the different pairs
    // of flags, each appear.
    const std::vector<std::string> body = joined(
        joined({"mode text: 1 (default)",
                "source 1 (CGI request): 0",
                "parameters:",
                "  KVL_MODE = 1 (default; required, not forwarded)",
                "  KVL_SITE = 1999888 (CGI request; required, forwarded)",
                "  KVL_PORTEUR = client@shop.example (CGI request; required, forwarded)",
                "  KVL_RETOUR = montant:M;ref:R (CGI request; required, forwarded)",
                "  KVL_KORVEL = " + default_url(1) + " (default; optional, forwarded)",
                "  KVL_IDENTIFIANT = 2 (CGI request; required, not forwarded)",
                "  KVL_SOURCE = HTML (default; optional, forwarded)",
                "  KVL_VERSION = " + kVersion501 + " (program; optional, forwarded)",
                "  KVL_PORT = 443 (default; optional, not forwarded)",
                "  KVL_TIMEOUT4 = 20 (default; optional, not forwarded)",
                "result: 0 (valid)",
                "multi-payment: off",
                "output kind: HTML"},
               default_slots()),
        joined({"payment record: " + kValidRecord}, joined(kValidItems, {"KVL_DATA: " + kValidOrderData})));
    // The lengths are computed from kValidOrder, so they follow a change to the order. The number
    // of fields, 8, is written out and must be changed by hand if a pair is added to or taken from
    // it.
    run_report_cases({
        {"POST", inspected(post(kValidOrder)),
         joined({"build: release 5.01, default (the request may set every parameter)",
                 "CGI request: POST, CONTENT_LENGTH " + std::to_string(kValidOrder.size()) + ", 8 fields kept"},
                body),
         0},
        {"GET", inspected(get(kValidOrder)),
         joined({"CGI request: GET, QUERY_STRING of " + std::to_string(kValidOrder.size()) + " bytes, 8 fields kept"},
                body),
         0},
    });
}

TEST(InspectReport, SourcesInOrderWithLineAndArgumentNumbers) {
    // KVL_SITE is given three times with different values, so the report shows which source won.
    // Mode 342 reads the file, then the arguments, then the environment, and the first value found
    // stays: 1999888 from the file. The KVL_SITE argument is passed over but still counts as
    // argument 2, so KVL_DEVISE is reported as argument 3.
    Request r = command({"KVL_TOTAL=1500", "KVL_SITE=7654321", "KVL_DEVISE=978"});
    r.env = {"KVL_MODE=342", "KVL_CMD=ORDER-0001", "KVL_SITE=1111111"};
    r.files = {{"kvlinfos.txt", "# the merchant's file\n\nKVL_SITE = 1999888 \r\nKVL_RANG=32\nKVL_TXT=\n"}};
    // The mode text is found on the command line itself, before any source is read, and its blanks
    // are removed: " 4 " is reported as 4. KVL_SITE has one digit, so the result is -9 even though
    // other required parameters are missing too.
    Request from_args = command({"KVL_SITE=1", "KVL_MODE= 4 ", "KVL_RANG=32"});
    // None of the three requests is a valid order, hence status 1 throughout. In the last, x names
    // no source: it gets a line with "none" and result 0, and reading goes on with the 1 after it.
    run_report_cases({
        {"file, then arguments, then environment", r,
         {"CGI request: none (REQUEST_METHOD is not set: not a CGI run)",
          "mode text: 342 (environment)",
          "source 3 (parameter file): 0; file kvlinfos.txt",
          "source 4 (command line): 0",
          "source 2 (environment): 0",
          "  KVL_MODE = 342 (environment; required, not forwarded)",
          "  KVL_SITE = 1999888 (parameter file line 3; required, forwarded)",
          "  KVL_RANG = 32 (parameter file line 4; required, forwarded)",
          "  KVL_TOTAL = 1500 (command line argument 1; required, forwarded)",
          "  KVL_DEVISE = 978 (command line argument 3; required, forwarded)",
          "  KVL_CMD = ORDER-0001 (environment; required, forwarded)",
          "  KVL_PORTEUR missing (none; required, forwarded)",
          "result: -7 (required parameter missing)",
          "error: KVL_PORTEUR is missing; it is required by the catalogue"},
         1},
        {"the mode text from an argument", from_args,
         {"mode text: 4 (command line argument 2)", "source 4 (command line): 0",
          "  KVL_MODE = 4 (command line argument 2; required, not forwarded)",
          "  KVL_SITE = 1 (command line argument 1; required, forwarded)",
          "result: -9 (KVL_SITE is not 7 digits)"},
         1},
        {"a character that names no source", inspected(get("KVL_MODE=x1&KVL_SITE=1")),
         {"mode text: x1 (CGI request)", "source x (none): 0", "source 1 (CGI request): 0"}, 1},
    });
}

// The lines of `out` that begin with `prefix`, whole.
std::vector<std::string> lines_starting(std::string_view out, std::string_view prefix) {
    // The lines are copied into strings, so the result does not depend on the buffer behind the
    // view. Comparing the whole list, as the caller does, is stricter than lines_in_order(): one
    // source line too many or too few fails the case.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string_view::npos) end = out.size();
        std::string_view l = out.substr(at, end - at);
        // For a line shorter than the prefix, substr gives the whole line, which is then unequal;
        // no length check is needed.
        if (l.substr(0, prefix.size()) == prefix) lines.emplace_back(l);
        at = end + 1;
    }
    return lines;
}

// A mode text read once per source: the characters read each have their
// line, in the order read; the repeats that could change nothing are
// counted, one line per character. A repeat of the request after the
// environment is read (the environment's empty values would be put back).
TEST(InspectReport, RepeatsOfASourceAreCountedNotListed) {
    // The files are set before inspected() picks the 5.01 program. A case that also needs
    // arguments sets them on the returned request.
    auto with_files = [](Request r, std::vector<std::pair<std::string, std::string>> files) {
        r.files = std::move(files);
        return inspected(r);
    };
    // Neither set of files holds a complete order, so the runs below end with status 1 and only
    // their source lines are compared.
    const std::vector<std::pair<std::string, std::string>> one_file = {{"kvlinfos.txt", "KVL_SITE=1999888\n"}};
    // The first file gives KVL_OPT, so the next '3' has a new name to open and is no repeat. After
    // second.txt the name stays the same: "3333" therefore has two reads and two repeats.
    const std::vector<std::pair<std::string, std::string>> two_files = {
        {"kvlinfos.txt", "KVL_SITE=1999888\nKVL_OPT=second.txt\n"}, {"second.txt", "KVL_RANG=32\n"}};
    struct Case {
        std::string name;
        Request request;
        std::vector<std::string> sources;
    };
    // The reads and the counted repeats must add up to the length of the mode text. A megabyte of
    // '3' is 1048576 characters: one read and 1048575 repeats. "12121" is three reads and one
    // repeat each for 1 and 2. The repeat lines come after the lines of the reads, in the order in
    // which their characters first appear. The megabyte is sent as a POST because an environment
    // variable of that size is refused on some systems.
    const std::vector<Case> cases = {
        {"33", with_files(get("KVL_MODE=33"), one_file),
         {"source 3 (parameter file): 0; file kvlinfos.txt", "source 3 (parameter file): 1 repeat, not read again"}},
        {"a megabyte of 3s", with_files(post("KVL_MODE=" + std::string(std::size_t{1} << 20, '3')), one_file),
         {"source 3 (parameter file): 0; file kvlinfos.txt",
          "source 3 (parameter file): 1048575 repeats, not read again"}},
        {"313, the first file naming a second", with_files(get("KVL_MODE=313"), two_files),
         {"source 3 (parameter file): 0; file kvlinfos.txt", "source 1 (CGI request): 0",
          "source 3 (parameter file): 0; file second.txt"}},
        {"3333, the first file naming a second", with_files(get("KVL_MODE=3333"), two_files),
         {"source 3 (parameter file): 0; file kvlinfos.txt", "source 3 (parameter file): 0; file second.txt",
          "source 3 (parameter file): 2 repeats, not read again"}},
        {"x1xx4x4", inspected(get("KVL_MODE=x1xx4x4")),
         {"source x (none): 0", "source 1 (CGI request): 0", "source 4 (command line): 0",
          "source x (none): 3 repeats, not read again", "source 4 (command line): 1 repeat, not read again"}},
        {"121", inspected(get("KVL_MODE=121")),
         {"source 1 (CGI request): 0", "source 2 (environment): 0", "source 1 (CGI request): 0"}},
        {"12121: the last 1 is read, the repeats before it are not", inspected(get("KVL_MODE=12121")),
         {"source 1 (CGI request): 0", "source 2 (environment): 0", "source 1 (CGI request): 0",
          "source 1 (CGI request): 1 repeat, not read again", "source 2 (environment): 1 repeat, not read again"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run(c.request);
        EXPECT_TRUE(ended_cleanly(result, 1));
        EXPECT_EQ(lines_starting(result.out, "source "), c.sources);
    }
    // In "3x33x" the 3 stands three times and the x twice, so the repeats are 2 and 1.
    Request json = with_files(get("KVL_MODE=3x33x"), one_file);
    json.args = {"--json"};
    RunResult result = run(json);
    EXPECT_TRUE(ended_cleanly(result, 1));
    // The fragment runs from the opening bracket of the sources to the closing bracket of the
    // repeats, so it also fixes that each array has exactly two entries. The first read of a
    // character is in "sources" and is not included in its count.
    EXPECT_NE(result.out.find("\"sources\":[{\"mode\":\"3\",\"source\":\"parameter file\",\"result\":0,\"detail\":"
                              "\"file kvlinfos.txt\"},{\"mode\":\"x\",\"source\":\"none\",\"result\":0,\"detail\":\"\"}],"
                              "\"repeats\":[{\"mode\":\"3\",\"source\":\"parameter file\",\"count\":2},"
                              "{\"mode\":\"x\",\"source\":\"none\",\"count\":1}],"),
              std::string::npos)
        << result.out;
}

TEST(InspectReport, BytesOutsidePrintableAsciiAreShownAsHex) {
    // An empty variable is present, not missing: the report writes "empty" with its source, where
    // a parameter without a value from any source would read "missing". The second case holds a
    // backslash, which is doubled so that it cannot be taken for the start of a \xHH.
    Request empty = command({});
    empty.env = {"KVL_MODE=2", "KVL_TXT=", "KVL_SITE=1999888"};
    run_report_cases({
        {"an empty value", empty,
         {"  KVL_SITE = 1999888 (environment; required, forwarded)",
          "  KVL_TXT empty (environment; optional, not forwarded)"},
         1},
        {"value bytes", inspected(get("KVL_TXT=%E9t%E9%0A%5C&KVL_CMD=a%09b")),
         {"  KVL_CMD = a\\x09b (CGI request; required, forwarded)",
          "  KVL_TXT = \\xE9t\\xE9\\x0A\\\\ (CGI request; optional, not forwarded)"},
         1},
    });
}

// Success when every byte of `out` is printable ASCII or a line feed.
::testing::AssertionResult printable(std::string_view out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Without the cast, a byte of 0x80 or more would be negative where char is signed, and the
        // message would show a negative number.
        unsigned char c = static_cast<unsigned char>(out[i]);
        // The line feed is the one control byte a report may contain. A carriage return or a tab
        // fails, and so does any byte from 0x7F up.
        if (c != '\n' && (c < 0x20 || c > 0x7E))
            return ::testing::AssertionFailure() << "byte " << static_cast<int>(c) << " at offset " << i << " in:\n"
                                                 << escape_bytes(out);
    }
    return ::testing::AssertionSuccess();
}

#if __has_include(<nlohmann/json.hpp>)
// The bytes as the characters of the same numbers, in UTF-8 (what a JSON
// parser gives for the report's "\u00HH").
std::string as_utf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A byte number has at most eight bits, so two UTF-8 bytes are enough: the upper two
            // bits go into the first, the lower six into the second. 0x9B gives 0xC2 0x9B.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
#endif

// module-inspect wrote the mode text's characters raw in its source lines:
// ESC, BEL, CR and the 8-bit controls reached the merchant's terminal and
// could hide lines. Control bytes in each input the report shows: the
// request (which carries every byte, 8-bit ones too), the environment and
// the arguments (7-bit ones, which every platform passes as they are).
// Every line of the text report shows them as \xHH; the JSON report stays
// JSON, with each as \u00HH.
TEST(InspectReport, ModeTextWritesRawControlBytes) {
    // The next three strings are one text of nine bytes in three spellings: as bytes,
    // percent-encoded for the request, and as the report must show it. They must be changed
    // together, and with them the length 9 in the expected record item, the 0009 in the record,
    // and the indexes into "sources" at the end of the test.
    const std::string raw = "\x1B[2J\x07\r\x9B\x9D\x7F";
    const std::string encoded = "%1B%5B2J%07%0D%9B%9D%7F";
    const std::string shown = "\\x1B[2J\\x07\\x0D\\x9B\\x9D\\x7F";
    // The variant for the environment, the arguments, a file name and standard fields of the CGI
    // request, with no byte above 0x7F.
    const std::string raw7 = "\x1B]0;\x07\r\x7F";
    const std::string shown7 = "\\x1B]0;\\x07\\x0D\\x7F";
    struct Case {
        std::string name;
        Request request;
        std::vector<std::string> lines;   // whole lines, in this order
        std::vector<std::string> parts;   // anywhere in the report
    };
    // KVL_OPT comes from the environment here, outside a CGI run, so the name is accepted although
    // it is unusual. The file exists and its only line has no equals sign, which takes the run
    // past the opening to error -6, where the name is shown twice.
    Request bad_line = command({});
    bad_line.env = {"KVL_MODE=3", "KVL_OPT=" + raw7 + ".txt"};
    bad_line.files = {{raw7 + ".txt", "KVL_SITE 1999888\n"}};
    // A method that merely ends in GET is not GET, so no parameters are read and the method itself
    // is shown in the report.
    Request method = command({});
    method.env = {"REQUEST_METHOD=" + raw7 + "GET"};
    // The length starts with a digit and goes on with control bytes; one byte of body is supplied.
    // The report must show the text of the variable as it was given, escaped, not just a number
    // taken from it.
    Request length = command({});
    length.env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=1" + raw7};
    length.input = "x";
    // The mode text contains a '2', which does name a source: the environment is read in the
    // middle of characters that name none. In the KVL_SITE case the offending byte is the third of
    // seven and is itself escaped in the explanation.
    std::vector<Case> cases = {
        {"the mode text and its characters", inspected(get("KVL_MODE=" + encoded + "&KVL_SITE=1")),
         {"mode text: " + shown + " (CGI request)", "source \\x1B (none): 0", "source [ (none): 0",
          "source 2 (environment): 0", "source J (none): 0", "source \\x07 (none): 0", "source \\x0D (none): 0",
          "source \\x9B (none): 0", "source \\x9D (none): 0", "source \\x7F (none): 0",
          "  KVL_MODE = " + shown + " (CGI request; required, not forwarded)"},
         {}},
        {"repeats of those characters", inspected(get("KVL_MODE=" + encoded + encoded)),
         {"source \\x1B (none): 1 repeat, not read again", "source \\x9B (none): 1 repeat, not read again"}, {}},
        {"a file name from the request", inspected(get("KVL_MODE=3&KVL_OPT=" + encoded)),
         {"source 3 (parameter file): -5 parameter file cannot be opened; file " + shown},
         {"\nerror: the parameter file " + shown + " in the folder ", " cannot be opened: it is missing\n"}},
        {"a value, its record item and the record", inspected(get("KVL_CMD=" + encoded + "&" + kValidOrder)),
         {"  KVL_CMD = " + shown + " (CGI request; required, forwarded)", "  KVL_CMD 9 " + shown},
         {"payment record: QRSTUVHLGG=978=1999888=320019client@shop.example0009" + shown}},
        {"a server URL", inspected(get(kValidOrder + "&KVL_KORVEL=http://127.0.0.1/" + encoded)), {},
         {"  KVL_KORVEL = http://127.0.0.1/" + shown + " (CGI request;",
          "server 1: KVL_KORVEL http://127.0.0.1/" + shown + " (CGI request)"}},
        {"the byte a digit check refuses", inspected(get("KVL_SITE=12%9B4567")),
         {"error: KVL_SITE holds \\x9B at byte 3; check_digits accepts decimal digits only"}, {}},
        {"an argument", command({"KVL_MODE=4", "KVL_TXT=" + raw7}),
         {"  KVL_TXT = " + shown7 + " (command line argument 2; optional, not forwarded)"}, {}},
        {"the request method", method,
         {"CGI request: " + shown7 + "GET, not read (only POST and GET carry parameters)"}, {}},
        {"the length of a POST", length, {"CGI request: POST, CONTENT_LENGTH 1" + shown7 + ", 0 fields kept"}, {}},
        {"a KVL_DATA value to decode", command({"decode", "v501" + raw7 + "AB"}), {"release tag: v501"}, {}},
    };
#ifndef _WIN32
    // Windows file names hold no control byte.
    cases.push_back({"a file name from the environment, line without =", bad_line,
                     {"source 3 (parameter file): -6 parameter file line without '='; file " + shown7 +
                          ".txt, line 1",
                      "error: line 1 of the parameter file " + shown7 +
                          ".txt is neither empty nor a comment and has no \"=\""},
                     {}});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult text = run(c.request);
        // The cases end with different statuses, so only a normal exit is demanded here; the JSON
        // run below must then end with the same status as this one.
        ASSERT_TRUE(text.exited) << describe_result(text);
        EXPECT_TRUE(text.err.empty()) << escape_bytes(text.err);
        EXPECT_TRUE(printable(text.out));
        EXPECT_TRUE(lines_in_order(text.out, c.lines));
        for (const std::string& part : c.parts) EXPECT_NE(text.out.find(part), std::string::npos) << part;

        Request json = c.request;
        // The option goes in front of the other arguments, since the usage text puts the options
        // before decode and before the NAME=value arguments.
        json.args.insert(json.args.begin(), "--json");
        RunResult object = run(json);
        ASSERT_TRUE(object.exited) << describe_result(object);
        EXPECT_EQ(object.exit_status, text.exit_status);
        EXPECT_TRUE(printable(object.out));
#if __has_include(<nlohmann/json.hpp>)
        // The third argument turns exceptions off: text that is not JSON gives a discarded value,
        // so the check below fails with the output in its message and the next case still runs.
        nlohmann::json parsed = nlohmann::json::parse(object.out, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << object.out;
#endif
    }
#if __has_include(<nlohmann/json.hpp>)
    // What a parser reads back is the mode text's bytes, one character each.
    Request json = inspected(get("KVL_MODE=" + encoded));
    json.args = {"--json"};
    nlohmann::json parsed = nlohmann::json::parse(run(json).out, nullptr, false);
    // This has to be an ASSERT: indexing a value that is no object by name would throw.
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed["mode"]["text"], as_utf8(raw));
    EXPECT_EQ(parsed["sources"][0]["mode"], "\x1B");
    // The entry at index 6 is the first 8-bit byte: ESC, [, 2, J, BEL and CR come before it, one
    // source entry per character. JSON text is Unicode, so the byte comes back as the character of
    // the same number and has to be compared through as_utf8().
    EXPECT_EQ(parsed["sources"][6]["mode"], as_utf8("\x9B"));
#endif
}

// Each error with its one-line explanation; boundary values as the checks
// state them (7 digits, 2, 3 to 10, 5; 6 to 80 bytes; 150; 2048; 3).
TEST(InspectReport, EachErrorIsExplainedNamingParameterAndRule) {
    const std::string order = kValidOrder;
    struct Case {
        std::string name;
        Request request;
        std::string result;
        std::string error;
    };
    // Rows are checked in turn and the first failure ends the check, so a short request is enough
    // if the rows before the bad one are valid; the missing rows after it are not reached. Where
    // the whole order is used, a bad value for a name it already has stands in front, because the
    // first pair wins. Several cases share a code, such as -4 for a URL too long and for one with
    // a control byte: the explanation is what tells them apart.
    const std::vector<Case> cases = {
        {"site length", get("KVL_SITE=123456&" + order), "result: -9 (KVL_SITE is not 7 digits)",
         "error: KVL_SITE has 6 digits; check_digits wants exactly 7"},
        {"a letter in the site", get("KVL_SITE=12a4567"), "result: -8 (non-digit character)",
         "error: KVL_SITE holds a at byte 3; check_digits accepts decimal digits only"},
        {"rang length", get("KVL_SITE=1999888&KVL_RANG=1"), "result: -10 (KVL_RANG is not 2 digits)",
         "error: KVL_RANG has 1 digit; check_digits wants exactly 2"},
        {"total too short", get("KVL_SITE=1999888&KVL_RANG=32&KVL_TOTAL=99"),
         "result: -11 (KVL_TOTAL is not 3 to 10 digits)", "error: KVL_TOTAL has 2 digits; check_digits wants 3 to 10"},
        {"currency", get("KVL_SITE=1999888&KVL_RANG=32&KVL_TOTAL=100&KVL_DEVISE=EURO"),
         "result: -12 (code is not 3 characters)",
         "error: KVL_DEVISE has 4 bytes; check_three_chars wants exactly 3"},
        {"order reference", get("KVL_CMD=" + std::string(2049, 'c') + "&" + order),
         "result: -13 (order reference longer than 2048 characters)",
         "error: KVL_CMD has 2049 bytes; check_cmd_length allows 1 to 2048"},
        {"address too short", get("KVL_SITE=1999888&KVL_RANG=32&KVL_TOTAL=100&KVL_DEVISE=978&KVL_CMD=1&KVL_PORTEUR=a@b.c"),
         "result: -16 (KVL_PORTEUR is not an acceptable e-mail address)",
         "error: KVL_PORTEUR has 5 bytes, not 6 to 80; check_email refuses it"},
        {"address with =", get("KVL_SITE=1999888&KVL_RANG=32&KVL_TOTAL=100&KVL_DEVISE=978&KVL_CMD=1&KVL_PORTEUR=a=b@c.d"),
         "result: -16 (KVL_PORTEUR is not an acceptable e-mail address)",
         "error: KVL_PORTEUR holds a \"=\"; check_email refuses it"},
        {"address without @", get("KVL_SITE=1999888&KVL_RANG=32&KVL_TOTAL=100&KVL_DEVISE=978&KVL_CMD=1&KVL_PORTEUR=ab.cdef"),
         "result: -16 (KVL_PORTEUR is not an acceptable e-mail address)", "error: KVL_PORTEUR has no \"@\"; check_email refuses it"},
        {"URL length", get(order + "&KVL_ANNULE=" + std::string(151, 'u')),
         "result: -4 (URL longer than 150 characters)",
         "error: KVL_ANNULE has 151 bytes; check_url_length allows at most 150"},
        {"a control byte in a URL", get(order + "&KVL_ANNULE=http://shop.example/%0D%0A"),
         "result: -4 (URL longer than 150 characters)",
         "error: KVL_ANNULE holds a control byte; check_url_length refuses it"},
        {"bank", get(order + "&KVL_BANQUE=1234"), "result: -19 (KVL_BANQUE is not 5 digits)",
         "error: KVL_BANQUE has 4 digits; check_digits wants exactly 5"},
        {"required by the secure-type rule", get(order + "&KVL_TYPESEC=1"),
         "result: -7 (required parameter missing)",
         "error: KVL_PATH_RW is missing; it is required by the secure-type rule (KVL_TYPESEC is set)"},
        {"required by the multi-payment rule", get(order + "&KVLMULTI_SITE=1234567"),
         "result: -7 (required parameter missing)",
         "error: KVLMULTI_ID1 is missing; it is required by the multi-payment rule (KVLMULTI_SITE is set)"},
        {"items out of order", get("KVLMULTI_SITE=1&KVLMULTI_ID1=a&KVLMULTI_ID3=c&KVL_SOURCE=WAP"),
         "result: -17 (multi-payment item given after a missing one)",
         "error: KVLMULTI_ID3 is given while KVLMULTI_ID2 is missing; check_multi_sequence wants the items in order"},
        {"GET without a query", [] {
             // get() would set a query, so the request is built by hand with the method alone.
             Request r;
             r.env = {"REQUEST_METHOD=GET"};
             return r;
         }(),
         "result: -3 (bad CGI request)", "error: REQUEST_METHOD is GET but QUERY_STRING is not set"},
        {"POST without a length", [] {
             // The counterpart for POST: no length means no attempt to read a body, and the result
             // is -3, not a list of missing parameters.
             Request r;
             r.env = {"REQUEST_METHOD=POST"};
             return r;
         }(),
         "result: -3 (bad CGI request)", "error: REQUEST_METHOD is POST but CONTENT_LENGTH is not set"},
        {"a file name from the shopper", get("KVL_MODE=3&KVL_OPT=../kvlinfos.txt"),
         "result: -5 (parameter file cannot be opened)",
         "error: KVL_OPT came from the shopper (the request, or the command line of a CGI run) and is not a plain "
         "file name of the current folder: refused"},
        {"a file line without =", [] {
             Request r = get("KVL_MODE=3");
             // The blank line and the comment are allowed and counted, so the bad line is number
             // 4. The good line before it does not prevent the error.
             r.files = {{"kvlinfos.txt", "KVL_SITE=1999888\n\n# note\nKVL_RANG 32\n"}};
             return r;
         }(),
         "result: -6 (parameter file line without '=')",
         "error: line 4 of the parameter file kvlinfos.txt is neither empty nor a comment and has no \"=\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The profile is set here, once for the whole table, which is why its entries are plain
        // get() requests. The result line must stand before the error line.
        RunResult result = run(inspected(c.request));
        EXPECT_TRUE(ended_cleanly(result, 1));
        EXPECT_TRUE(lines_in_order(result.out, {c.result, c.error}));
    }
}

// Run from another folder than the web server's, the inspector reported
// -5 and no more: the explanation names the folder it looked in and why
// the file there could not be opened.
TEST(InspectReport, AFileNotOpenedNamesItsFolderAndWhy) {
    struct Case {
        std::string name;
        // A plain function pointer is enough because the lambdas below capture nothing; the path
        // is handed over at the call.
        void (*make)(const std::string& path);   // makes kvlinfos.txt there, or nothing
        std::string reason;
    };
    std::vector<Case> cases = {
        {"no parameter file", [](const std::string&) {}, "missing"},
        {"a folder of that name", [](const std::string& path) { std::filesystem::create_directory(path); },
         "not a regular file"},
    };
#ifndef _WIN32
    // Root reads every file: there the case cannot arise.
    if (geteuid() != 0) {
        cases.push_back({"a file its user may not read",
                         [](const std::string& path) {
                             // The file must be written first, as it cannot be opened for writing
                             // once its permissions are gone.
                             write_file(path, "KVL_SITE=1999888\n");
                             std::filesystem::permissions(path, std::filesystem::perms::none);
                         },
                         "not readable"});
    }
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the file or folder made for one case is not found by the
        // next. It is also the working directory of the run, where the parameter file is looked
        // for.
        ScopedTempDir dir;
        c.make(dir.path + "/kvlinfos.txt");
        // The folder as the system names it, each backslash doubled as the
        // report shows it (a Windows folder has them).
        std::string folder;
        // The canonical path resolves symbolic links, which the path of the temporary folder may
        // contain; without that the expected text could differ from the folder the system reports.
        for (char ch : std::filesystem::canonical(dir.path).string()) folder += ch == '\\' ? "\\\\" : std::string(1, ch);
        // This variable hides the function run() within the loop. The program is started with
        // run_text_program() instead, since the test needs a working directory it has prepared
        // itself.
        ProgramRun run;
        run.program = kInspect501;
        run.env = {"REQUEST_METHOD=GET", "QUERY_STRING=KVL_MODE=3", minimal_path()};
        run.work_dir = dir.path;
        RunResult result = run_text_program(run);
        EXPECT_TRUE(ended_cleanly(result, 1));
        EXPECT_TRUE(lines_in_order(result.out, {"result: -5 (parameter file cannot be opened)",
                                                "error: the parameter file kvlinfos.txt in the folder " + folder +
                                                    " cannot be opened: it is " + c.reason}));
        // So that the folder can be removed.
        std::error_code ignored;
        // The overload with an error code is used because the first case has no file there: the
        // call fails, and that failure must not end the test with an exception. The checks above
        // do not return early, so this line is reached after a failed check too.
        std::filesystem::permissions(dir.path + "/kvlinfos.txt", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
}

// A mode text without '3' reads no parameter file: every order failed while
// the file lay in the folder. The report says so, for the file the program
// would open, and stays silent when the file is read or not there.
TEST(InspectReport, AFileTheModeTextDoesNotRead) {
    const std::string line = "lies in this folder, but the mode text has no \"3\": it is not read";
    struct Case {
        std::string name;
        Request request;
        // The field decides both checks below: with a name, the line and the JSON field must be
        // there; when empty, neither may appear.
        std::string file;    // the file named by the line, or empty for no line
    };
    Request env_mode = command({});
    env_mode.env = {"KVL_MODE=2", "KVL_SITE=1999888"};
    env_mode.files = {{"kvlinfos.txt", "KVL_RANG=32\n"}};
    // Both files exist, so the report has to name the one KVL_OPT points to and not the default
    // name. The mode 14 reads the request and the command line, but no file.
    Request named = inspected(get("KVL_MODE=14&KVL_OPT=shop.txt"));
    named.files = {{"shop.txt", "KVL_RANG=32\n"}, {"kvlinfos.txt", "KVL_RANG=32\n"}};
    // The file asks for mode 3, but that cannot take effect: the default mode text is 1, so the
    // file is never read and its KVL_MODE is not seen.
    Request default_mode = inspected(get("KVL_SITE=1999888"));
    default_mode.files = {{"kvlinfos.txt", "KVL_MODE=3\n"}};
    Request read = inspected(get("KVL_MODE=3"));
    read.files = {{"kvlinfos.txt", "KVL_RANG=32\n"}};
    // The same request as the first case with a file of another name. The difference between the
    // two is only whether the file the program would open exists.
    Request elsewhere = env_mode;
    elsewhere.files = {{"other.txt", "KVL_RANG=32\n"}};
    const Case cases[] = {
        {"the mode from the environment", env_mode, "kvlinfos.txt"},
        {"the name the request gives", named, "shop.txt"},
        {"the default mode text", default_mode, "kvlinfos.txt"},
        {"a mode text that reads it", read, ""},
        {"no file of that name", elsewhere, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult text = run(c.request);
        // The leading line feed ties the match to the start of a line, since "(parameter file)"
        // also appears inside source lines.
        bool has_line = text.out.find("\nparameter file: ") != std::string::npos;
        EXPECT_EQ(has_line, !c.file.empty()) << text.out;
        if (!c.file.empty()) {
            EXPECT_TRUE(lines_in_order(text.out, {"parameter file: " + c.file + " " + line, "parameters:"}));
        }
        Request as_json = c.request;
        as_json.args.insert(as_json.args.begin(), "--json");
        RunResult json = run(as_json);
        std::string field = ",\"unread_parameter_file\":\"" + c.file + "\",\"parameters\":";
        // When no file is to be named, the search is for the bare field name: the field must be
        // left out altogether, not written as an empty string or null. Otherwise the whole field
        // must stand directly before "parameters".
        EXPECT_EQ(json.out.find(c.file.empty() ? std::string("unread_parameter_file") : field) != std::string::npos,
                  !c.file.empty())
            << json.out;
    }
}

TEST(InspectReport, FlagsAfterTheRulesModeAndOutputKind) {
    // The rules change flags of rows that the plain order sets differently: KVL_SITE becomes
    // optional and is not forwarded once KVL_TYPESEC is set, KVL_TOTAL likewise once KVLMULTI_SITE
    // is set, and each report line names the rule that did it. In multi-payment mode the default
    // URLs change as well, hence default_slots(true). The last case fails with -7 and still
    // reports the output kind that KVL_SOURCE asked for.
    run_report_cases({
        {"secure type", inspected(get(kValidOrder + "&KVL_TYPESEC=1&KVL_PATH_RW=p")),
         {"  KVL_SITE = 1999888 (CGI request; optional, not forwarded by the secure-type rule (KVL_TYPESEC is set))",
          "  KVL_PATH_RW = p (CGI request; required, forwarded by the secure-type rule (KVL_TYPESEC is set))",
          "result: 0 (valid)"},
         0},
        {"multi-payment", inspected(get(kValidOrder +
                                        "&KVLMULTI_SITE=1234567&KVLMULTI_ID1=I1&KVLMULTI_TOTAL1=1500"
                                        "&KVLMULTI_DEVISE1=978&KVLMULTI_CMD1=C1&KVL_PANIER=p&KVL_SOURCE=WAP")),
         joined({"  KVL_TOTAL = 1500 (CGI request; optional, not forwarded by the multi-payment rule (KVLMULTI_SITE "
                 "is set))",
                 "  KVL_KORVEL = " + default_url(1, true) + " (default; optional, forwarded)",
                 "  KVLMULTI_ID1 = I1 (CGI request; required, forwarded by the multi-payment rule (KVLMULTI_SITE is "
                 "set))",
                 "result: 0 (valid)", "multi-payment: on", "output kind: WAP"},
                joined(default_slots(true),
                       {"payment record: none, multi-payment mode: the page carries no KVL_DATA"})),
         0},
        {"IMODE", inspected(get(kValidOrder + "&KVL_SOURCE=IMODE")), {"output kind: IMODE"}, 0},
        {"ping mode", inspected(get("KVL_PING=1&KVL_SITE=1")),
         {"result: 2 (ping mode)", "output kind: HTML", "payment record: none, ping mode: no payment page"}, 0},
        {"an error's output kind", inspected(get("KVL_SOURCE=WAP")), {"result: -7 (required parameter missing)",
                                                                       "output kind: WAP"}, 1},
    });
}

TEST(InspectReport, ServerSlotsAsGiven) {
    // Odd numbers are shown as the program will use them. Port 70000 is reduced to 16 bits: 70000
    // - 65536 = 4464, for every slot. A time-out that is no number becomes 0. KVL_TIMEOUT belongs
    // to slot 1 and KVL_TIMEOUT4 to slot 5, so the number in the name is one below the slot, as
    // with KVL_BACKUP4.
    run_report_cases({
        {"given URLs, port and time-outs",
         inspected(get(kValidOrder + "&KVL_KORVEL=http://127.0.0.1/cgi/pay&KVL_BACKUP4=//127.0.0.9/x"
                                     "&KVL_PORT=70000&KVL_TIMEOUT=x&KVL_TIMEOUT4=3")),
         {"server 1: KVL_KORVEL http://127.0.0.1/cgi/pay (CGI request), port 4464, time-out 0 s",
          "server 2: KVL_BACKUP1 " + default_url(2) + " (default), port 4464, time-out 10 s",
          "server 5: KVL_BACKUP4 //127.0.0.9/x (CGI request), port 4464, time-out 3 s"},
         0},
    });
}

// --probe against loopback servers: a refused slot, an accepting one, the
// slots after it, a URL too long for the search and a slot without URL.
TEST(InspectProbe, EachSlotWithItsResultAndReason) {
    if (!can_bind_same_port({"127.0.0.1", "127.0.0.2"})) GTEST_SKIP() << "127.0.0.2 cannot share a port here";
    unsigned port = 0;
    ASSERT_EQ(find_free_port({"127.0.0.1", "127.0.0.2"}, &port), 0);
    Listener listener;
    ASSERT_EQ(listener.start({"127.0.0.2"}, port), 0);
    const std::string servers = "&KVL_PORT=" + std::to_string(port) +
                                "&KVL_KORVEL=http://127.0.0.1/cgi/pay&KVL_BACKUP1=http://127.0.0.2/cgi/pay";
    const std::string p = std::to_string(port);
    // The URL of slot 2 is 7 + 250 + 1 = 258 bytes, above the limit of 255. Slot 1 is refused, so
    // the search passes both and reaches slot 3, whose time-out is KVL_TIMEOUT2.
    Request long_url = get(kValidOrder + "&KVL_PORT=" + p + "&KVL_KORVEL=http://127.0.0.1/&KVL_BACKUP1=http://" +
                           std::string(250, 'h') + "/&KVL_BACKUP2=http://127.0.0.2/b&KVL_TIMEOUT2=5");
    long_url.args = {"--probe"};
    Request valid = get(kValidOrder + servers);
    valid.args = {"--probe"};
    // The host in the script URL is the address that does accept. If the URL were probed, slot 1
    // would be chosen and the number of connections at the end would be higher.
    Request script = get(kValidOrder + "&KVL_PORT=" + p +
                         "&KVL_KORVEL=javascript:x//127.0.0.2/&KVL_BACKUP1=http://127.0.0.2/cgi/pay");
    script.args = {"--probe"};
    Request ping = get("KVL_PING=1" + servers);
    ping.args = {"--probe"};
    Request invalid = get("KVL_SITE=1" + servers);
    invalid.args = {"--probe"};
    // The lines differ for a slot that failed, one that was skipped without a connection attempt,
    // and one that was not tried because an earlier slot had accepted. An invalid request has no
    // probe result on its slot lines at all, only the line that says why.
    run_report_cases({
        {"refused, then accepted", inspected(valid),
         {"server 1: KVL_KORVEL http://127.0.0.1/cgi/pay (CGI request), port " + p +
              ", time-out 8 s; probe: failed, the server refused the connection (or the host is unreachable)",
          "server 2: KVL_BACKUP1 http://127.0.0.2/cgi/pay (CGI request), port " + p +
              ", time-out 10 s; probe: accepted, the server accepted the connection",
          "server 3: KVL_BACKUP2 " + default_url(3) + " (default), port " + p +
              ", time-out 20 s; probe: not tried, an earlier slot accepted",
          "server 5: KVL_BACKUP4 none, port " + p + ", time-out 20 s; probe: skipped, no URL",
          "chosen server: http://127.0.0.2/cgi/pay", "KVL_DATA: " + kValidOrderData},
         0},
        {"a URL too long for the search", inspected(long_url),
         {"server 2: KVL_BACKUP1 http://" + std::string(250, 'h') + "/ (CGI request), port " + p +
              ", time-out 10 s; probe: skipped, the URL is longer than 255 bytes",
          "server 3: KVL_BACKUP2 http://127.0.0.2/b (CGI request), port " + p +
              ", time-out 5 s; probe: accepted, the server accepted the connection",
          "chosen server: http://127.0.0.2/b"},
         0},
        {"a script URL is not used", inspected(script),
         {"server 1: KVL_KORVEL javascript:x//127.0.0.2/ (CGI request), port " + p +
              ", time-out 8 s; probe: failed, not an http:// or https:// URL, or it holds a control byte: not used",
          "chosen server: http://127.0.0.2/cgi/pay"},
         0},
        {"ping mode searches too", inspected(ping), {"result: 2 (ping mode)", "chosen server: http://127.0.0.2/cgi/pay"}, 0},
        {"no search for invalid parameters", inspected(invalid),
         {"server 5: KVL_BACKUP4 none, port " + p + ", time-out 20 s", "probe: not run, the parameters are not valid"},
         1},
    });
    listener.stop();
    // The refused slot 1 is on 127.0.0.1, the script URL is never probed;
    // each accepting run connected once.
    EXPECT_EQ(listener.connections(), 4);
}

TEST(InspectJson, TheReportAsOneObject) {
    Request valid = inspected(get(kValidOrder + "&KVL_TXT=%E9%22"));
    valid.args = {"--json"};
    Request invalid = inspected(get("KVL_SITE=123456"));
    invalid.args = {"--json"};
    struct Case {
        std::string name;
        Request request;
        std::vector<std::string> parts;
        int status;
    };
    // The parts are fragments of the object, so the spelling and order of the fields inside them
    // are fixed too. Those that end in a closing brace and a line feed also fix the end of the
    // output. An invalid request keeps the fields "record" and "data", as null, and adds a note
    // with the reason.
    const std::vector<Case> cases = {
        {"valid", valid,
         {"{\"build\":{\"release\":\"5.01\",\"locked_server_parameters\":false}",
          "\"mode\":{\"text\":\"1\",\"source\":\"default\",\"position\":0}",
          "\"sources\":[{\"mode\":\"1\",\"source\":\"CGI request\",\"result\":0,\"detail\":\"\"}]",
          "{\"name\":\"KVL_SITE\",\"value\":\"1999888\",\"source\":\"CGI request\",\"position\":0,\"required\":true,"
          "\"forward\":true,\"rule\":\"\"}",
          "{\"name\":\"KVL_TXT\",\"value\":\"\\u00E9\\\"\",",
          "\"result\":{\"code\":0,\"text\":\"\",\"explanation\":\"\"}",
          "\"multi_payment\":false,\"output_kind\":\"HTML\"",
          "{\"slot\":5,\"name\":\"KVL_BACKUP4\",\"url\":null,\"port\":443,\"timeout\":20}",
          "{\"name\":\"KVL_RETOUR\",\"length\":15,\"value\":\"montant:M;ref:R\"}",
          "\"data\":\"" + kValidOrderData + "\"}\n"},
         0},
        {"invalid", invalid,
         {"\"result\":{\"code\":-9,\"text\":\"KVL_SITE is not 7 digits\",\"explanation\":\"KVL_SITE has 6 digits; "
          "check_digits wants exactly 7\"}",
          "\"record\":null,\"data\":null,\"record_note\":\"the parameters are not valid\"}\n"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run(c.request);
        EXPECT_TRUE(ended_cleanly(result, c.status));
        // One object on one line.
        EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);
        for (const std::string& part : c.parts) EXPECT_NE(result.out.find(part), std::string::npos) << part;
    }
}

TEST(InspectRelease401, TheEarlierProfile) {
    // KVL_SITE is not forwarded in 4.01, whereas 5.01 forwards it. In the second case
    // KVLMULTI_SITE must have no effect at all: the mode stays off and KVL_DATA is the same as
    // without it, where 5.01 would ask for the items of a multi-payment.
    run_report_cases({
        {"valid order", inspected(get(kValidOrder), kInspect401),
         {"build: release 4.01, default (the request may set every parameter)",
          "  KVL_SITE = 1999888 (CGI request; required, not forwarded)",
          "  KVL_VERSION = " + kVersion401 + " (program; optional, forwarded)", "result: 0 (valid)",
          "multi-payment: off", "KVL_DATA: " + kValidOrderData401},
         0},
        // No multi-payment row: the name is no parameter here.
        {"no multi-payment", inspected(get(kValidOrder + "&KVLMULTI_SITE=1234567"), kInspect401),
         {"result: 0 (valid)", "multi-payment: off", "KVL_DATA: " + kValidOrderData401}, 0},
    });
}

// The decode command: the whole output for a value that reads, and the
// step named for each malformed one.
TEST(InspectDecode, AValueReadBackItemByItem) {
    // The site digits are KVL_SITE and KVL_RANG in one: 1999888 and 32. The record and its items
    // are the same constants that the report tests use, so decoding must give back exactly what
    // the report of the order shows.
    std::string expected = "release tag: v501\nmarker letter: L\nsite digits: 199988832\ncheck values: both verify\n"
                           "payment record: " + kValidRecord + "\n";
    for (const std::string& item : kValidItems) expected += item + "\n";
    Request from_stdin = command({"decode"});
    // The line feed at the end stands for input typed or piped as a line; it must not be taken as
    // part of the value.
    from_stdin.input = kValidOrderData + "\n";
    Request r401 = command({"decode", kValidOrderData401}, kInspect401);
    std::string expected401 = expected;
    // Only the tag differs between the releases. The first "v501" is in the first line, so the
    // replacement cannot touch the record further down.
    expected401.replace(expected401.find("v501"), 4, "v401");
    run_cases({
        {"argument", command({"decode", kValidOrderData}), expected, 0},
        {"standard input", from_stdin, expected, 0},
        // Either release's values read in either profile.
        {"a 4.01 value", r401, expected401, 0},
    });
}

TEST(InspectDecode, AMalformedValueSaysAtWhichStep) {
    std::string flipped = kValidOrderData;
    // A character of the body changed within the alphabet: the runs, the
    // hexadecimal text or a check value no longer agree.
    flipped[40] = flipped[40] == 'H' ? 'I' : 'H';
    struct Case {
        std::string name;
        std::string value;
        std::string error;
        bool marker_read = false;   // the marker letter is known by then
    };
    // Each value breaks one thing and leaves the rest, including the length where a character is
    // replaced: the tag is the first four characters, the closing marker the last but one. The
    // lower-case letter passes step 1 and fails at step 3, so it is the one case where the marker
    // letter is already known and printed.
    const std::vector<Case> cases = {
        {"empty", "", "error at step 1: removing the release tag, markers and inserted site digits: not a known "
                      "release tag (code -1)"},
        {"another tag", "v999" + kValidOrderData.substr(4),
         "error at step 1: removing the release tag, markers and inserted site digits: not a known release tag "
         "(code -1)"},
        {"closing marker a digit", kValidOrderData.substr(0, kValidOrderData.size() - 2) + "4G",
         "error at step 1: removing the release tag, markers and inserted site digits: closing marker is not a "
         "capital letter (code -3)"},
        {"a lower-case letter", kValidOrderData.substr(0, 20) + "a" + kValidOrderData.substr(21),
         "error at step 3: undoing the rotation: character outside the 36-character alphabet (code -7)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run(command({"decode", c.value}));
        EXPECT_TRUE(ended_cleanly(result, 1));
        EXPECT_TRUE(lines_in_order(result.out, {c.error}));
        // What could not be read is not shown as read.
        EXPECT_EQ(result.out.find("marker letter: ") != std::string::npos, c.marker_read) << result.out;
    }
    RunResult result = run(command({"decode", flipped}));
    EXPECT_TRUE(ended_cleanly(result, 1));
    // The step is left open, because the changed character may be noticed at different steps. What
    // counts is that the value is refused and that its check values are not reported as verified.
    EXPECT_NE(result.out.find("error at step "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("check values: both verify"), std::string::npos) << result.out;
}

TEST(InspectCommand, HelpVersionAndWrongUse) {
    // The text is compared byte for byte after each error message and as the start of the help, so
    // a change to the usage has to be made here as well.
    const std::string usage =
        "usage: module-inspect [--json] [--probe] [--] [NAME=value ...]\n"
        "       module-inspect [--json] decode [VALUE]\n"
        "       module-inspect --help | --version\n";
    struct Case {
        std::string name;
        Request request;
        std::string out;
        std::string err;
        int status;
    };
    // The version goes to standard output with status 0; wrong use leaves standard output empty,
    // writes the message and the usage to standard error, and ends with 1. An unknown option is
    // repeated in the message with its control bytes as \xHH, since the message goes to a terminal
    // too.
    const std::vector<Case> cases = {
        {"version", command({"--version"}), "module-inspect, release 5.01 (v501), default build\n", "", 0},
        {"version 4.01", command({"--version"}, kInspect401), "module-inspect, release 4.01 (v401), default build\n",
         "", 0},
        {"unknown option", command({"--frobnicate"}), "", "module-inspect: unknown option --frobnicate\n" + usage, 1},
        {"unknown option with control bytes", command({"--\x1B]0;x\x07"}), "",
         "module-inspect: unknown option --\\x1B]0;x\\x07\n" + usage, 1},
        {"two values to decode", command({"decode", "a", "b"}), "", "module-inspect: decode takes one value\n" + usage,
         1},
        {"probe with decode", command({"--probe", "decode", "a"}), "",
         "module-inspect: --probe does not apply to decode\n" + usage, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run(c.request);
        // Text on standard error is part of the expected result here, so the exit is checked
        // directly and both streams are compared in full.
        EXPECT_TRUE(result.exited && result.exit_status == c.status) << describe_result(result);
        EXPECT_TRUE(bytes_equal(c.out, result.out));
        EXPECT_TRUE(bytes_equal(c.err, result.err));
    }
    RunResult help = run(command({"--help"}));
    EXPECT_TRUE(ended_cleanly(help, 0));
    // A search backwards from position 0 can match only at the start: the help must begin with the
    // usage, and the descriptions of the options follow.
    EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  --probe "), std::string::npos);
    // "--" ends the options: an argument after it is the program's own.
    RunResult after = run(command({"--", "--json"}));
    EXPECT_TRUE(ended_cleanly(after, 1));
    // The build line in plain text shows that --json was not taken as an option here, for the JSON
    // report has no such line. The status is 1 because no order was given.
    EXPECT_TRUE(lines_in_order(after.out, {"build: release 5.01, default (the request may set every parameter)"}));
}

}  // namespace
