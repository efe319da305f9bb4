// Descriptions of the error codes, for tools and test messages.
#include "params/errors.h"

#include <iterator>

namespace {

// Indexed by -code; nullptr for numbers that were never used.
const char* const kErrorTexts[] = {
    nullptr,                                              // 0
    nullptr,                                              // -1
    "out of memory",                                      // E_NO_MEMORY
    "bad CGI request",                                    // E_BAD_REQUEST
    "URL longer than 150 characters",                     // E_URL_LENGTH
    "parameter file cannot be opened",                    // E_FILE_OPEN
    "parameter file line without '='",                    // E_FILE_LINE
    "required parameter missing",                         // E_REQUIRED
    "non-digit character",                                // E_NOT_DIGITS
    "KVL_SITE is not 7 digits",                           // E_SITE_LENGTH
    "KVL_RANG is not 2 digits",                           // E_RANG_LENGTH
    "KVL_TOTAL is not 3 to 10 digits",                    // E_TOTAL_LENGTH
    "code is not 3 characters",                           // E_CODE_LENGTH
    "order reference longer than 2048 characters",        // E_CMD_LENGTH
    nullptr,                                              // -14
    nullptr,                                              // -15
    "KVL_PORTEUR is not an acceptable e-mail address",    // E_EMAIL
    "multi-payment item given after a missing one",       // E_MULTI_SEQUENCE
    "payment record item longer than 9999 bytes",        // E_ITEM_TOO_LONG
    "KVL_BANQUE is not 5 digits",                         // E_BANQUE_LENGTH
};

}  // namespace

const char* error_text(int code) {
    if (code > 0 || -code >= static_cast<int>(std::size(kErrorTexts)) || kErrorTexts[-code] == nullptr)
        return "unknown error";
    return kErrorTexts[-code];
}
