/*
 * Checks whole program runs against expected bytes. Exit status and an empty standard error come
 * first; standard output is compared only when both hold, with a text or a golden file. The tables
 * run their rows in order, and a row that fails is reported under its name without stopping the
 * rows after it. Requests can be aimed at one listener that all tests of the process share.
 */
#include "run_checks.h"

#include <cstring>
#include <utility>

#include "page_texts.h"
#include "support/listener.h"

namespace blackbox {

namespace {
const std::string kGoldenDir = GOLDEN_DIR;
}  // namespace

unsigned page_server_port() {
    static Listener listener;
    // The initialiser starts the listener, so this happens once, on the first call; later calls
    // give the same port, or 0 again after a failed start.
    static const int error = listener.start({"127.0.0.1"});
    return error == 0 ? listener.port() : 0;
}

std::string at_page_server() {
    return "&KVL_PORT=" + std::to_string(page_server_port()) + "&KVL_KORVEL=" + kPageServerUrl;
}

::testing::AssertionResult ended_cleanly(const RunResult& result, int status) {
    if (!result.exited || result.exit_status != status)
        return ::testing::AssertionFailure() << "expected exit " << status << ", got " << describe_result(result);
    if (!result.err.empty())
        return ::testing::AssertionFailure() << "standard error not empty: " << escape_bytes(result.err);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult page_run(const RunResult& result, std::string_view out, int status) {
    ::testing::AssertionResult ended = ended_cleanly(result, status);
    return ended ? bytes_equal(out, result.out) : ended;
}

::testing::AssertionResult golden_run(const RunResult& result, const std::string& golden, int status) {
    ::testing::AssertionResult ended = ended_cleanly(result, status);
    if (!ended) return ended;
#ifdef _WIN32
    if (!update_golden_requested()) {
        std::string expected;
        if (read_file(kGoldenDir + "/" + golden, &expected) != 0)
            return ::testing::AssertionFailure() << "cannot read golden file " << golden;
        for (const auto& [linux_value, value] : {std::pair{"302-OS INCONNU", kVersion501},
                                                 std::pair{"221-OS INCONNU", kVersion401}}) {
            // Goes on behind the inserted value, so the replacement text is not itself searched.
            for (std::size_t at = expected.find(linux_value); at != std::string::npos;
                 at = expected.find(linux_value, at + value.size()))
                expected.replace(at, std::strlen(linux_value), value);
        }
        return bytes_equal(expected, result.out);
    }
#endif
    return matches_golden(kGoldenDir + "/" + golden, result.out);
}

void run_cases(const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(page_run(run(c.request), c.out, c.status));
    }
}

void run_golden_cases(const std::vector<GoldenCase>& cases) {
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(golden_run(run(c.request), c.golden, 0));
    }
}

int count_of(std::string_view bytes, std::string_view text) {
    int n = 0;
    // Occurrences do not overlap: "aa" is found once in "aaa" and twice in "aaaa". `text` must not
    // be empty, because the search advances by its length.
    for (std::size_t at = bytes.find(text); at != std::string_view::npos; at = bytes.find(text, at + text.size())) ++n;
    return n;
}

}  // namespace blackbox
