// The output channel and the texts shared by the pages.
#include "render/output.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "params/catalogue.h"

namespace {

// nullptr: standard output, the program's own run.
std::string* output_sink = nullptr;

// nullptr: standard error.
std::string* error_sink = nullptr;

// Whether any byte of the answer has been written by this run: the error
// output of a run that ran out of memory must not follow part of a page.
bool written = false;

void write_bytes(const char* bytes, std::size_t n) {
    if (n == 0) return;
    if (output_sink != nullptr)
        output_sink->append(bytes, n);
    else
        std::fwrite(bytes, 1, n, stdout);
    // Written only once the bytes are in: a first append to a sink that runs
    // out of memory leaves the answer empty, for the error output of -2.
    written = true;
}

}  // namespace

void emit(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (output_sink == nullptr) {
        written = true;
        std::vfprintf(stdout, format, args);
    } else {
        va_list again;
        va_copy(again, args);
        char small[256];
        int n = std::vsnprintf(small, sizeof small, format, args);
        if (n >= static_cast<int>(sizeof small)) {
            std::vector<char> big(static_cast<std::size_t>(n) + 1);
            std::vsnprintf(big.data(), big.size(), format, again);
            write_bytes(big.data(), static_cast<std::size_t>(n));
        } else if (n > 0) {
            write_bytes(small, static_cast<std::size_t>(n));
        }
        va_end(again);
    }
    va_end(args);
}

void emit_text(std::string_view text) { write_bytes(text.data(), text.size()); }

void emit_plain(std::string_view before, std::string_view text, std::string_view after) {
    emit_text(before);
    emit_text(text);
    emit_text(after);
}

void emit_escaped(const char* value, bool wml) {
    if (value == nullptr) return;
    const char* run = value;
    for (const char* p = value;; ++p) {
        const char* reference = nullptr;
        switch (*p) {
            case '&': reference = "&amp;"; break;
            case '<': reference = "&lt;"; break;
            case '>': reference = "&gt;"; break;
            case '"': reference = "&quot;"; break;
            case '\'': reference = "&#39;"; break;
            // WML reads "$" as the start of a variable reference.
            case '$': reference = wml ? "$$" : nullptr; break;
            default: break;
        }
        if (*p != '\0' && reference == nullptr) continue;
        write_bytes(run, static_cast<std::size_t>(p - run));
        if (*p == '\0') return;
        emit_text(reference);
        run = p + 1;
    }
}

void emit_attr(std::string_view before, const char* value, std::string_view after, bool wml) {
    emit_text(before);
    emit_escaped(value, wml);
    emit_text(after);
}

void flush_output() {
    if (output_sink == nullptr) std::fflush(stdout);
}

bool output_written() { return written; }

bool output_failed() { return output_sink == nullptr && std::ferror(stdout) != 0; }

void set_output_sink(std::string* sink) {
    output_sink = sink;
    written = false;
}

void reset_output() { written = false; }

void emit_error_text(std::string_view text) {
    if (error_sink != nullptr)
        error_sink->append(text);
    else
        std::fwrite(text.data(), 1, text.size(), stderr);
}

void set_error_sink(std::string* sink) { error_sink = sink; }

bool output_to_sink() { return output_sink != nullptr; }

const char kHtmlHead[] =
    "Content-type: text/html\nCache-Control: no-cache, no-store\nPragma: no-cache\n\n"
    "<HTML>\n<HEAD>\n<TITLE>KORVEL</TITLE></HEAD>\n";

const char kPageEnd[] = "</BODY>\n</HTML>\n";

const char kCardLine[] = "<card id=\"card1\" title=\"Korvel Services\">\n";

const char kWmlPrologue[] =
    "Content-type: text/vnd.wap.wml\n\n"
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
    "<wml>\n";

void emit_module_comment() {
    emit_plain("<!-- KORVEL MODULE.CGI ", release_profile.tag, " -->\n");
}

PageVariant page_variant() {
    const char* v = param_value(P_OUTPUT);
    if (v == nullptr || v[0] < 'A' || v[0] > 'E') return 'E';
    return v[0];
}
