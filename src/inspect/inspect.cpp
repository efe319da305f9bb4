// The inspector's reports: acquisition watched through its observer, the
// server slots and the probe, the payment record and KVL_DATA, and the
// reading of a KVL_DATA value, each as text and as JSON.
#include "inspect/inspect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "driver/program.h"
#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "params/errors.h"
#include "params/numbers.h"
#include "params/observer.h"
#include "params/release.h"
#include "params/sources.h"
#include "params/urls.h"
#include "payload/data_reader.h"
#include "payload/record.h"
#include "payload/scrambler.h"
#include "render/output.h"
#include "servers/probe.h"
#include "servers/server_list.h"

namespace {

// What the observers heard during one inspection.
struct Setter {
    char source = 0;
    int position = 0;
    const char* value = nullptr;   // the value it set, to tell a later default
};

struct Heard {
    Setter setters[PARAM_COUNT];
    std::vector<SourceReport> sources;
    std::vector<RepeatReport> repeats;   // in the order of the first repeat
    int repeat_of[256];                  // index in repeats by character, or -1
    std::string file_name;
    bool file_refused = false;
    int file_line = 0;
    int failed_row = -1;
    struct Attempt {
        int step;
        int code;
        long error;
    };
    std::vector<Attempt> attempts;
};

Heard* heard = nullptr;

const char* source_name(char source) {
    switch (source) {
        case SOURCE_REQUEST: return "CGI request";
        case SOURCE_ENV: return "environment";
        case SOURCE_FILE: return "parameter file";
        case SOURCE_ARGUMENT: return "command line";
        default: return "none";
    }
}

void heard_value(int row, char source, int position) {
    heard->setters[row] = {source, position, param_value(row)};
}

void heard_source(char mode, int result) {
    SourceReport s{mode, source_name(mode), result, ""};
    if (mode == SOURCE_FILE) {
        s.detail = heard->file_refused ? "a file name chosen in the request is refused"
                                       : "file " + shown_bytes(heard->file_name);
        if (heard->file_line > 0) s.detail += ", line " + std::to_string(heard->file_line);
    }
    heard->sources.push_back(s);
}

// A mode text of a megabyte is a megabyte of repeats: counted by
// character, in a table rather than a search.
void heard_skipped(char mode) {
    int& at = heard->repeat_of[static_cast<unsigned char>(mode)];
    if (at < 0) {
        at = static_cast<int>(heard->repeats.size());
        heard->repeats.push_back({mode, source_name(mode), 0});
    }
    ++heard->repeats[static_cast<std::size_t>(at)].count;
}

void heard_file(const char* name, int /*result*/, int line) {
    heard->file_refused = name == nullptr;
    heard->file_name = name != nullptr ? name : "";
    heard->file_line = line;
}

void heard_row(int row, int /*code*/) { heard->failed_row = row; }

void heard_probe(const char* /*url*/, int step, int code, long error) {
    heard->attempts.push_back({step, code, error});
}

constexpr AcquisitionObserver kObserver = {heard_value, heard_source, heard_skipped, heard_file, heard_row};

std::string text_of(const char* value) { return value != nullptr ? value : ""; }

const char* row_name(int row) { return param_table[row].name; }

// Why a row is required now although the catalogue does not require it.
std::string flag_rule(int row, int start_required, int start_forward) {
    const ParamEntry& p = param_table[row];
    if (p.required == start_required && p.forward == start_forward) return "";
#if MODULE_MULTI_PAYMENT
    if (param_nonempty(P_TYPESEC) && (row == P_SITE || row == P_RANG || row == P_TYPESEC || row == P_PATH_RW))
        return "secure-type rule (KVL_TYPESEC is set)";
#endif
    return "multi-payment rule (KVLMULTI_SITE is set)";
}

std::string length_text(std::size_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// The one-line explanation of an acquisition error, naming the parameter
// and the rule.
std::string explain(int code, int row, const Report& report) {
    std::string name = row >= 0 ? row_name(row) : "";
    std::string value = row >= 0 ? text_of(param_value(row)) : "";
    std::size_t n = value.size();
    switch (code) {
        case E_NO_MEMORY: return "memory ran out while reading the request or the parameter file";
        case E_BAD_REQUEST: {
            const char* method = env_value("REQUEST_METHOD");
            if (method != nullptr && std::strcmp(method, "POST") == 0)
                return "REQUEST_METHOD is POST but CONTENT_LENGTH is not set";
            return env_value("QUERY_STRING") == nullptr ? "REQUEST_METHOD is GET but QUERY_STRING is not set"
                                                        : "REQUEST_METHOD is GET but QUERY_STRING is empty";
        }
        case E_URL_LENGTH:
            if (has_control_byte(value)) return name + " holds a control byte; check_url_length refuses it";
            return name + " has " + length_text(n, "byte") + "; check_url_length allows at most 150";
        case E_FILE_OPEN:
            if (heard->file_refused)
                return "KVL_OPT came from the shopper (the request, or the command line of a CGI run) and "
                       "is not a plain file name of the current folder: refused";
            return "the parameter file " + shown_bytes(heard->file_name) +
                   " cannot be opened (no such file, unreadable, or not a regular file)";
        case E_FILE_LINE:
            return "line " + std::to_string(heard->file_line) + " of the parameter file " +
                   shown_bytes(heard->file_name) + " is neither empty nor a comment and has no \"=\"";
        case E_REQUIRED: {
            std::string why = "required by the catalogue";
            for (const RowReport& r : report.rows) {
                if (r.row == row && !r.flag_rule.empty()) why = "required by the " + r.flag_rule;
            }
            return name + " is missing; it is " + why;
        }
        case E_NOT_DIGITS: {
            std::size_t at = value.find_first_not_of("0123456789");
            return name + " holds " + shown_bytes(value.substr(at, 1)) + " at byte " + std::to_string(at + 1) +
                   "; check_digits accepts decimal digits only";
        }
        case E_SITE_LENGTH: return name + " has " + length_text(n, "digit") + "; check_digits wants exactly 7";
        case E_RANG_LENGTH: return name + " has " + length_text(n, "digit") + "; check_digits wants exactly 2";
        case E_TOTAL_LENGTH: return name + " has " + length_text(n, "digit") + "; check_digits wants 3 to 10";
        case E_BANQUE_LENGTH: return name + " has " + length_text(n, "digit") + "; check_digits wants exactly 5";
        case E_CODE_LENGTH:
            return name + " has " + length_text(n, "byte") + "; check_three_chars wants exactly 3";
        case E_CMD_LENGTH: return name + " has " + length_text(n, "byte") + "; check_cmd_length allows 1 to 2048";
        case E_EMAIL: {
            std::string fault;
            if (n < 6 || n > 80) fault = "has " + length_text(n, "byte") + ", not 6 to 80";
            else if (value.find('@') == std::string::npos) fault = "has no \"@\"";
            else if (value.find('.') == std::string::npos) fault = "has no \".\"";
            else fault = "holds a \"=\"";
            return name + " " + fault + "; check_email refuses it";
        }
        case E_MULTI_SEQUENCE:
            return name + " is given while " + row_name(row - 1) +
                   " is missing; check_multi_sequence wants the items in order";
        case E_ITEM_TOO_LONG:
            return "a payment record item has " +
                   length_text(longest_record_item(record_values_from_catalogue()), "byte") +
                   "; a length prefix of four digits allows at most 9999";
        default: return "";
    }
}

// What the CGI request was and what its decoding kept.
std::string request_text(int result) {
    const char* method = env_value("REQUEST_METHOD");
    if (method == nullptr) return "none (REQUEST_METHOD is not set: not a CGI run)";
    std::string m = shown_bytes(method);
    if (std::strcmp(method, "POST") != 0 && std::strcmp(method, "GET") != 0)
        return m + ", not read (only POST and GET carry parameters)";
    if (result == E_BAD_REQUEST) return m + ", not decoded (see the result)";
    std::string t = m;
    if (std::strcmp(method, "POST") == 0) {
        const char* length = env_value("CONTENT_LENGTH");
        t += ", CONTENT_LENGTH " + shown_bytes(length != nullptr ? length : "");
    } else {
        const char* query = env_value("QUERY_STRING");
        t += ", QUERY_STRING of " + length_text(query != nullptr ? std::strlen(query) : 0, "byte");
    }
    std::size_t kept = form_fields.size();
    return t + ", " + std::to_string(kept) + (kept == 1 ? " field" : " fields") + " kept";
}

const char* kind_name(OutputKind kind) {
    switch (kind) {
        case IMODE: return "IMODE";
        case WAP: return "WAP";
        default: return "HTML";
    }
}

// The probe's answer in words.
std::string probe_reason(const Heard::Attempt& a, long timeout) {
    switch (a.step) {
        case PROBE_ACCEPTED: return "the server accepted the connection";
        case PROBE_HOST_TOO_LONG: return "the host text is longer than 255 bytes";
        case PROBE_URL_UNUSABLE: return "not an http:// or https:// URL, or it holds a control byte: not used";
        case PROBE_LOOKUP: return "the name lookup found no address (resolver error " + std::to_string(a.error) + ")";
        case PROBE_SOCKET: return "no socket could be opened";
        default: break;
    }
    std::string errno_text = " (error " + std::to_string(a.error) + ": " +
                             std::strerror(static_cast<int>(a.error)) + ")";
    switch (a.code) {
        case CONNECT_TIMEOUT: return "no answer within " + std::to_string(timeout) + " s";
        // The error number the trace line shows is that of the connection
        // in progress, not the server's answer: it says nothing here.
        case CONNECT_REFUSED: return "the server refused the connection (or the host is unreachable)";
        case CONNECT_FAILED: return "connect failed at once" + errno_text;
        case CONNECT_WAIT: return "the wait for the connection failed" + errno_text;
        default: return "the socket could not be set up" + errno_text;
    }
}

std::vector<ItemReport> record_items(const RecordItems& it) {
    return {{"KVL_TOTAL", it.total},           {"KVL_DEVISE", it.devise},
            {"KVL_SITE", it.site},             {"KVL_RANG", it.rang},
            {"KVL_PORTEUR", it.porteur},       {"KVL_CMD", it.cmd},
            {"KVL_REPONDRE_A", it.repondre_a}, {"KVL_RETOUR", it.retour},
            {"KVL_PAIEMENT", it.paiement},     {"KVL_CODEFAMILLE", it.codefamille},
            {"KVL_IDENTIFIANT", it.identifiant}, {"KVL_2MONT1", it.mont[0]},
            {"KVL_DATE1", it.date[0]},         {"KVL_2MONT2", it.mont[1]},
            {"KVL_DATE2", it.date[1]},         {"KVL_2MONT3", it.mont[2]},
            {"KVL_DATE3", it.date[2]},         {"KVL_DIFF", it.diff}};
}

void fill_slots(Report& r, bool probe) {
    int attempt = 0;
    bool accepted = false;
    for (int i = 0; i < 5; ++i) {
        const ServerSlot& s = server_slots[i];
        SlotReport slot{};
        slot.slot = i + 1;
        slot.name = row_name(s.url_row);
        slot.has_url = param_nonempty(s.url_row);
        slot.url = text_of(param_value(s.url_row));
        slot.port = leading_integer_low16(param_value(P_PORT));
        slot.timeout = timeout_seconds(param_value(s.timeout_row));
        for (const RowReport& row : r.rows) {
            if (row.row == s.url_row) slot.source = row.source;
        }
        if (probe) {
            // The search probes the slots that have a URL that fits, in
            // order, up to the first that accepts.
            if (!slot.has_url) {
                slot.probe = "skipped";
                slot.reason = "no URL";
            } else if (slot.url.size() > kMaxServerUrl) {
                slot.probe = "skipped";
                slot.reason = "the URL is longer than 255 bytes";
            } else if (accepted || attempt >= static_cast<int>(heard->attempts.size())) {
                slot.probe = "not tried";
                slot.reason = accepted ? "an earlier slot accepted" : "the socket layer could not start";
            } else {
                const Heard::Attempt& a = heard->attempts[attempt++];
                accepted = a.step == PROBE_ACCEPTED;
                slot.probe = accepted ? "accepted" : "failed";
                slot.reason = probe_reason(a, slot.timeout);
            }
        }
        r.slots.push_back(slot);
    }
}

void fill_record(Report& r) {
    if (r.result == kAcquirePing) {
        r.record_note = "ping mode: no payment page";
        return;
    }
    if (r.result != 0) {
        r.record_note = "the parameters are not valid";
        return;
    }
    if (r.multi_payment) {
        r.record_note = "multi-payment mode: the page carries no KVL_DATA";
        return;
    }
    r.record = build_payment_record();
    RecordItems items;
    if (split_payment_record(r.record, items) == RECORD_OK) r.items = record_items(items);
    r.data = build_payment_data();
    r.record_built = true;
}

void line(std::string& out, const std::string& text) { out += text + "\n"; }

std::string flags_text(int required, int forward) {
    return std::string(required ? "required" : "optional") + ", " + (forward ? "forwarded" : "not forwarded");
}

std::string source_text(const std::string& source, int position) {
    if (source == "parameter file") return source + " line " + std::to_string(position);
    if (source == "command line") return source + " argument " + std::to_string(position);
    return source;
}

std::string result_line(int code, const std::string& text) {
    return code == 0 ? "0 (valid)" : code == kAcquirePing ? "2 (ping mode)" : std::to_string(code) + " (" + text + ")";
}

void item_lines(std::string& out, const std::vector<ItemReport>& items) {
    for (const ItemReport& i : items) {
        std::string t = "  " + i.name + " " + std::to_string(i.value.size());
        line(out, i.value.empty() ? t : t + " " + shown_bytes(i.value));
    }
}

std::string json_items(const std::vector<ItemReport>& items) {
    std::string j = "[";
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0) j += ",";
        j += "{\"name\":" + json_string(items[k].name) + ",\"length\":" + std::to_string(items[k].value.size()) +
             ",\"value\":" + json_string(items[k].value) + "}";
    }
    return j + "]";
}

