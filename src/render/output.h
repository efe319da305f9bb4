// The output channel of every page and trace line, the texts that several
// pages share, the page variant letter and the escaping of attribute values.
#pragma once

#include <string>
#include <string_view>

// printf-like write to standard output through the ordinary buffered stream.
// Adds nothing; the result of writing is not looked at.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void emit(const char* format, ...);

// Writes the bytes as they stand (a value may hold "%").
void emit_text(std::string_view text);

// Flushes standard output, before an outside command writes to it.
void flush_output();

// Shared texts of the pages.
extern const char kHtmlHead[];        // CGI header lines and document start
extern const char kPageEnd[];         // "</BODY>\n</HTML>\n"
extern const char kCardLine[];        // the WML card of the pages
extern const char kWmlPrologue[];     // header, XML declaration, DTD, <wml>

// "<!-- KORVEL MODULE.CGI v501 -->\n" with the release tag of the build.
void emit_module_comment();

// The value with & < > " ' written as character references, and in a WML
// deck also "$" doubled, so that the browser posts exactly the value held.
// A nullptr gives the empty text.
std::string escape_attr(const char* value, bool wml = false);

// Page variant of the payment pages, from the first character of KVL_OUTPUT:
// 'A' to 'E', and 'E' for a missing value or any other character.
using PageVariant = char;
PageVariant page_variant();
