// The forms a server URL and the error URL must have to be used.
#include "params/urls.h"

#include <cstddef>

namespace {

// ASCII letters only: the platform's locale must not change what counts as
// "http".
bool equal_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool web_scheme(std::string_view scheme) {
    return equal_ignoring_case(scheme, "http") || equal_ignoring_case(scheme, "https");
}

}  // namespace

bool has_control_byte(std::string_view text) {
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

bool server_url_usable(std::string_view url) {
    if (has_control_byte(url)) return false;
    std::size_t colon = url.find("://");
    return colon != std::string_view::npos && web_scheme(url.substr(0, colon));
}

bool error_url_followable(std::string_view url) {
    if (has_control_byte(url)) return false;
    // A URL has a scheme when a ":" comes before any "/", "?" or "#"; a
    // browser would read anything before it (a blank, a quote included) as
    // the scheme's name, so only the two web schemes pass.
    std::size_t end = url.find_first_of(":/?#");
    if (end == std::string_view::npos || url[end] != ':') return true;
    return web_scheme(url.substr(0, end));
}
