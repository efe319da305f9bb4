// Debian's headless Chromium driven through chromedriver's WebDriver
// interface (JSON over HTTP on a loopback port): open a URL, find and
// click an element, read the URL, title and page source, take a
// screenshot. Never a downloaded browser.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "support/run_program.h"
#include "support/service.h"

class Browser {
public:
    Browser() = default;
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Why Chromium or chromedriver cannot be run here, or an empty text.
    static std::string unavailable();

    // Starts chromedriver and one headless Chromium session with a new
    // empty profile under `work_dir`. Returns an empty text or why not.
    std::string start(const std::string& work_dir);
    void stop();

    // Each returns false (and sets error()) when the driver refuses.
    bool open(const std::string& url);
    bool click(const std::string& css_selector);
    std::string url();
    std::string title();
    std::string source();
    // The text of the element, or an empty text.
    std::string text_of(const std::string& css_selector);
    // Writes a PNG of the window to `path`.
    bool screenshot(const std::string& path);

    // Waits until url() starts with `prefix`, at most `timeout_seconds`.
    bool wait_for_url(const std::string& prefix, double timeout_seconds);

    const std::string& error() const { return error_; }
    std::string log() const { return driver_.log(); }

private:
    nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body = {});
    std::string element(const std::string& css_selector);

    Service driver_;
    unsigned port_ = 0;
    std::string session_;
    std::string error_;
};
