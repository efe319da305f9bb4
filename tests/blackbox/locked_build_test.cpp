// Black-box tests of the locked build (MODULE_LOCKED_SERVER_PARAMETERS)
// beside the default one: the same runs through both programs. The locked
// program never takes the mode text, the parameter file name, the server
// URLs, KVL_PORT, the time-outs, KVL_ERREUR, KVL_TRACE, KVL_PING or KVL_TXT
// from the shopper's request (nor from the command line of a CGI run), and
// its error and no-server pages name the system without this machine's
// host name and kernel build; otherwise, where a request holds none of
// those names, both programs write the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_texts.h"
#include "run_checks.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

const std::string kLocked501 = MODULE_501_LOCKED;
const std::string kInspectLocked = INSPECT_501_LOCKED;

// What a run must show: a whole expected output, or (when `whole` is
// empty) one line it must hold, such as the form line of a payment page.
struct Outcome {
    std::string whole;
    std::string holds;
    int status = 0;
};

struct BuildCase {
    std::string name;
    Request request;
    Outcome default_build;
    Outcome locked_build;
};

::testing::AssertionResult shows(const RunResult& result, const Outcome& want) {
    if (!want.whole.empty()) return page_run(result, want.whole, want.status);
    ::testing::AssertionResult ended = ended_cleanly(result, want.status);
    if (!ended) return ended;
    if (result.out.find(want.holds) == std::string::npos)
        return ::testing::AssertionFailure() << "no " << escape_bytes(want.holds) << " in "
                                             << escape_bytes(result.out);
    return ::testing::AssertionSuccess();
}

void run_both(const std::vector<BuildCase>& cases) {
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        Request r = c.request;
        r.program = kModule501;
        EXPECT_TRUE(shows(run(r), c.default_build)) << "default build";
        r.program = kLocked501;
        EXPECT_TRUE(shows(run(r), c.locked_build)) << "locked build";
    }
}

const std::string kMerchantUrl = "http://127.0.0.1/merchant";
const std::string kShopperUrl = "http://127.0.0.1/shopper";

Request with_env(Request r, std::vector<std::string> env) {
    r.env.insert(r.env.end(), env.begin(), env.end());
    return r;
}

Outcome page_at(const std::string& url) { return {"", form_line(url), 0}; }

// The error page of the locked build.
Outcome locked_error(int code) { return {error_page(code, false, true), "", 1}; }

// The locked build's page as the default build writes it: the system's
// description with the host name and the kernel build.
std::string as_default_build(std::string page) {
    std::size_t at = page.find(os_description(true));
    if (at != std::string::npos) page.replace(at, os_description(true).size(), os_description(false));
    return page;
}

