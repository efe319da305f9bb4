// The KVL_DATA scrambler: the stages in the order they are applied, then the
// reader, the same stages backwards. Every stage makes one pass over its
// input into a reserved text, so the whole is linear in the length of the
// record.
#include "payload/scrambler.h"

#include <cstdint>
#include <iterator>
#include <new>
#include <utility>

#include "params/release.h"
#include "payload/crc16.h"

namespace {

// Indexed by a value from 0 to 15, so to_hex writes capitals, and hex_value accepts no lower-case
// letter in return.
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// The value of a character in ALPHABET36, or -1.
int alphabet_value(char c) {
    // "0" to "9" give 0 to 9 and "A" to "Z" give 10 to 35; rotate and unrotate do their arithmetic
    // modulo 36 on these values.
    if (is_digit(c)) return c - '0';
    if (is_capital(c)) return c - 'A' + 10;
    return -1;
}

// The rotation that the first character of the rotated text announces.
int rotation_of(char first) { return is_capital(first) ? first - 'A' : DEFAULT_ROTATION; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The second check value: the CRC of A0 A1, the "00" still reserved for B,
// the digits and A2 A3, fed in pieces so that the text needs no copy.
std::uint16_t whole_text_crc(const char* a, std::string_view digits) {
    // B covers A, so A must be known first. The two zeros hold the place of B0 B1, while B2 B3 at
    // the end are left out altogether; writer and reader share this function and so agree on both
    // points.
    const char head[4] = {a[0], a[1], '0', '0'};
    std::uint16_t crc = crc16_xmodem_update(0, head, 4);
    crc = crc16_xmodem_update(crc, digits.data(), digits.size());
    return crc16_xmodem_update(crc, a + 2, 2);
}

// The longest texts that a record of kMaxRecordLength bytes gives: the
// letters of digits_to_letters, and KVL_DATA itself.
constexpr std::size_t kMaxLettersLength = 2 * kMaxRecordLength + 8;
// The tag takes 4, the letters may gain 3 characters of padding, each of these may be a marker
// followed by its letter, and the closing pair takes 2. encode_runs cannot add to this, since a
// count is shorter than the repeated pairs it replaces.
static_assert(kMaxDataLength == 4 + 2 * (kMaxLettersLength + 3) + 2);

}  // namespace

std::string build_payment_data() {
    // The catalogue is read once, so the record, the marker letter and the site digits all come
    // from the same set of values.
    RecordValues values = record_values_from_catalogue();
    return encode_payment_data(build_payment_record(values), values.porteur,
                               site_digits_of(values), release_profile.tag);
}

std::string encode_payment_data(std::string_view record, const char* porteur,
                                std::string_view site_digits, std::string_view tag) {
    // An empty result means refusal. remove_markers checks the inserted letters in a cycle of
    // nine, and a character that is no digit would be shifted outside "G".."P", which it refuses.
    if (site_digits.size() != kSiteDigitCount) return std::string();
    for (char c : site_digits) {
        if (!is_digit(c)) return std::string();
    }
    char marker = marker_letter(porteur);
    // The order is part of the format. Digits must become letters before encode_runs, or its
    // counts could not be told from the text; padding follows rotate and so stays unrotated; and
    // interleave needs the even length that pad_even gives.
    std::string text = to_hex(record);
    text = swap_pairs(text);
    text = add_check_values(text);
    text = digits_to_letters(text);
    text = encode_runs(text);
    text = rotate(text);
    text = pad_even(text);
    text = interleave(text);
    return insert_markers(text, marker, site_digits, tag);
}

char marker_letter(const char* porteur) {
    if (porteur == nullptr) return DEFAULT_MARKER;
    int seen = 0;
    for (const char* p = porteur; *p != '\0'; ++p) {
        // Capitals, digits and signs are passed over without being counted: "Ab.cd" has "b" as its
        // first small letter and "c" as its second, which gives "C". With fewer than two small
        // letters the default is used.
        if (*p >= 'a' && *p <= 'z' && ++seen == 2) return static_cast<char>(*p - 'a' + 'A');
    }
    return DEFAULT_MARKER;
}

std::string to_hex(std::string_view record) {
    std::string out;
    out.reserve(2 * record.size());
    for (char c : record) {
        // Without the cast, a byte above 0x7F could be negative where char is signed, and the
        // index into kHexDigits would be out of range.
        unsigned char b = static_cast<unsigned char>(c);
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 0xF]);
    }
    return out;
}

