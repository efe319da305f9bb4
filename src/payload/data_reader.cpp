// The reader of KVL_DATA: the scrambler's stages backwards, each refusing
// what the scrambler never writes, and the names of its steps.
#include "payload/data_reader.h"

#include <iterator>
#include <new>
#include <string>

#include "payload/crc16.h"
#include "payload/data_format.h"
#include "payload/scrambler.h"

using namespace data_format;

// Undoes the encoding of KVL_DATA one stage at a time and turns the resulting codes into texts for
// a report. decode_payment_data is the guarded entry: it resets the outputs and hands over to
// read_payment_data, which strips the markers and the interleaving. read_rotated then takes the
// text through rotation, runs, letters, check values and hexadecimal down to the record bytes. The
// stages must run in that order because each expects the exact output of the one before, and the
// first one that fails decides the code returned.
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
    // The order of the texts must follow the code values. With the fourteen texts above, -13 is
    // the last known code and -14 already gets the fallback.
    if (code > 0 || -code >= static_cast<int>(std::size(kTexts))) return "unknown error";
    return kTexts[-code];
}

namespace {

// The reading of one candidate rotated text (with or without PAD_TEXT
// removed) down to the record: the stages after deinterleave.
int read_rotated(std::string_view rotated, std::string& record) {
    std::string runs, letters, text, digits;
    int rc = unrotate(rotated, runs);
    if (rc == DATA_OK) rc = decode_runs(runs, kMaxLettersLength, letters);
    if (rc == DATA_OK) rc = letters_to_digits(letters, text);
    if (rc == DATA_OK) rc = remove_check_values(text, digits);
    // The pairs are swapped back only after the check values have passed, because those cover the
    // digits in the order in which they stand in the text.
    if (rc == DATA_OK) rc = from_hex(swap_pairs(digits), record);
    return rc;
}

int read_payment_data(std::string_view value, std::string& record, std::string& tag,
                      char& marker, std::string& site_digits) {
    // Tested before any stage runs, so the work and memory spent on an oversized value stay
    // bounded.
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
    // The size is compared first because the subtraction would wrap around on a text shorter than
    // the pad.
    if (text.size() >= pad.size() && text.substr(text.size() - pad.size()) == pad) {
        int padded = read_rotated(text.substr(0, text.size() - pad.size()), record);
        if (padded == DATA_OK) return DATA_OK;
        if (read_rotated(text, record) == DATA_OK) return DATA_OK;
        return padded;
    }
    return read_rotated(text, record);
}

}  // namespace

// On failure the record comes back empty, but tag, marker and site_digits keep whatever was read
// before the fault. Running out of memory in a stage becomes a code here instead of an exception
// for the caller.
int decode_payment_data(std::string_view value, std::string& record, std::string& tag,
                        char& marker, std::string& site_digits) {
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
    // from_hex may have stored the bytes that precede a bad digit; a partial record must not reach
    // the caller.
    if (rc != DATA_OK) record.clear();
    return rc;
}

// The marker is the last character but one, so it is known before the body is walked. Each marker
// in the body stays in the output, and the letter after it is taken out. With X as marker and p, q
// as inserted letters, "v501AXpBXq" gives the body "AXB", then p and q in that order.
int remove_markers(std::string_view value, std::string& tag, char& marker,
                   std::string& site_digits, std::string& out) {
    out.clear();
    site_digits.clear();
    marker = '\0';
    tag.clear();
    std::string_view head = value.substr(0, 4);
    if (head != "v501" && head != "v401") return DATA_BAD_TAG;
    tag.assign(head);
    // Six is the least that holds the four-character tag, the closing marker and its letter; the
    // body may be empty.
    if (value.size() < 6) return DATA_NO_CLOSING;
    marker = value[value.size() - 2];
    if (!is_capital(marker)) return DATA_BAD_MARKER;

    // The k-th inserted letter shows site digit k mod 9: the first nine give
    // the digits, the later ones must repeat them.
    std::size_t inserted = 0;
    auto take = [&](char letter) {
        char digit = static_cast<char>(letter - DIGIT_SHIFT);
        if (!is_digit(digit)) return DATA_BAD_INSERTED;
        if (inserted < 9) site_digits.push_back(digit);
        else if (site_digits[inserted % 9] != digit) return DATA_SITE_MISMATCH;
        ++inserted;
        return DATA_OK;
    };

    std::size_t end = value.size() - 2;
    out.reserve(end - 4);
    for (std::size_t i = 4; i < end;) {
        char c = value[i++];
        out.push_back(c);
        if (c != marker) continue;
        // A marker that ends the body has no letter of its own; reading on would take the closing
        // marker for one.
        if (i >= end) return DATA_BAD_INSERTED;
        int rc = take(value[i++]);
        if (rc != DATA_OK) return rc;
    }
    // The closing letter continues the count of the body's letters, so it must be taken last.
    return take(value[end + 1]);
}

// Characters at odd positions form the first half and those at even positions the second: "ABCD"
// becomes "BDAC".
int deinterleave(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 2 != 0) return DATA_ODD_BODY;
    std::size_t h = text.size() / 2;
    out.resize(text.size());
    for (std::size_t p = 0; p < h; ++p) {
        out[h + p] = text[2 * p];
        out[p] = text[2 * p + 1];
    }
    return DATA_OK;
}

