// Checking the runs of the page tests (error, payment and telephone pages):
// a payment server to aim at, the whole-run checks against a text or a
// golden file of tests/golden, and tables of such runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "program_run.h"

namespace blackbox {

// A payment server on 127.0.0.1 for the whole test program, started on
// first use; 0 when it could not start (the runs then fail visibly).
unsigned page_server_port();

// Request pairs that aim a run at that server (at kPageServerUrl).
std::string at_page_server();

// Success when the run ended by exit() with `status` and wrote nothing on
// standard error.
::testing::AssertionResult ended_cleanly(const RunResult& result, int status);

// The whole run: standard output exactly `out`, nothing on standard error,
// ended by exit() with `status`.
::testing::AssertionResult page_run(const RunResult& result, std::string_view out, int status);

// The same against a golden file of tests/golden. The golden pages hold
// the Linux KVL_VERSION values; on Windows they are compared with those of
// Windows in their place.
::testing::AssertionResult golden_run(const RunResult& result, const std::string& golden, int status);

// Tables of runs: the whole output and the exit status, or a golden file
// of a successful run.
struct PageCase {
    std::string name;
    Request request;
    std::string out;
    int status = 0;
};

void run_cases(const std::vector<PageCase>& cases);

struct GoldenCase {
    std::string name;
    Request request;
    std::string golden;
};

void run_golden_cases(const std::vector<GoldenCase>& cases);

// How many times `text` occurs in `bytes`.
int count_of(std::string_view bytes, std::string_view text);

}  // namespace blackbox
