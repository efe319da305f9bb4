// Running out of memory inside one request of module-fcgi: each request of
// a representative set runs once for every allocation it makes, with that
// one failing (the preloaded library of tests/faults, told by the request's
// params). Each such request ends as module's runs do (its normal answer,
// or status 1 with the error output of -2, or status 1 with a beginning of
// the normal output), the next request gets its normal answer from the same
// process, and after a second sweep of every failure the process holds the
// same heap as after the first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "alloc_fault.h"
#include "fcgi.h"
#include "page_texts.h"
#include "run_checks.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

const std::string kShim = ALLOC_FAULT_SHIM;

// The allocator's per-thread cache holds freed blocks that its count of
// bytes in use still counts: without it the count is exact.
const std::string kNoThreadCache = "GLIBC_TUNABLES=glibc.malloc.tcache_count=0";

// The request's params with the control params of the shim.
FcgiParams with_control(const Request& request, const std::vector<std::string>& control) {
    FcgiParams params = params_of(request);
    for (const std::string& entry : control) params.push_back(fcgi_params_of({entry}).front());
    return params;
}

::testing::AssertionResult ended_soundly(const FcgiAnswer& a, const RunResult& normal, const FaultCase& c) {
    if (!a.ended) return ::testing::AssertionFailure() << "no END_REQUEST; stdout " << escape_bytes(a.out);
    return failure_sound(static_cast<int>(a.app_status), a.out, a.err, normal, c);
}

// One sweep of the case: N = 1, 2, ... until a request no longer reaches
// N, each followed by the request without a failure. Returns the number of
// allocations the request reaches.
unsigned long sweep(ResponderPool& pool, const FaultCase& c, const RunResult& normal) {
    const std::string report = pool.dir.path + "/failed";
    for (unsigned long n = 1; n <= 5000; ++n) {
        unlink(report.c_str());
        FcgiAnswer a = fcgi_request(pool.address(),
                                    with_control(c.request, {"MODULE_FAIL_ALLOC=" + std::to_string(n),
                                                             "MODULE_FAIL_REPORT=" + report}),
                                    c.request.input);
        if (access(report.c_str(), F_OK) != 0) {
            EXPECT_TRUE(same_answer(normal, a)) << "N = " << n << " not reached";
            return n - 1;
        }
        EXPECT_TRUE(ended_soundly(a, normal, c)) << "allocation " << n;
        EXPECT_TRUE(same_answer(normal, fcgi_request(pool.address(), params_of(c.request), c.request.input)))
            << "the request after allocation " << n << " failed";
    }
    ADD_FAILURE() << "no end of the allocations in sight";
    return 5000;
}

// The heap's bytes in use at the accept of a request, or -1.
long long heap_in_use(ResponderPool& pool, const Request& request) {
    const std::string report = pool.dir.path + "/memory";
    unlink(report.c_str());
    FcgiAnswer a = fcgi_request(pool.address(), with_control(request, {"MODULE_MEMORY_REPORT=" + report}),
                                request.input);
    std::string text;
    if (!a.ended || read_file(report, &text) != 0 || text.empty()) return -1;
    return std::stoll(text);
}

TEST(FastCgiAllocationFailure, EachRequestAloneAndTheHeapComesBack) {
    if (MODULE_SANITIZED) GTEST_SKIP() << "the sanitizer's allocator cannot be preloaded over";
    unsigned free_port = 0;
    ASSERT_EQ(find_free_port({loopback(1), loopback(2), loopback(3), loopback(4)}, &free_port), 0);
    const std::string order = kValidOrder + at_page_server();
    Request from_environment;
    from_environment.env = {"KVL_MODE=2", "KVL_SITE=1999888", "KVL_RANG=32", "KVL_IDENTIFIANT=2",
                            "KVL_TOTAL=1500", "KVL_DEVISE=978", "KVL_CMD=ORDER-0001",
                            "KVL_PORTEUR=client@shop.example", "KVL_RETOUR=R",
                            "KVL_PORT=" + std::to_string(page_server_port()), "KVL_KORVEL=" + kPageServerUrl};
    Request ping_none;
    ping_none.env = {"KVL_MODE=2", "KVL_PING=1", "KVL_PORT=" + std::to_string(free_port)};
    Request from_file = post("KVL_MODE=31&KVL_TOTAL=1500&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example"
                             "&KVL_RETOUR=R" + at_page_server());
    from_file.files = {{"kvlinfos.txt", "KVL_SITE=1999888\nKVL_RANG=32\nKVL_IDENTIFIANT=2\nKVL_DEVISE=978\n"}};
    const std::string html_oom = error_page(-2);
    const std::vector<FaultCase> cases = {
        {"HTML page", post(order), html_oom},
        {"WML deck", post(order + "&KVL_SOURCE=WAP"), wml_error_deck(-2)},
        {"environment source", from_environment, html_oom},
        {"parameter file", from_file, html_oom},
        {"trace", post(order + "&KVL_TRACE=1"), html_oom},
        {"ping, no server", ping_none, html_oom},
        {"error page", post("KVL_TOTAL=1500"), html_oom},
        {"no-server page", post(kValidOrder + "&KVL_PORT=" + std::to_string(free_port)), html_oom},
        {"4.01 HTML page", on401(post(order)), error_page(-2, true)},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResponderPool pool(responder_of(c.request), 1, {"LD_PRELOAD=" + kShim, kNoThreadCache});
        ASSERT_EQ(pool.error, "");
        const RunResult normal = run_in(c.request, pool.folder);
        ASSERT_TRUE(same_answer(normal, ask(pool.address(), c.request, pool.folder))) << pool.log();
        unsigned long reached = sweep(pool, c, normal);
        EXPECT_GT(reached, 0u) << "no allocation reached; is the library preloaded?";
        const long long after_one = heap_in_use(pool, c.request);
        sweep(pool, c, normal);
        const long long after_two = heap_in_use(pool, c.request);
        EXPECT_GT(after_one, 0);
        EXPECT_EQ(after_two, after_one) << "heap bytes in use after one sweep and after two";
        EXPECT_TRUE(pool.responders.running(0)) << pool.log();
        std::printf("%-24s %4lu allocations\n", c.name.c_str(), reached);
    }
}

}  // namespace
