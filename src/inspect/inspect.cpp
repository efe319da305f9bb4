// The inspector's gathering: acquisition watched through its observer, the
// server slots paired with the probe's answers, the payment record and
// KVL_DATA, into one Report.
#include "inspect/inspect.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "driver/program.h"
#include "inspect/explain.h"
#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "params/errors.h"
#include "params/numbers.h"
#include "params/observer.h"
#include "params/release.h"
#include "params/sources.h"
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
    FileFacts file;
    bool file_told = false;
    int failed_row = -1;
    std::vector<ProbeAttempt> attempts;  // in the order of the search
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
        s.detail = heard->file.refused ? "a file name chosen in the request is refused"
                                       : "file " + shown_bytes(heard->file.name);
        if (heard->file.line > 0) s.detail += ", line " + std::to_string(heard->file.line);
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

void heard_file(const char* name, int result, int line) {
    FileFacts& f = heard->file;
    heard->file_told = true;
    f.refused = name == nullptr;
    f.name = name != nullptr ? name : "";
    f.line = line;
    f.folder.clear();
    f.fault.clear();
    // Asked at once, while the file is as acquisition found it.
    if (result == E_FILE_OPEN && name != nullptr) {
        f.folder = current_folder();
        f.fault = file_fault(f.name);
    }
}

void heard_row(int row, int /*code*/) { heard->failed_row = row; }

void heard_probe(const char* url, int step, int code, long error) {
    heard->attempts.push_back({url != nullptr ? url : "", step, code, error});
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

std::string byte_count(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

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
        t += ", QUERY_STRING of " + byte_count(query != nullptr ? std::strlen(query) : 0);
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

// The probe's answer for a slot: the first attempt not yet taken whose URL
// is the slot's (the search probes the slots in order, so two slots with
// the same URL take its attempts in turn). nullptr when it was not probed.
const ProbeAttempt* attempt_for(const std::string& url, std::vector<bool>& taken) {
    for (std::size_t k = 0; k < heard->attempts.size(); ++k) {
        if (!taken[k] && heard->attempts[k].url == url) {
            taken[k] = true;
            return &heard->attempts[k];
        }
    }
    return nullptr;
}

void fill_slots(Report& r, bool probe) {
    std::vector<bool> taken(heard->attempts.size(), false);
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
            const ProbeAttempt* a = slot.has_url ? attempt_for(slot.url, taken) : nullptr;
            if (a != nullptr) {
                accepted = a->step == PROBE_ACCEPTED;
                slot.probe = accepted ? "accepted" : "failed";
                slot.reason = probe_reason(*a, slot.timeout);
            } else if (!slot.has_url) {
                slot.probe = "skipped";
                slot.reason = "no URL";
            } else if (slot.url.size() > kMaxServerUrl) {
                slot.probe = "skipped";
                slot.reason = "the URL is longer than " + std::to_string(kMaxServerUrl) + " bytes";
            } else {
                slot.probe = "not tried";
                slot.reason = accepted ? "an earlier slot accepted" : "the socket layer could not start";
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
    if (split_payment_record(r.record, items) == RECORD_OK) r.items = named_record_items(items);
    r.data = build_payment_data();
    r.record_built = true;
}

// A mode text without '3' reads no parameter file, however many lie in
// the folder: a merchant who put one there is told. The name is the one
// the program would open, as the file source itself reports it; reading
// it fills only the catalogue, which the report has already taken.
void find_unread_file(Report& r) {
    if (r.mode.find(SOURCE_FILE) != std::string::npos || r.result == E_NO_MEMORY) return;
    heard->file_told = false;
    read_source(SOURCE_FILE);
    if (!heard->file_told || heard->file.refused) return;
    if (heard->file.fault != "missing") r.unread_file = heard->file.name;
}

}  // namespace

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
    if (r.result < 0) {
        std::string rule;
        for (const RowReport& row : r.rows) {
            if (row.row == h.failed_row) rule = row.flag_rule;
        }
        r.explanation = explain_error(r.result, h.failed_row, rule, h.file);
    }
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
    acquisition_observer = &kObserver;
    find_unread_file(r);
    acquisition_observer = nullptr;
    reset_run();
    set_output_sink(nullptr);
    heard = nullptr;
    return r;
}

int report_status(const Report& r) { return r.result == 0 || r.result == kAcquirePing ? 0 : 1; }
