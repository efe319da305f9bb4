// The reader of KVL_DATA: the scrambler's stages backwards, from the value
// the payment server receives to the plain payment record, each refusing
// what the scrambler never writes. The tests, the stand-in payment server
// and the inspector read KVL_DATA with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "payload/record.h"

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

// The step of the reading at which a DataReadResult arises, numbered in the
// order of the reader (the inverse of the scrambler's stages), with its
// name; `length` is that of the value read, since a value too long for any
// record is refused before step 1.
const char* data_read_step(int code, std::size_t length);

// The step after the reader: splitting the record into its items.
inline constexpr char kSplitStep[] = "7: splitting the record into its items";

// A short English description of a RecordSplitResult.
const char* record_split_text(int code);
