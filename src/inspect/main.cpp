// module-inspect: explains what the payment program makes of a request.
//
// usage: module-inspect [--json] [--probe] [--] [NAME=value ...]
//        module-inspect [--json] decode [VALUE]
//        module-inspect --help | --version
//
// The first form takes exactly the inputs of the program (the CGI variables
// and the POST body on standard input, the environment, the parameter file
// of the current folder, the arguments, numbered as the program numbers
// them) and reports, without writing a page, each source read, each value
// with the source that set it and its flags, the result with an
// explanation, the server slots (and with --probe, the answer of each
// server), the payment record and the KVL_DATA value. The second reads a
// KVL_DATA value, given or on standard input, back into its record. Exit
// status 0 when the parameters are valid or the value reads, 1 otherwise
// (a wrong use of the command included).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/program.h"
#include "inspect/inspect.h"
#include "platform/platform.h"

namespace {

constexpr char kUsage[] =
    "usage: module-inspect [--json] [--probe] [--] [NAME=value ...]\n"
    "       module-inspect [--json] decode [VALUE]\n"
    "       module-inspect --help | --version\n";

constexpr char kHelp[] =
    "\n"
    "Reports what the payment program makes of its inputs (the CGI request,\n"
    "the environment, the parameter file and the NAME=value arguments), without\n"
    "writing a page: the sources read, each value with the source that set it,\n"
    "the result, the server slots, the payment record and KVL_DATA.\n"
    "\n"
    "  --json     the same report as one JSON object\n"
    "  --probe    also try each server slot as the program would\n"
    "  decode     read a KVL_DATA value (the argument, or standard input)\n"
    "  --help     this text\n"
    "  --version  the program's release\n"
    "\n"
    "Exit status: 0 when the parameters are valid (or the value reads), 1 when\n"
    "not or for a wrong use of the command.\n";

void write_out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int usage_error(const char* what) {
    std::fprintf(stderr, "module-inspect: %s\n%s", what, kUsage);
    return 1;
}

std::string read_standard_input() {
    binary_standard_input();
    std::string text;
    char chunk[16 * 1024];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) text.append(chunk, got);
    // A value typed or piped ends with a line feed that is no part of it.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false, probe = false, decode = false;
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0) {
            write_out(std::string(kUsage) + kHelp);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            print_version("module-inspect");
            return 0;
        }
        if (std::strcmp(a, "--json") == 0) json = true;
        else if (std::strcmp(a, "--probe") == 0) probe = true;
        else if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        } else if (std::strcmp(a, "decode") == 0) {
            decode = true;
            ++i;
            break;
        } else if (a[0] == '-' && a[1] == '-') {
            return usage_error(("unknown option " + shown_bytes(a)).c_str());
        } else {
            break;
        }
    }

    if (decode) {
        if (probe) return usage_error("--probe does not apply to decode");
        if (argc - i > 1) return usage_error("decode takes one value");
        std::string value = i < argc ? std::string(argv[i]) : read_standard_input();
        DecodeReport d = decode_value(value);
        write_out(json ? decode_json(d) : decode_text(d));
        return d.step.empty() ? 0 : 1;
    }

    // The program's own arguments, numbered as it numbers them.
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    binary_standard_input();
    ignore_broken_pipe();
    Report r = inspect_request(static_cast<int>(args.size()) - 1, args.data(), probe);
    write_out(json ? report_json(r) : report_text(r));
    return report_status(r);
}
