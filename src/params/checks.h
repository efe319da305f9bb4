// The checks of the catalogue. Each reads the value of the row it is given,
// which is non-empty when a check runs, prints nothing and returns 0 or one
// error code. One check per kind of value; the length rule that depends on
// the row sits inside it. The bounds are exported, so that the texts which
// state them (the inspector's explanations) are built from the same figures.
#pragma once

#include <cstddef>

// The length rule of a digit row: min_length to max_length digits, else
// `code`.
struct DigitLengthRule {
    int row;
    std::size_t min_length;
    std::size_t max_length;
    int code;
};

// The length rule of `row` in check_digits, or nullptr when it has none
// (any number of digits).
const DigitLengthRule* digit_length_rule(int row);

// The bounds of the other checks, in bytes.
inline constexpr std::size_t kMinCmdLength = 1;
inline constexpr std::size_t kMaxCmdLength = 2048;
inline constexpr std::size_t kMaxUrlLength = 150;
inline constexpr std::size_t kCodeLength = 3;
inline constexpr std::size_t kMinEmailLength = 6;
inline constexpr std::size_t kMaxEmailLength = 80;

// The faults of an e-mail address, in the order check_email looks for them:
// the first one met is the one an address has.
enum EmailFault : int {
    EMAIL_OK = 0,
    EMAIL_LENGTH,      // not kMinEmailLength to kMaxEmailLength bytes
    EMAIL_NO_AT,       // no "@" anywhere
    EMAIL_NO_DOT,      // no "." anywhere
    EMAIL_EQUALS,      // a "=" somewhere
};

// The first fault of the address `value` (NUL-terminated), or EMAIL_OK.
int email_fault(const char* value);

// Every byte a decimal digit, else -8; then the row's length rule:
// KVL_SITE 7 digits (-9), KVL_RANG 2 (-10), KVL_TOTAL 3 to 10 (-11),
// KVL_BANQUE 5 (-19); any length for the other rows.
int check_digits(int row);

// Order references: kMinCmdLength to kMaxCmdLength bytes, else -13.
int check_cmd_length(int row);

// URLs: at most kMaxUrlLength bytes and no control byte (below 0x20, or
// 0x7F), else -4.
int check_url_length(int row);

// Currency and language codes: exactly kCodeLength bytes, else -12.
int check_three_chars(int row);

// KVL_PORTEUR: no email_fault, else -16.
int check_email(int row);
