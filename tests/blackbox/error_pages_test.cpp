// Black-box tests of the error output and the no-server page: the error
// page in the three output kinds, the redirect to KVL_ERREUR with NUMERR
// (variant 'C', KVL_BKGD, escaping, empty and over-long error URLs), and
// the no-server page with and without trace mode, in both release profiles.
//
// The error and no-server pages for browsers end with the operating-system
// block, whose "uname -a" line belongs to this machine; they are compared
// with the builders of page_texts.h, not with golden files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_texts.h"
#include "run_checks.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

Request on(Request request, const std::string& program) {
    request.program = program;
    return request;
}

Request with_env(Request request, const std::string& entry) {
    request.env.push_back(entry);
    return request;
}

// Requests that fail: -7 (KVL_SITE, the first required row, is missing) and
// -11 (a KVL_TOTAL of two digits, every row before it valid; the first
// KVL_TOTAL of the request wins over the one in kValidOrder).
const std::string kMissingSite = "KVL_TOTAL=1500";
const std::string kShortTotal = "KVL_TOTAL=12&" + kValidOrder;

// The redirect pages, from the page rules. `url` is the redirect URL as it
// stands in the page, escaped already.
const std::string kRedirectHead =
    "Content-type: text/html\nCache-Control: no-cache, no-store\nPragma: no-cache\n\n<HEAD>\n";

std::string refresh_line(const std::string& url) {
    return "<META HTTP-EQUIV=\"refresh\" CONTENT=\"0;URL=" + url + "\">";
}

std::string html_redirect(const std::string& url, const std::string& body_attribute = "",
                          const std::string& tag = "v501") {
    return kRedirectHead + refresh_line(url) + "\n</HEAD>\n<HTML>\n<BODY" + body_attribute + "><CENTER>\n" +
           module_comment(tag) + "</CENTER>\n<A HREF='#TOP' ONCLICK=\"history.go(-2);\">Retour</A>\n" + kPageEnd;
}

std::string imode_redirect(const std::string& url, const std::string& tag = "v501") {
    return kRedirectHead + refresh_line(url) + "\n</HEAD>\n<HTML>\n<BODY><CENTER>\n" + module_comment(tag) +
           "</CENTER>" + kPageEnd;
}

std::string wml_redirect(const std::string& url, const std::string& tag = "v501") {
    return kWmlPrologue + kBackTemplate + "<card id=\"card1\" title=\"Korvel Services\" ontimer=\"" + url +
           "\"> \n" + module_comment(tag) + "<timer value=\"20\"/>\n</card>\n</wml>\n";
}

const std::string kErrorUrl = "http://shop.example/erreur.html";

TEST(ErrorPages, ErrorPageInEachOutputKind) {
    // IMODE gets the HTML page; WAP the deck, which has no version block.
    run_cases({
        {"-7 HTML", post(kMissingSite), error_page(-7), 1},
        {"-7 HTML by GET", get(kMissingSite), error_page(-7), 1},
        {"-7 IMODE", post(kMissingSite + "&KVL_SOURCE=IMODE"), error_page(-7), 1},
        {"-7 WAP", post(kMissingSite + "&KVL_SOURCE=WAP"), wml_error_deck(-7), 1},
        {"-11 HTML", post(kShortTotal), error_page(-11), 1},
        {"-11 IMODE", post(kShortTotal + "&KVL_SOURCE=IMODE"), error_page(-11), 1},
        {"-11 WAP", post(kShortTotal + "&KVL_SOURCE=WAP"), wml_error_deck(-11), 1},
        // "KVL_ERREUR=" in the request leaves the value absent: no redirect.
        {"KVL_ERREUR= in the request", post(kMissingSite + "&KVL_ERREUR="), error_page(-7), 1},
    });
}

TEST(ErrorPages, Release401ErrorPages) {
    // Version block "221 - Sources 4.10"; the WML deck is the same.
    run_cases({
        {"-7 HTML", on(post(kMissingSite), kModule401), error_page(-7, true), 1},
        {"-11 IMODE", on(post(kShortTotal + "&KVL_SOURCE=IMODE"), kModule401), error_page(-11, true), 1},
        {"-7 WAP", on(post(kMissingSite + "&KVL_SOURCE=WAP"), kModule401), wml_error_deck(-7), 1},
    });
}