std::string json_bool(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string shown_bytes(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string json_string(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[7];
            std::snprintf(hex, sizeof hex, "\\u%04X", c);
            out += hex;
        }
    }
    return out + "\"";
}

Report inspect_request(int argc, char** argv, bool probe) {
    Report r;
    r.release = MODULE_MULTI_PAYMENT ? "5.01" : "4.01";
    r.locked = kLockedServerParameters;
    Heard h;
    std::fill(std::begin(h.repeat_of), std::end(h.repeat_of), -1);
    heard = &h;
    std::string discarded;   // the trace page of the search is no part of the report
    reset_run();
    set_output_sink(&discarded);
    int start_required[PARAM_COUNT], start_forward[PARAM_COUNT];
    for (int row = 0; row < PARAM_COUNT; ++row) {
        start_required[row] = param_table[row].required;
        start_forward[row] = param_table[row].forward;
    }
    acquisition_observer = &kObserver;
    set_command_line(argc, argv);
    r.result = acquire_parameters();
    acquisition_observer = nullptr;

    r.sources = h.sources;
    r.repeats = h.repeats;
    for (int row = 0; row < PARAM_COUNT; ++row) {
        const ParamEntry& p = param_table[row];
        if (p.value == nullptr && p.required != 1) continue;
        RowReport rr{row, text_of(p.value), p.value != nullptr, "", 0, p.required, p.forward,
                     flag_rule(row, start_required[row], start_forward[row])};
        const Setter& s = h.setters[row];
        if (p.value == nullptr) rr.source = "none";
        else if (row == P_VERSION) rr.source = "program";
        else if (s.source != 0 && s.value == p.value) {
            rr.source = source_name(s.source);
            rr.position = s.position;
        } else rr.source = "default";
        r.rows.push_back(rr);
    }
    r.request = request_text(r.result);
    if (kLockedServerParameters) {
        for (int row = 0; row < PARAM_COUNT; ++row) {
            if (merchant_parameter(row) && find_form_value(param_table[row].name, param_table[row].alias) != nullptr)
                r.locked_out.push_back(row_name(row));
        }
    }
    r.mode = text_of(param_value(P_MODE));
    r.mode_source = r.rows[0].source;
    r.mode_position = r.rows[0].position;
    r.result_text = r.result < 0 ? error_text(r.result) : "";
    if (r.result < 0) r.explanation = explain(r.result, h.failed_row, r);
    r.multi_payment = multi_payment_mode;
    r.output_kind = kind_name(output_kind);

    r.probe_requested = probe;
    if (probe && (r.result == 0 || r.result == kAcquirePing)) {
        r.probed = true;
        probe_observer = heard_probe;
        select_server(r.chosen_url);
        probe_observer = nullptr;
    }
    fill_slots(r, r.probed);
    fill_record(r);
    reset_run();
    set_output_sink(nullptr);
    heard = nullptr;
    return r;
}

