// Decoding of the CGI request: the POST body or the GET query string is
// split into name/value pairs, the pairs whose name carries a parameter
// prefix are kept with their values URL-decoded, in request order.
#pragma once

#include <list>
#include <string>
#include <string_view>

// One kept pair. The name stands as it did in the request, not decoded.
// value_present is false when nothing stood between "=" and the next "&".
// A decoded NUL byte ends the value for every reader of value.c_str().
struct FormField {
    std::string name;
    std::string value;
    bool value_present;
};

// The kept pairs of this run, in request order. A list, so that catalogue
// values can point into the fields while they are kept, and so that an
// empty one costs no allocation at start-up.
extern std::list<FormField> form_fields;

// Where acquisition reads the process's world. The program keeps the
// defaults, its own environment and standard input; fuzz targets and tools
// that run acquisition in-process give their own.
using EnvLookup = const char* (*)(const char* name);

// The lookup of every environment variable that acquisition reads (the CGI
// variables and the environment source); nullptr restores getenv.
void set_env_lookup(EnvLookup lookup);

// The value of the variable through that lookup, nullptr when unset.
const char* env_value(const char* name);

// The POST body: nullptr reads standard input; else `input` stands for all
// that standard input holds. The text must outlive the next
// decode_cgi_request.
void set_request_input(const std::string_view* input);

// Reads the request once. Returns the number of pairs kept (0 or more),
// -2 when memory runs out (no pair kept), -3 for a POST without
// CONTENT_LENGTH or a GET without a non-empty QUERY_STRING. No
// REQUEST_METHOD, or one other than "POST" and "GET", gives 0.
int decode_cgi_request();

// The value of the first field named `name` or `alias`, nullptr when there
// is none, when that first field has no value, or when name is missing.
const char* find_form_value(const char* name, const char* alias);

// Releases every field, and with them the catalogue values taken from them.
void free_form_fields();

// Splits and keeps the pairs of a request text (what decode_cgi_request does
// after reading it). Returns the count or -2.
int split_request_text(const char* text);

// Decodes "%xx" and "+" in place, in one pass. A "%" with fewer than two
// characters after it is copied unchanged.
void url_decode(std::string& text);

// The byte of a "%" escape: (16 * d(c1) + d(c2)) mod 256, where d(c) is
// (c & ~0x20) - 55 for codes 65 to 127 and c - 48 for every other byte.
unsigned char hex_pair_value(char c1, char c2);
