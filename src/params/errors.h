// The error codes that acquisition can return and the error output shows.
// Numbers are never reused; -1, -14 and -15 have never been used.
#pragma once

enum ErrorCode : int {
    E_NO_MEMORY      = -2,   // memory ran out (request text, CGI field, file)
    E_BAD_REQUEST    = -3,   // POST without CONTENT_LENGTH, GET without query
    E_URL_LENGTH     = -4,   // a URL parameter longer than 150 bytes
    E_FILE_OPEN      = -5,   // the parameter file cannot be opened, or is
                             // not a regular file
    E_FILE_LINE      = -6,   // a parameter file line without "="
    E_REQUIRED       = -7,   // a required parameter is missing
    E_NOT_DIGITS     = -8,   // a non-digit where digits are expected
    E_SITE_LENGTH    = -9,   // KVL_SITE not 7 digits
    E_RANG_LENGTH    = -10,  // KVL_RANG not 2 digits
    E_TOTAL_LENGTH   = -11,  // KVL_TOTAL not 3 to 10 digits
    E_CODE_LENGTH    = -12,  // a code not exactly 3 characters
    E_CMD_LENGTH     = -13,  // an order reference longer than 2048 bytes
    E_EMAIL          = -16,  // KVL_PORTEUR not an acceptable address
    E_MULTI_SEQUENCE = -17,  // a multi-payment item after a missing one
    E_ITEM_TOO_LONG  = -18,  // a payment record item longer than 9999 bytes
    E_BANQUE_LENGTH  = -19,  // KVL_BANQUE not 5 digits
};

// Acquisition results that are not errors.
inline constexpr int kAcquireValid = 0;
inline constexpr int kAcquirePing = 2;

// A short English description of a code, "unknown error" for any other
// number. For tools and tests; the pages show only the number.
const char* error_text(int code);