int report_status(const Report& r) { return r.result == 0 || r.result == kAcquirePing ? 0 : 1; }

std::string report_text(const Report& r) {
    std::string out;
    line(out, "build: release " + r.release + ", " +
                  (r.locked ? "locked server parameters (the request cannot set them)"
                            : "default (the request may set every parameter)"));
    line(out, "CGI request: " + r.request);
    if (!r.locked_out.empty()) {
        std::string t = "not taken from the request (locked build):";
        for (const std::string& name : r.locked_out) t += " " + name;
        line(out, t);
    }
    line(out, "mode text: " + shown_bytes(r.mode) + " (" + source_text(r.mode_source, r.mode_position) + ")");
    for (const SourceReport& s : r.sources) {
        std::string t = "source " + shown_bytes(std::string_view(&s.mode, 1)) + " (" + s.name + "): " +
                        (s.result == 0 ? std::string("0") : std::to_string(s.result) + " " + error_text(s.result));
        if (!s.detail.empty()) t += "; " + s.detail;
        line(out, t);
    }
    for (const RepeatReport& s : r.repeats) {
        line(out, "source " + shown_bytes(std::string_view(&s.mode, 1)) + " (" + s.name + "): " +
                      std::to_string(s.count) + (s.count == 1 ? " repeat" : " repeats") + ", not read again");
    }
    line(out, "parameters:");
    for (const RowReport& row : r.rows) {
        std::string t = "  " + std::string(row_name(row.row));
        // An empty value is present but missing: no check runs on it and a
        // later source may still fill the row.
        t += !row.present ? " missing" : row.value.empty() ? " empty" : " = " + shown_bytes(row.value);
        t += " (" + source_text(row.source, row.position) + "; " + flags_text(row.required, row.forward);
        if (!row.flag_rule.empty()) t += " by the " + row.flag_rule;
        line(out, t + ")");
    }
    line(out, "result: " + result_line(r.result, r.result_text));
    if (!r.explanation.empty()) line(out, "error: " + r.explanation);
    line(out, std::string("multi-payment: ") + (r.multi_payment ? "on" : "off"));
    line(out, "output kind: " + r.output_kind);
    for (const SlotReport& s : r.slots) {
        std::string t = "server " + std::to_string(s.slot) + ": " + s.name + " ";
        t += s.has_url ? shown_bytes(s.url) + " (" + s.source + ")" : "none";
        t += ", port " + std::to_string(s.port) + ", time-out " + std::to_string(s.timeout) + " s";
        if (!s.probe.empty()) t += "; probe: " + s.probe + ", " + s.reason;
        line(out, t);
    }
    if (r.probe_requested && !r.probed) line(out, "probe: not run, the parameters are not valid");
    if (r.probed) line(out, "chosen server: " + (r.chosen_url.empty() ? std::string("none") : shown_bytes(r.chosen_url)));
    if (!r.record_built) {
        line(out, "payment record: none, " + r.record_note);
        return out;
    }
    line(out, "payment record: " + shown_bytes(r.record));
    item_lines(out, r.items);
    line(out, "KVL_DATA: " + shown_bytes(r.data));
    return out;
}

