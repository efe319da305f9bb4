// Decoding of the CGI request into form_fields: read once, split into
// pairs, prefix filter, URL decoding of the values.
#include "params/cgi_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>

#include "params/catalogue.h"
#include "params/errors.h"
#include "params/numbers.h"
#include "params/release.h"
#include "platform/platform.h"

std::list<FormField> form_fields;

namespace {

EnvLookup env_lookup = nullptr;
const std::string_view* request_input = nullptr;

// The first field of each catalogue name, by open addressing over a table
// that holds the catalogue's names and aliases. Filling the catalogue looks
// up every row's two names: a pass over the request for each cost 200
// comparisons per pair, more than all the rest of a typical run. Kept small
// and of fixed size, so that a pair of a large request costs one look-up in
// a table that stays in the cache, and no allocation.
constexpr std::size_t kNameSlots = 512;
static_assert(4 * PARAM_COUNT <= kNameSlots, "the table stays at most half full");
std::string_view slot_name[kNameSlots];
// The first field of the slot's name and its position in form_fields
// (from 1; 0 when the request holds none).
struct NamedField {
    std::size_t position;
    const FormField* field;
};
NamedField slot_field[kNameSlots];

// The slot of `name`: the one holding it, or the empty one where it would go.
std::size_t slot_of(std::string_view name) {
    std::size_t at = std::hash<std::string_view>{}(name) & (kNameSlots - 1);
    while (!slot_name[at].empty() && slot_name[at] != name) at = (at + 1) & (kNameSlots - 1);
    return at;
}

// Empties the table of fields, placing the names at the first call.
void reset_name_slots() {
    static bool names_placed = false;
    if (!names_placed) {
        for (int row = 0; row < PARAM_COUNT; ++row) {
            slot_name[slot_of(param_table[row].name)] = param_table[row].name;
            slot_name[slot_of(param_table[row].alias)] = param_table[row].alias;
        }
        names_placed = true;
    }
    for (NamedField& f : slot_field) f = NamedField{0, nullptr};
}

// The first field named `name`; position 0 when there is none.
NamedField first_field(std::string_view name) {
    std::size_t at = slot_of(name);
    if (!slot_name[at].empty()) return slot_field[at];
    // Not a catalogue name: a pass over the request.
    std::size_t position = 0;
    for (const FormField& f : form_fields) {
        ++position;
        if (f.name == name) return NamedField{position, &f};
    }
    return NamedField{0, nullptr};
}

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
        std::size_t got = std::fread(&body[old], 1, want, stdin);
        body.resize(old + got);
        if (got == 0) return false;
    }
    return true;
}

}  // namespace

void set_env_lookup(EnvLookup lookup) { env_lookup = lookup; }

const char* env_value(const char* name) { return env_lookup != nullptr ? env_lookup(name) : std::getenv(name); }

void set_request_input(const std::string_view* input) { request_input = input; }

unsigned char hex_pair_value(char c1, char c2) {
    auto digit = [](char c) -> unsigned {
        unsigned u = static_cast<unsigned char>(c);
        // Codes 65 to 127 read as letters, upper and lower case alike; every
        // other code, bytes above 127 included, as a digit.
        return (u >= 65 && u <= 127) ? (u & ~0x20u) - 55u : u - 48u;
    };
    return static_cast<unsigned char>((16u * digit(c1) + digit(c2)) & 0xFFu);
}

void url_decode(std::string& text) {
    std::size_t n = text.size(), r = 0, w = 0;
    while (r < n) {
        char c = text[r];
        if (c == '%' && n - r >= 3) {
            text[w++] = static_cast<char>(hex_pair_value(text[r + 1], text[r + 2]));
            r += 3;
        } else {
            text[w++] = c == '+' ? ' ' : c;
            ++r;
        }
    }
    text.resize(w);
}

int split_request_text(const char* text) {
    free_form_fields();
    const char* end = text + std::strlen(text);
    int count = 0;
    try {
        for (const char* p = text; p < end;) {
            // The name runs to the first "=", across any "&": a pair without
            // "=" runs on into the next one.
            const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(end - p)));
            const char* name_end = eq != nullptr ? eq : end;
            const char* value = eq != nullptr ? eq + 1 : end;
            const char* amp = static_cast<const char*>(std::memchr(value, '&', static_cast<std::size_t>(end - value)));
            const char* value_end = amp != nullptr ? amp : end;
            const char* next = amp != nullptr ? amp + 1 : end;
            if (kept_name(p, end)) {
                FormField& f = form_fields.emplace_back();
                f.name.assign(p, name_end);
                f.value_present = value != value_end;
                if (f.value_present) {
                    f.value.assign(value, value_end);
                    url_decode(f.value);
                }
                std::size_t at = slot_of(f.name);
                if (!slot_name[at].empty() && slot_field[at].position == 0) slot_field[at] = NamedField{static_cast<std::size_t>(count) + 1, &f};
                ++count;
            }
            p = next;
        }
    } catch (const std::bad_alloc&) {
        free_form_fields();
        return E_NO_MEMORY;
    }
    return count;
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
            return split_request_text(query);
        } else {
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return E_NO_MEMORY;
    }
    // A NUL byte inside the body ends the request text there.
    return split_request_text(request.c_str());
}

const char* find_form_value(const char* name, const char* alias) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    NamedField at = first_field(name);
    // Whichever of the two names comes first in the request.
    if (alias != nullptr) {
        NamedField other = first_field(alias);
        if (other.position != 0 && (at.position == 0 || other.position < at.position)) at = other;
    }
    if (at.position == 0) return nullptr;
    return at.field->value_present ? at.field->value.c_str() : nullptr;
}

void free_form_fields() {
    form_fields.clear();
    reset_name_slots();
}
