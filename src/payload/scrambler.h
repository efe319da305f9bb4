// The scrambler that turns the payment record into the value of KVL_DATA,
// and the reader that turns such a value back into the record. Each stage
// is a pure function on a text; the order of the stages and the constants
// are a format shared with the payment server.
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

// Results of the reader; every code names the first fault it met.
enum DataReadResult : int {
    DATA_OK = 0,
    DATA_BAD_TAG = -1,        // does not begin with "v501" or "v401"
    DATA_NO_CLOSING = -2,     // no room for the closing marker and its letter
    DATA_BAD_MARKER = -3,     // the closing marker is not a capital letter
    DATA_BAD_INSERTED = -4,   // an inserted letter is not "G".."P", or the
                              // body ends on a marker without its letter
    DATA_SITE_MISMATCH = -5,  // two inserted letters nine apart differ
    DATA_ODD_BODY = -6,       // the interleaved text has an odd length
    DATA_BAD_CHARACTER = -7,  // a body character outside ALPHABET36
    DATA_BAD_RUN = -8,        // a count with a leading zero, below 2, not
                              // followed by a pair of letters, a pair cut
                              // short, or a pair repeated without a count
    DATA_TOO_LONG = -9,       // longer than the longest record can give
    DATA_BAD_HEX = -10,       // fewer than the eight check characters, or
                              // a letter no hexadecimal digit becomes there
    DATA_FIRST_CHECK = -11,   // the check value of the digits differs
    DATA_SECOND_CHECK = -12,  // the check value of the whole text differs
    DATA_NO_MEMORY = -13,     // the texts of the reader could not grow
};

// A short English description of a DataReadResult, "unknown error" for any
// other number.
const char* data_read_text(int code);

// The longest KVL_DATA value that a record of kMaxRecordLength bytes can
// give (every character of its body a marker letter).
inline constexpr std::size_t kMaxDataLength = 4 + 2 * (2 * kMaxRecordLength + 8 + 3) + 2;

// Reads a KVL_DATA value back into the plain record. On DATA_OK `record` is
// the record, `tag` the release tag, `marker` the marker letter and
// `site_digits` the site digits that the inserted letters show: all nine
// when there were nine or more, else the first ones. Returns a
// DataReadResult; on error `record` is empty and the other outputs hold what
// was read before the fault. Any input, of any length; throws nothing.
int decode_payment_data(std::string_view value, std::string& record, std::string& tag,
                        char& marker, std::string& site_digits);

// The stages of decode_payment_data, the inverses of the stages above in
// the reverse order. Each returns DATA_OK or the code of the fault and
// replaces `out` (or its outputs) whatever it returns.

// KVL_DATA value -> the interleaved text, without tag, inserted letters and
// closing pair. The marker letter is the second-last character; the body is
// read from the left, the character after each marker being its inserted
// letter.
int remove_markers(std::string_view value, std::string& tag, char& marker,
                   std::string& site_digits, std::string& out);

// Interleaved text -> the text before interleave. Odd length:
// DATA_ODD_BODY; empty gives empty.
int deinterleave(std::string_view text, std::string& out);

// Rotated ALPHABET36 text -> the text before rotate. A character outside
// ALPHABET36: DATA_BAD_CHARACTER; empty gives empty.
int unrotate(std::string_view text, std::string& out);

// Counts and pairs of letters -> the letters before encode_runs, refusing
// what the writer never produces (DATA_BAD_RUN) and any result longer than
// `max_length` (DATA_TOO_LONG). Empty gives empty.
int decode_runs(std::string_view text, std::size_t max_length, std::string& out);

// Letters -> hexadecimal digits, the inverse of digits_to_letters. A letter
// out of place, or fewer than eight characters: DATA_BAD_HEX.
int letters_to_digits(std::string_view text, std::string& out);

// A0 A1 B0 B1 D A2 A3 B2 B3 -> D, after both check values are confirmed:
// DATA_FIRST_CHECK or DATA_SECOND_CHECK when one differs, DATA_BAD_HEX when
// shorter than eight.
int remove_check_values(std::string_view text, std::string& digits);

// Upper-case hexadecimal digit pairs -> bytes. Odd length or another
// character: DATA_BAD_HEX. Empty gives empty.
int from_hex(std::string_view digits, std::string& record);
