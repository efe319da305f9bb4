// The CGI request decoding: any bytes as a POST body, and the same text as
// a GET query string. Both must keep the same pairs, each with a parameter
// prefix, and decoding never grows a value.
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "params/cgi_request.h"

namespace {

struct Pair {
    std::string name, value;
    bool present;
    bool operator==(const Pair&) const = default;
};

std::vector<Pair> kept_pairs() {
    std::vector<Pair> pairs;
    for (const FormField& f : form_fields) pairs.push_back({std::string(f.name), std::string(f.value), f.value_present});
    return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string_view input(text);
    set_env_lookup(fuzz::environment_lookup);
    set_request_input(&input);

    fuzz::environment = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(size)};
    int count = decode_cgi_request();
    if (count < 0 && count != -2) fuzz::fail("POST result", text);
    if (count >= 0 && static_cast<std::size_t>(count) != form_fields.size()) fuzz::fail("POST count", text);
    for (const FormField& f : form_fields) {
        if (f.name.rfind("KVL_", 0) != 0 && f.name.rfind("ZEM_", 0) != 0 && f.name.rfind("KVLMULTI_", 0) != 0)
            fuzz::fail("a kept name without a parameter prefix", f.name);
        if (f.value.size() > text.size()) fuzz::fail("a decoded value longer than the request", f.value);
        if (!f.value_present && !f.value.empty()) fuzz::fail("an absent value with text", f.value);
        if (f.name.data()[f.name.size()] != '\0' || f.value.data()[f.value.size()] != '\0')
            fuzz::fail("a kept text without its NUL byte", f.name);
        (void)find_form_value(f.name.data(), nullptr);
    }
    const std::vector<Pair> post_pairs = kept_pairs();
    free_form_fields();

    // The query string is a C string: up to the first NUL byte, as the body.
    if (!text.empty() && text.find('\0') == std::string::npos) {
        fuzz::environment = {"REQUEST_METHOD=GET", "QUERY_STRING=" + text};
        int get_count = decode_cgi_request();
        if (get_count != count || kept_pairs() != post_pairs) fuzz::fail("GET and POST differ", text);
        free_form_fields();
    }
    set_request_input(nullptr);
    return 0;
}
