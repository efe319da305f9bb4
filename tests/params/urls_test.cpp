// The forms a server URL and the error URL must have to be used.
#include <gtest/gtest.h>

#include <string_view>

#include "params/urls.h"

namespace {

using namespace std::literals;

TEST(Urls, ServerUrlsAreAbsoluteHttpOrHttps) {
    struct Case { std::string_view url; bool usable; };
    const Case cases[] = {
        {"https://pay.example/cgi", true},    {"http://pay.example", true},
        {"HTTPS://pay.example/", true},       {"hTtP://pay.example/", true},
        {"http://", true},  // the probe then finds no host
        {"javascript:x//pay.example", false}, {"javascript:a//http://pay.example", false},
        {"ftp://pay.example/", false},        {"//pay.example/cgi", false},
        {"pay.example", false},               {"https:pay.example", false},
        {" http://pay.example", false},       {"httpx://pay.example", false},
        {"http://pay.example/\n", false},     {"http://pay.example/\x7F", false},
        {"http://pay.example/\t", false},     {"", false},
        {"http://pay.example/caf\xE9", true},
    };
    for (const Case& c : cases) EXPECT_EQ(server_url_usable(c.url), c.usable) << c.url;
}

TEST(Urls, ErrorUrlsAreRelativeHttpOrHttps) {
    struct Case { std::string_view url; bool followed; };
    // A colon counts as the end of a scheme only when no "/", "?" or "#" comes before it: "a/b:c"
    // is relative and passes, ":x" does not. The last text needs the sv suffix, which keeps both
    // bytes; as a plain literal it would end at the NUL and become the accepted empty text.
    const Case cases[] = {
        {"", true},                      {"erreur.html", true},       {"/cgi/erreur", true},
        {"//shop.example/e", true},      {"?a=b", true},              {"#x", true},
        {"http://shop.example/", true},  {"HTTPS://shop.example/", true}, {"http:e", true},
        {"a/b:c", true},                 {"a?b:c", true},             {"a#b:c", true},
        {"javascript:alert(1)", false},  {"JAVASCRIPT:x", false},     {"data:text/html,x", false},
        {"vbscript:x", false},           {" javascript:x", false},    {"'javascript:x", false},
        {":x", false},                   {"https\n://x", false},      {"/e\r\nSet-Cookie: a=b", false},
        {"e\x7F", false},                {"\0e"sv, false},
    };
    for (const Case& c : cases) EXPECT_EQ(error_url_followable(c.url), c.followed) << c.url;
}

}  // namespace