std::string report_json(const Report& r) {
    std::string j = "{\"build\":{\"release\":" + json_string(r.release) +
                    ",\"locked_server_parameters\":" + json_bool(r.locked) + "}";
    j += ",\"request\":" + json_string(r.request) + ",\"not_taken_from_request\":[";
    for (std::size_t k = 0; k < r.locked_out.size(); ++k) j += (k > 0 ? "," : "") + json_string(r.locked_out[k]);
    j += "]";
    j += ",\"mode\":{\"text\":" + json_string(r.mode) + ",\"source\":" + json_string(r.mode_source) +
         ",\"position\":" + std::to_string(r.mode_position) + "}";
    j += ",\"sources\":[";
    for (std::size_t k = 0; k < r.sources.size(); ++k) {
        const SourceReport& s = r.sources[k];
        if (k > 0) j += ",";
        j += "{\"mode\":" + json_string(std::string(1, s.mode)) + ",\"source\":" + json_string(s.name) +
             ",\"result\":" + std::to_string(s.result) + ",\"detail\":" + json_string(s.detail) + "}";
    }
    j += "],\"repeats\":[";
    for (std::size_t k = 0; k < r.repeats.size(); ++k) {
        const RepeatReport& s = r.repeats[k];
        if (k > 0) j += ",";
        j += "{\"mode\":" + json_string(std::string(1, s.mode)) + ",\"source\":" + json_string(s.name) +
             ",\"count\":" + std::to_string(s.count) + "}";
    }
    j += "],\"parameters\":[";
    for (std::size_t k = 0; k < r.rows.size(); ++k) {
        const RowReport& row = r.rows[k];
        if (k > 0) j += ",";
        j += "{\"name\":" + json_string(row_name(row.row)) + ",\"value\":" +
             (row.present ? json_string(row.value) : std::string("null")) + ",\"source\":" + json_string(row.source) +
             ",\"position\":" + std::to_string(row.position) + ",\"required\":" + json_bool(row.required) +
             ",\"forward\":" + json_bool(row.forward) + ",\"rule\":" + json_string(row.flag_rule) + "}";
    }
    j += "],\"result\":{\"code\":" + std::to_string(r.result) + ",\"text\":" + json_string(r.result_text) +
         ",\"explanation\":" + json_string(r.explanation) + "}";
    j += ",\"multi_payment\":" + json_bool(r.multi_payment) + ",\"output_kind\":" + json_string(r.output_kind);
    j += ",\"servers\":[";
    for (std::size_t k = 0; k < r.slots.size(); ++k) {
        const SlotReport& s = r.slots[k];
        if (k > 0) j += ",";
        j += "{\"slot\":" + std::to_string(s.slot) + ",\"name\":" + json_string(s.name) + ",\"url\":" +
             (s.has_url ? json_string(s.url) : std::string("null")) + ",\"port\":" + std::to_string(s.port) +
             ",\"timeout\":" + std::to_string(s.timeout);
        if (r.probed) j += ",\"probe\":" + json_string(s.probe) + ",\"reason\":" + json_string(s.reason);
        j += "}";
    }
    j += "]";
    j += ",\"probed\":" + json_bool(r.probed);
    if (r.probed) j += ",\"chosen_server\":" + (r.chosen_url.empty() ? std::string("null") : json_string(r.chosen_url));
    if (r.record_built) {
        j += ",\"record\":{\"text\":" + json_string(r.record) + ",\"items\":" + json_items(r.items) + "}";
        j += ",\"data\":" + json_string(r.data);
    } else {
        j += ",\"record\":null,\"data\":null,\"record_note\":" + json_string(r.record_note);
    }
    return j + "}\n";
}

