// The shown form of bytes, as the tools write the values they report (the
// inspector, the stand-in payment server): printable ASCII as it is, every
// other byte as an escape, so that a shown text reads back to the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest shown form of one byte.
inline constexpr std::size_t kMaxShownByte = 4;

// Writes the shown form of `byte` into `out` and returns its length: the
// byte itself for printable ASCII (0x20 to 0x7E) but the backslash, "\\"
// for the backslash, else "\x" and two upper-case hexadecimal digits.
// REQUIRES: out has room for kMaxShownByte bytes (no NUL is written).
std::size_t show_byte(unsigned char byte, char* out);

// The shown form of every byte of `bytes`, in order.
std::string shown_bytes(std::string_view bytes);
