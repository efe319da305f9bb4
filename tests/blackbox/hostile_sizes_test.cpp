// Black-box tests of hostile sizes: a body of 100 MB, CONTENT_LENGTH beyond
// the body and beyond any memory, 10,000 pairs, 1 MB in every optional
// forwarded parameter, parameter-file lines of 10,000 characters, 10,000
// arguments, a mode text of a megabyte. Each run ends with the output of
// the same order without the bulk, or with the bulk whole in its fields.
// How much memory they take is measured by bench/hostile_sizes_bench, not
// here.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "page_texts.h"
#include "run_checks.h"

namespace {

using namespace blackbox;

const std::string kOrderArgs[] = {"KVL_SITE=1999888", "KVL_RANG=32", "KVL_IDENTIFIANT=2", "KVL_TOTAL=1500",
                                  "KVL_DEVISE=978", "KVL_CMD=ORDER-0001", "KVL_PORTEUR=client@shop.example",
                                  "KVL_RETOUR=montant:M;ref:R"};

// The valid order at the page server, form only (variant 'C').
std::string order() { return kValidOrder + at_page_server() + "&KVL_OUTPUT=C"; }

// A POST of `body` without copying it once more than needed.
RunResult run_post(std::string body, const std::vector<std::string>& env_extra = {}) {
    ProgramRun program;
    program.program = kModule501;
    program.env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(body.size()), minimal_path()};
    program.env.insert(program.env.end(), env_extra.begin(), env_extra.end());
    program.input = std::move(body);
    return run_text_program(program);
}

// The page of order() as the program writes it for the plain request.
const std::string& reference_page() {
    static const std::string page = run(post(order())).out;
    return page;
}

::testing::AssertionResult same_page(const RunResult& result) {
    ::testing::AssertionResult ended = ended_cleanly(result, 0);
    if (!ended) return ended;
    if (reference_page().empty()) return ::testing::AssertionFailure() << "no reference page";
    return bytes_equal(reference_page(), result.out);
}

TEST(HostileSizes, BodyOf100MegabytesIsReadWhole) {
    std::string body = order() + "&other=";
    body.append(std::size_t{100} << 20, 'a');
    EXPECT_TRUE(same_page(run_post(std::move(body))));
}

TEST(HostileSizes, ContentLengthBeyondTheBody) {
    // A body shorter than CONTENT_LENGTH counts as no request: KVL_SITE, the
    // first required row, is missing. No length is allocated in advance.
    for (const std::string& length : {std::to_string(order().size() + 1), std::string("1000000000000000"),
                                      std::string("99999999999999999999999999")}) {
        SCOPED_TRACE(length);
        Request request = post(order());
        request.env[1] = "CONTENT_LENGTH=" + length;
        EXPECT_TRUE(page_run(run(request), error_page(-7), 1));
    }
}

TEST(HostileSizes, TenThousandPairs) {
    // Unknown names, and repeats of known ones that the first pair wins.
    std::string body = order();
    for (int i = 0; i < 5000; ++i) body += "&KVL_X" + std::to_string(i) + "=" + std::to_string(i);
    for (int i = 0; i < 5000; ++i) body += "&KVL_SITE=7654321&ZEM_RANG=99";
    EXPECT_TRUE(same_page(run_post(std::move(body))));
}

TEST(HostileSizes, MegabyteInEveryOptionalForwardedParameter) {
    // The forwarded rows without a check that are no item of the payment
    // record, each with 1 MB that must be escaped throughout.
    const char* const rows[] = {"KVL_TOTAL_MAJORE", "KVL_RUF1", "KVL_RUF2", "KVL_DEMO", "KVL_TYPEPAIEMENT",
                                "KVL_TYPECARTE", "KVL_TRAITEMENT", "KVL_AUTOSEULE", "KVL_ENTITE",
                                "KVL_1EURO_CODEEXTERNE", "KVL_1EURO_DATA"};
    std::string value, escaped;
    for (int i = 0; i < (1 << 20) / 8; ++i) {
        value += "ab'c<d>e";
        escaped += "ab&#39;c&lt;d&gt;e";
    }
    std::string body = order();
    for (const char* row : rows) body += std::string("&") + row + "=" + value;
    RunResult result = run_post(std::move(body));
    ASSERT_TRUE(ended_cleanly(result, 0));
    for (const char* row : rows) EXPECT_EQ(count_of(result.out, hidden(row, escaped)), 1) << row;
}