TEST(ErrorPages, RedirectInEachOutputKind) {
    const std::string erreur = "&KVL_ERREUR=" + kErrorUrl;
    run_cases({
        {"-7 HTML", post(kMissingSite + erreur), html_redirect(kErrorUrl + "?NUMERR=-7"), 1},
        {"-7 IMODE", post(kMissingSite + erreur + "&KVL_SOURCE=IMODE"), imode_redirect(kErrorUrl + "?NUMERR=-7"), 1},
        {"-7 WAP", post(kMissingSite + erreur + "&KVL_SOURCE=WAP"), wml_redirect(kErrorUrl + "?NUMERR=-7"), 1},
        {"-11 HTML", post(kShortTotal + erreur), html_redirect(kErrorUrl + "?NUMERR=-11"), 1},
        {"-11 WAP", post(kShortTotal + erreur + "&KVL_SOURCE=WAP"), wml_redirect(kErrorUrl + "?NUMERR=-11"), 1},
        // KVL_BKGD has no place in the IMODE redirect page.
        {"IMODE ignores KVL_BKGD", post(kMissingSite + erreur + "&KVL_SOURCE=IMODE&KVL_BKGD=fond.gif"),
         imode_redirect(kErrorUrl + "?NUMERR=-7"), 1},
        {"4.01 HTML", on(post(kMissingSite + erreur), kModule401), html_redirect(kErrorUrl + "?NUMERR=-7", "", "v401"),
         1},
        {"4.01 IMODE", on(post(kMissingSite + erreur + "&KVL_SOURCE=IMODE"), kModule401),
         imode_redirect(kErrorUrl + "?NUMERR=-7", "v401"), 1},
        {"4.01 WAP", on(post(kMissingSite + erreur + "&KVL_SOURCE=WAP"), kModule401),
         wml_redirect(kErrorUrl + "?NUMERR=-7", "v401"), 1},
    });
}

TEST(ErrorPages, RedirectVariantCIsTheBareUrl) {
    // Only a KVL_OUTPUT beginning with upper-case C counts: the URL alone,
    // no header, no line feed, in every output kind. Any other first
    // character (D, Z, lower-case c) gives the full redirect page.
    const std::string erreur = "&KVL_ERREUR=" + kErrorUrl;
    const std::string bare = kErrorUrl + "?NUMERR=-7";
    run_cases({
        {"C HTML", post(kMissingSite + erreur + "&KVL_OUTPUT=C"), bare, 1},
        {"C IMODE", post(kMissingSite + erreur + "&KVL_OUTPUT=C&KVL_SOURCE=IMODE"), bare, 1},
        {"C WAP", post(kMissingSite + erreur + "&KVL_OUTPUT=C&KVL_SOURCE=WAP"), bare, 1},
        {"Cx HTML", post(kMissingSite + erreur + "&KVL_OUTPUT=Cx"), bare, 1},
        {"C, KVL_BKGD ignored", post(kMissingSite + erreur + "&KVL_OUTPUT=C&KVL_BKGD=fond.gif"), bare, 1},
        {"C 4.01 WAP", on(post(kMissingSite + erreur + "&KVL_OUTPUT=C&KVL_SOURCE=WAP"), kModule401), bare, 1},
        {"D HTML", post(kMissingSite + erreur + "&KVL_OUTPUT=D"), html_redirect(bare), 1},
        {"Z HTML", post(kMissingSite + erreur + "&KVL_OUTPUT=Z"), html_redirect(bare), 1},
        {"c HTML", post(kMissingSite + erreur + "&KVL_OUTPUT=c"), html_redirect(bare), 1},
        {"c IMODE", post(kMissingSite + erreur + "&KVL_OUTPUT=c&KVL_SOURCE=IMODE"), imode_redirect(bare), 1},
        {"D WAP", post(kMissingSite + erreur + "&KVL_OUTPUT=D&KVL_SOURCE=WAP"), wml_redirect(bare), 1},
        {"c WAP", post(kMissingSite + erreur + "&KVL_OUTPUT=c&KVL_SOURCE=WAP"), wml_redirect(bare), 1},
    });
}

