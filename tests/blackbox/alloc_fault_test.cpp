// Black-box tests of running out of memory: each request of a
// representative set runs once for every allocation it makes, with that one
// allocation failing (the LD_PRELOAD library of tests/faults; in the
// sanitizer build, test copies of the program whose Nth operator new
// fails, under LeakSanitizer). Every run
// must end by exit(), never by a signal, and either as the run without the
// failure, or with status 1 and the error output of -2, or with status 1
// and a beginning of the normal output when the failure came after the
// first byte. A page cut short never ends with status 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "alloc_fault.h"
#include "page_texts.h"
#include "run_checks.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

const std::string kShim = ALLOC_FAULT_SHIM;
const std::string kFaultProgram501 = FAULT_PROGRAM_501;
const std::string kFaultProgram401 = FAULT_PROGRAM_401;

// The request with the Nth allocation failing; `report` is created when
// the run reached it.
Request failing_at(Request request, unsigned long n, const std::string& report) {
    if (MODULE_SANITIZED)
        request.program = request.program == kModule401 ? kFaultProgram401 : kFaultProgram501;
    else
        request.env.push_back("LD_PRELOAD=" + kShim);
    request.env.push_back("MODULE_FAIL_ALLOC=" + std::to_string(n));
    request.env.push_back("MODULE_FAIL_REPORT=" + report);
    return request;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Whether one run with a failed allocation ended soundly, against the run
// without it.
::testing::AssertionResult ended_soundly(const RunResult& r, const RunResult& normal, const FaultCase& c) {
    if (!r.exited) return ::testing::AssertionFailure() << describe_result(r);
    return failure_sound(r.exit_status, r.out, r.err, normal, c);
}

// Runs the case for N = 1, 2, ... until a run no longer reaches N; returns
// the number of allocations the case reaches.
unsigned long run_fault_case(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string report = dir.path + "/failed";
    RunResult normal = run(failing_at(c.request, 0, report));
    EXPECT_TRUE(normal.exited) << describe_result(normal);
    // A failure after acquisition gives the error output of the request's
    // own kind.
    int own_kind_outputs = 0;
    for (unsigned long n = 1;; ++n) {
        unlink(report.c_str());
        RunResult r = run(failing_at(c.request, n, report));
        if (access(report.c_str(), F_OK) != 0) {
            // Not reached: the run made fewer allocations and must be the
            // normal one.
            EXPECT_TRUE(r.exited && r.exit_status == normal.exit_status && r.out == normal.out)
                << "N = " << n << ": " << describe_result(r);
            // A page to write has memory to make after acquisition.
            if (normal.exit_status == 0) {
                EXPECT_GT(own_kind_outputs, 0) << "no failure gave the error output of the request's kind";
            }
            return n - 1;
        }
        EXPECT_TRUE(ended_soundly(r, normal, c)) << "allocation " << n;
        if (r.exit_status == 1 && r.out == c.out_of_memory) ++own_kind_outputs;
        if (n > 5000) {
            ADD_FAILURE() << "no end of the allocations in sight";
            return n;
        }
    }
}

TEST(AllocationFailure, EveryAllocationOfEachKindOfRun) {
    unsigned free_port = 0;
    ASSERT_EQ(find_free_port({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, &free_port), 0);
    const std::string order = kValidOrder + at_page_server();
    const std::string multi =
        "KVLMULTI_SITE=1999888&KVL_PANIER=PANIER-7&KVLMULTI_ID1=11&KVLMULTI_TOTAL1=1000&KVLMULTI_DEVISE1=978"
        "&KVLMULTI_CMD1=CMD-A&KVLMULTI_ID2=12&KVLMULTI_TOTAL2=500&KVLMULTI_DEVISE2=978&KVLMULTI_CMD2=CMD-B&" +
        order;
    const std::string no_server = kValidOrder + "&KVL_PORT=" + std::to_string(free_port);
    const std::string error_url = "http://shop.example/erreur.cgi";
    const std::string redirect = "KVL_TOTAL=1500&KVL_ERREUR=" + error_url;

    Request ping;
    ping.env = {"KVL_MODE=2", "KVL_PING=1", "KVL_PORT=" + std::to_string(page_server_port()),
                "KVL_KORVEL=" + kPageServerUrl};
    Request ping_none;
    ping_none.env = {"KVL_MODE=2", "KVL_PING=1", "KVL_PORT=" + std::to_string(free_port)};
    Request from_file = post("KVL_MODE=31");
    from_file.files = {{"kvlinfos.txt", "# the merchant's values\nKVL_SITE=1999888\nKVL_RANG=32\n"
                                        "KVL_IDENTIFIANT=2\nKVL_DEVISE=978\n"}};
    from_file.input = "KVL_MODE=31&KVL_TOTAL=1500&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example"
                      "&KVL_RETOUR=R" + at_page_server();
    from_file.env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(from_file.input.size())};
    Request arguments;
    arguments.args = {"KVL_MODE=4", "KVL_SITE=1999888", "KVL_RANG=32", "KVL_IDENTIFIANT=2", "KVL_TOTAL=1500",
                      "KVL_DEVISE=978", "KVL_CMD=ORDER-0001", "KVL_PORTEUR=client@shop.example",
                      "KVL_RETOUR=R", "KVL_KORVEL=" + kPageServerUrl,
                      "KVL_PORT=" + std::to_string(page_server_port())};

    const std::string html_oom = error_page(-2);
    const std::string wml_oom = wml_error_deck(-2);
    std::vector<FaultCase> cases = {
        {"HTML page E", post(order), html_oom},
        {"HTML page A, apostrophes escaped", post(order + "&KVL_OUTPUT=A&KVL_ANNULE=%27a%27%26%3C%3E"), html_oom},
        {"HTML page B with KVL_BOUTON", post(order + "&KVL_OUTPUT=B&KVL_BOUTON=+Payer+"), html_oom},
        {"HTML page C", post(order + "&KVL_OUTPUT=C"), html_oom},
        {"HTML page D", post(order + "&KVL_OUTPUT=D"), html_oom},
        {"HTML page, GET", get(order + "&KVL_BKGD=fond.gif&KVL_WAIT=500&KVL_TXT=Merci"), html_oom},
        {"IMODE page E", post(order + "&KVL_SOURCE=IMODE"), html_oom},
        {"IMODE page D", post(order + "&KVL_SOURCE=IMODE&KVL_OUTPUT=D"), html_oom},
        {"WML deck E", post(order + "&KVL_SOURCE=WAP"), wml_oom},
        {"WML deck B", post(order + "&KVL_SOURCE=WAP&KVL_OUTPUT=B"), wml_oom},
        {"multi-payment HTML page", post(multi), html_oom},
        {"multi-payment WML deck", post(multi + "&KVL_SOURCE=WAP"), wml_oom},
        {"parameter file", from_file, html_oom},
        {"command line", arguments, html_oom},
        {"ping, server found", ping, html_oom},
        {"ping, no server", ping_none, html_oom},
        {"trace, server found", post(order + "&KVL_TRACE=1"), html_oom},
        {"error page", post("KVL_TOTAL=1500"), html_oom},
        {"WML error deck", post("KVL_TOTAL=1500&KVL_SOURCE=WAP"), wml_oom},
        {"error redirect", post(redirect), ""},
        {"WML error redirect", post(redirect + "&KVL_SOURCE=WAP"), ""},
        {"no-server page", post(no_server), html_oom},
        {"4.01 HTML page", on401(post(order)), error_page(-2, true)},
        {"4.01 error page", on401(post("KVL_TOTAL=1500")), error_page(-2, true)},
    };
    // The redirects carry the code in their URL.
    for (FaultCase& c : cases) {
        if (!c.out_of_memory.empty()) continue;
        RunResult normal = run(c.request);
        c.out_of_memory = replaced(normal.out, "NUMERR=-7", "NUMERR=-2");
    }
    unsigned long total = 0;
    for (const FaultCase& c : cases) {
        unsigned long reached = run_fault_case(c);
        // Every run makes a C library allocation; a ping without a server
        // makes no C++ one.
        if (!MODULE_SANITIZED) {
            EXPECT_GT(reached, 0u) << c.name << ": no allocation reached; is the library preloaded?";
        }
        total += reached;
        std::printf("%-36s %4lu allocations\n", c.name.c_str(), reached);
    }
    std::printf("%-36s %4lu allocations\n", "all requests", total);
    EXPECT_GT(total, 100u) << "the failures hardly reached the program";
}

}  // namespace
