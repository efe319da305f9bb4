// CRC-16/XMODEM: the published check value, further vectors computed bit by
// bit by tools/golden_data.py, feeding in pieces, and the text form.
#include "payload/crc16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CrcCase {
    std::string data;
    const char* hex;
};

TEST(Crc16, KnownVectors) {
    const CrcCase cases[] = {
        // The check value of CRC-16/XMODEM in the CRC catalogue (the
        // catalogue of parametrised CRC algorithms): "123456789" -> 0x31C3.
        {"123456789", "31C3"},
        // No bytes leave the register at its initial value.
        {"", "0000"},
        // From tools/golden_data.py's bit-by-bit CRC: one byte, a byte above
        // 127 (a signed char must not be sign-extended into the register),
        // a zero byte, and the bytes the format meets.
        {"A", "58E5"},
        {"\xFF", "1EF0"},
        {std::string(1, '\0'), "0000"},
        {"0000", "DA8A"},
        {"\xE9\x0A\x80", "40E3"},
    };
    for (const CrcCase& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(crc16_hex(c.data.data(), c.data.size()), c.hex);
        EXPECT_EQ(crc16_text(crc16_xmodem(c.data.data(), c.data.size())), c.hex);
    }
}

TEST(Crc16, ReadsOnlyTheGivenLength) {
    const char text[] = "123456789trailing";
    EXPECT_EQ(crc16_hex(text, 9), "31C3");
    EXPECT_EQ(crc16_hex(text, 0), "0000");
    EXPECT_EQ(crc16_hex(nullptr, 0), "0000");
}

// Every split of the check string, including the empty first and last
// pieces, gives the CRC of the whole.
TEST(Crc16, PiecesGiveTheWhole) {
    const std::string text = "123456789";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        std::uint16_t crc = crc16_xmodem_update(0, text.data(), cut);
        crc = crc16_xmodem_update(crc, text.data() + cut, text.size() - cut);
        EXPECT_EQ(crc, 0x31C3) << "cut at " << cut;
    }
}

// Four digits, upper case, high-order byte first, leading zeros kept.
TEST(Crc16, TextForm) {
    EXPECT_EQ(crc16_text(0x0000), "0000");
    EXPECT_EQ(crc16_text(0x000F), "000F");
    EXPECT_EQ(crc16_text(0x0A0B), "0A0B");
    EXPECT_EQ(crc16_text(0xF000), "F000");
    EXPECT_EQ(crc16_text(0xFFFF), "FFFF");
    EXPECT_EQ(crc16_text(0xABCD), "ABCD");
}

}  // namespace
