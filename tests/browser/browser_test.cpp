// The whole hand-over in headless Chromium: a merchant's order form served
// by lighttpd, the page of `module` as a CGI program, and the stand-in
// payment server's answer. The stand-in listens on port 80 of 127.0.0.80,
// the default port of the form's action URL, since the browser posts to
// the URL's own port while the program probes KVL_PORT (80 too).
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "browser/webdriver.h"
#include "form_page.h"
#include "tools/standin.h"
#include "webservers/webservers.h"

namespace {

const std::string kModule501 = MODULE_501;
const std::string kWorkRoot = BROWSER_WORK_DIR;
const std::string kPayAddress = "127.0.0.80";
const std::string kPayUrl = "http://127.0.0.80/cgi/pay";

// Run in the merchant's origin, this would rename the page.
const std::string kScriptUrl = "javascript:document.title='pwned'";

const std::string kReturnUrl = "http://shop.example/ok?a=1&b='x'&c=\"y\"&d=\xE9";

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields order_fields(const std::string& cmd) {
    return {{"KVL_SITE", "1999888"},          {"KVL_RANG", "32"},
            {"KVL_IDENTIFIANT", "2"},         {"KVL_TOTAL", "1500"},
            {"KVL_DEVISE", "978"},            {"KVL_CMD", cmd},
            {"KVL_PORTEUR", "client@shop.example"}, {"KVL_RETOUR", "montant:M;ref:R"},
            {"KVL_EFFECTUE", kReturnUrl},     {"KVL_KORVEL", kPayUrl},
            {"KVL_PORT", "80"}};
}

// An HTML attribute value of windows-1252 bytes as character references
// (bytes 0xA0 to 0xFF are the same code points in Unicode).
std::string attr(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'')
            out += "&#" + std::to_string(c) + ";";
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

// A merchant's order form, posted by the shopper's click on "Pay".
std::string order_page(const Fields& fields) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>Order</title></head><body>\n"
        "<form name=\"order\" action=\"/cgi-bin/module\" method=\"post\">\n";
    for (const auto& [name, value] : fields)
        page += "<input type=\"hidden\" name=\"" + name + "\" value=\"" + attr(value) + "\">\n";
    return page + "<input type=\"submit\" id=\"pay\" value=\"Pay\">\n</form>\n</body></html>\n";
}

// Why 127.0.0.80 port 80 cannot be had, or an empty text.
std::string port_80_unavailable() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(80);
    inet_pton(AF_INET, kPayAddress.c_str(), &sa.sin_addr);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int e = errno;
    close(fd);
    if (rc == 0) return "";
    if (e == EACCES)
        return "port 80 needs root (the browser posts to the default port of the payment URL); CI runs as root";
    return kPayAddress + " port 80 cannot be bound: " + std::strerror(e);
}

class BrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skip_reason_ = Browser::unavailable();
        if (skip_reason_.empty()) skip_reason_ = make_web_server("lighttpd")->unavailable();
        if (skip_reason_.empty()) skip_reason_ = port_80_unavailable();
        if (!skip_reason_.empty()) return;
        std::error_code ec;
        std::filesystem::create_directories(kWorkRoot, ec);
        standin_ = new StandIn;
        setup_error_ = standin_->start(kPayAddress, 80);
        if (!setup_error_.empty()) return;
        std::vector<std::pair<std::string, std::string>> pages;
        Fields e = order_fields("ORDER-E");
        Fields wait = order_fields("ORDER-WAIT");
        wait.emplace_back("KVL_WAIT", "1500");
        Fields a = order_fields("ORDER-A");
        a.emplace_back("KVL_OUTPUT", "A");
        Fields none = order_fields("ORDER-NONE");
        none.back().second = std::to_string(free_loopback_port());  // KVL_PORT: nothing listens
        // The sample order form of deploy/, aimed at the stand-in server
        // by two fields of its own (the site's parameter file gives the
        // merchant's numbers, the same as every page here sends).
        std::string sample = sample_config("www/order.html", {{"</form>",
            "<input type=\"hidden\" name=\"KVL_KORVEL\" value=\"" + kPayUrl +
            "\">\n<input type=\"hidden\" name=\"KVL_PORT\" value=\"80\">\n</form>"}});
        // Crafted links: a script URL as the primary server (the page must
        // post to the backup) and as the error URL (the error page stays).
        Fields script_server = order_fields("ORDER-SCRIPT");
        for (auto& [name, value] : script_server) {
            if (name == "KVL_KORVEL") value = kScriptUrl + "//" + kPayAddress;
        }
        script_server.emplace_back("KVL_BACKUP1", kPayUrl);
        Fields script_error = order_fields("ORDER-SCRIPT-ERROR");
        for (auto& [name, value] : script_error) {
            if (name == "KVL_TOTAL") value = "12";  // -11
        }
        script_error.emplace_back("KVL_ERREUR", kScriptUrl);
        pages = {{"order_script_server.html", order_page(script_server)},
                 {"order_script_error.html", order_page(script_error)},
                 {"order_sample.html", sample},
                 {"order_e.html", order_page(e)},
                 {"order_wait.html", order_page(wait)},
                 {"order_a.html", order_page(a)},
                 {"order_none.html", order_page(none)}};
        site_ = new WebSite;
        setup_error_ = prepare_site(kWorkRoot, "lighttpd", kModule501, pages, site_);
        if (!setup_error_.empty()) return;
        if (write_file(site_->parameter_file, "KVL_SITE=1999888\nKVL_RANG=32\nKVL_IDENTIFIANT=2\n"
                                              "KVL_RETOUR=montant:M;ref:R\n") != 0)
            setup_error_ = "cannot write " + site_->parameter_file;
        if (!setup_error_.empty()) return;
        lighttpd_ = make_web_server("lighttpd").release();
        setup_error_ = lighttpd_->start(*site_);
        if (!setup_error_.empty()) return;
        browser_ = new Browser;
        setup_error_ = browser_->start(kWorkRoot);
    }
    static void TearDownTestSuite() {
        delete browser_;
        if (lighttpd_ != nullptr) lighttpd_->stop();
        delete lighttpd_;
        delete site_;
        delete standin_;
        browser_ = nullptr;
        lighttpd_ = nullptr;
        site_ = nullptr;
        standin_ = nullptr;
    }
    void SetUp() override {
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        ASSERT_EQ(setup_error_, "");
    }
    void TearDown() override {
        if (browser_ == nullptr || !skip_reason_.empty()) return;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string png = kWorkRoot + "/" + info->name() + ".png";
        EXPECT_TRUE(browser_->screenshot(png)) << browser_->error();
    }

    std::string shop(const std::string& page) {
        return "http://127.0.0.1:" + std::to_string(site_->port) + "/" + page;
    }
    std::string module_url() { return "http://127.0.0.1:" + std::to_string(site_->port) + "/cgi-bin/module"; }

    // What the stand-in read last, or null before any post.
    nlohmann::json last_reading() {
        httplib::Client c(kPayAddress, 80);
        auto res = c.Get("/last.json");
        if (!res || res->status != 200) return nullptr;
        return nlohmann::json::parse(res->body);
    }

    // The decoded record and every forwarded field equal what the
    // merchant's form sent.
    void expect_order_arrived(const nlohmann::json& answer, const Fields& sent) {
        ASSERT_FALSE(answer.is_null());
        const auto& data = answer.at("kvl_data");
        ASSERT_EQ(data.at("status"), "ok") << answer.dump(1);
        const auto& items = data.at("items");
        for (const auto& [name, value] : sent) {
            if (items.contains(name)) {
                EXPECT_EQ(items.at(name), shown(value)) << name;
            }
            // Parameters that the program reads but does not forward.
            if (name == "KVL_PORT" || name == "KVL_OUTPUT" || name == "KVL_WAIT" || name == "KVL_IDENTIFIANT")
                continue;
            const nlohmann::json* got = json_field(answer, name);
            ASSERT_NE(got, nullptr) << name << " was not forwarded: " << answer.dump(1);
            EXPECT_EQ(*got, shown(value)) << name;
        }
        EXPECT_EQ(*json_field(answer, "KVL_SOURCE"), "HTML");
        EXPECT_EQ(answer.at("path"), "/cgi/pay");
    }

    static std::string skip_reason_;
    static std::string setup_error_;
    static StandIn* standin_;
    static WebSite* site_;
    static WebServer* lighttpd_;
    static Browser* browser_;
};

std::string BrowserTest::skip_reason_;
std::string BrowserTest::setup_error_;
StandIn* BrowserTest::standin_ = nullptr;
WebSite* BrowserTest::site_ = nullptr;
WebServer* BrowserTest::lighttpd_ = nullptr;
Browser* BrowserTest::browser_ = nullptr;

TEST_F(BrowserTest, TheOrderReachesThePaymentServerUnchanged) {
    Browser& b = *browser_;
    ASSERT_TRUE(b.open(shop("order_e.html"))) << b.error();
    ASSERT_TRUE(b.click("#pay")) << b.error();
    // The page of module submits itself (variant 'E').
    ASSERT_TRUE(b.wait_for_url(kPayUrl, 20)) << b.url() << "\n" << b.source();
    EXPECT_EQ(b.title(), "Stand-in payment server");
    EXPECT_EQ(b.text_of("#status"), "KVL_DATA read, check values verified") << b.source();
    nlohmann::json answer = last_reading();
    expect_order_arrived(answer, order_fields("ORDER-E"));
    EXPECT_EQ(*json_field(answer, "KVL_EFFECTUE"), "http://shop.example/ok?a=1&b='x'&c=\"y\"&d=\\xE9");
}

