// Two requests in a row in one process, as module-fcgi serves them: each a
// run with its params as the whole environment, its body read in pieces
// through the request reader, the answer and the error stream into sinks,
// reset_run after it. The input is the first request, a line "====", then
// the second; each request is its params, one NAME=value a line, up to the
// first empty line, then its body. The second's answer after the first must
// be its answer alone, both streams and the status.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program.h"
#include "fuzz_support.h"
#include "platform/platform_fake.h"

namespace {

struct Answer {
    int status;
    std::string out;
    std::string err;
};

struct Piece {
    std::vector<std::string> params;
    std::string body;
};

// The body of the request in hand, handed out as FastCGI's STDIN records
// come: pieces of at most kRecord bytes.
std::string_view body_left;
constexpr std::size_t kRecord = 4096;

std::size_t read_body(char* buffer, std::size_t size) {
    std::size_t n = body_left.size() < size ? body_left.size() : size;
    if (n > kRecord) n = kRecord;
    body_left.copy(buffer, n);
    body_left.remove_prefix(n);
    return n;
}

Piece parse(std::string_view text) {
    Piece piece;
    std::size_t split = text.find("\n\n");
    std::string_view head = text.substr(0, split);
    if (split != std::string_view::npos) piece.body = std::string(text.substr(split + 2));
    while (!head.empty()) {
        std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        // A param's name ends at "=" and holds no NUL, as libfcgi gives it.
        if (line.find('=') != std::string_view::npos && line.find('\0') == std::string_view::npos)
            piece.params.emplace_back(line);
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 1);
    }
    return piece;
}

Answer run_request(const Piece& piece) {
    fuzz::environment = piece.params;
    body_left = piece.body;
    Answer answer;
    fake_net_reset();
    answer.status = run_module_into(fuzz::environment_lookup, read_body, answer.out, answer.err);
    return answer;
}

bool same(const Answer& a, const Answer& b) { return a.status == b.status && a.out == b.out && a.err == b.err; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_empty_folder("fcgi_sequence_fuzzer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find("\n====\n");
    const Piece first = parse(input.substr(0, split));
    const Piece second = split == std::string_view::npos ? Piece{} : parse(input.substr(split + 6));
    const Answer alone = run_request(second);
    run_request(first);
    const Answer after = run_request(second);
    if (!same(alone, after)) fuzz::fail("the second request's answer differs after the first", input);
    return 0;
}
