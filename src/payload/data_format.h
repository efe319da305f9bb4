// What the writer and the reader of KVL_DATA share: the values of the
// characters of ALPHABET36, the rotation rule, the second check value and
// the longest texts. Only scrambler.cpp and data_reader.cpp include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "payload/crc16.h"
#include "payload/scrambler.h"

namespace data_format {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// The value of a character in ALPHABET36, or -1.
inline int alphabet_value(char c) {
    if (is_digit(c)) return c - '0';
    if (is_capital(c)) return c - 'A' + 10;
    return -1;
}

// The rotation that the first character of the rotated text announces.
inline int rotation_of(char first) { return is_capital(first) ? first - 'A' : DEFAULT_ROTATION; }

inline int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The second check value: the CRC of A0 A1, the "00" still reserved for B,
// the digits and A2 A3, fed in pieces so that the text needs no copy.
inline std::uint16_t whole_text_crc(const char* a, std::string_view digits) {
    const char head[4] = {a[0], a[1], '0', '0'};
    std::uint16_t crc = crc16_xmodem_update(0, head, 4);
    crc = crc16_xmodem_update(crc, digits.data(), digits.size());
    return crc16_xmodem_update(crc, a + 2, 2);
}

// The longest texts that a record of kMaxRecordLength bytes gives: the
// letters of digits_to_letters, and KVL_DATA itself.
inline constexpr std::size_t kMaxLettersLength = 2 * kMaxRecordLength + 8;
static_assert(kMaxDataLength == 4 + 2 * (kMaxLettersLength + 3) + 2);

}  // namespace data_format
