// The output channel of every page and trace line, the texts that several
// pages share, the page variant letter and the escaping of attribute values.
#pragma once

#include <string>
#include <string_view>

// printf-like write to the output: standard output through the ordinary
// buffered stream, or the sink set below. Adds nothing; its result is not
// looked at (output_failed() tells at the end of the run).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void emit(const char* format, ...);

// Writes the bytes as they stand (a value may hold "%").
void emit_text(std::string_view text);

// `before`, `text` and `after` as they stand: a value that a page writes
// without escaping (a catalogue name, the KVL_DATA value, a chosen URL)
// inside its fixed text. The payment pages and the ping line use it rather
// than emit("...%s..."), so that a typical run never enters the C
// library's formatted output: its first call, a large function fetched
// cold and bound on first use, took 1.3 to 1.9 % of the wall time of a
// whole run.
void emit_plain(std::string_view before, std::string_view text, std::string_view after);

// Writes the value with & < > " ' as character references, and in a WML
// deck also "$" doubled, so that the browser posts exactly the value held.
// Straight to the output, without a copy: a value may be as large as the
// request. nullptr writes nothing.
void emit_escaped(const char* value, bool wml = false);

// `before`, the escaped value, `after`: one attribute of a page.
void emit_attr(std::string_view before, const char* value, std::string_view after, bool wml = false);

// Flushes standard output, before an outside command writes to it.
void flush_output();

// True once this run has written any byte of its answer.
bool output_written();

// True when writing to standard output failed (the web server closed the
// pipe: the shopper went away). Always false for a text sink.
bool output_failed();

// Where the output goes: nullptr for standard output (the program), or the
// end of `sink` (fuzz targets and tests, which drive the pages without a
// process). Clears what output_written() reports.
void set_output_sink(std::string* sink);

// The run's error stream (ping mode's line when no server answers):
// standard error, or the end of `sink` once one is set (a FastCGI
// responder, whose request has an error stream of its own).
void emit_error_text(std::string_view text);
void set_error_sink(std::string* sink);

// True when the output goes to a sink rather than standard output: an
// outside command cannot write into it, its text must pass through emit.
bool output_to_sink();

// Starts a new run on the same output: output_written() is false again.
void reset_output();

// Shared texts of the pages.
extern const char kHtmlHead[];        // CGI header lines and document start
extern const char kPageEnd[];         // "</BODY>\n</HTML>\n"
extern const char kCardLine[];        // the WML card of the pages
extern const char kWmlPrologue[];     // header, XML declaration, DTD, <wml>

// "<!-- KORVEL MODULE.CGI v501 -->\n" with the release tag of the build.
void emit_module_comment();

// Page variant of the payment pages, from the first character of KVL_OUTPUT:
// 'A' to 'E', and 'E' for a missing value or any other character.
using PageVariant = char;
PageVariant page_variant();