std::string swap_pairs(std::string_view text) {
    std::string out(text);
    // The pairs are the two digits of one byte, so "3D" for "=" becomes "D3". Applying it twice
    // restores the text, which is why the reader calls this same function. A last character
    // without a partner stays in place.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

std::string add_check_values(std::string_view digits) {
    // A is taken over the digits as they stand here, after swap_pairs; the reader must therefore
    // check before it swaps back.
    std::string a = crc16_hex(digits.data(), digits.size());
    std::string b = crc16_text(whole_text_crc(a.data(), digits));

    std::string out;
    out.reserve(digits.size() + 8);
    out.append(a, 0, 2);
    out.append(b, 0, 2);
    out.append(digits);
    out.append(a, 2, 2);
    out.append(b, 2, 2);
    return out;
}

std::string digits_to_letters(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The shift depends on the place in the whole text, check characters included. At an even
        // place "7" becomes "N" (55 + 23 = 78). "A" to "F" stay as they are, and no digit is left
        // over for encode_runs to confuse with a count.
        if (is_digit(out[i])) out[i] = static_cast<char>(out[i] + (i % 2 == 0 ? DIGIT_SHIFT : ODD_DIGIT_SHIFT));
    }
    return out;
}

std::string encode_runs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i + 1 < text.size()) {
        // Comparison goes by whole pairs from an even place: "ABABABCD" gives "3ABCD", while
        // "AAAB" has the pairs "AA" and "AB" and stays unchanged. A pair that stands alone gets no
        // count.
        std::size_t j = i + 2;
        while (j + 1 < text.size() && text[j] == text[i] && text[j + 1] == text[i + 1]) j += 2;
        std::size_t count = (j - i) / 2;
        if (count >= 2) out += std::to_string(count);
        out.append(text.substr(i, 2));
        i = j;
    }
    // A single last character is copied without a count. It does not arise from
    // encode_payment_data, where the letters number twice the record's bytes plus eight.
    if (i < text.size()) out.push_back(text[i]);
    return out;
}

std::string rotate(std::string_view text) {
    std::string out(text);
    if (out.empty()) return out;
    // The cell table: the character of value v becomes that of (v - r) mod 36.
    int r = rotation_of(out[0]);
    char table[36];
    // With "C" first, r is 2: "A" (10) becomes "8", and "0" wraps round to 34, "Y". Adding 36
    // keeps the left operand of the remainder from going negative.
    for (int v = 0; v < 36; ++v) table[v] = ALPHABET36[(v - r + 36) % 36];
    // The first character stays unrotated, because unrotate has to derive the same r from it. When
    // the text begins with a count, that character is a digit and the default rotation applies.
    for (std::size_t i = 1; i < out.size(); ++i) {
        int v = alphabet_value(out[i]);
        if (v >= 0) out[i] = table[v];
    }
    return out;
}

std::string pad_even(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 3);
    out.append(text);
    // The length is odd when the counts of encode_runs have an odd number of digits in total. The
    // padding has an odd length itself and so makes the text even.
    if (out.size() % 2 != 0) out.append(PAD_TEXT);
    return out;
}

std::string interleave(std::string_view text) {
    std::size_t h = text.size() / 2;
    std::string out;
    out.reserve(text.size());
    // The second half supplies the even places and the first half the odd ones: "ABCD" becomes
    // "CADB".
    for (std::size_t p = 0; p < h; ++p) {
        out.push_back(text[h + p]);
        out.push_back(text[p]);
    }
    if (text.size() % 2 != 0) out.push_back(text.back());
    return out;
}

