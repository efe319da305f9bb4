// CRC-16/XMODEM, the check value of the payment data: two of them guard the
// hexadecimal text of the record inside KVL_DATA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final
// XOR) of the first `length` bytes of `data`. "123456789" gives 0x31C3;
// no bytes give 0. `data` may be nullptr when `length` is 0.
std::uint16_t crc16_xmodem(const char* data, std::size_t length);

// Continues a CRC-16/XMODEM over `length` more bytes: feeding a text in
// pieces gives the CRC of the whole, so a check value over a text that is
// still being assembled needs no copy of it.
std::uint16_t crc16_xmodem_update(std::uint16_t crc, const char* data, std::size_t length);

// A check value as the format writes it: four upper-case hexadecimal
// digits, high-order byte first ("%02X%02X").
std::string crc16_text(std::uint16_t crc);

// crc16_text(crc16_xmodem(data, length)).
std::string crc16_hex(const char* data, std::size_t length);
