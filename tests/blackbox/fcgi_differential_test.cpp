// The contract of module-fcgi, on random requests: each answer, both
// streams byte for byte and the application status, is module's run of the
// same request (the params its whole environment, the body its standard
// input, no command-line words, the same current folder). Two processes of
// each profile serve the requests, picked at random, so that each process
// sees many kinds of request in a row. The seed is fixed: a failure names
// the request's number and kind, and the same run repeats it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fcgi.h"
#include "page_texts.h"
#include "run_checks.h"
#include "support/listener.h"

namespace {

using namespace blackbox;

constexpr std::uint32_t kSeed = 14;
constexpr int kRequests = 400;
constexpr int kProcessesPerProfile = 2;

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Draw {
    std::mt19937 rng{kSeed};
    // A number in [0, n): the engine's own output, so that every standard
    // library draws the same requests.
    unsigned below(unsigned n) { return static_cast<unsigned>(rng() % n); }
    bool coin() { return below(2) == 0; }
    template <typename T>
    const T& one_of(const std::vector<T>& items) {
        return items[below(static_cast<unsigned>(items.size()))];
    }
    // Text of `max` bytes at most from an alphabet with the characters a
    // page must escape and those a request must decode.
    std::string text(unsigned max) {
        static const std::string alphabet = "azAZ09-_.<>'\"&%;:=+ /\\$#\xe9";
        std::string out;
        for (unsigned n = below(max + 1); n > 0; --n) out += alphabet[below(static_cast<unsigned>(alphabet.size()))];
        return out;
    }
    std::string digits(unsigned min, unsigned max) {
        std::string out;
        for (unsigned n = min + below(max - min + 1); n > 0; --n) out += static_cast<char>('0' + below(10));
        return out;
    }
};

std::string url_encoded(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string query_of(const Pairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) out += (out.empty() ? "" : "&") + name + "=" + url_encoded(value);
    return out;
}

std::vector<std::string> env_of(const Pairs& pairs) {
    std::vector<std::string> env;
    for (const auto& [name, value] : pairs) env.push_back(name + "=" + value);
    return env;
}

std::string lines_of(const Pairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) out += name + "=" + value + "\n";
    return out;
}

// What the requests aim at: the page server, a port where nothing listens.
struct Servers {
    unsigned free_port = 0;
    Pairs found() const {
        return {{"KVL_PORT", std::to_string(page_server_port())}, {"KVL_KORVEL", kPageServerUrl}};
    }
    Pairs none() const { return {{"KVL_PORT", std::to_string(free_port)}}; }
};

// A single payment with random values, and random page options.
Pairs order(Draw& d) {
    Pairs pairs = {{"KVL_SITE", "1999888"},
                   {"KVL_RANG", d.digits(2, 2)},
                   {"KVL_IDENTIFIANT", d.digits(1, 9)},
                   {"KVL_TOTAL", d.digits(1, 10)},
                   {"KVL_DEVISE", "978"},
                   {"KVL_CMD", "ORDER-" + d.text(20)},
                   {"KVL_PORTEUR", "client@shop.example"},
                   {"KVL_RETOUR", "montant:M;ref:R"}};
    if (d.coin()) pairs.emplace_back("KVL_OUTPUT", d.one_of<std::string>({"A", "B", "C", "D", "E", "x"}));
    if (d.coin()) pairs.emplace_back("KVL_SOURCE", d.one_of<std::string>({"HTML", "WAP", "IMODE"}));
    if (d.below(4) == 0) pairs.emplace_back("KVL_TXT", d.text(40));
    if (d.below(4) == 0) pairs.emplace_back("KVL_BOUTON", d.text(12));
    if (d.below(4) == 0) pairs.emplace_back("KVL_LANGUE", d.one_of<std::string>({"FRA", "GBR", "XYZ"}));
    return pairs;
}

