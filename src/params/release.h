// The release profile, fixed when the program is built: release 5.01 (the
// default, with multi-payment) or the earlier release 4.01, selected by
// defining MODULE_RELEASE_401.
#pragma once

#if defined(MODULE_RELEASE_401)
#define MODULE_MULTI_PAYMENT 0
#else
#define MODULE_MULTI_PAYMENT 1
#endif

// The texts that tell the two releases apart in the pages and the data.
struct ReleaseProfile {
    const char* tag;            // in KVL_DATA and the module comment
    const char* code;           // in the version block and KVL_VERSION
    const char* sources_label;  // in the version block
};

inline constexpr ReleaseProfile release_profile =
#if MODULE_MULTI_PAYMENT
    {"v501", "302", "Sources 5.01"};
#else
    {"v401", "221", "Sources 4.10"};
#endif
