// The KVL_DATA scrambler: the stages in the order they are applied. Every
// stage makes one pass over its input into a reserved text, so the whole is
// linear in the length of the record.
#include "payload/scrambler.h"

#include <cstdint>
#include <iterator>
#include <new>
#include <utility>

#include "params/release.h"
#include "payload/crc16.h"
#include "payload/data_format.h"

using namespace data_format;

std::string build_payment_data() {
    RecordValues values = record_values_from_catalogue();
    return encode_payment_data(build_payment_record(values), values.porteur,
                               site_digits_of(values), release_profile.tag);
}

std::string encode_payment_data(std::string_view record, const char* porteur,
                                std::string_view site_digits, std::string_view tag) {
    if (site_digits.size() != kSiteDigitCount) return std::string();
    for (char c : site_digits) {
        if (!is_digit(c)) return std::string();
    }
    char marker = marker_letter(porteur);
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
        if (*p >= 'a' && *p <= 'z' && ++seen == 2) return static_cast<char>(*p - 'a' + 'A');
    }
    return DEFAULT_MARKER;
}

std::string to_hex(std::string_view record) {
    std::string out;
    out.reserve(2 * record.size());
    for (char c : record) {
        unsigned char b = static_cast<unsigned char>(c);
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 0xF]);
    }
    return out;
}

std::string swap_pairs(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

std::string add_check_values(std::string_view digits) {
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
        if (is_digit(out[i])) out[i] = static_cast<char>(out[i] + (i % 2 == 0 ? DIGIT_SHIFT : ODD_DIGIT_SHIFT));
    }
    return out;
}

std::string encode_runs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i + 1 < text.size()) {
        std::size_t j = i + 2;
        while (j + 1 < text.size() && text[j] == text[i] && text[j + 1] == text[i + 1]) j += 2;
        std::size_t count = (j - i) / 2;
        if (count >= 2) out += std::to_string(count);
        out.append(text.substr(i, 2));
        i = j;
    }
    if (i < text.size()) out.push_back(text[i]);
    return out;
}

std::string rotate(std::string_view text) {
    std::string out(text);
    if (out.empty()) return out;
    // The cell table: the character of value v becomes that of (v - r) mod 36.
    int r = rotation_of(out[0]);
    char table[36];
    for (int v = 0; v < 36; ++v) table[v] = ALPHABET36[(v - r + 36) % 36];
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
    if (out.size() % 2 != 0) out.append(PAD_TEXT);
    return out;
}

std::string interleave(std::string_view text) {
    std::size_t h = text.size() / 2;
    std::string out;
    out.reserve(text.size());
    for (std::size_t p = 0; p < h; ++p) {
        out.push_back(text[h + p]);
        out.push_back(text[p]);
    }
    if (text.size() % 2 != 0) out.push_back(text.back());
    return out;
}

std::string insert_markers(std::string_view text, char marker,
                           std::string_view site_digits, std::string_view tag) {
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
    for (char c : text) {
        out.push_back(c);
        if (c == marker) out.push_back(inserted_letter());
    }
    out.push_back(marker);
    out.push_back(inserted_letter());
    return out;
}
