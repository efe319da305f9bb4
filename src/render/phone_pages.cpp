// The payment pages for telephones: a plain HTML page for i-mode and a
// WML 1.1 deck for WAP. Neither submits itself.
#include <string>

#include "params/acquire.h"
#include "params/catalogue.h"
#include "render/output.h"
#include "render/pages.h"
#include "render/payment_form.h"

namespace {

// `data` is the KVL_DATA value, empty in multi-payment mode where the block
// has no such postfield.
void emit_go_block(const char* url, const std::string& data) {
    emit_attr("<go href=\"", url, "\" method=\"post\">\n", true);
    if (!multi_payment_mode) emit_plain("<postfield name=\"KVL_DATA\" value=\"", data, "\"/>\n");
    for_each_forwarded([](const char* name, const char* value) {
        emit_plain("<postfield name=\"", name, "\" value=\"");
        emit_escaped(value, true);
        emit_text("\"/>\n");
    });
    emit_text("</go>\n");
}

}  // namespace

void render_imode_page(const char* url) {
    PageVariant variant = page_variant();
    std::string data = payment_data();
    std::string label = button_label();
    if (variant == 'A' || variant == 'E') {
        emit_text(kHtmlHead);
        emit_text("<BODY>\n<CENTER>\n<br>\n");
        if (param_nonempty(P_TXT))
            emit_text(param_value(P_TXT));
        else
            emit_text("connexion en cours <br> sur le serveur de paiement <b>s&eacute;curis&eacute;... </b>");
    }
    emit_payment_form(url, variant, data, label);
}

void render_wml_deck(const char* url) {
    PageVariant variant = page_variant();
    bool whole = variant == 'A' || variant == 'E';
    // Both go blocks carry the same value: it is built once.
    std::string data = payment_data();
    if (whole) {
        emit_text(kWmlPrologue);
        emit_text(kCardLine);
        emit_text("<p>\n");
        if (param_nonempty(P_TXT)) {
            emit_text("<br/>");
            emit_text(param_value(P_TXT));
        }
        else
            emit_text("connexion sur le serveur de paiement <b>s&#233;curis&#233;...</b>\n");
        emit_text("</p>\n");
    }
    if (variant == 'D') return emit_data_line(data);
    emit_text("<p>\n");
    emit_module_comment();
    emit_text("</p>\n");
#if MODULE_MULTI_PAYMENT
    // The paragraph of the anchor holds an empty one and the accept block,
    // and closes after them: the deck's own bytes, kept as they are.
    emit_text("<p>\n<anchor>OK\n");
    emit_go_block(url, data);
    emit_text("</anchor>&nbsp;pour payer\n<p>\n</p>\n");
#else
    emit_text("<p>\n");
#endif
    emit_text("<do type=\"accept\" label=\"OK\">\n");
    emit_go_block(url, data);
    emit_text("</do>\n</p>\n");
    if (whole) emit_text("</card>\n</wml>\n");
}
