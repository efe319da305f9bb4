// The output channel and the texts shared by the pages.
#include "render/output.h"

#include <cstdarg>
#include <cstdio>

#include "params/catalogue.h"

void emit(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void emit_text(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void flush_output() { std::fflush(stdout); }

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
    emit("<!-- %s MODULE.CGI %s -->\n", "KORVEL", release_profile.tag);
}

std::string escape_attr(const char* value, bool wml) {
    std::string out;
    if (value == nullptr) return out;
    for (const char* p = value; *p != '\0'; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '$':
                out += wml ? "$$" : "$";
                break;
            default: out += *p;
        }
    }
    return out;
}

PageVariant page_variant() {
    const char* v = param_value(P_OUTPUT);
    if (v == nullptr || v[0] < 'A' || v[0] > 'E') return 'E';
    return v[0];
}
