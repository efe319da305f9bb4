// The scrambler that turns the payment record into the value of KVL_DATA.
// Each stage is a pure function on a text; the order of the stages and the
// constants are a format shared with the payment server. The reader, the
// same stages backwards, is in data_reader.h; it is included here for the
// programs that do both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "payload/record.h"

// Constants of the payment data format, shared with the payment server.
inline constexpr int ODD_DIGIT_SHIFT = 33;         // "0".."9" -> "Q".."Z"
inline constexpr char DEFAULT_MARKER = 'K';
inline constexpr int DEFAULT_ROTATION = 11;
inline constexpr char PAD_TEXT[] = "Z9Z";
inline constexpr char ALPHABET36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The KVL_DATA value of the current catalogue values: the record, the
// marker letter from KVL_PORTEUR and the site digits from KVL_SITE and
// KVL_RANG (site_digits_of), under this build's release tag. Cannot fail.
std::string build_payment_data();

// The number of site digits that the reader takes the inserted letters for.
inline constexpr std::size_t kSiteDigitCount = 9;

// The KVL_DATA value of one record. `porteur` gives the marker letter
// (nullptr counts as empty); `site_digits` are the nine digits inserted in
// turn; `tag` is the release tag ("v501" or "v401"). Any record bytes, of
// any length; the work is linear in it. A site text that is not exactly
// nine ASCII digits gives the empty text, which no reader accepts: the
// payment server reads the inserted letters as nine digits in a cycle.
std::string encode_payment_data(std::string_view record, const char* porteur,
                                std::string_view site_digits, std::string_view tag);

// The stages of encode_payment_data, in order. Each takes any bytes; what
// it does with bytes outside its input alphabet is stated.

// The marker letter: the second byte "a".."z" of `porteur`, in capitals;
// DEFAULT_MARKER when there are fewer than two (nullptr and "" included).
// Other bytes, capitals and bytes above 127 among them, are not counted.
char marker_letter(const char* porteur);

// Any bytes -> two upper-case hexadecimal digits per byte ("%02X" of the
// unsigned byte), 2n characters. Empty gives empty. The "0000" that the
// format puts in front is the room of the check values, which
// add_check_values writes directly.
std::string to_hex(std::string_view record);

// Any text -> the same text with the characters at 2k and 2k + 1 exchanged,
// so that each byte's digits stand low digit first. An odd last character
// stays in place; empty gives empty. Its own inverse.
std::string swap_pairs(std::string_view text);

// Hexadecimal digits D -> A0 A1 B0 B1 D A2 A3 B2 B3, where A is crc16_hex of
// D and B is crc16_hex of A0 A1 "00" D A2 A3 (the text once A is in place,
// with the two characters still reserved for B at "00"). Length n + 8;
// empty D gives "0000" then B's eight characters around nothing.
std::string add_check_values(std::string_view digits);

// Hexadecimal digits -> capital letters: a digit at an even position is
// raised by DIGIT_SHIFT ("G".."P"), at an odd position by ODD_DIGIT_SHIFT
// ("Q".."Z"); "A".."F" and any other byte stay. Same length; empty gives
// empty.
std::string digits_to_letters(std::string_view text);

// Capital letters, read as pairs from position 0 -> each pair that occurs
// n >= 2 times in a row written once after the decimal n ("%d%s"), any other
// pair unchanged. Never longer than the input; an odd last character is
// copied; empty gives empty.
std::string encode_runs(std::string_view text);

// ALPHABET36 text -> the first character unchanged, every later character
// of value v replaced by the one of value (v - r) mod 36, where r is the
// first character's letter index ("A" = 0) or DEFAULT_ROTATION when it is a
// digit (or any other byte). Bytes outside ALPHABET36 stay; empty gives
// empty.
std::string rotate(std::string_view text);

// Any text -> the same, with PAD_TEXT appended (not rotated) when its length
// is odd. Empty gives empty.
std::string pad_even(std::string_view text);

// Text of even length 2h -> for p from 0 to h - 1, the character at h + p
// and then the one at p. An odd last character is kept at the end; empty
// gives empty.
std::string interleave(std::string_view text);

// ALPHABET36 text -> `tag`, then each character, each occurrence of
// `marker` followed by the next site digit raised by DIGIT_SHIFT, then
// `marker` and the next site digit again. The site digits are used from the
// first and cyclically; an empty `site_digits` counts as "0". Empty text
// gives tag, marker and the first inserted letter.
std::string insert_markers(std::string_view text, char marker,
                           std::string_view site_digits, std::string_view tag);

#include "payload/data_reader.h"
