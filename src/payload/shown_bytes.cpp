// The shown form of bytes.
#include "payload/shown_bytes.h"

// Turns bytes into printable text: show_byte writes one byte's form without a NUL and returns its
// length, by which shown_bytes appends it.
std::size_t show_byte(unsigned char byte, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    // Tested before the printable range, which contains 0x5C and would let a lone backslash look
    // like an escape.
    if (byte == '\\') {
        out[0] = '\\';
        out[1] = '\\';
        return 2;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    out[0] = '\\';
    out[1] = 'x';
    // High half first: 0xE9 gives "E", then "9".
    out[2] = kHex[byte >> 4];
    out[3] = kHex[byte & 0x0F];
    return 4;
}

std::string shown_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    char piece[kMaxShownByte];
    for (unsigned char c : bytes) out.append(piece, show_byte(c, piece));
    return out;
}
