// Black-box tests of what only the Windows program does, run under Wine:
// the operating-system block for every Windows version Wine can report,
// text-mode output, binary input, a refused connection seen at once, and
// the file names that Windows reserves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_texts.h"
#include "run_checks.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

// The copy of the 5.01 program for which the Wine prefix reports this
// version (tools/wine-prefix).
std::string program_for(const std::string& version) {
    return kModule501.substr(0, kModule501.rfind('/') + 1) + "module-" + version + ".exe";
}

std::string with_os(std::string page, const std::string& description) {
    std::size_t at = page.find(os_description());
    if (at != std::string::npos) page.replace(at, os_description().size(), description);
    return page;
}

// What Wine reports for each version: the build number whole (Windows 9x
// keeps the version in its high word) and the service-pack text, which may
// be empty or blank.
TEST(WindowsVersionBlock, EveryRowWineCanReport) {
    struct Case {
        std::string version;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"win31", "Windows NT 3.51 - BuildNumber : 0 - Win32s 1.3"},
        {"nt351", "Windows NT 3.51 - BuildNumber : 1057 - Service Pack 5"},
        {"win95", "Windows 95/NT 4.0 - BuildNumber : 67109814 - "},
        {"nt40", "Windows 95/NT 4.0 - BuildNumber : 1381 - Service Pack 6a"},
        {"win98", "Windows 98 - BuildNumber : 67766446 -  A "},
        {"winme", "Windows Me - BuildNumber : 73010104 -  "},
        {"win2k", "Windows 2000 - BuildNumber : 2195 - Service Pack 4"},
        {"winxp", "Windows XP/.NET Server - BuildNumber : 2600 - Service Pack 3"},
        {"win2003", "Windows 2000/XP/.NET Server, OSVERSIONINFOData.dwMinorVersion : 2"},
        {"win7", "Version Windows ind\xE9" "finie : 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Request request;
        request.program = program_for(c.version);
        EXPECT_TRUE(page_run(run(request), with_os(error_page(-7), c.description), 1));
    }
}

TEST(WindowsStreams, OutputLinesEndInCarriageReturnAndLineFeed) {
    ProgramRun program;
    program.program = kModule501;
    program.env = {"KVL_MODE=4"};
    program.args = {"KVL_PING=1", "KVL_KORVEL=http://127.0.0.1/pay", "KVL_PORT=" + std::to_string(page_server_port())};
    RunResult result = run_program(program);
    EXPECT_TRUE(bytes_equal("Serveur: http://127.0.0.1/pay\r\n", result.out)) << describe_result(result);

    program.args = {"KVL_SITE=12"};
    result = run_program(program);
    std::string head = "Content-type: text/html\r\nCache-Control: no-cache, no-store\r\nPragma: no-cache\r\n\r\n";
    EXPECT_TRUE(bytes_equal(head, std::string_view(result.out).substr(0, head.size())));
}

// A standard input in text mode would turn CR LF into LF and stop at the
// Ctrl-Z byte: the body would fall short of CONTENT_LENGTH.
TEST(WindowsStreams, BinaryBodyArrivesWhole) {
    const std::string body = "KVL_TXT=a\r\nb\x1A" "c&" + kValidOrder + at_page_server();
    RunResult result = run(post(body));
    ASSERT_TRUE(ended_cleanly(result, 0));
    EXPECT_NE(result.out.find("<br> a\r\nb\x1A" "c"), std::string::npos) << escape_bytes(result.out);
    EXPECT_NE(result.out.find(data_field(kValidOrderData)), std::string::npos) << escape_bytes(result.out);
}

// Windows reports a refused connection in the exception set of select:
// every slot here has a time-out far beyond the run's time limit, so a
// probe that waited for it would be killed.
TEST(WindowsProbe, RefusedServerFailsAtOnce) {
    unsigned port = 0;
    ASSERT_EQ(find_free_port({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, &port), 0);
    ProgramRun program;
    program.program = kModule501;
    program.env = {"KVL_MODE=2",      "KVL_PING=1",      "KVL_TRACE=1",      "KVL_PORT=" + std::to_string(port),
                   "KVL_TIMEOUT=500", "KVL_TIMEOUT1=500", "KVL_TIMEOUT2=500", "KVL_TIMEOUT3=500"};
    program.time_limit_seconds = 60;
    RunResult result = run_program(program);
    ASSERT_FALSE(result.timed_out) << "the probes waited for their time-outs";
    std::string lines;
    for (int n = 1; n <= 4; ++n) lines += connect_trace(kConnectErrno, loopback(n));
    EXPECT_TRUE(bytes_equal(kTraceHead + lines + kTraceFoot + kNoServerLine, from_text_stream(result.out, "out")));
    EXPECT_EQ(result.exit_status, 1);
}

// Names without a folder separator that still leave the current folder
// (a drive, a stream) or open a device. A device such as COM1 or AUX
// would hang the run, NUL would read as an empty file: each is refused
// like a path (-5) before anything is opened.
TEST(WindowsParameterFile, ReservedNamesFromTheRequestAreRefused) {
    for (const std::string name : {"C:kvlinfos.txt", "c:", "kvlinfos.txt:stream", "CON", "con", "PRN", "AUX",
                                   "NUL", "nul.txt", "COM1", "com9.txt", "LPT1", "LPT9", "CONIN$", "CONOUT$",
                                   "AUX.", "NUL  ", "COM1 .txt"}) {
        SCOPED_TRACE(name);
        Request request = post("KVL_MODE=13&KVL_OPT=" + name + "&" + kValidOrder);
        request.files = {{"kvlinfos.txt", "KVL_TXT=from the file\n"}};
        RunResult result = run(request);
        ASSERT_FALSE(result.timed_out);
        EXPECT_TRUE(page_run(result, error_page(-5), 1));
    }
}

}  // namespace
