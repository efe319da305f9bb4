// What a URL of the catalogue must be before the program uses it: a
// server URL that a payment page posts to and the probe connects to, and
// the merchant's error URL that the error output sends the browser to.
#pragma once

#include <string_view>

// True when the text holds a control byte (below 0x20, or 0x7F): a line
// feed in a value written at the start of the output would begin header
// lines of the request's own.
bool has_control_byte(std::string_view text);

// True when a server URL may be probed and posted to: absolute "http://" or
// "https://" (in any letter case) and no control byte. Any other scheme
// ("javascript:" among them) would make the payment form run the text in
// the merchant's site instead of posting it.
bool server_url_usable(std::string_view url);

// True when the error output may send the browser to this error URL: no
// control byte, and either no scheme at all (a relative URL, the empty one
// included) or "http:" or "https:" in any letter case.
bool error_url_followable(std::string_view url);
