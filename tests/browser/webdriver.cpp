/*
 * Drives a headless Chromium session by sending WebDriver requests over HTTP to chromedriver on a
 * loopback port. start() launches the driver, waits for its port and opens a session, whose id
 * then goes into the path of each later request, so the page methods need a successful start()
 * first. Requests go through command(), which records a transport failure, a reply that is not
 * JSON or a status other than 200 in error_. It never clears error_, so the methods that judge
 * success by it clear it first, directly or through element().
 */
#include "browser/webdriver.h"

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

const char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";

std::string chromium_binary() {
    // Debian's program itself; /usr/bin/chromium is a wrapper script.
    if (access("/usr/lib/chromium/chromium", X_OK) == 0) return "/usr/lib/chromium/chromium";
    return find_system_program("chromium");
}

// Gathers six bits per character and emits a byte once eight or more are waiting. For "TWFu" the
// first values are 19 and 22: the buffer is 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 = 77
// is 'M'; "an" follows.
std::string base64_decode(const std::string& in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    int bits = 0;
    unsigned buffer = 0;
    for (char c : in) {
        int v = value(c);
        // Characters outside the alphabet are skipped, '=' padding included; "TQ==" gives 'M' and
        // its four left-over bits are dropped.
        if (v < 0) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

Browser::~Browser() { stop(); }

std::string Browser::unavailable() {
    if (chromium_binary().empty()) return "Chromium is not installed (Debian package chromium)";
    if (find_system_program("chromedriver").empty())
        return "chromedriver is not installed (Debian package chromium-driver)";
    return "";
}

std::string Browser::start(const std::string& work_dir) {
    std::error_code ec;
    std::string profile = work_dir + "/profile";
    // A profile left by an earlier run would carry its state over, so it goes first. The
    // error_code overloads keep a file system error from throwing.
    std::filesystem::remove_all(profile, ec);
    std::filesystem::create_directories(profile, ec);
    port_ = free_loopback_port();
    std::string why = driver_.start(find_system_program("chromedriver"),
                                    {"--port=" + std::to_string(port_), "--allowed-ips=127.0.0.1"},
                                    work_dir + "/chromedriver.log");
    if (!why.empty()) return why;
    if (!driver_.wait_for_port("127.0.0.1", port_, 20)) return "chromedriver did not come up: " + driver_.log();

    nlohmann::json args = {"--headless",
                           "--disable-gpu",
                           "--disable-quic",
                           "--no-first-run",
                           "--disable-background-networking",
                           "--disable-component-update",
                           "--disable-sync",
                           "--disable-dev-shm-usage",
                           "--window-size=1024,768",
                           "--user-data-dir=" + profile};
    // Chromium's sandbox cannot run as root; elsewhere it stays on.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    // nlohmann::json makes an object of a braced list whose elements are all pairs starting with a
    // string, and an array of other lists; args is therefore an array, and this value nested
    // objects.
    nlohmann::json caps = {
        {"capabilities",
         {{"alwaysMatch",
           {{"browserName", "chrome"},
            {"pageLoadStrategy", "normal"},
            {"goog:chromeOptions", {{"binary", chromium_binary()}, {"args", args}}}}}}}};
    nlohmann::json r = command("POST", "/session", caps);
    if (!r.contains("value") || !r["value"].is_object() || !r["value"].contains("sessionId"))
        return "no browser session: " + r.dump() + "\n" + driver_.log();
    session_ = r["value"]["sessionId"].get<std::string>();
    return "";
}

void Browser::stop() {
    // The session must be deleted while the driver can still answer. Clearing session_ afterwards
    // keeps a second call, such as the destructor's after an explicit stop(), from sending another
    // DELETE.
    if (!session_.empty()) command("DELETE", "/session/" + session_);
    session_.clear();
    driver_.stop(SIGTERM, 5);
}

nlohmann::json Browser::command(const std::string& method, const std::string& path, const nlohmann::json& body) {
    httplib::Client client("127.0.0.1", static_cast<int>(port_));
    client.set_read_timeout(60, 0);
    httplib::Result res = method == "GET"      ? client.Get(path)
                          : method == "DELETE" ? client.Delete(path)
                                               : client.Post(path, body.is_null() ? "{}" : body.dump(),
                                                             "application/json");
    if (!res) {
        error_ = "no answer from chromedriver: " + httplib::to_string(res.error());
        return {};
    }
    nlohmann::json j = nlohmann::json::parse(res->body, nullptr, false);
    if (j.is_discarded()) {
        error_ = "not JSON: " + res->body.substr(0, 200);
        return {};
    }
    // An error status still returns the parsed reply, so a caller must look at error_ to tell it
    // from success.
    if (res->status != 200) error_ = j.dump();
    return j;
}

bool Browser::open(const std::string& url) {
    error_.clear();
    command("POST", "/session/" + session_ + "/url", {{"url", url}});
    return error_.empty();
}

std::string Browser::element(const std::string& css_selector) {
    error_.clear();
    nlohmann::json r =
        command("POST", "/session/" + session_ + "/element", {{"using", "css selector"}, {"value", css_selector}});
    if (!error_.empty() || !r["value"].is_object() || !r["value"].contains(kElementKey)) {
        // The driver's own message wins; this one covers a 200 reply without an element id, so
        // this return always leaves error_ set.
        if (error_.empty()) error_ = "no element " + css_selector + ": " + r.dump();
        return "";
    }
    return r["value"][kElementKey].get<std::string>();
}

bool Browser::click(const std::string& css_selector) {
    std::string id = element(css_selector);
    if (id.empty()) return false;
    command("POST", "/session/" + session_ + "/element/" + id + "/click", nlohmann::json::object());
    return error_.empty();
}

std::string Browser::text_of(const std::string& css_selector) {
    std::string id = element(css_selector);
    if (id.empty()) return "";
    nlohmann::json r = command("GET", "/session/" + session_ + "/element/" + id + "/text");
    // After a failed request r can be null; indexing a non-const null json adds the key with a
    // null value, so the result is an empty text.
    return r["value"].is_string() ? r["value"].get<std::string>() : "";
}

std::string Browser::url() {
    nlohmann::json r = command("GET", "/session/" + session_ + "/url");
    return r.contains("value") && r["value"].is_string() ? r["value"].get<std::string>() : "";
}

std::string Browser::title() {
    nlohmann::json r = command("GET", "/session/" + session_ + "/title");
    return r.contains("value") && r["value"].is_string() ? r["value"].get<std::string>() : "";
}

std::string Browser::source() {
    nlohmann::json r = command("GET", "/session/" + session_ + "/source");
    return r.contains("value") && r["value"].is_string() ? r["value"].get<std::string>() : "";
}

bool Browser::screenshot(const std::string& path) {
    error_.clear();
    nlohmann::json r = command("GET", "/session/" + session_ + "/screenshot");
    if (!error_.empty() || !r["value"].is_string()) return false;
    return write_file(path, base64_decode(r["value"].get<std::string>())) == 0;
}

// The URL is looked at before the clock, so even a timeout of 0 gets one check. A failed url()
// gives an empty text, which only an empty prefix matches, so polling goes on through driver
// errors until the time is up.
bool Browser::wait_for_url(const std::string& prefix, double timeout_seconds) {
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        if (url().rfind(prefix, 0) == 0) return true;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > timeout_seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
