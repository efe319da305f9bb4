// The platform realisation the program is built with: the file names it
// reserves, and the tag of the version value.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The table is the same on both platforms; only the expectation changes. Device names count
// whatever their case and even with an extension, as in aux.tar.gz, while COM0, COM10 and
// CONSOLE.txt stay free because the whole stem must match.
TEST(ReservedFileName, DrivesStreamsAndDevicesOnWindowsOnly) {
    struct Case {
        const char* name;
        bool reserved_on_windows;
    };
    const Case cases[] = {
        {"kvlinfos.txt", false}, {"shop.txt", false}, {"..x", false}, {"CONSOLE.txt", false},
        {"COM10", false},        {"COM0", false},     {"LPT", false}, {"xNUL", false},
        {"C:secret.txt", true},  {"c:", true},        {"shop.txt:hidden", true},
        {"CON", true},           {"con", true},       {"Prn", true},  {"AUX", true},
        {"NUL", true},           {"COM1", true},      {"com9", true}, {"LPT1", true},
        {"lpt9", true},          {"CONIN$", true},    {"conout$", true},
        {"NUL.txt", true},       {"aux.tar.gz", true}, {"CON.", true}, {"COM1..", true},
        {"NUL ", true},          {"AUX  .txt", true},
    };
    // Off Windows kWindows makes each expected value false, so the rows marked true also check
    // that nothing is reserved there.
    for (const Case& c : cases)
        EXPECT_EQ(reserved_file_name(c.name), kWindows && c.reserved_on_windows) << c.name;
}

// EXPECT_STREQ compares the characters; EXPECT_EQ would compare pointers.
TEST(PlatformTag, NamesTheSystem) {
    EXPECT_STREQ(platform_tag, kWindows ? "-WINDOWS" : "-OS INCONNU");
}

}  // namespace