Pairs operator+(Pairs a, const Pairs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Request post_of(const Pairs& pairs) { return post(query_of(pairs)); }

// One kind of request, drawn.
struct Kind {
    const char* name;
    Request (*make)(Draw&, const Servers&);
};

const Kind kKinds[] = {
    {"POST", [](Draw& d, const Servers& s) { return post_of(order(d) + s.found()); }},
    {"GET", [](Draw& d, const Servers& s) { return get(query_of(order(d) + s.found())); }},
    {"environment source",
     [](Draw& d, const Servers& s) {
         Request r;
         r.env = env_of(Pairs{{"KVL_MODE", "2"}} + order(d) + s.found());
         return r;
     }},
    {"environment and request",
     [](Draw& d, const Servers& s) {
         Request r = post_of(Pairs{{"KVL_MODE", d.one_of<std::string>({"12", "21", "1"})}} + order(d));
         for (const std::string& e : env_of(s.found() + Pairs{{"KVL_SITE", d.digits(3, 7)}})) r.env.push_back(e);
         return r;
     }},
    {"error: a parameter missing",
     [](Draw& d, const Servers& s) {
         Pairs pairs = order(d);
         pairs.erase(pairs.begin() + d.below(8));
         return post_of(pairs + s.found());
     }},
    {"error: a bad value",
     [](Draw& d, const Servers& s) {
         Pairs pairs = order(d);
         pairs[d.below(8)].second = d.text(30);
         return post_of(pairs + s.found());
     }},
    {"error redirect",
     [](Draw& d, const Servers&) {
         return post_of(Pairs{{"KVL_TOTAL", d.digits(1, 5)}, {"KVL_ERREUR", "http://shop.example/erreur.cgi"}} +
                        (d.coin() ? Pairs{{"KVL_SOURCE", "WAP"}} : Pairs{}));
     }},
    {"no server", [](Draw& d, const Servers& s) { return post_of(order(d) + s.none()); }},
    {"ping",
     [](Draw& d, const Servers& s) {
         Request r;
         r.env = env_of(Pairs{{"KVL_MODE", "2"}, {"KVL_PING", "1"}} + (d.coin() ? s.found() : s.none()));
         return r;
     }},
    {"trace",
     [](Draw& d, const Servers& s) {
         return post_of(order(d) + Pairs{{"KVL_TRACE", "1"}} + (d.coin() ? s.found() : s.none()));
     }},
    {"parameter file",
     [](Draw& d, const Servers& s) {
         Pairs all = order(d);
         Pairs in_file(all.begin(), all.begin() + 5);
         Pairs in_request(all.begin() + 5, all.end());
         // Now and then a line the file rules reject.
         std::string file = "# the merchant's values\n" + lines_of(in_file) + (d.below(5) == 0 ? "KVL_RANG 32\n" : "");
         Request r = post_of(Pairs{{"KVL_MODE", d.one_of<std::string>({"31", "3", "13"})}} + in_request + s.found());
         r.files = {{"kvlinfos.txt", file}};
         return r;
     }},
    {"multi-payment",
     [](Draw& d, const Servers& s) {
         Pairs multi = {{"KVLMULTI_SITE", "1999888"}, {"KVL_PANIER", "PANIER-" + d.digits(1, 4)},
                        {"KVLMULTI_ID1", d.digits(1, 3)}, {"KVLMULTI_TOTAL1", d.digits(1, 6)},
                        {"KVLMULTI_DEVISE1", "978"}, {"KVLMULTI_CMD1", "CMD-" + d.text(8)}};
         return post_of(multi + order(d) + s.found());
     }},
    {"body unlike CONTENT_LENGTH",
     [](Draw& d, const Servers& s) {
         Request r = post_of(order(d) + s.found());
         long long length = static_cast<long long>(r.input.size()) + static_cast<long long>(d.below(41)) - 20;
         r.env[1] = "CONTENT_LENGTH=" + std::to_string(length < 0 ? 0 : length);
         return r;
     }},
    {"random bytes", [](Draw& d, const Servers&) { return post(d.text(200)); }},
};

TEST(FastCgiDifferential, RandomRequestsAnswerAsModuleDoes) {
    Servers servers;
    ASSERT_EQ(find_free_port({loopback(1), loopback(2), loopback(3), loopback(4), loopback(5), loopback(6),
                              loopback(7), loopback(8)},
                             &servers.free_port),
              0);
    ASSERT_NE(page_server_port(), 0u);
    // One current folder for every process and for module's runs: the
    // parameter files of the requests go there.
    ScopedTempDir site;
    ASSERT_FALSE(site.path.empty()) << site.error;
    std::vector<std::unique_ptr<ResponderPool>> pools[2];
    for (int profile = 0; profile < 2; ++profile) {
        for (int i = 0; i < kProcessesPerProfile; ++i) {
            pools[profile].push_back(
                std::make_unique<ResponderPool>(profile == 0 ? kFcgi501 : kFcgi401, 1, std::vector<std::string>{},
                                                site.path));
            ASSERT_EQ(pools[profile].back()->error, "");
        }
    }
    Draw draw;
    int failures = 0;
    std::vector<int> served(2 * kProcessesPerProfile, 0);
    for (int n = 0; n < kRequests && failures < 5; ++n) {
        const Kind& kind = kKinds[draw.below(static_cast<unsigned>(std::size(kKinds)))];
        Request request = kind.make(draw, servers);
        const int profile = static_cast<int>(draw.below(2));
        request.program = profile == 0 ? kModule501 : kModule401;
        const unsigned process = draw.below(kProcessesPerProfile);
        ResponderPool& pool = *pools[profile][process];
        RunResult cgi = run_in(request, site.path);
        FcgiAnswer answer = ask(pool.address(), request, site.path);
        ::testing::AssertionResult same = same_answer(cgi, answer);
        if (!same) ++failures;
        EXPECT_TRUE(same) << "request " << n << " (" << kind.name << ", " << (profile == 0 ? "5.01" : "4.01")
                          << ", process " << process << "): " << escape_bytes(query_of(params_of(request))) << " body "
                          << escape_bytes(request.input) << "\nresponder log: " << pool.log();
        ++served[static_cast<std::size_t>(profile * kProcessesPerProfile) + process];
    }
    // Every process is still the one started: none ended on a request.
    for (auto& profile_pools : pools) {
        for (auto& pool : profile_pools) EXPECT_TRUE(pool->responders.running(0)) << pool->log();
    }
    for (int count : served) EXPECT_GT(count, kRequests / 8);
}

}  // namespace