TEST(ErrorPages, RedirectBackground) {
    // Apostrophes and no blank after "=", unlike the payment page. A present
    // but empty KVL_BKGD can only come from the environment (the request
    // gives an absent value for "KVL_BKGD="), hence the mode text "12".
    const std::string erreur = "&KVL_ERREUR=" + kErrorUrl;
    const std::string url = kErrorUrl + "?NUMERR=-7";
    run_cases({
        {"image", post(kMissingSite + erreur + "&KVL_BKGD=images/fond.gif"),
         html_redirect(url, " BACKGROUND='images/fond.gif'"), 1},
        {"colour", post(kMissingSite + erreur + "&KVL_BKGD=%23FFCC00"), html_redirect(url, " BGCOLOR='#FFCC00'"), 1},
        {"colour name", post(kMissingSite + erreur + "&KVL_BKGD=navy"), html_redirect(url, " BGCOLOR='navy'"), 1},
        {"escaped", post(kMissingSite + erreur + "&KVL_BKGD=l%27%22fond%22.gif"),
         html_redirect(url, " BACKGROUND='l&#39;&quot;fond&quot;.gif'"), 1},
        {"present but empty", with_env(post("KVL_MODE=12&" + kMissingSite + erreur), "KVL_BKGD="),
         html_redirect(url), 1},
    });
}

TEST(ErrorPages, EmptyErrorUrlRedirectsRelative) {
    // Present but empty (from the environment): the relative "?NUMERR=-7".
    Request base = with_env(post("KVL_MODE=12&" + kMissingSite), "KVL_ERREUR=");
    run_cases({
        {"HTML", base, html_redirect("?NUMERR=-7"), 1},
        {"IMODE", with_env(base, "KVL_SOURCE=IMODE"), imode_redirect("?NUMERR=-7"), 1},
        {"WAP", with_env(base, "KVL_SOURCE=WAP"), wml_redirect("?NUMERR=-7"), 1},
        {"C", with_env(base, "KVL_OUTPUT=C"), "?NUMERR=-7", 1},
    });
}

TEST(ErrorPages, OverlongErrorUrlStillRedirectsWhole) {
    // 151 characters is the first length that fails the URL check (-4, every
    // row before KVL_ERREUR valid); 400 is well past any 256-byte buffer.
    for (std::size_t length : {151u, 400u}) {
        const std::string prefix = "http://shop.example/";
        const std::string url = prefix + std::string(length - prefix.size(), 'e');
        ASSERT_EQ(url.size(), length);
        const std::string body = kValidOrder + "&KVL_ERREUR=" + url;
        run_cases({
            {"HTML " + std::to_string(length), post(body), html_redirect(url + "?NUMERR=-4"), 1},
            {"IMODE " + std::to_string(length), post(body + "&KVL_SOURCE=IMODE"), imode_redirect(url + "?NUMERR=-4"),
             1},
            {"WAP " + std::to_string(length), post(body + "&KVL_SOURCE=WAP"), wml_redirect(url + "?NUMERR=-4"), 1},
            {"C " + std::to_string(length), post(body + "&KVL_OUTPUT=C"), url + "?NUMERR=-4", 1},
        });
    }
}

TEST(ErrorPages, RedirectUrlEscaping) {
    // & < > " ' as character references in the attributes, "$" doubled in
    // the WML deck only; the bare URL of variant 'C' goes out unchanged.
    const std::string raw = "http://shop.example/err?a=1&b='x'\"<y>$z";
    const std::string encoded = "http://shop.example/err?a=1%26b=%27x%27%22%3Cy%3E%24z";
    const std::string html = "http://shop.example/err?a=1&amp;b=&#39;x&#39;&quot;&lt;y&gt;$z?NUMERR=-7";
    const std::string wml = "http://shop.example/err?a=1&amp;b=&#39;x&#39;&quot;&lt;y&gt;$$z?NUMERR=-7";
    const std::string body = kMissingSite + "&KVL_ERREUR=" + encoded;
    run_cases({
        {"HTML", post(body), html_redirect(html), 1},
        {"IMODE", post(body + "&KVL_SOURCE=IMODE"), imode_redirect(html), 1},
        {"WAP", post(body + "&KVL_SOURCE=WAP"), wml_redirect(wml), 1},
        {"C HTML", post(body + "&KVL_OUTPUT=C"), raw + "?NUMERR=-7", 1},
        {"C WAP", post(body + "&KVL_OUTPUT=C&KVL_SOURCE=WAP"), raw + "?NUMERR=-7", 1},
    });
}

