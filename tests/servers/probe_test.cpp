// Host extraction, the reading of numbers for ports and time-outs, and the
// connect step against loopback servers.
#include <gtest/gtest.h>

#include <string>

#include "params/numbers.h"
#include "servers/probe.h"

namespace {

// The host starts as a non-empty text so that the rows expecting "" show that the function really
// wrote its result.
std::string host_of(const std::string& url) {
    std::string host = "unchanged";
    EXPECT_TRUE(host_from_url(url.c_str(), host)) << url;
    return host;
}

TEST(HostFromUrl, SchemeMarkersInTheirFixedOrder) {
    struct Case { const char* url; const char* host; };
    const Case cases[] = {
        {"https://pay.example/cgi/x.cgi", "pay.example"},
        {"http://pay.example/cgi/x.cgi", "pay.example"},
        {"https:pay.example/cgi", "pay.example"},
        {"http:pay.example/cgi", "pay.example"},
        {"//pay.example/cgi", "pay.example"},
        {"ftp://files.example/pub", "files.example"},
        {"pay.example", "pay.example"},
        {"pay.example:8443/cgi", "pay.example:8443"},
        {"https://user@pay.example?q=1/x", "user@pay.example?q=1"},
        // The first marker of the order wins, even when it stands later.
        {"http://a.example/?next=https://b.example/p", "b.example"},
        {"https://pay.example", "pay.example"},
        {"https:///path", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(host_of(c.url), c.host) << c.url;
}

TEST(HostFromUrl, TextAfterTheMarkerOf255BytesFitsOf256DoesNot) {
    std::string host;
    EXPECT_TRUE(host_from_url(("https://" + std::string(255, 'h')).c_str(), host));
    EXPECT_EQ(host.size(), 255u);
    // The path counts: the cut comes after the copy.
    EXPECT_FALSE(host_from_url(("https://h/" + std::string(254, 'p')).c_str(), host));
    // The refused text is "h/" and 254 letters, 256 bytes; a refusal also empties the host left by
    // the call before.
    EXPECT_TRUE(host.empty());
}

// Values too large stop at the 64-bit bounds, and a sign counts only directly before a digit, so
// "- 1" gives 0.
TEST(LeadingInteger, ReadsLikeAtoiWithoutOverflow) {
    struct Case { const char* text; long long value; };
    const Case cases[] = {
        {"443", 443}, {"  +12x", 12}, {"-5", -5}, {"abc", 0}, {"", 0},
        {"\t\n 7", 7}, {"2x", 2}, {"- 1", 0},
        {"99999999999999999999999", 9223372036854775807LL},
        {"-99999999999999999999999", -9223372036854775807LL - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(leading_integer(c.text), c.value) << c.text;
    EXPECT_EQ(leading_integer(nullptr), 0);
}

// The port is the value modulo 65536: 131515 is 2 * 65536 + 443. The 24-digit text is a multiple
// of 65536 and must give 0; taking the low bits of a value held at the 64-bit maximum would give
// 65535.
TEST(LeadingInteger, PortIsTheLow16Bits) {
    struct Case { const char* text; unsigned port; };
    const Case cases[] = {
        {"443", 443}, {"65535", 65535}, {"65536", 0}, {"65979", 443}, {"0", 0},
        {"x", 0}, {"-1", 65535}, {"655360000000000000000000", 0}, {"131515", 443},
    };
    for (const Case& c : cases) EXPECT_EQ(leading_integer_low16(c.text), c.port) << c.text;
}

}  // namespace
