// The five checks of the catalogue, and the bounds they enforce.
#include "params/checks.h"

#include <cstring>

#include "params/catalogue.h"
#include "params/errors.h"
#include "params/urls.h"

namespace {

// The rows of check_digits that have a length rule; every other row takes
// any number of digits.
// row        min max code
constexpr DigitLengthRule kDigitLengthRules[] = {
    {P_SITE,   7,  7,  E_SITE_LENGTH},
    {P_RANG,   2,  2,  E_RANG_LENGTH},
    {P_TOTAL,  3,  10, E_TOTAL_LENGTH},
    {P_BANQUE, 5,  5,  E_BANQUE_LENGTH},
};

}  // namespace

const DigitLengthRule* digit_length_rule(int row) {
    for (const DigitLengthRule& rule : kDigitLengthRules) {
        if (rule.row == row) return &rule;
    }
    return nullptr;
}

int check_digits(int row) {
    const char* v = param_value(row);
    std::size_t n = 0;
    for (; v[n] != '\0'; ++n) {
        if (v[n] < '0' || v[n] > '9') return E_NOT_DIGITS;
    }
    const DigitLengthRule* rule = digit_length_rule(row);
    if (rule == nullptr) return 0;
    return n >= rule->min_length && n <= rule->max_length ? 0 : rule->code;
}

int check_cmd_length(int row) {
    std::size_t n = std::strlen(param_value(row));
    return n >= kMinCmdLength && n <= kMaxCmdLength ? 0 : E_CMD_LENGTH;
}

int check_url_length(int row) {
    const char* v = param_value(row);
    // A control byte makes no URL: refused with the same code, since a line
    // feed in it would begin header lines of the request's own.
    return std::strlen(v) <= kMaxUrlLength && !has_control_byte(v) ? 0 : E_URL_LENGTH;
}

int check_three_chars(int row) {
    return std::strlen(param_value(row)) == kCodeLength ? 0 : E_CODE_LENGTH;
}

int email_fault(const char* v) {
    std::size_t n = std::strlen(v);
    // Only the presence of "@" and "." is tested, not their order.
    if (n < kMinEmailLength || n > kMaxEmailLength) return EMAIL_LENGTH;
    if (std::strchr(v, '@') == nullptr) return EMAIL_NO_AT;
    if (std::strchr(v, '.') == nullptr) return EMAIL_NO_DOT;
    if (std::strchr(v, '=') != nullptr) return EMAIL_EQUALS;
    return EMAIL_OK;
}

int check_email(int row) { return email_fault(param_value(row)) == EMAIL_OK ? 0 : E_EMAIL; }
