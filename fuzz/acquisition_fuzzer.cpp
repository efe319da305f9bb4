// A whole run in-process, on the scripted platform: the input's lines up to
// the first empty line are command-line arguments, the rest is the POST
// body. The run ends with status 0 or 1, and the same input run again after
// reset_run gives the same answer byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program.h"
#include "fuzz_support.h"
#include "params/cgi_request.h"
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Parameter files are looked up in the current folder: an empty one.
    char folder[] = "/tmp/acquisition_fuzzer.XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
    set_env_lookup(fuzz::environment_lookup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Answer first = run_once(input);
    if (first.status != 0 && first.status != 1) fuzz::fail("exit status", input);
    Answer again = run_once(input);
    if (again.status != first.status || again.out != first.out) fuzz::fail("a second run differs", input);
    return 0;
}
