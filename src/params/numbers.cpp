// Leading-integer reading shared by the request length, the ping flag, the
// time-outs and the port.
#include "params/numbers.h"

#include <climits>

namespace {

// Skips white space and reads the sign, as the C library does; returns the
// first digit position.
const char* skip_to_digits(const char* p, bool* negative) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    *negative = false;
    if (*p == '+' || *p == '-') *negative = (*p++ == '-');
    return p;
}

}  // namespace

long long leading_integer(const char* text) {
    if (text == nullptr) return 0;
    bool negative;
    const char* p = skip_to_digits(text, &negative);
    unsigned long long value = 0;
    const unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(LLONG_MIN)
                                              : static_cast<unsigned long long>(LLONG_MAX);
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    if (!negative) return static_cast<long long>(value);
    return value == limit ? LLONG_MIN : -static_cast<long long>(value);
}

unsigned leading_integer_low16(const char* text) {
    if (text == nullptr) return 0;
    bool negative;
    const char* p = skip_to_digits(text, &negative);
    unsigned value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFFu;
    return negative ? (0x10000u - value) & 0xFFFFu : value;
}
