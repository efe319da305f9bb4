// CRC-16/XMODEM, the check value of the payment data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final
// XOR) of the first `length` bytes of `data`. "123456789" gives 0x31C3.
std::uint16_t crc16_xmodem(const char* data, std::size_t length);

// The same as four upper-case hexadecimal digits, high-order byte first.
std::string crc16_hex(const char* data, std::size_t length);
