// Reading the payment form of a page of `module` as a browser does: the
// action URL of the first form and its hidden fields, with the character
// references of the attribute values decoded, and the body a browser posts
// for them, and where it goes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PageForm {
    bool found = false;  // a <form> with an action was found
    std::string action;
    std::string method;  // as written, upper-cased
    std::vector<std::pair<std::string, std::string>> fields;  // hidden inputs, in order
};

// The first <form ...> of `page` and the <input type=hidden> elements after
// it up to </form> (or the end). Tag and attribute names are matched
// without regard to case; values may be quoted with ' or " or unquoted.
PageForm read_page_form(std::string_view page);

// The attribute value with &amp; &lt; &gt; &quot; &apos; &#N; &#xH; decoded
// (a numeric reference above 255 is written in UTF-8); any other "&" stays.
std::string decode_references(std::string_view text);

// application/x-www-form-urlencoded as a browser writes it: letters,
// digits and "*-._" stay, a space becomes "+", every other byte "%HH".
std::string form_encode(std::string_view bytes);

// name=value&... of the fields.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

// Where a form's action sends the browser, when the payment server is the
// stand-in one on this machine. The stand-in server speaks plain HTTP, so an
// https:// action (every default URL of the program is one) is posted to in
// plain HTTP too: `https` records that the page asked for TLS.
struct PostTarget {
    std::string host;   // a dotted IPv4 address of 127.0.0.0/8
    int port = 0;       // the URL's, else 80 for http:// and 443 for https://
    std::string path;   // from the first "/" after the host, else "/"
    bool https = false;
};

// `action` read as an http:// or https:// URL (scheme in any letter case)
// of a loopback host. Returns 0, or 1 with `why` saying what was refused:
// another scheme, a port that is not 1 to 65535, a host that is not a
// loopback address.
int read_post_target(std::string_view action, PostTarget* target, std::string* why);
