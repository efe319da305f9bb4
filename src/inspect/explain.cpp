// The inspector's words for an acquisition error and for the probe's
// answers. Every bound they state is read from the checks (params/checks.h)
// or the record (payload/record.h), so that the words follow the rules.
#include "inspect/explain.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "params/checks.h"
#include "params/errors.h"
#include "params/urls.h"
#include "payload/record.h"
#include "payload/shown_bytes.h"
#include "servers/probe.h"

namespace {

// An unset parameter reads as empty text, so that explain_error can measure and search a value
// without a null test.
std::string text_of(const char* value) { return value != nullptr ? value : ""; }

// Only an "s" is added, for every count but 1: "0 bytes", "1 byte", "2 bytes". A unit must form
// its plural that way.
std::string count_text(std::size_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// "exactly 7" or "3 to 10", as a length rule reads.
std::string bounds_text(std::size_t min, std::size_t max) {
    return min == max ? "exactly " + std::to_string(min) : std::to_string(min) + " to " + std::to_string(max);
}

// The length n matters to the length fault alone. Every value without a case of its own ends in
// the "=" wording, so a new fault constant needs its own case here.
std::string email_fault_text(int fault, std::size_t n) {
    switch (fault) {
        case EMAIL_LENGTH:
            return "has " + count_text(n, "byte") + ", not " + bounds_text(kMinEmailLength, kMaxEmailLength);
        case EMAIL_NO_AT: return "has no \"@\"";
        case EMAIL_NO_DOT: return "has no \".\"";
        default: return "holds a \"=\"";
    }
}

// Empty fields have a meaning: no folder reads as the current folder, no fault as "not readable".
std::string file_open_text(const FileFacts& file) {
    std::string t = "the parameter file " + shown_bytes(file.name);
    t += file.folder.empty() ? " in the current folder" : " in the folder " + shown_bytes(file.folder);
    return t + " cannot be opened: it is " + (file.fault.empty() ? "not readable" : file.fault);
}

}  // namespace

// Meant for a file that has already failed to open: nothing is opened here, so a regular file is
// called "not readable" whatever its permissions are.
const char* file_fault(const std::string& name) {
    std::error_code error;
    // The error_code form reports failure without throwing. A missing file may set the error as
    // well, so "missing" has to be tested before it.
    std::filesystem::file_status status = std::filesystem::status(name, error);
    if (status.type() == std::filesystem::file_type::not_found) return "missing";
    // A folder on its path that may not be searched hides it as well as a
    // file that may not be read.
    if (error || status.type() == std::filesystem::file_type::regular) return "not readable";
    return "not a regular file";
}

// Returns empty text when the folder cannot be determined, which file_open_text words as "in the
// current folder".
std::string current_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

// Words the fault from the catalogue and the environment as they stand now, so it must run before
// either is reset. A negative row means that no parameter is concerned. A code without a case
// gives empty text.
std::string explain_error(int code, int row, const std::string& flag_rule, const FileFacts& file) {
    std::string name = row >= 0 ? param_table[row].name : "";
    std::string value = row >= 0 ? text_of(param_value(row)) : "";
    std::size_t n = value.size();
    switch (code) {
        case E_NO_MEMORY: return "memory ran out while reading the request or the parameter file";
        case E_BAD_REQUEST: {
            const char* method = env_value("REQUEST_METHOD");
            // The code does not tell which variable was at fault, so the environment is read
            // again.
            if (method != nullptr && std::strcmp(method, "POST") == 0)
                return "REQUEST_METHOD is POST but CONTENT_LENGTH is not set";
            return env_value("QUERY_STRING") == nullptr ? "REQUEST_METHOD is GET but QUERY_STRING is not set"
                                                        : "REQUEST_METHOD is GET but QUERY_STRING is empty";
        }
        case E_URL_LENGTH:
            // One code covers two faults. The control byte is tested first, or a short value
            // holding one would be blamed on its length.
            if (has_control_byte(value)) return name + " holds a control byte; check_url_length refuses it";
            return name + " has " + count_text(n, "byte") + "; check_url_length allows at most " +
                   std::to_string(kMaxUrlLength);
        case E_FILE_OPEN:
            if (file.refused)
                return "KVL_OPT came from the shopper (the request, or the command line of a CGI run) and "
                       "is not a plain file name of the current folder: refused";
            return file_open_text(file);
        case E_FILE_LINE:
            return "line " + std::to_string(file.line) + " of the parameter file " + shown_bytes(file.name) +
                   " is neither empty nor a comment and has no \"=\"";
        case E_REQUIRED:
            return name + " is missing; it is required by the " + (flag_rule.empty() ? "catalogue" : flag_rule);
        case E_NOT_DIGITS: {
            // The value must hold a non-digit, since substr throws when the search finds none.
            // Positions are shown from 1: "12a4" gives at = 2 and reads "a" at byte 3.
            std::size_t at = value.find_first_not_of("0123456789");
            return name + " holds " + shown_bytes(value.substr(at, 1)) + " at byte " + std::to_string(at + 1) +
                   "; check_digits accepts decimal digits only";
        }
        case E_SITE_LENGTH:
        case E_RANG_LENGTH:
        case E_TOTAL_LENGTH:
        case E_BANQUE_LENGTH: {
            // The four codes share this wording; the row, not the code, selects the bounds.
            const DigitLengthRule* rule = digit_length_rule(row);
            if (rule == nullptr) return "";
            return name + " has " + count_text(n, "digit") + "; check_digits wants " +
                   bounds_text(rule->min_length, rule->max_length);
        }
        case E_CODE_LENGTH:
            return name + " has " + count_text(n, "byte") + "; check_three_chars wants " +
                   bounds_text(kCodeLength, kCodeLength);
        case E_CMD_LENGTH:
            return name + " has " + count_text(n, "byte") + "; check_cmd_length allows " +
                   bounds_text(kMinCmdLength, kMaxCmdLength);
        case E_EMAIL: return name + " " + email_fault_text(email_fault(value.c_str()), n) + "; check_email refuses it";
        // The missing item is taken to be the row just before, so the items of the sequence must
        // stay adjacent and in order in the catalogue, and row must be at least 1.
        case E_MULTI_SEQUENCE:
            return name + " is given while " + param_table[row - 1].name +
                   " is missing; check_multi_sequence wants the items in order";
        case E_ITEM_TOO_LONG:
            // The length belongs to a record item, not to one parameter, so the record's values
            // are built again from the catalogue to measure the longest.
            return "a payment record item has " +
                   count_text(longest_record_item(record_values_from_catalogue()), "byte") +
                   "; a length prefix of four digits allows at most " + std::to_string(kMaxItemLength);
        default: return "";
    }
}

// The step decides first. Steps without a case of their own leave the first switch and are told
// apart by the connection code.
std::string probe_reason(const ProbeAttempt& a, long timeout) {
    switch (a.step) {
        case PROBE_ACCEPTED: return "the server accepted the connection";
        case PROBE_HOST_TOO_LONG:
            return "the host text is longer than " + count_text(kMaxHostText, "byte");
        case PROBE_URL_UNUSABLE: return "not an http:// or https:// URL, or it holds a control byte: not used";
        // This number comes from the resolver, not from errno, so it is shown bare: strerror would
        // give it an unrelated text.
        case PROBE_LOOKUP: return "the name lookup found no address (resolver error " + std::to_string(a.error) + ")";
        case PROBE_SOCKET: return "no socket could be opened";
        default: break;
    }
    // Here the error is an errno value. On Linux, 101 becomes " (error 101: Network is
    // unreachable)".
    std::string errno_text = " (error " + std::to_string(a.error) + ": " +
                             std::strerror(static_cast<int>(a.error)) + ")";
    switch (a.code) {
        // The attempt does not supply the limit: the caller must pass the timeout, in seconds,
        // that the probe ran with.
        case CONNECT_TIMEOUT: return "no answer within " + std::to_string(timeout) + " s";
        // The error number the trace line shows is that of the connection
        // in progress, not the server's answer: it says nothing here.
        case CONNECT_REFUSED: return "the server refused the connection (or the host is unreachable)";
        case CONNECT_FAILED: return "connect failed at once" + errno_text;
        case CONNECT_WAIT: return "the wait for the connection failed" + errno_text;
        default: return "the socket could not be set up" + errno_text;
    }
}
