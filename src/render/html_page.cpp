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

}  // namespace

std::string payment_data() { return multi_payment_mode ? std::string() : build_payment_data(); }

std::string button_label() {
    if (param_nonempty(P_BOUTON)) {
        std::string label = param_value(P_BOUTON);
        return trim_blanks(label.data());
    }
    if (param_nonempty(P_BOUTPI)) return param_value(P_BOUTPI);
    return "KORVEL";
}

void emit_data_line(const std::string& data) {
    if (multi_payment_mode) return;
    emit_text(data);
    emit_text("\n");
}

void emit_payment_form(const char* url, PageVariant variant, const std::string& data,
                       const std::string& label) {
    if (variant == 'D') return emit_data_line(data);
    emit_module_comment();
    emit_attr("<Form name=KORVEL Action='", url, "' Method=POST>\n");
    if (!multi_payment_mode) emit_plain("<INPUT TYPE=hidden NAME=KVL_DATA VALUE='", data, "'>\n");
    for_each_forwarded([](const char* name, const char* value) {
        emit_plain("<INPUT TYPE=hidden name=", name, " value='");
        emit_escaped(value);
        emit_text("'>\n");
    });
    if (variant == 'C' || button_removed()) return;
    emit_attr("<INPUT TYPE=SUBMIT VALUE='", label.c_str(), "'>\n</FORM>\n");
    emit_text("</CENTER>");
    if (variant == 'A' || variant == 'E') emit_text(kPageEnd);
}

void render_html_page(const char* url) {
    PageVariant variant = page_variant();
    std::string data = payment_data();
    std::string label = button_label();
    if (variant == 'A' || variant == 'E') {
        emit_text(kHtmlHead);
        emit_text("<BODY");
        if (const char* bkgd = param_value(P_BKGD)) {
            // An image file name holds a full stop; a colour does not.
            emit_attr(std::strchr(bkgd, '.') != nullptr ? " BACKGROUND=\"" : " BGCOLOR= \"", bkgd, "\"");
        }
        if (wait_given())
            emit_plain(" onload=\"setTimeout('document.KORVEL.submit()',", param_value(P_WAIT), ")\"");
        else if (variant == 'E')
            emit_text(" onload=\"document.KORVEL.submit();\"");
        emit_text("><CENTER>\n");
        if (param_nonempty(P_TXT)) {
            emit_text("<br> ");
            emit_text(param_value(P_TXT));
        }
        else
            emit_text("<b><br> connexion en cours <br> sur le serveur de paiement s&eacute;curis&eacute;... </b>");
    }
    emit_payment_form(url, variant, data, label);
}
