// The shown form of bytes: every byte's form, and a shown text that reads
// back to its bytes.
#include <gtest/gtest.h>

#include <string>

#include "payload/shown_bytes.h"

namespace {

// Reads a shown text back: the inverse of shown_bytes, for the test.
std::string read_back(const std::string& shown) {
    std::string bytes;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            bytes.push_back(shown[i]);
        } else if (shown[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
        } else {
            bytes.push_back(static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        }
    }
    return bytes;
}

TEST(ShownBytes, EachKindOfByte) {
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"", ""},
        {" ~azAZ09\"'", " ~azAZ09\"'"},   // printable ASCII, 0x20 to 0x7E, as it is
        {"\\", "\\\\"},
        {"\\x41", "\\\\x41"},              // a text that looks like an escape stays apart
        {std::string("\0\x1F\x7F", 3), "\\x00\\x1F\\x7F"},
        {"\x80\xE9\xFF", "\\x80\\xE9\\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_bytes(c.bytes), c.shown);
}

TEST(ShownBytes, EveryByteReadsBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string shown = shown_bytes(all);
    EXPECT_EQ(shown.size(), 94u + 2u + 161u * 4u);   // 94 printable kept, the backslash doubled, 161 escaped
    EXPECT_EQ(read_back(shown), all);
    char piece[kMaxShownByte];
    for (int b = 0; b < 256; ++b) {
        std::size_t n = show_byte(static_cast<unsigned char>(b), piece);
        EXPECT_EQ(std::string(piece, n), shown_bytes(std::string(1, static_cast<char>(b)))) << b;
    }
}

}  // namespace
