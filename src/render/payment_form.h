// What the three payment pages share: the forwarded fields, and the form
// that the HTML page and the IMODE page write after their heads.
#pragma once

#include <string>

#include "params/catalogue.h"
#include "render/output.h"

// Calls `write(name, value)` for each row whose forward flag is set and
// whose value is non-empty, in table order, under the row's first name.
template <typename Write>
void for_each_forwarded(Write write);

// The payment pages make the texts that need memory before their first
// byte, so that a lack of memory leaves the output empty and the run can
// still write its error output.

// The KVL_DATA value, or the empty text in multi-payment mode, where there
// is no such value.
std::string payment_data();

// KVL_BOUTON trimmed when non-empty (it may come out empty), else
// KVL_BOUTPI untrimmed when non-empty, else "KORVEL".
std::string button_label();

// Variant 'D' is the KVL_DATA value alone, for a calling program; nothing
// in multi-payment mode. `data` is payment_data().
void emit_data_line(const std::string& data);

// What the HTML and IMODE pages write after their heads: for variant 'D'
// the KVL_DATA line; else the module comment, the form posting to `url`
// with KVL_DATA (not in multi-payment mode) and the forwarded fields, then,
// unless the variant is 'C' or KVL_BOUTPI is exactly "nul", the button
// with `label`, the form end, "</CENTER>" and for 'A' and 'E' the page end.
void emit_payment_form(const char* url, PageVariant variant, const std::string& data,
                       const std::string& label);

template <typename Write>
void for_each_forwarded(Write write) {
    for (int row = 0; row < PARAM_COUNT; ++row) {
        if (param_table[row].forward != 0 && param_nonempty(row)) write(param_table[row].name, param_value(row));
    }
}
