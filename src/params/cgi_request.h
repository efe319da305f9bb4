// Decoding of the CGI request: the POST body or the GET query string is
// split into name/value pairs, the pairs whose name carries a parameter
// prefix are kept with their values URL-decoded, in request order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One kept pair. Both texts live in the request text that the decoding
// keeps for the run, each ended by a NUL byte there: the name as it stood in
// the request, not decoded, and the decoded value. value_present is false
// when nothing stood between "=" and the next "&" (value is then empty). A
// decoded NUL byte ends the value for every reader of value.data() as a C
// string.
struct FormField {
    std::string_view name;
    std::string_view value;
    bool value_present;
};

// The kept pairs of this run, in request order. Catalogue values point into
// the request text, not into these records, so that the array may grow;
// an empty one costs no allocation at start-up.
extern std::vector<FormField> form_fields;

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

// The POST body read in pieces from elsewhere than standard input (the
// request stream of a FastCGI responder): fills up to `size` bytes of
// `buffer` and returns how many, 0 at the end. nullptr reads standard input
// (or the text of set_request_input).
using RequestReader = std::size_t (*)(char* buffer, std::size_t size);
void set_request_reader(RequestReader reader);

// Reads the request once. Returns the number of pairs kept (0 or more),
// -2 when memory runs out (no pair kept), -3 for a POST without
// CONTENT_LENGTH or a GET without a non-empty QUERY_STRING. No
// REQUEST_METHOD, or one other than "POST" and "GET", gives 0.
int decode_cgi_request();

// The value of the first field named `name` or `alias`, nullptr when there
// is none, when that first field has no value, or when name is missing.
const char* find_form_value(const char* name, const char* alias);

// find_form_value(param_table[row].name, param_table[row].alias), without
// looking the names up: what the request source asks for every row.
const char* find_row_value(int row);

// Whether `text` points into the request text kept for the run: a value
// taken from the request.
bool in_request_text(const char* text);

// Releases every field and the request text, and with them the catalogue
// values taken from them.
void free_form_fields();

// Keeps a copy of a request text and splits it into the pairs (what
// decode_cgi_request does after reading the request). Returns the count or
// -2.
int split_request_text(const char* text);

// Decodes "%xx" and "+" in place, in one pass, and returns the decoded
// length (at most `length`; nothing is written beyond it). A "%" with fewer
// than two characters after it is copied unchanged.
std::size_t url_decode(char* text, std::size_t length);

// The same on a whole string, resized to the decoded length.
void url_decode(std::string& text);

// The byte of a "%" escape: (16 * d(c1) + d(c2)) mod 256, where d(c) is
// (c & ~0x20) - 55 for codes 65 to 127 and c - 48 for every other byte.
unsigned char hex_pair_value(char c1, char c2);
