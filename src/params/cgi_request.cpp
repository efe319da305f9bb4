// Decoding of the CGI request into form_fields: read once, split into
// pairs, prefix filter, URL decoding of the values.
#include "params/cgi_request.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string_view>

#include "params/catalogue.h"
#include "params/errors.h"
#include "params/numbers.h"
#include "params/release.h"
#include "platform/platform.h"

std::vector<FormField> form_fields;

namespace {

EnvLookup env_lookup = nullptr;
const std::string_view* request_input = nullptr;
RequestReader request_reader = nullptr;

// The request text of this run, kept until free_form_fields: the names and
// the values of the kept pairs are its bytes, each ended in place by a NUL
// byte, and the values are decoded in place (decoding never lengthens a
// value). One block for the whole request, so that a pair costs no
// allocation of its own: a heap string per value made the cost per byte of
// a large request grow with its size.
std::string request_text;

// The position in form_fields (from 1; 0 when the request holds none) of the
// first field of each catalogue name code. Filled while the request is
// split, so that filling the catalogue looks nothing up: a pass over the
// request for each row's two names cost 200 comparisons per pair, more than
// all the rest of a typical run.
std::size_t first_of_code[NAME_CODE_COUNT];

// The position (from 1) of the first field named `name`; 0 when there is
// none.
std::size_t first_field(std::string_view name) {
    int code = param_name_code(name);
    if (code >= 0) return first_of_code[code];
    // Not a catalogue name: a pass over the request.
    for (std::size_t i = 0; i < form_fields.size(); ++i) {
        if (form_fields[i].name == name) return i + 1;
    }
    return 0;
}

// The value of the field at `position` (from 1), nullptr for none or an
// absent value.
const char* value_at(std::size_t position) {
    if (position == 0) return nullptr;
    const FormField& f = form_fields[position - 1];
    return f.value_present ? f.value.data() : nullptr;
}

// The earlier of two positions, 0 standing for none.
std::size_t earlier(std::size_t a, std::size_t b) { return a == 0 || (b != 0 && b < a) ? b : a; }

bool has_prefix(const char* p, const char* end, const char* prefix, std::size_t n) {
    return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

// Only parameter names are kept; the order of the tests is that of the
// prefixes' age.
bool kept_name(const char* p, const char* end) {
    return has_prefix(p, end, "ZEM_", 4) || has_prefix(p, end, "KVL_", 4)
#if MODULE_MULTI_PAYMENT
           || has_prefix(p, end, "KVLMULTI_", 9)
#endif
        ;
}

// Reads the POST body: exactly `length` bytes, or "" when fewer arrive.
// The buffer grows with what really arrives, so a CONTENT_LENGTH far beyond
// the body costs no memory.
bool read_body(long long length, std::string& body) {
    if (request_input != nullptr) {
        if (static_cast<unsigned long long>(length) > request_input->size()) return false;
        body.assign(request_input->data(), static_cast<std::size_t>(length));
        return true;
    }
    constexpr std::size_t kChunk = 64 * 1024;
    while (static_cast<long long>(body.size()) < length) {
        long long left = length - static_cast<long long>(body.size());
        std::size_t want = left < static_cast<long long>(kChunk) ? static_cast<std::size_t>(left) : kChunk;
        std::size_t old = body.size();
        body.resize(old + want);
        std::size_t got = request_reader != nullptr ? request_reader(&body[old], want)
                                                    : std::fread(&body[old], 1, want, stdin);
        body.resize(old + got);
        if (got == 0) return false;
    }
    return true;
}

}  // namespace

void set_env_lookup(EnvLookup lookup) { env_lookup = lookup; }

const char* env_value(const char* name) { return env_lookup != nullptr ? env_lookup(name) : std::getenv(name); }

void set_request_input(const std::string_view* input) { request_input = input; }

void set_request_reader(RequestReader reader) { request_reader = reader; }

unsigned char hex_pair_value(char c1, char c2) {
    auto digit = [](char c) -> unsigned {
        unsigned u = static_cast<unsigned char>(c);
        // Codes 65 to 127 read as letters, upper and lower case alike; every
        // other code, bytes above 127 included, as a digit.
        return (u >= 65 && u <= 127) ? (u & ~0x20u) - 55u : u - 48u;
    };
    return static_cast<unsigned char>((16u * digit(c1) + digit(c2)) & 0xFFu);
}

std::size_t url_decode(char* text, std::size_t length) {
    std::size_t r = 0, w = 0;
    while (r < length) {
        char c = text[r];
        if (c == '%' && length - r >= 3) {
            text[w++] = static_cast<char>(hex_pair_value(text[r + 1], text[r + 2]));
            r += 3;
        } else {
            text[w++] = c == '+' ? ' ' : c;
            ++r;
        }
    }
    return w;
}

void url_decode(std::string& text) { text.resize(url_decode(text.data(), text.size())); }

namespace {

// Splits request_text in place into the kept pairs, after free_form_fields
// has emptied the fields and their index. Returns the count or -2.
int split_kept_text() {
    char* text = request_text.data();
    // A NUL byte inside the request ends its text there.
    char* end = text + std::strlen(text);
    int count = 0;
    try {
        for (char* p = text; p < end;) {
            // The name runs to the first "=", across any "&": a pair without
            // "=" runs on into the next one.
            char* eq = static_cast<char*>(std::memchr(p, '=', static_cast<std::size_t>(end - p)));
            char* name_end = eq != nullptr ? eq : end;
            char* value = eq != nullptr ? eq + 1 : end;
            char* amp = static_cast<char*>(std::memchr(value, '&', static_cast<std::size_t>(end - value)));
            char* value_end = amp != nullptr ? amp : end;
            char* next = amp != nullptr ? amp + 1 : end;
            if (kept_name(p, end)) {
                bool present = value != value_end;
                std::size_t length = present ? url_decode(value, static_cast<std::size_t>(value_end - value)) : 0;
                // The "=" and the "&" (or the end) become the ends of the
                // two texts; the next pair begins after them.
                *name_end = '\0';
                value[length] = '\0';
                std::string_view name(p, static_cast<std::size_t>(name_end - p));
                form_fields.push_back(FormField{name, std::string_view(value, length), present});
                ++count;
                int code = param_name_code(name);
                if (code >= 0 && first_of_code[code] == 0) first_of_code[code] = static_cast<std::size_t>(count);
            }
            p = next;
        }
    } catch (const std::bad_alloc&) {
        free_form_fields();
        return E_NO_MEMORY;
    }
    return count;
}

// Keeps `text` as the request text of the run and splits it.
int keep_and_split(std::string& text) {
    free_form_fields();
    request_text.swap(text);
    return split_kept_text();
}

}  // namespace

int split_request_text(const char* text) {
    std::string copy;
    try {
        copy = text;
    } catch (const std::bad_alloc&) {
        free_form_fields();
        return E_NO_MEMORY;
    }
    return keep_and_split(copy);
}

int decode_cgi_request() {
    const char* method = env_value("REQUEST_METHOD");
    if (method == nullptr) return 0;
    std::string request;
    try {
        if (std::strcmp(method, "POST") == 0) {
            const char* length_text = env_value("CONTENT_LENGTH");
            if (length_text == nullptr) return E_BAD_REQUEST;
            long long length = leading_integer(length_text);
            // A negative length reads no body, like a zero one.
            if (length <= 0) return 0;
            binary_standard_input();
            if (!read_body(length, request)) return 0;
        } else if (std::strcmp(method, "GET") == 0) {
            const char* query = env_value("QUERY_STRING");
            if (query == nullptr || query[0] == '\0') return E_BAD_REQUEST;
            request = query;
        } else {
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return E_NO_MEMORY;
    }
    return keep_and_split(request);
}

const char* find_form_value(const char* name, const char* alias) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    std::size_t at = first_field(name);
    // Whichever of the two names comes first in the request.
    if (alias != nullptr) at = earlier(at, first_field(alias));
    return value_at(at);
}

const char* find_row_value(int row) {
    // An alias equal to its row's name has no code of its own.
    return value_at(earlier(first_of_code[2 * row], first_of_code[2 * row + 1]));
}

bool in_request_text(const char* text) {
    const char* begin = request_text.data();
    return !request_text.empty() && std::less_equal<const char*>()(begin, text) &&
           std::less<const char*>()(text, begin + request_text.size());
}

void free_form_fields() {
    // Released, not only emptied: a large request gives its memory back.
    std::vector<FormField>().swap(form_fields);
    std::string().swap(request_text);
    std::fill(std::begin(first_of_code), std::end(first_of_code), 0);
}