std::string insert_markers(std::string_view text, char marker,
                           std::string_view site_digits, std::string_view tag) {
    // An empty text would make the remainder in inserted_letter a division by zero.
    // encode_payment_data has already refused that case, so this serves direct calls.
    if (site_digits.empty()) site_digits = "0";
    std::size_t next = 0;
    auto inserted_letter = [&]() {
        char letter = static_cast<char>(site_digits[next] + DIGIT_SHIFT);
        next = (next + 1) % site_digits.size();
        return letter;
    };
    std::string out;
    out.reserve(tag.size() + text.size() + text.size() / 16 + 2);
    out.append(tag);
    // With marker "M" and site digits beginning "12", "AMB" becomes "AMHB" and the closing pair is
    // "MI". Inserted letters are not compared with the marker, even when they equal it; the reader
    // steps over them likewise.
    for (char c : text) {
        out.push_back(c);
        if (c == marker) out.push_back(inserted_letter());
    }
    out.push_back(marker);
    out.push_back(inserted_letter());
    return out;
}

// The reader.

const char* data_read_text(int code) {
    // Indexed by -code.
    static const char* const kTexts[] = {
        "no error",                                          // DATA_OK
        "not a known release tag",                           // DATA_BAD_TAG
        "no closing marker and letter",                      // DATA_NO_CLOSING
        "closing marker is not a capital letter",            // DATA_BAD_MARKER
        "inserted letter missing or not a site digit",       // DATA_BAD_INSERTED
        "inserted letters disagree on a site digit",         // DATA_SITE_MISMATCH
        "interleaved text of odd length",                    // DATA_ODD_BODY
        "character outside the 36-character alphabet",       // DATA_BAD_CHARACTER
        "bad run of pairs",                                  // DATA_BAD_RUN
        "longer than the longest payment record gives",      // DATA_TOO_LONG
        "bad hexadecimal text",                              // DATA_BAD_HEX
        "check value of the record digits differs",          // DATA_FIRST_CHECK
        "check value of the whole text differs",             // DATA_SECOND_CHECK
        "out of memory",                                     // DATA_NO_MEMORY
    };
    if (code > 0 || -code >= static_cast<int>(std::size(kTexts))) return "unknown error";
    return kTexts[-code];
}

namespace {

// The reading of one candidate rotated text (with or without PAD_TEXT
// removed) down to the record: the stages after deinterleave.
int read_rotated(std::string_view rotated, std::string& record) {
    std::string runs, letters, text, digits;
    // The first stage that fails ends the chain and its code is returned, so a later code implies
    // that the earlier stages succeeded.
    int rc = unrotate(rotated, runs);
    if (rc == DATA_OK) rc = decode_runs(runs, kMaxLettersLength, letters);
    if (rc == DATA_OK) rc = letters_to_digits(letters, text);
    if (rc == DATA_OK) rc = remove_check_values(text, digits);
    // swap_pairs undoes itself. Its temporary result lives until from_hex has returned, so the
    // view into it stays valid.
    if (rc == DATA_OK) rc = from_hex(swap_pairs(digits), record);
    return rc;
}

int read_payment_data(std::string_view value, std::string& record, std::string& tag,
                      char& marker, std::string& site_digits) {
    // The length is tested before the value is read, so the work and memory below are bounded
    // whatever the input.
    if (value.size() > kMaxDataLength) return DATA_TOO_LONG;
    std::string interleaved, rotated;
    int rc = remove_markers(value, tag, marker, site_digits, interleaved);
    if (rc == DATA_OK) rc = deinterleave(interleaved, rotated);
    if (rc != DATA_OK) return rc;

    // PAD_TEXT is appended unrotated to an odd text only, but a rotated text
    // may end with the same three characters; the check values tell which
    // reading is right. The padded one is by far the likelier, and its
    // fault is the one reported when neither reads.
    std::string_view text = rotated;
    std::string_view pad = PAD_TEXT;
    // The size test comes first because the subtraction would wrap round on a text shorter than
    // the padding.
    if (text.size() >= pad.size() && text.substr(text.size() - pad.size()) == pad) {
        int padded = read_rotated(text.substr(0, text.size() - pad.size()), record);
        if (padded == DATA_OK) return DATA_OK;
        // The second attempt may follow one that left bytes in the record; from_hex clears it
        // before writing.
        if (read_rotated(text, record) == DATA_OK) return DATA_OK;
        return padded;
    }
    return read_rotated(text, record);
}

}  // namespace

