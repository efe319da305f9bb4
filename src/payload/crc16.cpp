// CRC-16/XMODEM driven by a table of the 256 byte steps, computed when the
// program is compiled.
#include "payload/crc16.h"

#include <array>

namespace {

constexpr std::uint16_t kPolynomial = 0x1021;

// kTable[b] is the register change caused by the byte b entering the top of
// a zero register: eight most-significant-bit-first steps of the polynomial.
constexpr std::array<std::uint16_t, 256> make_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint16_t r = static_cast<std::uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ kPolynomial : r << 1);
        table[b] = r;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = make_table();

}  // namespace

std::uint16_t crc16_xmodem_update(std::uint16_t crc, const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ b) & 0xFF]);
    }
    return crc;
}

std::uint16_t crc16_xmodem(const char* data, std::size_t length) {
    return crc16_xmodem_update(0, data, length);
}

std::string crc16_text(std::uint16_t crc) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(4, '0');
    text[0] = kHex[(crc >> 12) & 0xF];
    text[1] = kHex[(crc >> 8) & 0xF];
    text[2] = kHex[(crc >> 4) & 0xF];
    text[3] = kHex[crc & 0xF];
    return text;
}

std::string crc16_hex(const char* data, std::size_t length) {
    return crc16_text(crc16_xmodem(data, length));
}
