// `module` as a CGI program of real web servers on 127.0.0.1, and
// `module-fcgi` behind the same servers in FastCGI mode: the status and
// headers each server derives from the program's header lines, a GET and
// a POST order whose form then reaches the stand-in payment server, the
// error page, the error redirect, the WML deck and ping mode.
#include <gtest/gtest.h>
#include <httplib.h>

#include "form_page.h"
#include "tools/standin.h"
#include "webservers/webservers.h"

namespace {

const std::string kModule501 = MODULE_501;
const std::string kFcgi501 = FCGI_501;
const std::string kWorkRoot = WEB_WORK_DIR;

const std::string kReturnUrl = "http://shop.example/ok?a=1&b='x'&c=\"y\"&d=\xE9";

std::string order_query(unsigned standin_port, const std::string& extra = "") {
    return "KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978"
           "&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=montant%3AM%3Bref%3AR"
           "&KVL_EFFECTUE=" + form_encode(kReturnUrl) +
           "&KVL_KORVEL=http%3A%2F%2F127.0.0.1%2Fcgi%2Fpay&KVL_PORT=" + std::to_string(standin_port) + extra;
}

class WebServerTest : public WebServerTestBase {
protected:
    void prepare() override {
        if (fastcgi_mode(GetParam()) && kFcgi501.empty()) GTEST_SKIP() << "no module-fcgi in this build (libfcgi-dev)";
        ASSERT_EQ(standin.start(), "");
        ASSERT_EQ(prepare_site(kWorkRoot, GetParam(), kModule501, {{"index.html", "<html>shop</html>\n"}}, &site), "");
        if (fastcgi_mode(GetParam())) site.fcgi_program = kFcgi501;
    }
    httplib::Client client() {
        httplib::Client c("127.0.0.1", static_cast<int>(site.port));
        c.set_read_timeout(20, 0);
        return c;
    }

    // The page's form posted to the stand-in: the JSON of what it read.
    nlohmann::json submit(const std::string& page) {
        PageForm form = read_page_form(page);
        EXPECT_TRUE(form.found) << page;
        EXPECT_EQ(form.action, "http://127.0.0.1/cgi/pay");
        httplib::Client c("127.0.0.1", static_cast<int>(standin.port));
        auto res = c.Post("/json/cgi/pay", form_body(form.fields), "application/x-www-form-urlencoded");
        EXPECT_TRUE(res);
        if (!res) return {};
        return nlohmann::json::parse(res->body);
    }

    void expect_page_headers(const httplib::Result& res, const std::string& type) {
        ASSERT_TRUE(res) << httplib::to_string(res.error()) << "\n" << logs();
        EXPECT_EQ(res->status, 200) << res->body << logs();
        EXPECT_EQ(res->get_header_value("Content-Type"), type);
        if (type == "text/html") {
            EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache, no-store");
            EXPECT_EQ(res->get_header_value("Pragma"), "no-cache");
        }
    }

    void expect_order_read(const nlohmann::json& answer) {
        const auto& data = answer.at("kvl_data");
        ASSERT_EQ(data.at("status"), "ok") << answer.dump(1);
        EXPECT_EQ(data.at("items").at("KVL_TOTAL"), "1500");
        EXPECT_EQ(data.at("items").at("KVL_CMD"), "ORDER-0001");
        EXPECT_EQ(data.at("items").at("KVL_RETOUR"), "montant:M;ref:R");
        const nlohmann::json* effectue = json_field(answer, "KVL_EFFECTUE");
        ASSERT_NE(effectue, nullptr);
        EXPECT_EQ(*effectue, shown(kReturnUrl));
    }