int decode_payment_data(std::string_view value, std::string& record, std::string& tag,
                        char& marker, std::string& site_digits) {
    // The outputs are cleared here as well as in remove_markers, since a value that is too long
    // returns before that stage and would leave the caller's old contents.
    record.clear();
    tag.clear();
    marker = '\0';
    site_digits.clear();
    int rc;
    try {
        rc = read_payment_data(value, record, tag, marker, site_digits);
    } catch (const std::bad_alloc&) {
        rc = DATA_NO_MEMORY;
    }
    // from_hex may have written part of a record before its fault. The tag, marker and site digits
    // are kept, so that a report can show how far reading came.
    if (rc != DATA_OK) record.clear();
    return rc;
}

int remove_markers(std::string_view value, std::string& tag, char& marker,
                   std::string& site_digits, std::string& out) {
    out.clear();
    site_digits.clear();
    marker = '\0';
    tag.clear();
    std::string_view head = value.substr(0, 4);
    if (head != "v501" && head != "v401") return DATA_BAD_TAG;
    tag.assign(head);
    // Four characters of tag and two of closing pair are the least possible; on anything shorter
    // the marker would be looked for inside the tag.
    if (value.size() < 6) return DATA_NO_CLOSING;
    // The marker is stored before it is tested, so after DATA_BAD_MARKER it holds the refused
    // character; decode_value filters that out.
    marker = value[value.size() - 2];
    if (!is_capital(marker)) return DATA_BAD_MARKER;

    // The k-th inserted letter shows site digit k mod 9: the first nine give
    // the digits, the later ones must repeat them.
    std::size_t inserted = 0;
    auto take = [&](char letter) {
        // "G" (71) less 23 is "0" and "P" (80) is "9"; other letters fall outside the digits and
        // are refused.
        char digit = static_cast<char>(letter - DIGIT_SHIFT);
        if (!is_digit(digit)) return DATA_BAD_INSERTED;
        if (inserted < 9) site_digits.push_back(digit);
        else if (site_digits[inserted % 9] != digit) return DATA_SITE_MISMATCH;
        ++inserted;
        return DATA_OK;
    };

    // This is the place of the closing marker, where the body ends. "v501AMHBMI" has its end at 8,
    // giving the text "AMB" and the site digits "12".
    std::size_t end = value.size() - 2;
    out.reserve(end - 4);
    for (std::size_t i = 4; i < end;) {
        char c = value[i++];
        out.push_back(c);
        if (c != marker) continue;
        // Without this test a marker at the end of the body would take the closing marker for its
        // inserted letter.
        if (i >= end) return DATA_BAD_INSERTED;
        int rc = take(value[i++]);
        if (rc != DATA_OK) return rc;
    }
    // The closing letter continues the same sequence as those in the body, so it is read last and
    // must agree with them.
    return take(value[end + 1]);
}

int deinterleave(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 2 != 0) return DATA_ODD_BODY;
    std::size_t h = text.size() / 2;
    out.resize(text.size());
    for (std::size_t p = 0; p < h; ++p) {
        // "CADB" goes back to "ABCD": even places fill the second half, odd places the first.
        out[h + p] = text[2 * p];
        out[p] = text[2 * p + 1];
    }
    return DATA_OK;
}

