// The inspector's words for what went wrong: an acquisition error, with the
// parameter and the rule (its figures taken from the checks), and the
// probe's answer for a server slot.
#pragma once

#include <string>

// What the parameter file of a run was, as acquisition reported it.
struct FileFacts {
    std::string name;            // the name opened or tried
    bool refused = false;        // a name the shopper chose, not opened
    int line = 0;                // the failing line of a -6
    std::string folder;          // the folder it was looked for in, or empty
    std::string fault;           // why it could not be opened, or empty
};

// Why `name` could not be opened in the current folder: "missing", "not
// readable" or "not a regular file".
const char* file_fault(const std::string& name);

// The current folder, or empty when the system cannot say.
std::string current_folder();

// The one-line explanation of the acquisition error `code`, which the row
// `row` gave (-1 for none), from the current catalogue values. `flag_rule`
// is the rule that made the row required, or empty. Empty for a code that
// acquisition does not return.
std::string explain_error(int code, int row, const std::string& flag_rule, const FileFacts& file);

// One answer of the probe to a slot's URL, as its observer reports it.
struct ProbeAttempt {
    std::string url;
    int step;                    // ProbeStep
    int code;                    // ConnectResult, for PROBE_CONNECT
    long error;
};

// The probe's answer in words; `timeout` is the slot's, in seconds.
std::string probe_reason(const ProbeAttempt& attempt, long timeout);
