// A whole run in-process, on the scripted platform: the input's lines up to
// the first empty line are command-line arguments, the rest is the POST
// body. The run ends with status 0 or 1, its output begins with a line of
// the program's own (no value of the request becomes a header line), and
// the same input run again after reset_run gives the same answer byte for
// byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program.h"
#include "fuzz_support.h"
#include "params/cgi_request.h"
#include "params/urls.h"
#include "platform/platform_fake.h"
#include "render/output.h"

namespace {

struct Answer {
    int status;
    std::string out;
};

Answer run_once(const std::string& input) {
    std::size_t split = input.find("\n\n");
    std::string head = input.substr(0, split);
    const std::string body = split == std::string::npos ? std::string() : input.substr(split + 2);
    // Arguments are C strings, as exec gives them: cut at a NUL byte.
    std::vector<std::string> args;
    for (std::size_t start = 0; start <= head.size() && !head.empty();) {
        std::size_t end = head.find('\n', start);
        if (end == std::string::npos) end = head.size();
        std::string arg = head.substr(start, end - start);
        args.push_back(arg.substr(0, arg.find('\0')));
        start = end + 1;
    }
    std::vector<char*> argv = {const_cast<char*>("module")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string_view body_view(body);
    fuzz::environment = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(body.size())};
    Answer answer;
    fake_net_reset();
    set_request_input(&body_view);
    set_output_sink(&answer.out);
    answer.status = run_module(static_cast<int>(argv.size()) - 1, argv.data());
    set_output_sink(nullptr);
    set_request_input(nullptr);
    reset_run();
    return answer;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The first line of every output the program writes: a header line, the
// start of a page without headers (variants 'B' and 'C'), the KVL_DATA line
// of variant 'D', a ping line, or the bare redirect URL, which has no line
// feed at all.
bool own_first_line(std::string_view out) {
    std::size_t end = out.find('\n');
    if (end == std::string_view::npos) return !has_control_byte(out);
    std::string_view line = out.substr(0, end);
    for (std::string_view own : {"Content-type: text/html", "Content-type: text/vnd.wap.wml",
                                 "<!-- KORVEL MODULE.CGI v501 -->", "<!-- KORVEL MODULE.CGI v401 -->", "<p>",
                                 "Aucun serveur disponible"}) {
        if (line == own) return true;
    }
    // The ping line is then the whole output.
    if (starts_with(line, "Serveur: ")) return out.size() == end + 1 && server_url_usable(line.substr(9));
    if (!starts_with(line, "v501") && !starts_with(line, "v401")) return false;
    for (char c : line.substr(4)) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_empty_folder("acquisition_fuzzer");
    set_env_lookup(fuzz::environment_lookup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Answer first = run_once(input);
    if (first.status != 0 && first.status != 1) fuzz::fail("exit status", input);
    if (!own_first_line(first.out)) fuzz::fail("the output begins with a line of the request's", first.out);
    Answer again = run_once(input);
    if (again.status != first.status || again.out != first.out) fuzz::fail("a second run differs", input);
    return 0;
}