TEST(HostileSizes, ApostrophesOfEightMegabytesUnderAddressSpaceLimit) {
#if MODULE_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    // Once escaped into a copy six times its size, the value made the run
    // die of SIGABRT with nothing written under this limit.
    ProgramRun program;
    program.program = kModule501;
    program.input = order() + "&KVL_RUF1=" + std::string(std::size_t{8} << 20, '\'');
    program.env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(program.input.size()), minimal_path()};
    program.address_space_limit = std::size_t{96} << 20;
    RunResult result = run_text_program(program);
    ASSERT_TRUE(ended_cleanly(result, 0));
    std::string escaped;
    for (int i = 0; i < (8 << 20); ++i) escaped += "&#39;";
    EXPECT_EQ(count_of(result.out, hidden("KVL_RUF1", escaped)), 1);
}

TEST(HostileSizes, ParameterFileLinesOfTenThousandCharacters) {
    const std::string bulk(10000, 'v');
    std::string file = "# " + std::string(10000, '#') + "\n";
    for (const std::string& arg : kOrderArgs) file += arg + "\n";
    file += "KVL_RUF1=" + bulk + "\n" + std::string(10000, ' ') + "KVL_RUF2 = " + bulk + std::string(10000, '\t') +
            "\r\n";
    Request request = post("KVL_MODE=31" + at_page_server() + "&KVL_OUTPUT=C");
    request.files = {{"kvlinfos.txt", file}};
    RunResult result = run(request);
    ASSERT_TRUE(ended_cleanly(result, 0));
    EXPECT_EQ(count_of(result.out, hidden("KVL_RUF1", bulk)), 1);
    EXPECT_EQ(count_of(result.out, hidden("KVL_RUF2", bulk)), 1);
    EXPECT_EQ(count_of(result.out, hidden("KVL_SITE", "1999888")), 1);
}

TEST(HostileSizes, TenThousandArguments) {
    Request request;
    request.args = {"KVL_MODE=4", "KVL_KORVEL=" + kPageServerUrl, "KVL_PORT=" + std::to_string(page_server_port()),
                    "KVL_OUTPUT=C"};
    for (const std::string& arg : kOrderArgs) request.args.push_back(arg);
#ifdef _WIN32
    // A Windows command line holds at most 32,767 characters.
    constexpr int kEach = 1000;
#else
    constexpr int kEach = 5000;
#endif
    for (int i = 0; i < kEach; ++i) request.args.push_back("KVL_SITE=7654321");
    for (int i = 0; i < kEach; ++i) request.args.push_back("word" + std::to_string(i));
    RunResult with_bulk = run(request);
    request.args.resize(4 + std::size(kOrderArgs));
    RunResult plain = run(request);
    ASSERT_TRUE(ended_cleanly(with_bulk, 0));
    ASSERT_TRUE(ended_cleanly(plain, 0));
    EXPECT_TRUE(bytes_equal(plain.out, with_bulk.out));
    EXPECT_EQ(count_of(with_bulk.out, hidden("KVL_SITE", "1999888")), 1);
}

// A mode text of a megabyte of `unit`, then `tail`.
std::string megabyte_mode(const std::string& unit, const std::string& tail = "") {
    std::string mode;
    mode.reserve((std::size_t{1} << 20) + tail.size());
    while (mode.size() + unit.size() <= (std::size_t{1} << 20)) mode += unit;
    return mode + tail;
}

// Lines of a parameter file, or environment entries.
std::string lines_of(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& e : entries) text += e + "\n";
    return text;
}

