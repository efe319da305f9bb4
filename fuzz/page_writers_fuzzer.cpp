// The page writers for arbitrary parameter values (unchecked, as no request
// could give them): every attribute value of every page is escaped. KVL_TXT
// is free page text, written as given, and is left out; so is the bare
// redirect URL, which is no page, but which never holds a control byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/urls.h"
#include "render/output.h"
#include "render/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    reset_acquisition();
    std::vector<std::string> values(PARAM_COUNT);
    for (int row = 0; row < PARAM_COUNT && input.remaining_bytes() > 0; ++row) {
        if (row == P_TXT || !input.ConsumeBool()) continue;
        values[row] = input.ConsumeRandomLengthString(80);
        param_table[row].value = values[row].c_str();
    }
    multi_payment_mode = MODULE_MULTI_PAYMENT && input.ConsumeBool();
    choose_output_kind();
    const int page = input.ConsumeIntegralInRange(0, 2);
    const int code = input.ConsumeIntegralInRange(-19, -2);
    const std::string url = input.ConsumeRemainingBytesAsString();

    std::string out;
    set_output_sink(&out);
    if (page == 0) render_payment_page(url.c_str());
    if (page == 1) render_error_output(code);
    if (page == 2) render_no_server_page();
    set_output_sink(nullptr);
    // The bare redirect URL of variant 'C' is for a calling program, not a
    // page: it is written unchanged, and only when it could begin no header
    // line of its own.
    const char* variant = param_value(P_OUTPUT);
    const char* erreur = param_value(P_ERREUR);
    bool bare_url = page == 1 && erreur != nullptr && error_url_followable(erreur) && variant != nullptr &&
                    variant[0] == 'C';
    if (!bare_url) fuzz::check_attributes(out, output_kind == WAP);
    if (bare_url && has_control_byte(out)) fuzz::fail("control byte in the bare redirect URL", out);
    reset_acquisition();
    return 0;
}
