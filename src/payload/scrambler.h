// The scrambler that turns the payment record into the value of KVL_DATA,
// and the reader that turns such a value back into the record.
#pragma once

#include <string>
#include <string_view>

// Constants of the payment data format, shared with the payment server.
inline constexpr int ODD_DIGIT_SHIFT = 33;         // "0".."9" -> "Q".."Z"
inline constexpr char DEFAULT_MARKER = 'K';
inline constexpr int DEFAULT_ROTATION = 11;
inline constexpr char PAD_TEXT[] = "Z9Z";

// The KVL_DATA value of the current catalogue values: the record, the
// marker letter from KVL_PORTEUR and the site digits from KVL_SITE and
// KVL_RANG, under this build's release tag. Cannot fail.
std::string build_payment_data();

// The KVL_DATA value of one record. `porteur` gives the marker letter
// (nullptr counts as empty); `site_digits` are the nine digits inserted in
// turn; `tag` is the release tag ("v501" or "v401").
std::string encode_payment_data(std::string_view record, const char* porteur,
                                std::string_view site_digits, std::string_view tag);