// The order of order() as NAME=value entries: the order, then the page
// server and the output variant.
std::vector<std::string> order_entries() {
    std::vector<std::string> entries(std::begin(kOrderArgs), std::end(kOrderArgs));
    entries.push_back("KVL_PORT=" + std::to_string(page_server_port()));
    entries.push_back("KVL_KORVEL=" + kPageServerUrl);
    entries.push_back("KVL_OUTPUT=C");
    return entries;
}

// A mode text of a megabyte reads each source once: it opened and read the
// parameter file once per '3', some 7 s of system time for the megabyte.
// Each run gives the page of the plain order. The file that names a second
// through KVL_OPT holds no KVL_PORTEUR: the second file must be read, for
// a '3' after the first is a new name, not a repeat.
TEST(HostileSizes, OneRequestAMillionFileReads) {
    const std::vector<std::string> entries = order_entries();
    const std::vector<std::string> first(entries.begin(), entries.begin() + 6);
    const std::vector<std::string> rest(entries.begin() + 6, entries.end());
    const std::vector<std::pair<std::string, std::string>> whole_file = {{"kvlinfos.txt", lines_of(entries)}};
    const std::vector<std::pair<std::string, std::string>> two_files = {
        {"kvlinfos.txt", lines_of(first) + "KVL_OPT=second.txt\n"}, {"second.txt", lines_of(rest)}};
    struct Case {
        std::string name;
        std::string body;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> env;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"3s, one file", "KVL_MODE=" + megabyte_mode("3"), whole_file, {}, {}},
        {"1s, the order in the request", "KVL_MODE=" + megabyte_mode("1") + "&" + order(), {}, {}, {}},
        {"2s, the order in the environment", "KVL_MODE=" + megabyte_mode("2"), {}, entries, {}},
        {"1s and 4s, the order on the command line",
         "KVL_MODE=" + megabyte_mode("41") + at_page_server() + "&KVL_OUTPUT=C", {}, {},
         {std::begin(kOrderArgs), std::end(kOrderArgs)}},
        {"3s, the first file naming a second", "KVL_MODE=" + megabyte_mode("3"), two_files, {}, {}},
        {"313, the first file naming a second", "KVL_MODE=313", two_files, {}, {}},
        {"33, the first file naming a second", "KVL_MODE=33", two_files, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request = post(c.body);
        request.files = c.files;
        request.env.insert(request.env.end(), c.env.begin(), c.env.end());
        request.args = c.args;
        EXPECT_TRUE(same_page(run(request)));
    }
    // One '3' reads the first file only: the second one's rows are missing.
    Request once = post("KVL_MODE=3");
    once.files = two_files;
    EXPECT_TRUE(page_run(run(once), error_page(-7), 1));
}

#ifndef _WIN32
// The request and the environment are read again where it can matter: an
// empty variable is present, the request has no value for it, and each of
// the two puts its own back. A megabyte of "21" ends as "21" does, without
// the colour attribute of an empty KVL_BKGD; with one '2' more, as "212",
// with it. (Windows keeps no empty variable.)
TEST(HostileSizes, RepeatsOfTheRequestAndTheEnvironmentEndAsTheShortText) {
    const std::string rest = "&" + kValidOrder + at_page_server();
    auto page_of = [&](const std::string& mode) {
        Request request = post("KVL_MODE=" + mode + rest);
        request.env.push_back("KVL_BKGD=");
        return run(request);
    };
    struct Case {
        std::string short_mode;
        std::string long_mode;
        int colours;   // how many times the empty colour attribute is written
    };
    const std::vector<Case> cases = {
        {"21", megabyte_mode("21"), 0},
        {"212", megabyte_mode("21", "2"), 1},
        {"212", "2" + megabyte_mode("1", "2"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.short_mode + " against " + std::to_string(c.long_mode.size()) + " characters");
        RunResult short_run = page_of(c.short_mode);
        ASSERT_TRUE(ended_cleanly(short_run, 0));
        EXPECT_EQ(count_of(short_run.out, "<BODY BGCOLOR= \"\""), c.colours);
        EXPECT_TRUE(page_run(page_of(c.long_mode), short_run.out, 0));
    }
}
#endif

}  // namespace
