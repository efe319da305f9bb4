// The five checks of the catalogue.
#include "params/checks.h"

#include <cstring>

#include "params/catalogue.h"
#include "params/errors.h"
#include "params/urls.h"

int check_digits(int row) {
    const char* v = param_value(row);
    std::size_t n = 0;
    for (; v[n] != '\0'; ++n) {
        if (v[n] < '0' || v[n] > '9') return E_NOT_DIGITS;
    }
    switch (row) {
        case P_SITE: return n == 7 ? 0 : E_SITE_LENGTH;
        case P_RANG: return n == 2 ? 0 : E_RANG_LENGTH;
        case P_TOTAL: return n >= 3 && n <= 10 ? 0 : E_TOTAL_LENGTH;
        case P_BANQUE: return n == 5 ? 0 : E_BANQUE_LENGTH;
        default: return 0;
    }
}

int check_cmd_length(int row) {
    std::size_t n = std::strlen(param_value(row));
    return n >= 1 && n <= 2048 ? 0 : E_CMD_LENGTH;
}

int check_url_length(int row) {
    const char* v = param_value(row);
    // A control byte makes no URL: refused with the same code, since a line
    // feed in it would begin header lines of the request's own.
    return std::strlen(v) <= 150 && !has_control_byte(v) ? 0 : E_URL_LENGTH;
}

int check_three_chars(int row) {
    return std::strlen(param_value(row)) == 3 ? 0 : E_CODE_LENGTH;
}

int check_email(int row) {
    const char* v = param_value(row);
    std::size_t n = std::strlen(v);
    // Only the presence of "@" and "." is tested, not their order.
    if (n < 6 || n > 80) return E_EMAIL;
    if (std::strchr(v, '@') == nullptr || std::strchr(v, '.') == nullptr) return E_EMAIL;
    if (std::strchr(v, '=') != nullptr) return E_EMAIL;
    return 0;
}