// The first character is copied unchanged because it announces the rotation; the others move
// forward by that amount, wrapping at 36. In "CZ" the C means 2, so Z (35) becomes 37 mod 36 = 1
// and the result is "C1".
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
        out.push_back(ALPHABET36[(v + r) % 36]);
    }
    return DATA_OK;
}

// Expands an optional count followed by a pair whose characters are not digits: "3ABCD" gives
// "ABABABCD".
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
                // Checked after each digit, so a long string of digits stops here before the count
                // can overflow.
                if (count > max_length) return DATA_TOO_LONG;
            }
            if (count < 2) return DATA_BAD_RUN;
        }
        // Refuses a count with no pair behind it and a single leftover character; the size test
        // comes first so that the second character exists when it is read.
        if (text.size() - i < 2 || is_digit(text[i + 1])) return DATA_BAD_RUN;
        std::string_view pair = text.substr(i, 2);
        i += 2;
        // A maximal run is never followed by its own pair.
        if (pair == previous) return DATA_BAD_RUN;
        previous = pair;
        // The output never exceeds max_length, so the subtraction cannot wrap, and the test
        // precedes the appending, so a huge count allocates nothing.
        if (2 * count > max_length - out.size()) return DATA_TOO_LONG;
        for (std::size_t k = 0; k < count; ++k) out.append(pair);
    }
    return DATA_OK;
}

// Digits were shifted by different amounts at even and odd positions, counted from the start of
// the text with its check values. Removing those first is therefore not interchangeable with this
// step. A to F stand for themselves.
int letters_to_digits(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() < 8) return DATA_BAD_HEX;
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        char low = i % 2 == 0 ? static_cast<char>('0' + DIGIT_SHIFT) : static_cast<char>('0' + ODD_DIGIT_SHIFT);
        if (c >= 'A' && c <= 'F') out[i] = c;
        else if (c >= low && c <= low + 9) out[i] = static_cast<char>(c - low + '0');
        else return DATA_BAD_HEX;
    }
    return DATA_OK;
}

// The text is A0 A1 B0 B1, the digits, then A2 A3 B2 B3, where A checks the digits alone and B the
// whole. For the digits "123456789" A is 31C3, so the text starts with "31" and has "C3" right
// after the digits.
int remove_check_values(std::string_view text, std::string& digits) {
    digits.clear();
    if (text.size() < 8) return DATA_BAD_HEX;
    std::size_t n = text.size();
    std::string_view data = text.substr(4, n - 8);
    std::string a = crc16_hex(data.data(), data.size());
    if (a[0] != text[0] || a[1] != text[1] || a[2] != text[n - 4] || a[3] != text[n - 3])
        return DATA_FIRST_CHECK;
    std::string b = crc16_text(whole_text_crc(a.data(), data));
    if (b[0] != text[2] || b[1] != text[3] || b[2] != text[n - 2] || b[3] != text[n - 1])
        return DATA_SECOND_CHECK;
    digits.assign(data);
    return DATA_OK;
}

// Two digits make one byte, high half first: "4F" gives 4 * 16 + 15 = 79. Lower-case digits are
// refused, and no digits give an empty record.
int from_hex(std::string_view digits, std::string& record) {
    record.clear();
    if (digits.size() % 2 != 0) return DATA_BAD_HEX;
    record.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int high = hex_value(digits[i]);
        int low = hex_value(digits[i + 1]);
        if (high < 0 || low < 0) return DATA_BAD_HEX;
        record.push_back(static_cast<char>(high * 16 + low));
    }
    return DATA_OK;
}

// The length is needed because DATA_TOO_LONG has two origins: the limit on the value itself,
// tested first, and the expansion of runs in a value within that limit.
const char* data_read_step(int code, std::size_t length) {
    switch (code) {
        case DATA_BAD_TAG:
        case DATA_NO_CLOSING:
        case DATA_BAD_MARKER:
        case DATA_BAD_INSERTED:
        case DATA_SITE_MISMATCH: return "1: removing the release tag, markers and inserted site digits";
        case DATA_ODD_BODY: return "2: undoing the interleaving";
        case DATA_BAD_CHARACTER: return "3: undoing the rotation";
        case DATA_BAD_RUN: return "4: expanding the runs of letter pairs";
        case DATA_TOO_LONG:
            return length > kMaxDataLength ? "0: the length limit of KVL_DATA"
                                           : "4: expanding the runs of letter pairs (the result is too long)";
        case DATA_BAD_HEX: return "5: turning letters back into hexadecimal digits and bytes";
        case DATA_FIRST_CHECK:
        case DATA_SECOND_CHECK: return "6: verifying the check values";
        case DATA_NO_MEMORY: return "memory";
        default: return "unknown";
    }
}

// Codes are matched by name, so unlike in data_read_text their numeric order does not matter here.
const char* record_split_text(int code) {
    switch (code) {
        case RECORD_OK: return "no error";
        case RECORD_BAD_AMOUNT: return "the amount field is not filler then shifted digits";
        case RECORD_BAD_LAYOUT: return "shorter than the fixed items, or a \"=\" missing";
        case RECORD_BAD_LENGTH: return "a length prefix is not four digits, or runs past the end";
        case RECORD_TRAILING: return "bytes left after KVL_DIFF";
        default: return "unknown error";
    }
}
