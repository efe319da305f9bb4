// The error output (error page, or redirect to the merchant's error URL
// with NUMERR), the no-server page and the version block they end with.
#include <cstdio>
#include <cstring>
#include <string>

#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/modes.h"
#include "params/sources.h"
#include "params/urls.h"
#include "platform/platform.h"
#include "render/output.h"
#include "render/pages.h"

namespace {

// The redirect pages open their HEAD before their HTML, and the WML one
// has a blank before the line feed of its card: the pages' own bytes, kept
// as they are.
constexpr char kRedirectHead[] =
    "Content-type: text/html\nCache-Control: no-cache, no-store\nPragma: no-cache\n\n<HEAD>\n";

constexpr char kBackTemplate[] =
    "<template>\n<do type=\"prev\" label=\"Retour\"><prev/></do>\n</template>\n";

// Only 'C' has an effect: the redirect URL then goes alone to a calling
// program.
bool bare_redirect() {
    const char* v = param_value(P_OUTPUT);
    return v != nullptr && v[0] == 'C';
}

void emit_refresh_line(const std::string& url) {
    emit_attr("<META HTTP-EQUIV=\"refresh\" CONTENT=\"0;URL=", url.c_str(), "\">");
}

void render_html_redirect(const std::string& url) {
    if (bare_redirect()) return emit_text(url);
    emit_text(kRedirectHead);
    emit_refresh_line(url);
    emit_text("\n</HEAD>\n<HTML>\n<BODY");
    if (param_nonempty(P_BKGD)) {
        const char* bkgd = param_value(P_BKGD);
        emit_attr(std::strchr(bkgd, '.') != nullptr ? " BACKGROUND='" : " BGCOLOR='", bkgd, "'");
    }
    emit_text("><CENTER>\n");
    emit_module_comment();
    emit_text("</CENTER>\n<A HREF='#TOP' ONCLICK=\"history.go(-2);\">Retour</A>\n");
    emit_text(kPageEnd);
}

void render_imode_redirect(const std::string& url) {
    if (bare_redirect()) return emit_text(url);
    emit_text(kRedirectHead);
    emit_refresh_line(url);
    emit_text("\n</HEAD>\n<HTML>\n<BODY><CENTER>\n");
    emit_module_comment();
    emit_text("</CENTER>");
    emit_text(kPageEnd);
}

void render_wml_redirect(const std::string& url) {
    if (bare_redirect()) return emit_text(url);
    emit_text(kWmlPrologue);
    emit_text(kBackTemplate);
    emit_attr("<card id=\"card1\" title=\"Korvel Services\" ontimer=\"", url.c_str(), "\"> \n", true);
    emit_module_comment();
    // WML counts timer values in tenths of a second: two seconds.
    emit_text("<timer value=\"20\"/>\n</card>\n</wml>\n");
}

void render_redirect(const std::string& url) {
    switch (output_kind) {
        case IMODE: return render_imode_redirect(url);
        case WAP: return render_wml_redirect(url);
        default: return render_html_redirect(url);
    }
}

// The WML decks of the error and no-server pages: one centred line.
void emit_wml_notice(const char* line) {
    emit_text(kWmlPrologue);
    emit_text(kBackTemplate);
    emit_text(kCardLine);
    emit_text(line);
    emit_text("</card>\n</wml>\n");
}

}  // namespace

void write_version_block() {
    emit("<CENTER><B>Version %s - %s</B></CENTER>\n", release_profile.code, release_profile.sources_label);
    // The locked build does not tell every shopper which machine it runs on.
    describe_os(kLockedServerParameters);
}

void render_error_output(int code) {
    // An empty KVL_ERREUR still redirects, to the relative "?NUMERR=...".
    // One with a control byte or a scheme other than http and https is not
    // followed: the browser would run it, or the bare redirect would begin
    // the output with header lines of the request's own.
    const char* erreur = param_value(P_ERREUR);
    if (erreur != nullptr && error_url_followable(erreur)) {
        // Built whole, however long the URL: one that failed its own length
        // check is still the merchant's error page.
        std::string url = erreur;
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "?NUMERR=%d", code);
        url += suffix;
        return render_redirect(url);
    }
    if (output_kind == WAP) {
        char line[96];
        std::snprintf(line, sizeof line, "<p align=\"center\"><b>KORVEL&nbsp;INPUT&nbsp;ERROR&nbsp;(code %d)</b></p>\n",
                      code);
        return emit_wml_notice(line);
    }
    emit_text(kHtmlHead);
    emit_text("<BODY>\n");
    emit("<CENTER><P><B>KORVEL INPUT ERROR (code %d)</B></P></CENTER>\n", code);
    write_version_block();
    emit_text(kPageEnd);
}

void render_no_server_page() {
    if (output_kind == WAP) {
        emit_wml_notice("<p align=\"center\"><b>AUCUN&nbsp;SERVEUR&nbsp;DISPONIBLE</b></p>\n");
        return;
    }
    // In trace mode the page of the server search is the whole output.
    if (trace_mode()) return;
    emit_text(kHtmlHead);
    // The "</P>" that no "<P>" opened is the page's own byte: keep it.
    emit_text("<BODY>\n<CENTER><B>AUCUN SERVEUR DISPONIBLE</B></P></CENTER>\n");
    write_version_block();
    emit_text(kPageEnd);
}
