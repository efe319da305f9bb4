// The inspector's reports written out: a request's report and a KVL_DATA
// value read back, each as plain text (values in their shown form) and as
// one JSON object. Pure: the texts depend on the reports alone.
#include "inspect/inspect.h"

#include <cstdio>
#include <string>

#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/errors.h"

namespace {

// Every line of the text reports goes through here, so callers pass their text without the final
// line feed.
void line(std::string& out, const std::string& text) { out += text + "\n"; }

// The flags are ints from the catalogue, and anything but 0 counts as set; json_bool gets the same
// result through the implicit conversion of its argument.
std::string flags_text(int required, int forward) {
    return std::string(required ? "required" : "optional") + ", " + (forward ? "forwarded" : "not forwarded");
}

std::string source_text(const std::string& source, int position) {
    if (source == "parameter file") return source + " line " + std::to_string(position);
    if (source == "command line") return source + " argument " + std::to_string(position);
    return source;
}

// The two accepted results have fixed wordings, because the report carries a text only for
// negative codes. The "2" of ping mode is written out rather than taken from kAcquirePing, so the
// two must change together.
std::string result_line(int code, const std::string& text) {
    return code == 0 ? "0 (valid)" : code == kAcquirePing ? "2 (ping mode)" : std::to_string(code) + " (" + text + ")";
}

// The number is the byte count of the raw value, which can differ from the length of its shown
// form. An empty value ends the line at its 0, with no trailing space.
void item_lines(std::string& out, const std::vector<RecordItem>& items) {
    for (const RecordItem& i : items) {
        std::string t = "  " + i.name + " " + std::to_string(i.value.size());
        line(out, i.value.empty() ? t : t + " " + shown_bytes(i.value));
    }
}

// As in the text form, "length" counts the raw bytes: a one-byte value 0xE9 has length 1 although
// it is written as six characters. No items give "[]".
std::string json_items(const std::vector<RecordItem>& items) {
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

std::string json_string(std::string_view bytes) {
    std::string out = "\"";
    // The unsigned type matters: as a negative char, byte 0xE9 would be sign-extended in the call
    // to snprintf and no longer print as 00E9.
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // Six characters and the terminator; c is at most 255, so four hex digits are always
            // enough.
            char hex[7];
            std::snprintf(hex, sizeof hex, "\\u%04X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// Sections that do not apply are left out rather than written empty, and the payment record comes
// last because its absence ends the report early.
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
        // The mode character can be any byte and has no terminator after it, hence the view of
        // length 1 and the shown form. error_text is asked only for a result other than 0.
        std::string t = "source " + shown_bytes(std::string_view(&s.mode, 1)) + " (" + s.name + "): " +
                        (s.result == 0 ? std::string("0") : std::to_string(s.result) + " " + error_text(s.result));
        if (!s.detail.empty()) t += "; " + s.detail;
        line(out, t);
    }
    for (const RepeatReport& s : r.repeats) {
        line(out, "source " + shown_bytes(std::string_view(&s.mode, 1)) + " (" + s.name + "): " +
                      std::to_string(s.count) + (s.count == 1 ? " repeat" : " repeats") + ", not read again");
    }
    if (!r.unread_file.empty())
        line(out, "parameter file: " + shown_bytes(r.unread_file) +
                      " lies in this folder, but the mode text has no \"3\": it is not read");
    line(out, "parameters:");
    for (const RowReport& row : r.rows) {
        std::string t = "  " + std::string(param_table[row.row].name);
        // An empty value is present but missing: no check runs on it and a
        // later source may still fill the row.
        t += !row.present ? " missing" : row.value.empty() ? " empty" : " = " + shown_bytes(row.value);
        t += " (" + source_text(row.source, row.position) + "; " + flags_text(row.required, row.forward);
        // The rule closes the flags it explains, as in "(default; required, forwarded by the
        // multi-payment rule (KVLMULTI_SITE is set))".
        if (!row.flag_rule.empty()) t += " by the " + row.flag_rule;
        line(out, t + ")");
    }
    line(out, "result: " + result_line(r.result, r.result_text));
    if (!r.explanation.empty()) line(out, "error: " + r.explanation);
    line(out, std::string("multi-payment: ") + (r.multi_payment ? "on" : "off"));
    line(out, "output kind: " + r.output_kind);
    for (const SlotReport& s : r.slots) {
        std::string t = "server " + std::to_string(s.slot) + ": " + s.name + " ";
        // The source is given only along with a URL: a slot without one may have no row in the
        // report, and its source is then empty.
        t += s.has_url ? shown_bytes(s.url) + " (" + s.source + ")" : "none";
        t += ", port " + std::to_string(s.port) + ", time-out " + std::to_string(s.timeout) + " s";
        // fill_slots sets the probe's answer only when the search ran, so an empty one means there
        // is nothing to tell.
        if (!s.probe.empty()) t += "; probe: " + s.probe + ", " + s.reason;
        line(out, t);
    }
    // The search runs for a valid result and for ping mode, so a probe requested but not run means
    // that acquisition failed.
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

// After the first member, each one brings its own leading comma, so an optional member can be left
// out without breaking the object. Free text goes through json_string; numbers and booleans are
// written bare.
std::string report_json(const Report& r) {
    std::string j = "{\"build\":{\"release\":" + json_string(r.release) +
                    ",\"locked_server_parameters\":" + json_bool(r.locked) + "}";
    j += ",\"request\":" + json_string(r.request) + ",\"not_taken_from_request\":[";
    // The parentheses are needed: without them the + would bind to the empty string alone, and
    // every name after the first would be lost, leaving only its comma.
    for (std::size_t k = 0; k < r.locked_out.size(); ++k) j += (k > 0 ? "," : "") + json_string(r.locked_out[k]);
    j += "]";
    j += ",\"mode\":{\"text\":" + json_string(r.mode) + ",\"source\":" + json_string(r.mode_source) +
         ",\"position\":" + std::to_string(r.mode_position) + "}";
    j += ",\"sources\":[";
    for (std::size_t k = 0; k < r.sources.size(); ++k) {
        const SourceReport& s = r.sources[k];
        if (k > 0) j += ",";
        // Built with an explicit length, so a zero byte would still give a one-character string.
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
    j += "]";
    // Only when there is one, so that a report without it reads as before.
    if (!r.unread_file.empty()) j += ",\"unread_parameter_file\":" + json_string(r.unread_file);
    j += ",\"parameters\":[";
    for (std::size_t k = 0; k < r.rows.size(); ++k) {
        const RowReport& row = r.rows[k];
        if (k > 0) j += ",";
        // A missing value is null and an empty one is "", the distinction the text form makes with
        // "missing" and "empty".
        j += "{\"name\":" + json_string(param_table[row.row].name) + ",\"value\":" +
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
        // Here null covers both a missing and an empty URL, since has_url asks for a non-empty
        // value; the "parameters" list tells the two apart.
        j += "{\"slot\":" + std::to_string(s.slot) + ",\"name\":" + json_string(s.name) + ",\"url\":" +
             (s.has_url ? json_string(s.url) : std::string("null")) + ",\"port\":" + std::to_string(s.port) +
             ",\"timeout\":" + std::to_string(s.timeout);
        if (r.probed) j += ",\"probe\":" + json_string(s.probe) + ",\"reason\":" + json_string(s.reason);
        j += "}";
    }
    j += "]";
    j += ",\"probed\":" + json_bool(r.probed);
    // Three cases for the reader: no member when the search did not run, null when it ran and
    // chose no server, otherwise the URL.
    if (r.probed) j += ",\"chosen_server\":" + (r.chosen_url.empty() ? std::string("null") : json_string(r.chosen_url));
    if (r.record_built) {
        j += ",\"record\":{\"text\":" + json_string(r.record) + ",\"items\":" + json_items(r.items) + "}";
        j += ",\"data\":" + json_string(r.data);
    } else {
        // "record" and "data" are present in both cases, as null here; "record_note" appears only
        // when there is no record.
        j += ",\"record\":null,\"data\":null,\"record_note\":" + json_string(r.record_note);
    }
    return j + "}\n";
}

// An empty step means the value was read, the same test main uses for the exit status. The parts
// that are filled in are written before the error, so a failed reading still shows them.
std::string decode_text(const DecodeReport& d) {
    std::string out;
    if (!d.tag.empty()) line(out, "release tag: " + shown_bytes(d.tag));
    if (!d.marker.empty()) line(out, "marker letter: " + shown_bytes(d.marker));
    if (!d.site_digits.empty()) line(out, "site digits: " + shown_bytes(d.site_digits));
    if (!d.step.empty()) {
        line(out, "error at step " + d.step + ": " + d.reason + " (code " + std::to_string(d.result) + ")");
        return out;
    }
    // Nothing is computed here: the wording rests on the empty step alone.
    line(out, "check values: both verify");
    line(out, "payment record: " + shown_bytes(d.record));
    item_lines(out, d.items);
    return out;
}

// The first three members are always there, as empty strings when not filled in, unlike the text
// form, which drops them. "status" tells which members follow: code, step and reason for an error,
// the record and its items otherwise.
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
