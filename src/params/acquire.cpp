// Parameter acquisition from the request to the validated catalogue, in the
// fixed order of its steps.
#include "params/acquire.h"

#include <cstring>

#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "params/errors.h"
#include "params/modes.h"
#include "params/observer.h"
#include "params/sources.h"
#include "payload/record.h"
#include "servers/server_list.h"

OutputKind output_kind = HTML;
bool multi_payment_mode = false;

namespace {

#if MODULE_MULTI_PAYMENT
// Only the secure-type and multi-payment rules change flags.
void set_flags(int row, int required, int forward) {
    param_table[row].required = required;
    param_table[row].forward = forward;
}
#endif

int row_failed(int row, int code) {
    if (acquisition_observer != nullptr && acquisition_observer->row_failed != nullptr)
        acquisition_observer->row_failed(row, code);
    return code;
}

// The required test and the check of every row, in table order; the first
// failing row wins.
int check_rows() {
    for (int row = 0; row < PARAM_COUNT; ++row) {
        const ParamEntry& p = param_table[row];
        if (p.required == 1 && param_missing(row)) return row_failed(row, E_REQUIRED);
        if (p.check != nullptr && param_nonempty(row)) {
            int result = p.check(row);
            if (result != 0) return row_failed(row, result);
        }
    }
    return 0;
}

// A length prefix has four digits: an item longer than 9999 bytes would
// make a record that the payment server cannot split.
int check_record_items() {
    if (multi_payment_mode) return 0;
    return longest_record_item(record_values_from_catalogue()) > kMaxItemLength ? E_ITEM_TOO_LONG : 0;
}

}  // namespace

void choose_output_kind() {
    const char* source = param_value(P_SOURCE);
    if (source != nullptr && std::strcmp(source, "IMODE") == 0)
        output_kind = IMODE;
    else if (source != nullptr && std::strcmp(source, "WAP") == 0)
        output_kind = WAP;
    else
        output_kind = HTML;
}

void apply_secure_type_rule() {
#if MODULE_MULTI_PAYMENT
    if (param_missing(P_TYPESEC)) return;
    set_flags(P_SITE, 0, 0);
    set_flags(P_RANG, 0, 0);
    set_flags(P_TYPESEC, 1, 1);
    set_flags(P_PATH_RW, 1, 1);
#endif
}

int check_multi_sequence() {
#if MODULE_MULTI_PAYMENT
    for (int item = 1; item < 8; ++item) {
        if (param_nonempty(P_MULTI_ID1 + item) && param_missing(P_MULTI_ID1 + item - 1))
            return row_failed(P_MULTI_ID1 + item, E_MULTI_SEQUENCE);
    }
#endif
    return 0;
}

void apply_multi_payment_rule() {
#if MODULE_MULTI_PAYMENT
    for (int row : {P_SITE, P_RANG, P_TOTAL, P_DEVISE, P_CMD, P_IDENTIFIANT}) set_flags(row, 0, 0);
    set_flags(P_PANIER, 1, 1);
    set_flags(P_MULTI_SITE, 1, 1);
    for (int item = 0; item < 8; ++item) {
        // Item 1 is always required; a later one once its identifier is given.
        if (item > 0 && param_missing(P_MULTI_ID1 + item)) continue;
        for (int first : {P_MULTI_ID1, P_MULTI_TOTAL1, P_MULTI_DEVISE1, P_MULTI_CMD1})
            set_flags(first + item, 1, 1);
    }
#endif
}

int acquire_parameters() {
    int result = decode_cgi_request();
    if (result >= 0) result = read_sources();

    // The rules, the defaults and the output kind run after a source error
    // too: the error output reads them.
    apply_secure_type_rule();
#if MODULE_MULTI_PAYMENT
    if (param_nonempty(P_MULTI_SITE)) multi_payment_mode = true;
    if (multi_payment_mode) {
        // Ends at once: the error page of -17 is always of the HTML kind.
        int sequence = check_multi_sequence();
        if (sequence != 0) return sequence;
    }
#endif
    if (param_missing(P_SOURCE)) param_table[P_SOURCE].value = "HTML";
    set_server_defaults();
    if (ping_mode()) return kAcquirePing;

    if (result == 0) {
        if (multi_payment_mode) apply_multi_payment_rule();
        result = check_rows();
        if (result == 0) result = check_record_items();
    }
    choose_output_kind();
    return result;
}

void reset_acquisition() {
    free_form_fields();
    reset_sources();
    reset_param_table();
    output_kind = HTML;
    multi_payment_mode = false;
}