TEST_F(BrowserTest, TheSampleOrderFormWorks) {
    Browser& b = *browser_;
    ASSERT_TRUE(b.open(shop("order_sample.html"))) << b.error();
    ASSERT_TRUE(b.click("#pay")) << b.error();
    ASSERT_TRUE(b.wait_for_url(kPayUrl, 20)) << b.url() << "\n" << b.source();
    nlohmann::json answer = last_reading();
    ASSERT_FALSE(answer.is_null());
    ASSERT_EQ(answer.at("kvl_data").at("status"), "ok") << answer.dump(1);
    EXPECT_EQ(answer.at("kvl_data").at("items").at("KVL_CMD"), "ORDER-0001");
    EXPECT_EQ(answer.at("kvl_data").at("items").at("KVL_TOTAL"), "1500");
    // The page's windows-1252 bytes arrive as they are.
    EXPECT_EQ(*json_field(answer, "KVL_EFFECTUE"), "http://shop.example/merci.html?ref=ORDER-0001&note=l'\\xE9t\\xE9");
    EXPECT_EQ(*json_field(answer, "KVL_ANNULE"), "http://shop.example/annule.html");
}

TEST_F(BrowserTest, WithKvlWaitThePageSubmitsAfterTheDelay) {
    Browser& b = *browser_;
    ASSERT_TRUE(b.open(shop("order_wait.html"))) << b.error();
    ASSERT_TRUE(b.click("#pay")) << b.error();
    ASSERT_TRUE(b.wait_for_url(module_url(), 10)) << b.url();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(b.url(), module_url()) << "left the page before the delay";
    ASSERT_TRUE(b.wait_for_url(kPayUrl, 20)) << b.url();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The delay runs from the page's load, a little before t0.
    EXPECT_GT(waited, 1.0);
    expect_order_arrived(last_reading(), order_fields("ORDER-WAIT"));
}

TEST_F(BrowserTest, VariantAWaitsForTheButton) {
    Browser& b = *browser_;
    ASSERT_TRUE(b.open(shop("order_a.html"))) << b.error();
    ASSERT_TRUE(b.click("#pay")) << b.error();
    ASSERT_TRUE(b.wait_for_url(module_url(), 10)) << b.url();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(b.url(), module_url()) << "the page submitted itself";
    nlohmann::json before = last_reading();
    if (!before.is_null()) {
        EXPECT_NE(before.at("kvl_data").at("items").at("KVL_CMD"), "ORDER-A") << "posted without a click";
    }
    ASSERT_TRUE(b.click("input[type=SUBMIT],input[type=submit]")) << b.error() << b.source();
    ASSERT_TRUE(b.wait_for_url(kPayUrl, 20)) << b.url();
    expect_order_arrived(last_reading(), order_fields("ORDER-A"));
}

TEST_F(BrowserTest, NoServerGivesTheNoServerPage) {
    Browser& b = *browser_;
    ASSERT_TRUE(b.open(shop("order_none.html"))) << b.error();
    ASSERT_TRUE(b.click("#pay")) << b.error();
    ASSERT_TRUE(b.wait_for_url(module_url(), 10)) << b.url();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(b.url(), module_url());
    EXPECT_NE(b.source().find("AUCUN SERVEUR DISPONIBLE"), std::string::npos) << b.source();
}

// A request could make a "javascript:" URL the form's action (the probe
// connected to the host after its "//") or the error URL: the script ran
// in the merchant's origin. Neither page runs it now.
TEST_F(BrowserTest, ScriptUrlAsTheServerIsNeverRun) {
    Browser& b = *browser_;
    ASSERT_TRUE(b.open(shop("order_script_server.html"))) << b.error();
    ASSERT_TRUE(b.click("#pay")) << b.error();
    // The primary slot is unusable: the page posts to the backup.
    ASSERT_TRUE(b.wait_for_url(kPayUrl, 20)) << b.url() << "\n" << b.title() << "\n" << b.source();
    EXPECT_EQ(b.title(), "Stand-in payment server");
    nlohmann::json answer = last_reading();
    ASSERT_FALSE(answer.is_null());
    EXPECT_EQ(answer.at("kvl_data").at("items").at("KVL_CMD"), "ORDER-SCRIPT");
}

TEST_F(BrowserTest, ScriptUrlAsTheErrorUrlIsNeverRun) {
    Browser& b = *browser_;
    ASSERT_TRUE(b.open(shop("order_script_error.html"))) << b.error();
    ASSERT_TRUE(b.click("#pay")) << b.error();
    ASSERT_TRUE(b.wait_for_url(module_url(), 10)) << b.url();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(b.url(), module_url());
    EXPECT_EQ(b.title(), "KORVEL");
    EXPECT_NE(b.source().find("KORVEL INPUT ERROR (code -11)"), std::string::npos) << b.source();
}

}  // namespace