// A request that sets KVL_ERREUR to a text with a line feed used to begin
// the bare redirect with header lines of its own (a cookie, a page of its
// own), and to a "javascript:" URL sent the browser to run it. An error URL
// with a control byte or a scheme other than http and https is not
// followed: the error page of the request's kind, in every variant.
TEST(ErrorPages, HeaderInjectionAndScriptUrlsThroughTheErrorUrl) {
    const std::vector<std::string> refused = {
        "Set-Cookie:%20sid=x%0AContent-type:%20text/html%0A%0A<script>alert(1)</script>",
        "http://shop.example/e%0D%0ASet-Cookie:%20sid=x",
        "http://shop.example/%09e",
        "http://shop.example/e%7F",
        "http://shop.example/e%1B",
        "javascript:alert(1)",
        "JavaScript:alert(1)//http://shop.example/",
        "data:text/html,<script>alert(1)</script>",
        "vbscript:msgbox(1)",
        "%20javascript:alert(1)",
        "mailto:shop@shop.example",
    };
    for (const std::string& url : refused) {
        const std::string body = kMissingSite + "&KVL_ERREUR=" + url;
        run_cases({
            {url + " HTML", post(body), error_page(-7), 1},
            {url + " IMODE", post(body + "&KVL_SOURCE=IMODE"), error_page(-7), 1},
            {url + " WAP", post(body + "&KVL_SOURCE=WAP"), wml_error_deck(-7), 1},
            {url + " C HTML", post(body + "&KVL_OUTPUT=C"), error_page(-7), 1},
            {url + " C WAP", post(body + "&KVL_OUTPUT=C&KVL_SOURCE=WAP"), wml_error_deck(-7), 1},
        });
    }
    // Every other row valid: the control byte fails the URL check itself.
    run_cases({
        {"-4 for a line feed", post(kValidOrder + "&KVL_ERREUR=http://shop.example/%0A"), error_page(-4), 1},
        {"-4 for a line feed, C", post(kValidOrder + "&KVL_OUTPUT=C&KVL_ERREUR=http://shop.example/%0A"),
         error_page(-4), 1},
        {"-4 from the environment", with_env(post("KVL_MODE=12&" + kValidOrder), "KVL_ERREUR=http://e/\r"),
         error_page(-4), 1},
    });
}

TEST(ErrorPages, RelativeAndWebErrorUrlsAreFollowed) {
    // No scheme (a ":" only after a "/", "?" or "#"), or http and https in
    // any letter case.
    for (const std::string url : {"/erreur.html", "erreur.html", "//shop.example/e", "HTTPS://shop.example/e",
                                  "Http://shop.example/e", "http:erreur.html", "a/b:c", "e?next=x:y", "e#x:y"}) {
        const std::string body = kMissingSite + "&KVL_ERREUR=" + url;
        run_cases({
            {url + " HTML", post(body), html_redirect(url + "?NUMERR=-7"), 1},
            {url + " WAP", post(body + "&KVL_SOURCE=WAP"), wml_redirect(url + "?NUMERR=-7"), 1},
            {url + " C", post(body + "&KVL_OUTPUT=C"), url + "?NUMERR=-7", 1},
        });
    }
}

TEST(ErrorPages, NoServerPage) {
    // Nothing listens on the port at any default host (127.0.0.1 to .4 in
    // the test builds): every slot is refused at once, so no time-out is met.
    // The trace lines show the run-time library's errno (kConnectErrno).
    unsigned port = 0;
    ASSERT_EQ(find_free_port({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, &port), 0);
    const std::string body = kValidOrder + "&KVL_PORT=" + std::to_string(port);
    const std::string trace_page = kTraceHead + connect_trace(kConnectErrno, "127.0.0.1") + connect_trace(kConnectErrno, "127.0.0.2") +
                                   connect_trace(kConnectErrno, "127.0.0.3") + connect_trace(kConnectErrno, "127.0.0.4") + kTraceFoot;
    run_cases({
        {"HTML", post(body), no_server_page(), 0},
        {"IMODE", post(body + "&KVL_SOURCE=IMODE"), no_server_page(), 0},
        {"WAP", post(body + "&KVL_SOURCE=WAP"), wml_no_server_deck(), 0},
        // In trace mode (any non-empty KVL_TRACE, "0" too) the trace page is
        // the whole output for HTML and IMODE; WAP adds its deck after it.
        {"HTML trace", post(body + "&KVL_TRACE=1"), trace_page, 0},
        {"IMODE trace", post(body + "&KVL_TRACE=0&KVL_SOURCE=IMODE"), trace_page, 0},
        {"WAP trace", post(body + "&KVL_TRACE=1&KVL_SOURCE=WAP"), trace_page + wml_no_server_deck(), 0},
        {"4.01 HTML", on(post(body), kModule401), no_server_page(true), 0},
        {"4.01 IMODE", on(post(body + "&KVL_SOURCE=IMODE"), kModule401), no_server_page(true), 0},
        {"4.01 WAP trace", on(post(body + "&KVL_TRACE=1&KVL_SOURCE=WAP"), kModule401), trace_page + wml_no_server_deck(),
         0},
    });
}

}  // namespace
