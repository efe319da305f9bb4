/*
 * Runs a program once for a request, in a temporary folder that first receives the request's
 * files, and gives back the result with Windows line ends undone, so that one expected text serves
 * on both platforms.
 */
#include "program_run.h"

namespace blackbox {

#ifdef _WIN32
std::string from_text_stream(const std::string& bytes, const char* stream) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only the carriage return directly before a line feed goes: "a\r\r\n" becomes "a\r\n", so
        // one the program wrote itself stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            ADD_FAILURE() << "a line feed without its carriage return at offset " << i << " of " << stream;
        text += bytes[i];
    }
    return text;
}
#endif

RunResult run_text_program(const ProgramRun& run) {
    RunResult result = run_program(run);
#ifdef _WIN32
    result.out = from_text_stream(result.out, "standard output");
    result.err = from_text_stream(result.err, "standard error");
#endif
    return result;
}

RunResult run(const Request& request) {
    // Must outlive the run, as the program works in this folder.
    ScopedTempDir dir;
    for (const auto& [name, bytes] : request.files) write_temp_file(dir, name, bytes);
    ProgramRun program_run;
    program_run.program = request.program;
    program_run.args = request.args;
    program_run.env = request.env;
    program_run.env.push_back(minimal_path());
    program_run.input = request.input;
    program_run.work_dir = dir.path;
    return run_text_program(program_run);
}

}  // namespace blackbox