TEST(LockedBuild, TheRequestCannotAimTheHandOver) {
    const std::string port = std::to_string(page_server_port());
    unsigned free_port = 0;
    ASSERT_EQ(find_free_port({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, &free_port), 0);

    Request order_in_env;
    order_in_env.env = {"REQUEST_METHOD=GET", "QUERY_STRING=KVL_MODE=2",
                        "KVL_SITE=1999888",   "KVL_RANG=32",
                        "KVL_IDENTIFIANT=2",  "KVL_TOTAL=1500",
                        "KVL_DEVISE=978",     "KVL_CMD=ORDER-0001",
                        "KVL_PORTEUR=client@shop.example", "KVL_RETOUR=r",
                        "KVL_KORVEL=" + kMerchantUrl, "KVL_PORT=" + port};

    Request files = with_env(get(kValidOrder + "&KVL_OPT=other.txt"), {"KVL_MODE=31"});
    files.files = {{"kvlinfos.txt", "KVL_KORVEL=" + kMerchantUrl + "\nKVL_PORT=" + port + "\n"},
                   {"other.txt", "KVL_KORVEL=" + kShopperUrl + "\nKVL_PORT=" + port + "\n"}};

    Request cgi_arguments = with_env(get(kValidOrder), {"KVL_MODE=142", "KVL_KORVEL=" + kMerchantUrl,
                                                        "KVL_PORT=" + port});
    cgi_arguments.args = {"KVL_KORVEL=" + kShopperUrl};

    run_both({
        {"a server URL in the request",
         with_env(get(kValidOrder + "&KVL_KORVEL=" + kShopperUrl),
                  {"KVL_MODE=12", "KVL_KORVEL=" + kMerchantUrl, "KVL_PORT=" + port}),
         page_at(kShopperUrl), page_at(kMerchantUrl)},
        {"KVL_PORT in the request",
         with_env(get(kValidOrder + "&KVL_PORT=" + std::to_string(free_port)),
                  {"KVL_MODE=12", "KVL_KORVEL=" + kMerchantUrl, "KVL_PORT=" + port}),
         {no_server_page(), "", 0}, page_at(kMerchantUrl)},
        // The request chooses to read only the environment; in the locked
        // build it is read itself, under the default mode text, and lacks
        // the order.
        {"the mode text in the request", order_in_env, page_at(kMerchantUrl), locked_error(-7)},
        {"the parameter file name in the request", files, page_at(kShopperUrl), page_at(kMerchantUrl)},
        {"arguments of a CGI run", cgi_arguments, page_at(kShopperUrl), page_at(kMerchantUrl)},
    });
}

TEST(LockedBuild, TheRequestCannotChooseTheErrorUrl) {
    const std::string shopper_refresh = "<META HTTP-EQUIV=\"refresh\" CONTENT=\"0;URL=http://shopper.example/e?NUMERR=-9\">";
    const std::string merchant_refresh =
        "<META HTTP-EQUIV=\"refresh\" CONTENT=\"0;URL=http://merchant.example/e?NUMERR=-9\">";
    run_both({
        {"only the request gives one", get("KVL_SITE=1&KVL_ERREUR=http://shopper.example/e"),
         {"", shopper_refresh, 1}, locked_error(-9)},
        {"the environment gives one too",
         with_env(get("KVL_SITE=1&KVL_ERREUR=http://shopper.example/e"),
                  {"KVL_MODE=12", "KVL_ERREUR=http://merchant.example/e"}),
         {"", shopper_refresh, 1}, {"", merchant_refresh, 1}},
        {"a bare redirect for a calling program", get("KVL_SITE=1&KVL_OUTPUT=C&KVL_ERREUR=http://shopper.example/e"),
         {"http://shopper.example/e?NUMERR=-9", "", 1}, locked_error(-9)},
    });
}

// Trace mode, ping mode and the page's free text: from the request only
// the default build takes them; the merchant's environment sets them in
// both builds alike.
TEST(LockedBuild, TheRequestCannotTracePingOrWriteMarkup) {
    const std::string order = kValidOrder;
    // The server, too, is the merchant's: the locked build takes it from
    // the environment alone.
    const std::vector<std::string> env = {"KVL_MODE=12", "KVL_KORVEL=" + kPageServerUrl,
                                          "KVL_PORT=" + std::to_string(page_server_port())};
    for (const std::string pair : {"KVL_TRACE=1", "KVL_PING=1", "KVL_TXT=<script>alert(1)</script>"}) {
        SCOPED_TRACE(pair);
        Request without = with_env(get(order), env);
        Request in_request = with_env(get(order + "&" + pair), env);
        Request in_env = with_env(with_env(get(order), env), {pair});
        RunResult plain = run(without);
        RunResult asked = run(in_request);
        ASSERT_TRUE(plain.exited && asked.exited);
        EXPECT_NE(plain.out, asked.out) << "the pair changes nothing in the default build";

        in_request.program = kLocked501;
        RunResult locked = run(in_request);
        EXPECT_TRUE(page_run(locked, plain.out, plain.exit_status)) << "the request's value was taken";
        in_env.program = kLocked501;
        RunResult merchant = run(in_env);
        EXPECT_TRUE(page_run(merchant, asked.out, asked.exit_status)) << "the environment's value was not";
    }
}

// Runs whose request holds none of the locked names: not a byte differs
// but the system's description.
TEST(LockedBuild, WithoutServerParametersInTheRequestBothWriteTheSameBytes) {
    const std::string port = std::to_string(page_server_port());
    Request merchant_command;
    merchant_command.args = {"KVL_MODE=4",     "KVL_SITE=1999888",   "KVL_RANG=32",
                             "KVL_IDENTIFIANT=2", "KVL_TOTAL=1500",  "KVL_DEVISE=978",
                             "KVL_CMD=ORDER-0001", "KVL_PORTEUR=client@shop.example",
                             "KVL_RETOUR=r",   "KVL_KORVEL=" + kMerchantUrl, "KVL_PORT=" + port};
    Request env_servers = with_env(get(kValidOrder + "&KVL_SOURCE=WAP"),
                                   {"KVL_MODE=12", "KVL_KORVEL=" + kMerchantUrl, "KVL_PORT=" + port});
    Request file_servers = with_env(post(kValidOrder + "&KVL_OUTPUT=D"), {"KVL_MODE=13"});
    file_servers.files = {{"kvlinfos.txt", "KVL_KORVEL=" + kMerchantUrl + "\nKVL_PORT=" + port + "\n"}};
    const std::vector<std::pair<std::string, Request>> cases = {
        {"an error page", get("KVL_SITE=1")},
        {"a WML error deck", get("KVL_SOURCE=WAP")},
        {"the merchant's own command line", merchant_command},
        {"servers from the environment", env_servers},
        {"servers from the parameter file", file_servers},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        Request r = request;
        RunResult plain = run(r);
        r.program = kLocked501;
        RunResult locked = run(r);
        EXPECT_TRUE(plain.exited && locked.exited && plain.exit_status == locked.exit_status)
            << describe_result(plain) << " / " << describe_result(locked);
        EXPECT_FALSE(plain.out.empty());
        EXPECT_TRUE(bytes_equal(plain.out, as_default_build(locked.out)));
        EXPECT_TRUE(bytes_equal(plain.err, locked.err));
    }
}

TEST(LockedBuild, TheInspectorSaysWhichBuildItIs) {
    Request version;
    version.args = {"--version"};
    version.program = kInspectLocked;
    RunResult v = run(version);
    EXPECT_TRUE(page_run(v, "module-inspect, release 5.01 (v501), locked server parameters build\n", 0));

    Request report = with_env(get(kValidOrder + "&KVL_MODE=12&KVL_KORVEL=" + kShopperUrl), {"KVL_KORVEL=" + kMerchantUrl});
    report.program = kInspectLocked;
    RunResult r = run(report);
    EXPECT_TRUE(ended_cleanly(r, 0));
    for (const std::string& line : std::vector<std::string>{
             "build: release 5.01, locked server parameters (the request cannot set them)\n",
          "not taken from the request (locked build): KVL_MODE KVL_KORVEL\n", "mode text: 1 (default)\n",
          // The default mode text reads the request alone: the merchant's
          // URL in the environment is not read, the slot has its default.
          "  KVL_KORVEL = " + default_url(1) + " (default; optional, forwarded)\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
}

// Every name the locked build keeps from the request, under either of its
// names: the default inspector shows the request's value, the locked one
// lists the name as not taken and shows no value from the request.
TEST(LockedBuild, EachServerParameterUnderEachName) {
    struct Name {
        std::string given;
        std::string row;
        int default_status = 1;  // KVL_SITE=1 fails, unless ping mode is on
    };
    const std::vector<Name> names = {
        {"KVL_MODE", "KVL_MODE"},         {"ZEM_MODE", "KVL_MODE"},       {"KVL_OPT", "KVL_OPT"},
        {"ZEM_OPT", "KVL_OPT"},           {"KVL_KORVEL", "KVL_KORVEL"},   {"ZEM_KORVEL", "KVL_KORVEL"},
        {"KVL_BACKUP1", "KVL_BACKUP1"},   {"KVL_BACKUP2", "KVL_BACKUP2"}, {"KVL_BACKUP3", "KVL_BACKUP3"},
        {"KVL_BACKUP4", "KVL_BACKUP4"},   {"KVL_PORT", "KVL_PORT"},       {"KVL_TIMEOUT", "KVL_TIMEOUT"},
        {"KVL_TIMEOUT1", "KVL_TIMEOUT1"}, {"KVL_TIMEOUT2", "KVL_TIMEOUT2"}, {"KVL_TIMEOUT3", "KVL_TIMEOUT3"},
        {"KVL_TIMEOUT4", "KVL_TIMEOUT4"}, {"KVL_ERREUR", "KVL_ERREUR"},   {"ZEM_ERREUR", "KVL_ERREUR"},
        {"KVL_TRACE", "KVL_TRACE"},       {"KVL_PING", "KVL_PING", 0},    {"KVL_TXT", "KVL_TXT"},
        {"ZEM_TXT", "KVL_TXT"},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.given);
        // "1" is a mode text, a file name, a URL, a port and a time-out alike.
        Request r = get(n.given + "=1&KVL_SITE=1");
        r.program = INSPECT_501;
        RunResult plain = run(r);
        EXPECT_TRUE(ended_cleanly(plain, n.default_status));
        const std::string from_request = "  " + n.row + " = 1 (CGI request;";
        EXPECT_NE(plain.out.find("\n" + from_request), std::string::npos) << plain.out;
        EXPECT_EQ(plain.out.find("not taken from the request"), std::string::npos);
        r.program = kInspectLocked;
        RunResult locked = run(r);
        EXPECT_TRUE(ended_cleanly(locked, 1));
        EXPECT_NE(locked.out.find("\nnot taken from the request (locked build): " + n.row + "\n"), std::string::npos)
            << locked.out;
        EXPECT_EQ(locked.out.find("\n" + from_request), std::string::npos) << locked.out;
    }
    // A name the locked build leaves to the request.
    Request bouton = get("KVL_BOUTON=1&KVL_SITE=1");
    bouton.program = kInspectLocked;
    RunResult t = run(bouton);
    EXPECT_NE(t.out.find("\n  KVL_BOUTON = 1 (CGI request;"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("not taken from the request"), std::string::npos);
}

}  // namespace