int unrotate(std::string_view text, std::string& out) {
    out.clear();
    if (text.empty()) return DATA_OK;
    if (alphabet_value(text[0]) < 0) return DATA_BAD_CHARACTER;
    int r = rotation_of(text[0]);
    out.reserve(text.size());
    out.push_back(text[0]);
    for (std::size_t i = 1; i < text.size(); ++i) {
        int v = alphabet_value(text[i]);
        if (v < 0) return DATA_BAD_CHARACTER;
        // This adds what rotate subtracted: with r = 2, "8" becomes "A" again, and "Y" (34) wraps
        // round to "0". Where rotate leaves a foreign character alone, this function refuses it.
        out.push_back(ALPHABET36[(v + r) % 36]);
    }
    return DATA_OK;
}

int decode_runs(std::string_view text, std::size_t max_length, std::string& out) {
    out.clear();
    std::size_t i = 0;
    std::string_view previous;
    while (i < text.size()) {
        std::size_t count = 1;
        if (is_digit(text[i])) {
            // The writer counts runs of two or more, without leading zeros.
            if (text[i] == '0') return DATA_BAD_RUN;
            count = 0;
            while (i < text.size() && is_digit(text[i])) {
                count = count * 10 + static_cast<std::size_t>(text[i++] - '0');
                // Testing after each digit keeps the count from overflowing, however many digits
                // follow.
                if (count > max_length) return DATA_TOO_LONG;
            }
            if (count < 2) return DATA_BAD_RUN;
        }
        // The first character of the pair is known to be no digit here, since a count has been
        // consumed in full; only the second needs the test.
        if (text.size() - i < 2 || is_digit(text[i + 1])) return DATA_BAD_RUN;
        std::string_view pair = text.substr(i, 2);
        i += 2;
        // A maximal run is never followed by its own pair.
        if (pair == previous) return DATA_BAD_RUN;
        previous = pair;
        // The output never exceeds max_length, so the subtraction cannot wrap round. The test
        // precedes the copying, so a huge count costs no memory.
        if (2 * count > max_length - out.size()) return DATA_TOO_LONG;
        for (std::size_t k = 0; k < count; ++k) out.append(pair);
    }
    return DATA_OK;
}

int letters_to_digits(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() < 8) return DATA_BAD_HEX;
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The lowest letter a digit can have become at this place, "G" at even ones; the ten
        // letters from there on stand for "0" to "9".
        char low = i % 2 == 0 ? static_cast<char>('0' + DIGIT_SHIFT) : static_cast<char>('0' + ODD_DIGIT_SHIFT);
        if (c >= 'A' && c <= 'F') out[i] = c;
        else if (c >= low && c <= low + 9) out[i] = static_cast<char>(c - low + '0');
        else return DATA_BAD_HEX;
    }
    return DATA_OK;
}

int remove_check_values(std::string_view text, std::string& digits) {
    digits.clear();
    if (text.size() < 8) return DATA_BAD_HEX;
    std::size_t n = text.size();
    // Four check characters stand on either side. With exactly eight characters the data is empty,
    // which is valid if both check values match.
    std::string_view data = text.substr(4, n - 8);
    std::string a = crc16_hex(data.data(), data.size());
    if (a[0] != text[0] || a[1] != text[1] || a[2] != text[n - 4] || a[3] != text[n - 3])
        return DATA_FIRST_CHECK;
    // The computed A can be used here because it has just been found equal to the one in the text.
    std::string b = crc16_text(whole_text_crc(a.data(), data));
    if (b[0] != text[2] || b[1] != text[3] || b[2] != text[n - 2] || b[3] != text[n - 1])
        return DATA_SECOND_CHECK;
    digits.assign(data);
    return DATA_OK;
}

int from_hex(std::string_view digits, std::string& record) {
    record.clear();
    // decode_runs yields whole pairs, so the reader does not arrive here with an odd length; the
    // test protects the access to the second digit in direct calls.
    if (digits.size() % 2 != 0) return DATA_BAD_HEX;
    record.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int high = hex_value(digits[i]);
        int low = hex_value(digits[i + 1]);
        if (high < 0 || low < 0) return DATA_BAD_HEX;
        // "3" and "D" give 3 * 16 + 13 = 61, the byte "=".
        record.push_back(static_cast<char>(high * 16 + low));
    }
    return DATA_OK;
}
