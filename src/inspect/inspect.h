// The inspector: runs the program's own acquisition (and, on request, its
// server search) on the program's inputs and reports what it made of them,
// without writing a page; and reads KVL_DATA values back. inspect.cpp
// gathers the report, explain.cpp words the errors and the probe's answers,
// report_format.cpp writes a report as text or JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "payload/record_items.h"
#include "payload/shown_bytes.h"

// One catalogue row as acquisition left it.
struct RowReport {
    int row;
    std::string value;       // the bytes of the value; empty when absent
    bool present;
    std::string source;      // "CGI request", "environment", "parameter file",
                             // "command line", "default" or "program"
    int position;            // file line or argument number, else 0
    int required;
    int forward;
    std::string flag_rule;   // the rule that changed the flags, or empty
};

// One character of the mode text and what reading its source gave.
struct SourceReport {
    char mode;
    std::string name;        // the source, or "none" for another character
    int result;
    std::string detail;      // the parameter file's name and failing line
};

// The characters of the mode text that were not read, by character: the
// repeats that could change nothing.
struct RepeatReport {
    char mode;
    std::string name;        // the source, or "none"
    long count;
};

// One server slot, and the probe's answer with --probe.
struct SlotReport {
    int slot;                // 1 to 5
    std::string name;        // KVL_KORVEL, KVL_BACKUP1, ...
    std::string url;         // empty when missing
    bool has_url;
    std::string source;
    unsigned port;
    long timeout;
    std::string probe;       // "accepted", "failed", "skipped", "not tried"
    std::string reason;
};

struct Report {
    std::string release;         // "5.01" or "4.01"
    bool locked;                 // built with MODULE_LOCKED_SERVER_PARAMETERS
    std::string request;         // the CGI request and what decoding kept
    std::string mode;
    std::string mode_source;
    int mode_position = 0;
    std::vector<SourceReport> sources;   // the characters read, in order
    std::vector<RepeatReport> repeats;
    std::string unread_file;     // a parameter file of the folder that a mode
                                 // text without '3' leaves unread, or empty
    std::vector<RowReport> rows;     // rows with a value, or required
    int result = 0;              // acquire_parameters' result
    std::string result_text;
    std::string explanation;     // for an error, in words
    bool multi_payment = false;
    std::string output_kind;
    std::vector<SlotReport> slots;
    std::vector<std::string> locked_out;  // server parameters the request held
                                 // that the locked build did not take
    bool probe_requested = false;
    bool probed = false;
    std::string chosen_url;      // with --probe, the server the page would use
    bool record_built = false;
    std::string record_note;     // why there is no record, when none
    std::string record;
    std::vector<RecordItem> items;
    std::string data;            // the KVL_DATA value
};

// Runs acquisition on the inputs `module` would get with these arguments
// (argv[0] is never read), and with `probe` the server search. Writes
// nothing to standard output. The state of the run is reset before and
// after.
Report inspect_request(int argc, char** argv, bool probe);

// 0 when `module` would accept the parameters (result 0, or ping mode),
// else 1.
int report_status(const Report& report);

// The report as plain text, and as one JSON object with a final line feed.
std::string report_text(const Report& report);
std::string report_json(const Report& report);

// A KVL_DATA value read back (decode_value), as text and as JSON.
std::string decode_text(const DecodeReport& report);
std::string decode_json(const DecodeReport& report);

// A JSON string of the bytes: bytes above 127 stand for the characters of
// the same numbers (the program's texts are 8-bit), written "\u00HH".
std::string json_string(std::string_view bytes);
