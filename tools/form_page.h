// Reading the payment form of a page of `module` as a browser does: the
// action URL of the first form and its hidden fields, with the character
// references of the attribute values decoded, and the body a browser posts
// for them.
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
