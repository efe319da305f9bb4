// What the three payment pages share: the forwarded fields, the hidden
// fields of the HTML forms, the button label and the KVL_BOUTPI rule.
#pragma once

#include <string>

// Calls `write(name, value)` for each row whose forward flag is set and
// whose value is non-empty, in table order, under the row's first name.
template <typename Write>
void for_each_forwarded(Write write);

// True when KVL_BOUTPI is exactly "nul": no button and nothing after it.
bool button_removed();

// The label of the submit button: KVL_BOUTON trimmed when non-empty (it may
// come out empty), else KVL_BOUTPI untrimmed when non-empty, else "KORVEL".
std::string button_label();

// The hidden fields of the HTML and IMODE forms: KVL_DATA (not in
// multi-payment mode), then the forwarded fields.
void emit_hidden_fields();

#include "params/catalogue.h"

template <typename Write>
void for_each_forwarded(Write write) {
    for (int row = 0; row < PARAM_COUNT; ++row) {
        if (param_table[row].forward != 0 && param_nonempty(row)) write(param_table[row].name, param_value(row));
    }
}
