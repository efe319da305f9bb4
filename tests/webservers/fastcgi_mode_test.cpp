// Each web server in FastCGI mode against the same server in CGI mode:
// the same requests to both, side by side, give the same status, the same
// headers made of the program's header lines and the same body, byte for
// byte. Left out: the outputs that are no valid CGI answer, a line without
// header lines (ping mode, and the bare redirect of KVL_OUTPUT=C), which
// each server reads in its own way, and differently in the two modes.
#include <gtest/gtest.h>
#include <httplib.h>

#include "form_page.h"
#include "tools/standin.h"
#include "webservers/webservers.h"

namespace {

const std::string kModule501 = MODULE_501;
const std::string kFcgi501 = FCGI_501;
const std::string kWorkRoot = WEB_WORK_DIR;

// One request of the table; "$PORT" in the query or body stands for the
// stand-in's port, "$CLOSED" for a port where nothing listens.
struct Case {
    const char* name;
    const char* method;  // "GET" or "POST"
    const char* query;   // GET: the query string; POST: the body
};

#define ORDER                                                                                       \
    "KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978&KVL_CMD=ORDER-0001" \
    "&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=montant%3AM%3Bref%3AR"                            \
    "&KVL_KORVEL=http%3A%2F%2F127.0.0.1%2Fcgi%2Fpay"

const Case kCases[] = {
    {"payment page, GET", "GET", ORDER "&KVL_PORT=$PORT"},
    {"payment page, POST", "POST", ORDER "&KVL_PORT=$PORT"},
    {"IMODE page", "POST", ORDER "&KVL_PORT=$PORT&KVL_SOURCE=IMODE"},
    {"WML deck", "POST", ORDER "&KVL_PORT=$PORT&KVL_SOURCE=WAP"},
    {"trace", "GET", ORDER "&KVL_PORT=$PORT&KVL_TRACE=1"},
    {"error page", "GET", "KVL_SITE=1999888"},
    {"error redirect page", "GET", "KVL_SITE=1999888&KVL_ERREUR=http%3A%2F%2Fshop.example%2Ferr.html"},
    {"no-server page", "GET", ORDER "&KVL_PORT=$CLOSED"},
    {"no request at all", "GET", ""},
};

// The headers that come from the program's header lines (the rest, such
// as Date, Server and how the length is given, are the web server's).
const char* const kProgramHeaders[] = {"Content-Type", "Cache-Control", "Pragma", "Location", "Set-Cookie"};

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// One of the two servers, on a site of its own.
struct Side {
    std::unique_ptr<WebServer> server;
    WebSite site;
    bool started = false;
};

class FastCgiModeTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (kFcgi501.empty()) GTEST_SKIP() << "no module-fcgi in this build (libfcgi-dev)";
        for (const std::string& name : {GetParam(), GetParam() + "-fcgi"}) {
            Side& side = name == GetParam() ? cgi : fcgi;
            side.server = make_web_server(name);
            ASSERT_NE(side.server, nullptr) << name;
            std::string why = side.server->unavailable();
            if (!why.empty()) GTEST_SKIP() << why;
        }
        ASSERT_EQ(standin.start(), "");
        for (Side* side : {&cgi, &fcgi}) {
            std::string name = "mode-" + side->server->name();
            ASSERT_EQ(prepare_site(kWorkRoot, name, kModule501, {}, &side->site), "");
            if (side == &fcgi) side->site.fcgi_program = kFcgi501;
            std::string why = side->server->start(side->site);
            if (why.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << why.substr(6);
            ASSERT_EQ(why, "") << side->server->name();
            side->started = true;
        }
    }
    void TearDown() override {
        for (Side* side : {&cgi, &fcgi})
            if (side->started) side->server->stop();
    }

    httplib::Result ask(const Side& side, const Case& c, const std::string& query) {
        httplib::Client client("127.0.0.1", static_cast<int>(side.site.port));
        client.set_read_timeout(20, 0);
        if (std::string(c.method) == "GET") return client.Get("/cgi-bin/module?" + query);
        return client.Post("/cgi-bin/module", query, "application/x-www-form-urlencoded");
    }

    Side cgi;
    Side fcgi;
    StandIn standin;
};

TEST_P(FastCgiModeTest, EveryAnswerIsTheCgiModesAnswer) {
    std::string closed = std::to_string(free_loopback_port());
    for (const Case& c : kCases) {
        std::string query = c.query;
        replace_all(query, "$PORT", std::to_string(standin.port));
        replace_all(query, "$CLOSED", closed);
        auto expected = ask(cgi, c, query);
        auto got = ask(fcgi, c, query);
        ASSERT_TRUE(expected) << c.name << ": CGI mode: " << httplib::to_string(expected.error()) << cgi.server->logs();
        ASSERT_TRUE(got) << c.name << ": FastCGI mode: " << httplib::to_string(got.error()) << fcgi.server->logs();
        EXPECT_EQ(got->status, expected->status) << c.name;
        for (const char* header : kProgramHeaders)
            EXPECT_EQ(got->get_header_value(header), expected->get_header_value(header)) << c.name << ": " << header;
        EXPECT_EQ(got->body, expected->body) << c.name;
        // The table reaches the pages it names, not a web server's own.
        EXPECT_EQ(expected->status, 200) << c.name << ": " << expected->body << cgi.server->logs();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, FastCgiModeTest, ::testing::Values("lighttpd", "apache", "nginx"), server_test_name);

}  // namespace
