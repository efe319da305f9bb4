// Whole runs in the test process, through the seams of acquisition and
// output (an environment table, an input text, a text sink): the same
// request gives the same answer run after run, and reset_run leaves
// nothing of a run behind for the next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program.h"
#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "params/sources.h"
#include "platform/platform_fake.h"
#include "render/output.h"

namespace {

// The environment of the current case: "NAME=value" entries.
std::vector<std::string> environment;

const char* table_lookup(const char* name) {
    std::size_t n = std::strlen(name);
    for (const std::string& entry : environment) {
        if (entry.compare(0, n, name) == 0 && entry.size() > n && entry[n] == '=') return entry.c_str() + n + 1;
    }
    return nullptr;
}

struct Answer {
    int status;
    std::string out;
};

class InProcessRun : public ::testing::Test {
protected:
    void SetUp() override {
        fake_net_reset();
        reset_run();
        set_env_lookup(table_lookup);
        set_request_input(&input_);
        set_output_sink(&out_);
    }
    void TearDown() override {
        set_env_lookup(nullptr);
        set_request_input(nullptr);
        set_output_sink(nullptr);
        reset_run();
        environment.clear();
    }

    // One run of the program on a POST of `body`, with `args` after the
    // program name.
    Answer run(const std::string& body, std::vector<std::string> args = {}, const std::string& env = "") {
        environment = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(body.size())};
        if (!env.empty()) environment.push_back(env);
        input_ = body;
        out_.clear();
        std::vector<char*> argv = {const_cast<char*>("module")};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = run_module(static_cast<int>(argv.size()) - 1, argv.data());
        Answer answer{status, out_};
        reset_run();
        return answer;
    }

    std::string_view input_;
    std::string out_;
};

const std::string kOrder =
    "KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978"
    "&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=R&KVL_OUTPUT=C";

TEST_F(InProcessRun, SameRequestSameAnswer) {
    Answer first = run(kOrder);
    EXPECT_EQ(first.status, 0);
    EXPECT_NE(first.out.find("<INPUT TYPE=hidden name=KVL_SITE value='1999888'>\n"), std::string::npos) << first.out;
    for (int i = 0; i < 3; ++i) {
        Answer again = run(kOrder);
        EXPECT_EQ(again.status, first.status);
        EXPECT_EQ(again.out, first.out);
    }
}

TEST_F(InProcessRun, NothingOfARunReachesTheNext) {
    // Each first run sets a value from one source; the second run, without
    // it, must fail as a fresh process would (-7: KVL_SITE missing).
    const std::string no_site = kOrder.substr(std::strlen("KVL_SITE=1999888&"));
    Answer fresh = run(no_site);
    ASSERT_EQ(fresh.status, 1);
    ASSERT_NE(fresh.out.find("(code -7)"), std::string::npos) << fresh.out;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("run_test." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "site.txt").string();
    {
        std::ofstream out(file);
        out << "KVL_SITE=1999888\n";
    }
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> args;
        std::string env;
    };
    const std::vector<Case> cases = {
        {"request", kOrder, {}, ""},
        {"command line", "KVL_MODE=14&" + no_site, {"KVL_SITE=1999888"}, ""},
        {"parameter file", "KVL_MODE=13&" + no_site, {}, "KVL_OPT=" + file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body, c.args, c.env).status, 0);
        EXPECT_EQ(param_value(P_SITE), nullptr);
        EXPECT_TRUE(form_fields.empty());
        // The stored command line is forgotten too.
        EXPECT_EQ(read_source('4'), 0);
        EXPECT_EQ(param_value(P_SITE), nullptr);
        Answer after = run(no_site);
        EXPECT_EQ(after.status, fresh.status);
        EXPECT_EQ(after.out, fresh.out);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(InProcessRun, InputTextStandsForStandardInput) {
    // A body shorter than CONTENT_LENGTH reads as no request at all: -7.
    environment = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=999"};
    input_ = kOrder;
    std::vector<char*> argv = {const_cast<char*>("module"), nullptr};
    EXPECT_EQ(run_module(1, argv.data()), 1);
    EXPECT_NE(out_.find("(code -7)"), std::string::npos) << out_;
}

}  // namespace
