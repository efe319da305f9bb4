// What the payment pages share: their texts made before the first byte,
// the KVL_DATA line and the form of the HTML and IMODE pages.
#include "render/payment_form.h"

#include <cstring>
#include <string>

#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/sources.h"
#include "payload/scrambler.h"
#include "render/output.h"

namespace {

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
    // The tags in mixed letter case, the fields' "name=" and "value=" in
    // small letters beside KVL_DATA's capitals: the page's own bytes, kept
    // as they are.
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