    StandIn standin;
};

TEST_P(WebServerTest, GetGivesThePaymentPage) {
    auto res = client().Get("/cgi-bin/module?" + order_query(standin.port));
    expect_page_headers(res, "text/html");
    if (!res) return;
    EXPECT_NE(res->body.find("<BODY onload=\"document.KORVEL.submit();\">"), std::string::npos) << res->body;
    // No header line of the program is left in the body.
    EXPECT_EQ(res->body.rfind("<HTML>\n", 0), 0u) << res->body;
    expect_order_read(submit(res->body));
}

TEST_P(WebServerTest, PostGivesThePaymentPage) {
    auto res = client().Post("/cgi-bin/module", order_query(standin.port, "&KVL_SOURCE=IMODE"),
                             "application/x-www-form-urlencoded");
    expect_page_headers(res, "text/html");
    if (!res) return;
    EXPECT_NE(res->body.find("name=KVL_SOURCE value='IMODE'"), std::string::npos) << res->body;
    expect_order_read(submit(res->body));
}

TEST_P(WebServerTest, WapGivesTheWmlDeck) {
    auto res = client().Post("/cgi-bin/module", order_query(standin.port, "&KVL_SOURCE=WAP"),
                             "application/x-www-form-urlencoded");
    expect_page_headers(res, "text/vnd.wap.wml");
    if (!res) return;
    EXPECT_EQ(res->body.rfind("<?xml version=\"1.0\"?>\n", 0), 0u) << res->body;
}

TEST_P(WebServerTest, AMissingParameterGivesTheErrorPage) {
    auto res = client().Get("/cgi-bin/module?KVL_SITE=1999888");
    expect_page_headers(res, "text/html");
    if (!res) return;
    EXPECT_NE(res->body.find("<B>KORVEL INPUT ERROR (code "), std::string::npos) << res->body;
}

// The program answers an error with KVL_ERREUR set by a page that sends
// the browser on at once (a refresh line): a page, not a CGI Location
// header, so the web server's status stays 200.
TEST_P(WebServerTest, AnErrorWithKvlErreurSendsTheBrowserThere) {
    auto res = client().Get("/cgi-bin/module?KVL_SITE=1999888&KVL_ERREUR=http%3A%2F%2Fshop.example%2Ferr.html");
    expect_page_headers(res, "text/html");
    if (!res) return;
    EXPECT_TRUE(res->get_header_value("Location").empty());
    EXPECT_NE(res->body.find("<META HTTP-EQUIV=\"refresh\" CONTENT=\"0;URL=http://shop.example/err.html?NUMERR=-"),
              std::string::npos)
        << res->body;
}

TEST_P(WebServerTest, NoServerGivesTheNoServerPage) {
    unsigned closed = free_loopback_port();
    auto res = client().Get("/cgi-bin/module?" + order_query(closed));
    expect_page_headers(res, "text/html");
    if (!res) return;
    EXPECT_NE(res->body.find("AUCUN SERVEUR DISPONIBLE"), std::string::npos) << res->body;
}

// Ping mode writes its one line without CGI header lines: it is meant for
// a program that runs `module` itself. Through a web server, "Serveur: URL"
// reads as a header line never ended by an empty line, which every server
// here refuses (status 500 or 502), lighttpd only at times; lighttpd
// passes "Aucun serveur disponible" on as the body, since it has no colon. In FastCGI mode the
// same bytes meet other readers: lighttpd refuses both lines, Apache's
// mod_proxy_fcgi passes both on as the body with status 200. These tests
// record that behaviour; a ping through a web server needs a header line
// first.
TEST_P(WebServerTest, PingModeWithAServerIsNoValidCgiAnswer) {
    auto res = client().Get("/cgi-bin/module?KVL_PING=1&KVL_KORVEL=http%3A%2F%2F127.0.0.1%2Fcgi%2Fpay&KVL_PORT=" +
                            std::to_string(standin.port));
    ASSERT_TRUE(res) << logs();
    if (GetParam() == "apache-fcgi") {
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "Serveur: http://127.0.0.1/cgi/pay\n");
    } else if (GetParam() == "lighttpd" && res->status == 200) {
        // lighttpd's reading depends on how the output arrives: measured
        // here both ways, 500 or the line as the body.
        EXPECT_EQ(res->body, "Serveur: http://127.0.0.1/cgi/pay\n");
    } else {
        EXPECT_GE(res->status, 500) << res->body;
        EXPECT_EQ(res->body.find("Serveur:"), std::string::npos) << res->body;
    }
}

TEST_P(WebServerTest, PingModeWithoutAServer) {
    auto res = client().Get("/cgi-bin/module?KVL_PING=1&KVL_KORVEL=http%3A%2F%2F127.0.0.1%2Fcgi%2Fpay&KVL_PORT=" +
                            std::to_string(free_loopback_port()));
    ASSERT_TRUE(res) << logs();
    if (GetParam() == "lighttpd" || GetParam() == "apache-fcgi") {
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "Aucun serveur disponible\n");
    } else {
        EXPECT_GE(res->status, 500) << res->body;
    }
}

// A crafted link whose error URL (bare redirect) or server URL (ping line)
// held a line feed made every server here answer with the link's own
// Set-Cookie header and page. The error URL is not followed: the error page.
TEST_P(WebServerTest, HeaderInjectionThroughACraftedLinkSetsNoHeader) {
    // Posted: lighttpd refuses a GET whose query holds an encoded control
    // byte, a POST body reaches the program whatever it holds.
    auto res = client().Post(
        "/cgi-bin/module",
        "KVL_OUTPUT=C&KVL_ERREUR=Set-Cookie%3A%20sid%3Dx%0AContent-type%3A%20text%2Fhtml%0A%0A"
        "%3Cscript%3Ealert(1)%3C%2Fscript%3E",
        "application/x-www-form-urlencoded");
    expect_page_headers(res, "text/html");
    if (!res) return;
    EXPECT_FALSE(res->has_header("Set-Cookie"));
    EXPECT_NE(res->body.find("<B>KORVEL INPUT ERROR (code -7)</B>"), std::string::npos) << res->body;
    EXPECT_EQ(res->body.find("<script>"), std::string::npos) << res->body;

    // The server URL with a line feed is not used: the ping finds no server
    // (how each web server relays that line is recorded above).
    auto ping = client().Post("/cgi-bin/module",
                              "KVL_PING=1&KVL_KORVEL=http%3A%2F%2F127.0.0.1%2F%0ASet-Cookie%3A%20sid%3Dx&KVL_PORT=" +
                                  std::to_string(standin.port),
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(ping) << logs();
    EXPECT_FALSE(ping->has_header("Set-Cookie"));
    EXPECT_EQ(ping->body.find("Set-Cookie"), std::string::npos) << ping->body;
    EXPECT_EQ(ping->body.find("Serveur:"), std::string::npos) << ping->body;
}

INSTANTIATE_TEST_SUITE_P(Servers, WebServerTest,
                         ::testing::Values("lighttpd", "apache", "nginx", "lighttpd-fcgi", "apache-fcgi", "nginx-fcgi",
                                           "lighttpd-socket-fcgi"),
                         server_test_name);

}  // namespace
