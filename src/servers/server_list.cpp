// The server list: slot defaults, the version value, and the sequential
// search for the first server that accepts a connection.
#include "servers/server_list.h"

#include <cstdint>
#include <cstring>

#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/modes.h"
#include "params/numbers.h"
#include "platform/platform.h"
#include "render/output.h"
#include "servers/probe.h"

const ServerSlot server_slots[5] = {
    {P_KORVEL, P_TIMEOUT, "8"},
    {P_BACKUP1, P_TIMEOUT1, "10"},
    {P_BACKUP2, P_TIMEOUT2, "20"},
    {P_BACKUP3, P_TIMEOUT3, "20"},
    {P_BACKUP4, P_TIMEOUT4, "20"},
};

namespace {

constexpr std::size_t kVersionLength = 16;
char version_buffer[kVersionLength + 1];

}  // namespace

// A time-out is a signed long of 32 bits on every platform, as the
// time-out texts were always read.
long timeout_seconds(const char* text) {
    long long seconds = leading_integer(text);
    if (seconds > INT32_MAX) return INT32_MAX;
    if (seconds < INT32_MIN) return INT32_MIN;
    return static_cast<long>(seconds);
}

const char* version_value() {
    std::memset(version_buffer, 0, sizeof version_buffer);
    std::strncpy(version_buffer, release_profile.code, kVersionLength);
    std::size_t used = std::strlen(version_buffer);
    std::strncat(version_buffer, platform_tag, kVersionLength - used);
    return version_buffer;
}

void set_server_defaults() {
    int multi = multi_payment_mode ? 1 : 0;
    for (int slot = 0; slot < 4; ++slot) {
        if (param_missing(server_slots[slot].url_row))
            param_table[server_slots[slot].url_row].value = default_urls[multi][slot];
    }
    for (const ServerSlot& slot : server_slots) {
        if (param_missing(slot.timeout_row)) param_table[slot.timeout_row].value = slot.default_timeout;
    }
    // Whatever a source said, the payment server gets the program's own.
    param_table[P_VERSION].value = version_value();
    if (param_missing(P_PORT)) param_table[P_PORT].value = "443";
}

int select_server(std::string& url) {
    url.clear();
    int result = 0;
    if (trace_mode()) {
        emit_text(kHtmlHead);
        emit_text("<BODY>\n");
    }
    if (net_startup()) {
        ProbeSettings settings{0, port_to_network(leading_integer_low16(param_value(P_PORT))), trace_mode()};
        for (const ServerSlot& slot : server_slots) {
            if (param_missing(slot.url_row)) continue;
            const char* candidate = param_value(slot.url_row);
            // Longer than the chosen-URL buffer: unreachable, without a
            // lookup. Only the backups and ping mode can bring one here.
            if (std::strlen(candidate) > kMaxServerUrl) continue;
            settings.timeout_seconds = timeout_seconds(param_value(slot.timeout_row));
            if (probe_server(candidate, settings) == 1) {
                url = candidate;
                result = 1;
                break;
            }
        }
        net_cleanup();
    }
    if (trace_mode()) emit_text(kPageEnd);
    return result;
}
