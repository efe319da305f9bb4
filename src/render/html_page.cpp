// The HTML payment page: a form posting KVL_DATA and the forwarded fields
// to the chosen server, submitting itself in its usual variant.
#include <cstring>
#include <string>

#include "params/catalogue.h"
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

}  // namespace

void render_html_page(const char* url) {
    PageVariant variant = page_variant();
    std::string data = payment_data();
    std::string label = button_label();
    if (variant == 'A' || variant == 'E') {
        emit_text(kHtmlHead);
        emit_text("<BODY");
        if (const char* bkgd = param_value(P_BKGD)) {
            // An image file name holds a full stop; a colour does not. The
            // blank after "BGCOLOR=" is the page's own byte: keep it.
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