DecodeReport decode_value(std::string_view value) {
    DecodeReport d{};
    char marker = '\0';
    d.result = decode_payment_data(value, d.record, d.tag, marker, d.site_digits);
    // A marker read from a value that is not one is no marker letter.
    if (marker >= 'A' && marker <= 'Z') d.marker.assign(1, marker);
    if (d.result != DATA_OK) {
        d.step = data_read_step(d.result, value.size());
        d.reason = data_read_text(d.result);
        return d;
    }
    RecordItems items;
    d.result = split_payment_record(d.record, items);
    if (d.result != RECORD_OK) {
        d.step = kSplitStep;
        d.reason = record_split_text(d.result);
        return d;
    }
    d.items = record_items(items);
    return d;
}

std::string decode_text(const DecodeReport& d) {
    std::string out;
    if (!d.tag.empty()) line(out, "release tag: " + shown_bytes(d.tag));
    if (!d.marker.empty()) line(out, "marker letter: " + shown_bytes(d.marker));
    if (!d.site_digits.empty()) line(out, "site digits: " + shown_bytes(d.site_digits));
    if (!d.step.empty()) {
        line(out, "error at step " + d.step + ": " + d.reason + " (code " + std::to_string(d.result) + ")");
        return out;
    }
    line(out, "check values: both verify");
    line(out, "payment record: " + shown_bytes(d.record));
    item_lines(out, d.items);
    return out;
}

std::string decode_json(const DecodeReport& d) {
    std::string j = "{\"tag\":" + json_string(d.tag) + ",\"marker\":" + json_string(d.marker) +
                    ",\"site_digits\":" + json_string(d.site_digits);
    if (!d.step.empty()) {
        j += ",\"status\":\"error\",\"code\":" + std::to_string(d.result) + ",\"step\":" + json_string(d.step) +
             ",\"reason\":" + json_string(d.reason);
    } else {
        j += ",\"status\":\"ok\",\"check_values\":\"verified\",\"record\":" + json_string(d.record) +
             ",\"items\":" + json_items(d.items);
    }
    return j + "}\n";
}
