/*
 * Supplies the system description for the expected version blocks, a constant on Windows and
 * elsewhere captured from the machine running the tests.
 */
#include "page_texts.h"

#include "support/run_program.h"

namespace blackbox {

#ifdef _WIN32
const std::string& os_description(bool /*locked*/) {
    static const std::string text = "Windows XP/.NET Server - BuildNumber : 2600 - Service Pack 3";
    return text;
}
#else
const std::string& os_description(bool locked) {
    // The first call runs both commands, whichever text is wanted; later calls only pick a stored
    // string.
    static const std::string text[2] = {[] {
        std::string out;
        shell_output("uname -a", &out);
        return out;
    }(), [] {
        std::string out;
        shell_output("uname -srmo", &out);
        return out;
    }()};
    return text[locked ? 1 : 0];
}
#endif

}  // namespace blackbox
