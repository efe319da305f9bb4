// The HTML payment page: a form posting KVL_DATA and the forwarded fields
// to the chosen server, submitting itself in its usual variant.
#include <cstring>
#include <string>

#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/sources.h"
#include "payload/scrambler.h"
#include "render/output.h"
#include "render/pages.h"
#include "render/payment_form.h"

namespace {

// KVL_WAIT goes into script text, so only a number of milliseconds is
// written there; any other value counts as none.
bool wait_given() {
    const char* v = param_value(P_WAIT);
    if (v == nullptr || v[0] == '\0') return false;
    for (const char* p = v; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// The exact value "nul" removes the button and everything after it.
bool button_removed() { return param_nonempty(P_BOUTPI) && std::strcmp(param_value(P_BOUTPI), "nul") == 0; }

// KVL_BOUTON trimmed when non-empty (it may come out empty), else
// KVL_BOUTPI untrimmed when non-empty, else "KORVEL".
std::string button_label() {
    if (param_nonempty(P_BOUTON)) {
        std::string label = param_value(P_BOUTON);
        return trim_blanks(label.data());
    }
    if (param_nonempty(P_BOUTPI)) return param_value(P_BOUTPI);
    return "KORVEL";
}

}  // namespace

void emit_data_line() {
    if (!multi_payment_mode) emit("%s\n", build_payment_data().c_str());
}

void emit_payment_form(const char* url, PageVariant variant) {
    if (variant == 'D') return emit_data_line();
    emit_module_comment();
    emit("<Form name=KORVEL Action='%s' Method=POST>\n", escape_attr(url).c_str());
    if (!multi_payment_mode)
        emit("<INPUT TYPE=hidden NAME=KVL_DATA VALUE='%s'>\n", build_payment_data().c_str());
    for_each_forwarded([](const char* name, const char* value) {
        emit("<INPUT TYPE=hidden name=%s value='%s'>\n", name, escape_attr(value).c_str());
    });
    if (variant == 'C' || button_removed()) return;
    emit("<INPUT TYPE=SUBMIT VALUE='%s'>\n</FORM>\n", escape_attr(button_label().c_str()).c_str());
    emit_text("</CENTER>");
    if (variant == 'A' || variant == 'E') emit_text(kPageEnd);
}

void render_html_page(const char* url) {
    PageVariant variant = page_variant();
    if (variant == 'A' || variant == 'E') {
        emit_text(kHtmlHead);
        emit_text("<BODY");
        if (const char* bkgd = param_value(P_BKGD)) {
            // An image file name holds a full stop; a colour does not.
            emit(std::strchr(bkgd, '.') != nullptr ? " BACKGROUND=\"%s\"" : " BGCOLOR= \"%s\"",
                 escape_attr(bkgd).c_str());
        }
        if (wait_given())
            emit(" onload=\"setTimeout('document.KORVEL.submit()',%s)\"", param_value(P_WAIT));
        else if (variant == 'E')
            emit_text(" onload=\"document.KORVEL.submit();\"");
        emit_text("><CENTER>\n");
        if (param_nonempty(P_TXT))
            emit("<br> %s", param_value(P_TXT));
        else
            emit_text("<b><br> connexion en cours <br> sur le serveur de paiement s&eacute;curis&eacute;... </b>");
    }
    emit_payment_form(url, variant);
}
