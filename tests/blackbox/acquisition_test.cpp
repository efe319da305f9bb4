// Black-box tests of parameter acquisition: every error code with its error
// output and exit status, check order, ping mode and -17, the output kind of
// errors, the four sources and their precedence, the parameter file, and
// malformed requests.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "page_texts.h"
#include "run_checks.h"

namespace {

using namespace blackbox;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// kValidOrder as plain values, aimed at port 0, which every default host
// refuses at once: a run that passes acquisition writes the no-server page
// and exits with 0, so that "valid" is a whole, small expected output too.
// Where a value must be seen whole, the run goes to the shared page server
// and only the hidden field in question is looked at.
const Pairs kOrder = {
    {"KVL_SITE", "1999888"},   {"KVL_RANG", "32"},    {"KVL_IDENTIFIANT", "2"},
    {"KVL_TOTAL", "1500"},     {"KVL_DEVISE", "978"}, {"KVL_CMD", "ORDER-0001"},
    {"KVL_PORTEUR", "client@shop.example"},           {"KVL_RETOUR", "montant:M;ref:R"},
    {"KVL_PORT", "0"},
};

// The same order as a valid multi-payment (one item).
const Pairs kMultiOrder = [] {
    // kOrder is defined earlier in this file, so it is already built when this initializer runs.
    // Moving kMultiOrder above it would copy a vector that is not yet constructed.
    Pairs p = kOrder;
    // The temporary list is bound by the loop itself and lives until the loop ends. The
    // single-payment rows stay in place, so a case can remove them one by one; KVL_PANIER is added
    // because multi-payment requires it.
    for (auto& pair : Pairs{{"KVLMULTI_SITE", "1234567"},
                            {"KVLMULTI_ID1", "ITEM1"},
                            {"KVLMULTI_TOTAL1", "1500"},
                            {"KVLMULTI_DEVISE1", "978"},
                            {"KVLMULTI_CMD1", "ORDER-0001-1"},
                            {"KVL_PANIER", "basket"}})
        p.push_back(pair);
    return p;
}();

// The pairs with `name` set to `value`: the first pair of that name
// replaced, or one appended.
Pairs with(Pairs p, const std::string& name, const std::string& value) {
    // The list is a copy, so the shared constants stay as they are and calls can be nested freely.
    for (auto& pair : p) {
        // The search stops at the first match. In a list that `then` built with a name twice, the
        // second pair keeps its old value.
        if (pair.first == name) {
            // Replacing in place keeps the pair's position, which matters because the first pair
            // of a name wins within the request. Setting KVL_SITE in kOrder leaves it at the very
            // front.
            pair.second = value;
            return p;
        }
    }
    // A new name goes to the end, behind the pairs already there. A case that needs its pair first
    // uses `then` with the new pair as the left-hand list.
    p.emplace_back(name, value);
    return p;
}

// Unlike `with`, this drops every pair of the name, so no later duplicate can fill the row. A name
// that is not in the list leaves it unchanged.
Pairs without(Pairs p, const std::string& name) {
    std::erase_if(p, [&](const auto& pair) { return pair.first == name; });
    return p;
}

// `first` followed by `rest`: within one source the first one wins.
Pairs then(Pairs first, const Pairs& rest) {
    // Names are not merged: both lists may hold the same one. then({{"KVL_SITE", "123"}}, kOrder)
    // yields KVL_SITE twice, 123 before 1999888, which is how the precedence cases show which of
    // the two was taken.
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// The pairs as a form body: values URL-encoded, names as given.
std::string encoded(const Pairs& p) {
    std::string text;
    for (const auto& [name, value] : p) {
        // The text is non-empty from the first pair on, because each pair adds at least its "=".
        // The separator therefore stands between pairs, and cases can append "&NAME=..." to the
        // result themselves.
        if (!text.empty()) text += '&';
        text += name + "=";
        // Unsigned, so that a byte above 127 stays positive. As a signed char, \xB2 would reach
        // snprintf as a negative int, print as FFFFFFB2 and be cut off by the small buffer.
        for (unsigned char c : value) {
            // The ranges are spelled out so that the locale plays no part. Everything else is
            // escaped, including the characters a form body gives a meaning to: "&", "=", "%", "+"
            // and the blank.
            bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.';
            if (plain) {
                text += static_cast<char>(c);
            } else {
                // Room for "%", two hex digits and the terminating NUL.
                char hex[4];
                // "%%" prints one percent sign and %02X pads to two digits, so "@" becomes %40 and
                // a tab becomes %09.
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                text += hex;
            }
        }
    }
    return text;
}

// The pairs as parameter-file lines.
std::string lines_of(const Pairs& p, const std::string& eol = "\n") {
    std::string text;
    // Names and values go in raw, so a value with a line feed would become two lines. The last
    // line gets its end too, which lets a case append another line directly, or one without a line
    // feed.
    for (const auto& [name, value] : p) text += name + "=" + value + eol;
    return text;
}

// The usual request of these tests. Without KVL_MODE in the pairs the run is in mode 1, so the
// request is the one source read and each case changes just what it names.
Request cgi(const Pairs& p) { return post(encoded(p)); }

// Entries are added behind those the request already has, so a POST keeps its method and length.
// An empty value gives "NAME=", a variable that is set but empty, which several cases treat
// differently from an absent one.
Request plus_env(Request r, const Pairs& p) {
    for (const auto& [name, value] : p) r.env.push_back(name + "=" + value);
    return r;
}

// Each pair becomes one argument string, without encoding, so blanks and tabs in a value reach the
// program as part of that argument.
Request plus_args(Request r, const Pairs& p) {
    for (const auto& [name, value] : p) r.args.push_back(name + "=" + value);
    return r;
}

// Calls can be nested to supply several files, such as the file named by KVL_OPT together with a
// kvlinfos.txt that must not be read.
Request plus_file(Request r, const std::string& name, const std::string& bytes) {
    r.files.emplace_back(name, bytes);
    return r;
}

// Starts from an empty request: unless the pairs bring a REQUEST_METHOD there is no CGI request at
// all. The pairs need a mode text containing 2, otherwise their rows are not read from here.
Request env_only(const Pairs& p) { return plus_env(Request{}, p); }
// The command line is read as a source under digit 4 of the mode text, so these pairs carry
// KVL_MODE or ZEM_MODE themselves.
Request args_only(const Pairs& p) { return plus_args(Request{}, p); }

// Mode 3 from the environment, with this kvlinfos.txt.
Request file_run(const std::string& bytes) { return plus_file(env_only({{"KVL_MODE", "3"}}), "kvlinfos.txt", bytes); }

// Changes just the program to be run, so the same request can be given to both releases. The
// expected outcome must then be built with release401 set, except for the WAP deck, which takes no
// release.
Request on401(Request r) {
    r.program = kModule401;
    return r;
}

// A POST whose CONTENT_LENGTH is this text, whatever the body.
Request post_length(const std::string& body, const std::string& length) {
    Request r;
    // The length is passed as text and not derived from the body, so it can be too large, negative
    // or not a number.
    r.env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + length};
    r.input = body;
    return r;
}

// What one run must produce, compared byte by byte. The helpers below fill it by position, so the
// order of the fields matters.
struct Outcome {
    std::string out;
    std::string err;
    int status;
};

// An acquisition error shows on standard output and in the exit status 1; standard error must stay
// empty. The code is the negative number that the case names quote.
Outcome fails(int code, bool release401 = false) { return {error_page(code, release401), "", 1}; }
Outcome wap_fails(int code) { return {wml_error_deck(code), "", 1}; }
// A pass means that every check was accepted and the server search then found nobody. This depends
// on KVL_PORT=0 being among the pairs: set_server_defaults puts in 443 when the row is missing,
// and the default hosts would then be tried there.
Outcome passes(bool release401 = false) { return {no_server_page(release401), "", 0}; }
// Ping mode writes the same line to both streams and exits with 1, so it cannot be mistaken for an
// ordinary error page, which leaves standard error empty, or for a pass, which exits with 0.
Outcome ping_without_server() { return {kNoServerLine, kNoServerLine, 1}; }

struct Case {
    std::string name;
    Request request;
    Outcome expected;
};

void expect_outcome(const RunResult& result, const Outcome& expected) {
    // A fatal check leaves just this helper, so run_cases goes on with its next case. Without a
    // normal exit the status means nothing, hence the stop before it is compared.
    ASSERT_TRUE(result.exited) << describe_result(result);
    // These three checks are not fatal: a wrong error code is reported with its status and both
    // streams at once.
    EXPECT_EQ(result.exit_status, expected.status) << describe_result(result);
    EXPECT_TRUE(bytes_equal(expected.out, result.out));
    EXPECT_TRUE(bytes_equal(expected.err, result.err));
}

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Adds the case name to each failure reported until the end of this iteration. The checks
        // sit in a shared helper, so their own position would not tell which case failed.
        SCOPED_TRACE(c.name);
        expect_outcome(run(c.request), c.expected);
    }
}

// Built from a count and a character, because a string made from the literal "\0" would be empty.
// Joined to other std::string values the byte is kept and does not end the text.
const std::string kNul(1, '\0');

// Lengths at the bounds: URLs 150 / 151, order reference 2048 / 2049,
// e-mail address 5 and 81 / 6 and 80, record item 9999 / 10000.
const std::string kUrl150 = "http://shop.example/" + std::string(130, 'a');
// One character above the limit, so the pair of constants separates "150 is accepted" from "151 is
// refused" and nothing else in the URL differs.
const std::string kUrl151 = kUrl150 + "a";
// "@shop.example" has 13 characters, so 67 letters stand before it: 67 + 13 = 80, the longest
// address accepted.
const std::string kEmail80 = std::string(80 - 13, 'a') + "@shop.example";
// The extra letter goes in front, which keeps the "@" and the dot valid. The -16 expected for it
// can then come from the length of 81 alone.
const std::string kEmail81 = "a" + kEmail80;

TEST(AcquisitionErrorCodes, EveryCodeThroughTheProgram) {
    // Each case changes kOrder in one respect, so the code can come from that change alone. Limits
    // are tested on both sides: KVL_TOTAL fails with 2 and 11 digits and passes with 3 and 10.
    // Where a value breaks two rules the case fixes their order: "12a4" is neither all digits nor
    // 7 long, and -8 shows that the digits are checked first.
    run_cases({
        {"-3 POST without CONTENT_LENGTH", [] {
             Request r;
             r.env = {"REQUEST_METHOD=POST"};
             // The body is complete and valid, so -3 can be blamed on the absent CONTENT_LENGTH
             // and not on the order.
             r.input = encoded(kOrder);
             return r;
         }(), fails(-3)},
        {"-3 GET without QUERY_STRING", env_only({{"REQUEST_METHOD", "GET"}}), fails(-3)},
        {"-3 GET with an empty QUERY_STRING", get(""), fails(-3)},
        {"-4 KVL_ANNULE of 151", cgi(with(kOrder, "KVL_ANNULE", kUrl151)), fails(-4)},
        {"KVL_ANNULE of 150 passes", cgi(with(kOrder, "KVL_ANNULE", kUrl150)), passes()},
        {"-4 KVL_RETOUR of 151", cgi(with(kOrder, "KVL_RETOUR", kUrl151)), fails(-4)},
        {"-5 mode 3 without any parameter file", cgi(with(kOrder, "KVL_MODE", "3")), fails(-5)},
        {"-6 a file line without =", plus_file(cgi(with(kOrder, "KVL_MODE", "13")), "kvlinfos.txt", "KVL_SITE 1234567\n"),
         fails(-6)},
        {"-7 nothing at all", Request{}, fails(-7)},
        {"-7 KVL_RETOUR missing", cgi(without(kOrder, "KVL_RETOUR")), fails(-7)},
        {"-7 KVL_PORTEUR present but empty", env_only(with(with(kOrder, "KVL_MODE", "2"), "KVL_PORTEUR", "")), fails(-7)},
        {"-8 a letter in KVL_SITE, before its length", cgi(with(kOrder, "KVL_SITE", "12a4")), fails(-8)},
        {"-8 a byte above 127 in KVL_RANG", cgi(with(kOrder, "KVL_RANG", "3\xB2")), fails(-8)},
        {"-9 KVL_SITE of 6 digits", cgi(with(kOrder, "KVL_SITE", "123456")), fails(-9)},
        {"-9 KVL_SITE of 8 digits", cgi(with(kOrder, "KVL_SITE", "12345678")), fails(-9)},
        {"-10 KVL_RANG of 1 digit", cgi(with(kOrder, "KVL_RANG", "1")), fails(-10)},
        {"-11 KVL_TOTAL of 2 digits", cgi(with(kOrder, "KVL_TOTAL", "99")), fails(-11)},
        {"-11 KVL_TOTAL of 11 digits", cgi(with(kOrder, "KVL_TOTAL", "12345678901")), fails(-11)},
        {"KVL_TOTAL of 3 digits passes", cgi(with(kOrder, "KVL_TOTAL", "100")), passes()},
        {"KVL_TOTAL of 10 digits passes", cgi(with(kOrder, "KVL_TOTAL", "1234567890")), passes()},
        {"-12 KVL_DEVISE of 4 characters", cgi(with(kOrder, "KVL_DEVISE", "EURO")), fails(-12)},
        {"-12 KVL_LANGUE of 2 characters", cgi(with(kOrder, "KVL_LANGUE", "FR")), fails(-12)},
        {"KVL_DEVISE of 3 letters passes", cgi(with(kOrder, "KVL_DEVISE", "abc")), passes()},
        {"-13 KVL_CMD of 2049", cgi(with(kOrder, "KVL_CMD", std::string(2049, 'C'))), fails(-13)},
        {"KVL_CMD of 2048 passes", cgi(with(kOrder, "KVL_CMD", std::string(2048, 'C'))), passes()},
        {"-16 KVL_PORTEUR of 5", cgi(with(kOrder, "KVL_PORTEUR", "a@b.c")), fails(-16)},
        {"KVL_PORTEUR of 6 passes", cgi(with(kOrder, "KVL_PORTEUR", "ab@c.d")), passes()},
        {"-16 KVL_PORTEUR of 81", cgi(with(kOrder, "KVL_PORTEUR", kEmail81)), fails(-16)},
        {"KVL_PORTEUR of 80 passes", cgi(with(kOrder, "KVL_PORTEUR", kEmail80)), passes()},
        {"-16 KVL_PORTEUR with =", cgi(with(kOrder, "KVL_PORTEUR", "a=b@shop.example")), fails(-16)},
        {"-16 KVL_PORTEUR without @", cgi(with(kOrder, "KVL_PORTEUR", "client.shop.example")), fails(-16)},
        {"KVL_PORTEUR whose only dot comes before the @ passes", cgi(with(kOrder, "KVL_PORTEUR", "first.last@shop")),
         passes()},
        {"-17 KVLMULTI_ID3 without KVLMULTI_ID2",
         cgi(then(kMultiOrder, {{"KVLMULTI_ID3", "ITEM3"}})), fails(-17)},
        {"KVLMULTI_ID3 without KVLMULTI_SITE is only forwarded",
         cgi(then(kOrder, {{"KVLMULTI_ID3", "ITEM3"}})), passes()},
        {"-18 KVL_PAIEMENT of 10000", cgi(with(kOrder, "KVL_PAIEMENT", std::string(10000, 'p'))), fails(-18)},
        {"KVL_PAIEMENT of 9999 passes", cgi(with(kOrder, "KVL_PAIEMENT", std::string(9999, 'p'))), passes()},
        {"-18 KVL_DIFF of 10000", cgi(with(kOrder, "KVL_DIFF", std::string(10000, 'd'))), fails(-18)},
        {"multi-payment: KVL_PAIEMENT of 10000 passes",
         cgi(with(kMultiOrder, "KVL_PAIEMENT", std::string(10000, 'p'))), passes()},
        {"-19 KVL_BANQUE of 4", cgi(with(kOrder, "KVL_BANQUE", "1234")), fails(-19)},
        {"KVL_BANQUE of 5 passes", cgi(with(kOrder, "KVL_BANQUE", "12345")), passes()},
    });
}

// The rules that change the required flags before the checks.
TEST(AcquisitionErrorCodes, SecureTypeAndMultiPaymentRules) {
    // KVL_SITE and KVL_RANG are gone and KVL_PATH_RW is not yet given. The first case therefore
    // fails with -7, and adding KVL_PATH_RW alone makes it pass, which shows both halves of the
    // rule.
    const Pairs secure = with(without(without(kOrder, "KVL_SITE"), "KVL_RANG"), "KVL_TYPESEC", "1");
    // Lifting a required flag does not lift the check of a value that is given: KVL_SITE=123 still
    // fails with -9. For multi-payment, KVLMULTI_ID2 alone turns on the rows of item 2, and as the
    // others are absent the result is -7.
    run_cases({
        {"KVL_TYPESEC makes KVL_PATH_RW required", cgi(secure), fails(-7)},
        {"KVL_TYPESEC lifts KVL_SITE and KVL_RANG", cgi(with(secure, "KVL_PATH_RW", "rw")), passes()},
        {"KVL_TYPESEC: a given KVL_SITE is still checked", cgi(then(with(secure, "KVL_PATH_RW", "rw"), {{"KVL_SITE", "123"}})),
         fails(-9)},
        {"multi-payment: KVL_PANIER required", cgi(without(kMultiOrder, "KVL_PANIER")), fails(-7)},
        {"multi-payment: KVL_PORTEUR still required", cgi(without(kMultiOrder, "KVL_PORTEUR")), fails(-7)},
        {"multi-payment: KVLMULTI_CMD1 required", cgi(without(kMultiOrder, "KVLMULTI_CMD1")), fails(-7)},
        {"multi-payment: the single-payment rows may be missing", [] {
             Pairs p = kMultiOrder;
             // Six of the nine pairs of kOrder go. KVL_PORTEUR stays because multi-payment still
             // requires it, KVL_RETOUR stays as well, and KVL_PORT must stay 0 for the expected
             // no-server page.
             for (const char* name : {"KVL_SITE", "KVL_RANG", "KVL_TOTAL", "KVL_DEVISE", "KVL_CMD", "KVL_IDENTIFIANT"})
                 p = without(p, name);
             return cgi(p);
         }(), passes()},
        {"multi-payment: KVLMULTI_ID2 makes item 2 required", cgi(then(kMultiOrder, {{"KVLMULTI_ID2", "ITEM2"}})),
         fails(-7)},
    });
}

TEST(AcquisitionErrorCodes, FirstFailingRowInTableOrderWins) {
    // Each case has two faults with different codes, so the expected code tells which was met
    // first. KVL_BANQUE is even sent ahead of KVL_ANNULE, and -4 still wins, so the order of the
    // request has no say. The item length comes after all row checks: 10000 characters in
    // KVL_PAIEMENT with a 4-character KVL_BANQUE gives -19, not -18.
    run_cases({
        {"KVL_SITE (row 2) bad, KVL_PORTEUR (row 8) missing",
         cgi(with(without(kOrder, "KVL_PORTEUR"), "KVL_SITE", "12")), fails(-9)},
        {"KVL_SITE missing, KVL_PORTEUR bad", cgi(with(without(kOrder, "KVL_SITE"), "KVL_PORTEUR", "x")), fails(-7)},
        {"KVL_TOTAL (row 4) bad, KVL_DEVISE (row 5) bad",
         cgi(with(with(kOrder, "KVL_DEVISE", "EURO"), "KVL_TOTAL", "99")), fails(-11)},
        {"KVL_BANQUE (row 41) bad, KVL_ANNULE (row 9) bad, in request order",
         cgi(then({{"KVL_BANQUE", "1234"}}, with(kOrder, "KVL_ANNULE", kUrl151))), fails(-4)},
        {"an item of 10000 is seen only after the checks",
         cgi(with(with(kOrder, "KVL_PAIEMENT", std::string(10000, 'p')), "KVL_BANQUE", "1234")), fails(-19)},
        {"an item of 10000 after a missing required row",
         cgi(with(without(kOrder, "KVL_RETOUR"), "KVL_PAIEMENT", std::string(10000, 'p'))), fails(-7)},
    });
}

TEST(AcquisitionErrorCodes, PingModeAndTheMultiPaymentSequence) {
    // Ping cases use input that would otherwise fail: mode 23 without a file is -5, a line without
    // "=" is -6, a KVL_SITE of 12 is -9. Getting the no-server line instead proves that the error
    // was dropped. The sequence error is the exception: KVLMULTI_ID2 without ID1 gives -17 even
    // with KVL_PING=1, and even where -5 was already due.
    run_cases({
        {"ping mode drops a file that cannot be opened",
         env_only({{"KVL_MODE", "23"}, {"KVL_PING", "1"}, {"KVL_PORT", "0"}}), ping_without_server()},
        {"ping mode drops a file line without =",
         file_run("KVL_PING=1\nKVL_PORT=0\nno equals sign\nKVL_SITE=123\n"), ping_without_server()},
        {"ping mode runs no check", env_only({{"KVL_MODE", "2"}, {"KVL_PING", "1"}, {"KVL_PORT", "0"}, {"KVL_SITE", "12"}}),
         ping_without_server()},
        {"-17 comes before ping mode",
         env_only({{"KVL_MODE", "2"}, {"KVL_PING", "1"}, {"KVL_PORT", "0"}, {"KVLMULTI_SITE", "1234567"},
                   {"KVLMULTI_ID2", "ITEM2"}}),
         fails(-17)},
        {"-17 replaces a source error",
         env_only({{"KVL_MODE", "23"}, {"KVLMULTI_SITE", "1234567"}, {"KVLMULTI_ID2", "ITEM2"}}), fails(-17)},
    });
}

TEST(AcquisitionOutputKind, ErrorOutputFollowsKvlSource) {
    // Two kinds of error are needed, a missing row (-7) and a wrong value (-9), to show that the
    // output kind does not depend on the code.
    const Pairs no_site = without(kOrder, "KVL_SITE");
    const Pairs bad_site = with(kOrder, "KVL_SITE", "123");
    // Just the exact text WAP selects the deck; "wap", "WML" and "IMODE" get HTML. The row must
    // have been read before the error: a file line KVL_SOURCE=WAP ahead of the bad line counts,
    // while -3 ends the run before the environment is looked at, so neither WAP nor KVL_PING there
    // has an effect.
    run_cases({
        {"WAP: -7", cgi(with(no_site, "KVL_SOURCE", "WAP")), wap_fails(-7)},
        {"WAP: -9", cgi(with(bad_site, "KVL_SOURCE", "WAP")), wap_fails(-9)},
        {"WAP: -18", cgi(with(with(kOrder, "KVL_PAIEMENT", std::string(10000, 'p')), "KVL_SOURCE", "WAP")),
         wap_fails(-18)},
        {"WAP from the environment, then -5", env_only({{"KVL_MODE", "23"}, {"KVL_SOURCE", "WAP"}}), wap_fails(-5)},
        {"WAP from a file line before the line without =", file_run("KVL_SOURCE=WAP\nno equals sign\n"), wap_fails(-6)},
        {"IMODE: the HTML error page", cgi(with(bad_site, "KVL_SOURCE", "IMODE")), fails(-9)},
        {"wap in lower case: HTML", cgi(with(bad_site, "KVL_SOURCE", "wap")), fails(-9)},
        {"WML: HTML", cgi(with(bad_site, "KVL_SOURCE", "WML")), fails(-9)},
        {"-17 is always HTML", cgi(then(with(kMultiOrder, "KVL_SOURCE", "WAP"), {{"KVLMULTI_ID3", "ITEM3"}})),
         fails(-17)},
        {"-3 reads no source: HTML, no ping",
         env_only({{"REQUEST_METHOD", "GET"}, {"KVL_MODE", "2"}, {"KVL_SOURCE", "WAP"}, {"KVL_PING", "1"}}),
         fails(-3)},
    });
}

TEST(AcquisitionSources, ModeTextAndPrecedence) {
    // An order that passes just when some source supplies KVL_SITE. If the run ends with -7, the
    // source under test was not read.
    const Pairs no_site = without(kOrder, "KVL_SITE");
    // KVL_SITE serves as the marker: 1999888 passes, 123 gives -9, absent gives -7. In mode 21 the
    // environment's 123 is taken before the request's value, hence -9; mode 12 turns the order
    // round and passes. Mode text ends at the first place that has it, even an empty one:
    // KVL_MODE= in the environment leaves no source to read, so a complete request still ends with
    // -7.
    run_cases({
        // The mode text and the order of the sources.
        {"mode 1 by default: the environment is ignored", plus_env(cgi(no_site), {{"KVL_SITE", "1999888"}}),
         fails(-7)},
        {"mode 1 by default: the command line is ignored", plus_args(cgi(no_site), {{"KVL_SITE", "1999888"}}),
         fails(-7)},
        {"mode 21: the environment before the request",
         plus_env(cgi(with(kOrder, "KVL_MODE", "21")), {{"KVL_SITE", "123"}}), fails(-9)},
        {"mode 12: the request before the environment",
         plus_env(cgi(with(kOrder, "KVL_MODE", "12")), {{"KVL_SITE", "123"}}), passes()},
        {"mode 2: the environment alone", plus_args(env_only(with(no_site, "KVL_MODE", "2")), {{"KVL_SITE", "1999888"}}),
         fails(-7)},
        {"mode 3: the file alone", plus_file(cgi({{"KVL_MODE", "3"}, {"KVL_SITE", "123"}}), "kvlinfos.txt", lines_of(kOrder)),
         passes()},
        {"mode 13: the file fills what the request lacks",
         plus_file(cgi(with(no_site, "KVL_MODE", "13")), "kvlinfos.txt", "KVL_SITE=123\n"), fails(-9)},
        {"mode 13: the request wins over the file",
         plus_file(cgi(with(kOrder, "KVL_MODE", "13")), "kvlinfos.txt", "KVL_SITE=123\n"), passes()},
        {"mode 33: the file read twice", plus_file(cgi({{"KVL_MODE", "33"}}), "kvlinfos.txt", lines_of(kOrder)), passes()},
        {"mode 4: the command line alone",
         plus_env(args_only(then({{"KVL_MODE", "4"}}, kOrder)), {{"KVL_SITE", "123"}}), passes()},
        {"mode 5x1: other characters are ignored", cgi(with(kOrder, "KVL_MODE", "5x1")), passes()},
        {"empty mode in the environment: no source, -7", plus_env(cgi(kOrder), {{"KVL_MODE", ""}}), fails(-7)},
        // Where the mode text is found.
        {"mode text: the request before the environment",
         plus_env(cgi(with(kOrder, "KVL_MODE", "1")), {{"KVL_MODE", "2"}}), passes()},
        {"mode text: the environment before the command line",
         plus_args(env_only(with(kOrder, "KVL_MODE", "2")), {{"KVL_MODE", "4"}, {"KVL_SITE", "123"}}), passes()},
        {"mode text: ZEM_MODE in the environment", env_only(with(kOrder, "ZEM_MODE", "2")), passes()},
        {"mode text: ZEM_MODE in the request", plus_env(cgi({{"ZEM_MODE", "2"}}), kOrder), passes()},
        {"mode text: the first mode argument ends the search, even when empty",
         args_only(then({{"KVL_MODE", " \t"}, {"KVL_MODE", "4"}}, kOrder)), fails(-7)},
        {"mode text: ZEM_MODE on the command line", args_only(then({{"ZEM_MODE", "4"}}, kOrder)), passes()},
        // The two names of a row.
        {"alias: ZEM_SITE fills KVL_SITE", cgi(then({{"ZEM_SITE", "1999888"}}, no_site)), passes()},
        {"alias: in the request the first of the two names wins", cgi(then({{"ZEM_SITE", "123"}}, kOrder)), fails(-9)},
        {"alias: in the environment the name wins over the alias",
         env_only(then({{"KVL_MODE", "2"}, {"ZEM_SITE", "123"}}, kOrder)), passes()},
        {"alias: in the environment the alias when the name is absent",
         env_only(then({{"KVL_MODE", "2"}, {"ZEM_SITE", "123"}}, no_site)), fails(-9)},
        {"alias: rows from KVL_SOURCE on have none", cgi(then({{"ZEM_SOURCE", "WAP"}}, no_site)), fails(-7)},
        // Within the command line.
        {"command line: the first argument wins", args_only(then({{"KVL_MODE", "4"}, {"KVL_SITE", "123"}}, kOrder)),
         fails(-9)},
        {"command line: an alias before the name wins", args_only(then({{"KVL_MODE", "4"}, {"ZEM_SITE", "123"}}, kOrder)),
         fails(-9)},
        {"command line: values are trimmed",
         args_only(then({{"KVL_MODE", "4"}, {"KVL_SITE", " \t1999888 \t"}}, no_site)), passes()},
        {"command line: an empty value leaves the row to a later argument",
         args_only(then({{"KVL_MODE", "4"}, {"KVL_SITE", "  "}}, kOrder)), passes()},
        {"command line: an empty value leaves the row absent (no redirect)",
         args_only(then({{"KVL_MODE", "4"}, {"KVL_ERREUR", " "}}, no_site)), fails(-7)},
        {"command line: a blank before = matches no row",
         args_only(then({{"KVL_MODE", "4"}, {"KVL_SITE ", "1999888"}}, no_site)), fails(-7)},
        // An empty value does not stop a later source.
        {"an empty environment value, then the request",
         plus_env(cgi(with(kOrder, "KVL_MODE", "21")), {{"KVL_SITE", ""}}), passes()},
    });
}

TEST(AcquisitionSources, ParameterFileName) {
    const Pairs no_site = without(kOrder, "KVL_SITE");
    const std::string decoy = "KVL_SITE=123\n";  // in kvlinfos.txt: read only if the named file is not
    // Reading the decoy would set KVL_SITE to 123 and give -9, so a pass proves that the named
    // file was used. In the refused cases with a path, the file does exist and holds a good value,
    // so -5 must come from the name itself. The same "./order.txt" passes from the environment and
    // is refused from the request.
    run_cases({
        {"KVL_OPT in the request, mode 3: read although 1 is not in the mode text",
         plus_file(plus_file(cgi({{"KVL_MODE", "3"}, {"KVL_OPT", "order.txt"}}), "order.txt", lines_of(kOrder)),
                   "kvlinfos.txt", decoy),
         passes()},
        {"KVL_OPT in the request, mode 13: found through the catalogue",
         plus_file(plus_file(cgi(then({{"KVL_MODE", "13"}, {"KVL_OPT", "site.txt"}}, no_site)), "site.txt",
                             "KVL_SITE=1999888\n"),
                   "kvlinfos.txt", decoy),
         passes()},
        {"KVL_OPT in the environment, mode 13: read although 2 is not in the mode text",
         plus_file(plus_file(plus_env(cgi(then({{"KVL_MODE", "13"}}, no_site)), {{"KVL_OPT", "site.txt"}}), "site.txt",
                             "KVL_SITE=1999888\n"),
                   "kvlinfos.txt", decoy),
         passes()},
        {"KVL_OPT empty in the environment: -5",
         plus_file(env_only(then({{"KVL_MODE", "23"}, {"KVL_OPT", ""}}, kOrder)), "kvlinfos.txt", lines_of(kOrder)),
         fails(-5)},
        // A name from the request is a plain file name of the current folder.
        {"request: a name with / is refused",
         plus_file(cgi({{"KVL_MODE", "3"}, {"KVL_OPT", "./order.txt"}}), "order.txt", lines_of(kOrder)), fails(-5)},
        {"request: a name with \\ is refused",
         plus_file(cgi({{"KVL_MODE", "3"}, {"KVL_OPT", "my\\order.txt"}}), "my\\order.txt", lines_of(kOrder)),
         fails(-5)},
        {"request: . is refused", cgi(then({{"KVL_MODE", "13"}, {"KVL_OPT", "."}}, kOrder)), fails(-5)},
        {"request: .. is refused", cgi(then({{"KVL_MODE", "13"}, {"KVL_OPT", ".."}}, kOrder)), fails(-5)},
        {"request: through the catalogue (mode 13), a name with / is refused",
         plus_file(cgi(then({{"KVL_MODE", "13"}, {"KVL_OPT", "./site.txt"}}, no_site)), "site.txt", "KVL_SITE=1999888\n"),
         fails(-5)},
        {"request: dots inside a plain name are allowed",
         plus_file(cgi({{"KVL_MODE", "3"}, {"KVL_OPT", "..order..txt"}}), "..order..txt", lines_of(kOrder)), passes()},
        // Names from the merchant's own environment and command line are used as given.
        {"environment: a folder cannot be read", plus_file(env_only({{"KVL_MODE", "3"}, {"KVL_OPT", "."}}), "kvlinfos.txt",
                                                           lines_of(kOrder)),
         fails(-5)},
        {"environment: a path", plus_file(env_only({{"KVL_MODE", "3"}, {"KVL_OPT", "./order.txt"}}), "order.txt",
                                          lines_of(kOrder)),
         passes()},
        {"environment through the catalogue (mode 23): a path",
         plus_file(env_only(then({{"KVL_MODE", "23"}, {"KVL_OPT", "./site.txt"}}, no_site)), "site.txt",
                   "KVL_SITE=1999888\n"),
         passes()},
        {"command line through the catalogue (mode 43): a path",
         plus_file(args_only({{"KVL_MODE", "43"}, {"KVL_OPT", "./order.txt"}}), "order.txt", lines_of(kOrder)), passes()},
        // In a CGI run the command line is the shopper's: a web server turns
        // a query string without "=" into argument words, decoded.
        {"CGI run: a path on the command line is refused",
         plus_file(plus_args(get("KVL_MODE%3D43+KVL_OPT%3D./order.txt"), {{"KVL_MODE", "43"}, {"KVL_OPT", "./order.txt"}}),
                   "order.txt", lines_of(kOrder)),
         fails(-5)},
        {"CGI run: .. on the command line is refused",
         plus_args(get("KVL_MODE%3D43+KVL_OPT%3D.."), {{"KVL_MODE", "43"}, {"KVL_OPT", ".."}}), fails(-5)},
        {"CGI run: a plain name on the command line is read",
         plus_file(plus_args(get("KVL_MODE%3D43+KVL_OPT%3Dorder.txt"), {{"KVL_MODE", "43"}, {"KVL_OPT", "order.txt"}}),
                   "order.txt", lines_of(kOrder)),
         passes()},
        {"CGI run: a path in the environment is the merchant's",
         plus_file(plus_env(cgi({{"KVL_MODE", "23"}}), {{"KVL_OPT", "./order.txt"}}), "order.txt", lines_of(kOrder)),
         passes()},
    });
}

#ifndef _WIN32
TEST(AcquisitionSources, ParameterFileMustBeARegularFile) {
    // Each would hang the run (a pipe without a writer), fill its memory
    // (/dev/zero) or read as an empty file; the type is that of the file
    // opened, so a link to a regular file is read.
    ScopedTempDir dir;
    // Without the folder none of the names below would exist, and each -5 would then be met for
    // the wrong reason.
    ASSERT_FALSE(dir.path.empty()) << dir.error;
    ASSERT_FALSE(write_temp_file(dir, "order.txt", lines_of(kOrder)).empty());
    // Nobody opens the pipe for writing, so a plain blocking open for reading would wait without
    // end.
    ASSERT_EQ(mkfifo((dir.path + "/pipe").c_str(), 0600), 0);
    // The target is relative and is resolved from the folder of the link, so it finds order.txt
    // wherever the temporary folder lies.
    ASSERT_EQ(symlink("order.txt", (dir.path + "/link.txt").c_str()), 0);
    ASSERT_EQ(mkdir((dir.path + "/folder").c_str(), 0700), 0);
    // /dev/null tells a refused file from one read as empty: an empty file would leave the
    // required rows missing and give -7, whereas -5 means that it was not accepted as a parameter
    // file.
    const struct {
        const char* name;
        Outcome expected;
    } cases[] = {
        {"pipe", fails(-5)}, {"/dev/zero", fails(-5)}, {"/dev/null", fails(-5)},
        {"folder", fails(-5)}, {"link.txt", passes()}, {"order.txt", passes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up by hand because the run must start in the prepared folder; a Request carries
        // files as a name and bytes, which cannot describe a pipe, a link or a folder.
        ProgramRun program;
        program.program = kModule501;
        // The name comes from the environment, where paths are taken as given. In a request the
        // "/" in /dev/zero would already be refused with -5, and the type of the file would not be
        // tested.
        program.env = {"KVL_MODE=3", std::string("KVL_OPT=") + c.name, minimal_path()};
        program.work_dir = dir.path;
        // Limits the damage if the program does block on the pipe or keep reading /dev/zero: the
        // test ends instead of standing still.
        program.time_limit_seconds = 60;
        expect_outcome(run_program(program), c.expected);
    }
}
#endif

TEST(AcquisitionSources, ParameterFileLines) {
    const Pairs no_site = without(kOrder, "KVL_SITE");
    // A value of 5000 characters; if the line were read in pieces of 3071
    // characters, its tail would begin with "KVL_SITE=123" and set KVL_SITE.
    const std::string head = "KVL_PAIEMENT=";
    // The head has 13 characters, so 3058 letters fill the line up to 3071. "KVL_SITE=123" adds 12
    // and the rest 1930, which makes 5000 for the value and 5013 for the line.
    const std::string long_value = std::string(3071 - head.size(), 'x') + "KVL_SITE=123" +
                                   std::string(5000 - (3071 - head.size()) - 12, 'x');
    // The line under test mostly comes before the lines of kOrder, because the first line of a
    // name wins: a wrongly split tail would set KVL_SITE before the good value could. "1999888=1"
    // and "1999888 # site" are kept whole and fail as non-digits with -8. The value of 10000
    // letters gives -18, which shows that its full length was counted and not cut.
    run_cases({
        {"blanks around name and value, CR LF line ends",
         file_run("  KVL_SITE = 1999888 \r\n" + lines_of(no_site, "\r\n")), passes()},
        {"comments, empty and blank lines, empty values and =x are skipped",
         file_run("# comment\n\n \t \nKVL_TXT=\n=x\nKVL_SITE=\n  # indented comment\n" + lines_of(kOrder)), passes()},
        {"an empty value leaves the row absent (no redirect)", file_run("KVL_ERREUR= \n" + lines_of(no_site)),
         fails(-7)},
        {"no line feed after the last line", file_run(lines_of(no_site) + "KVL_SITE=1999888"), passes()},
        {"the first line of a name wins", file_run("KVL_SITE=123\n" + lines_of(kOrder)), fails(-9)},
        {"a comment after a value belongs to the value", file_run("KVL_SITE=1999888 # site\n" + lines_of(kOrder)),
         fails(-8)},
        {"a further = belongs to the value", file_run("KVL_SITE=1999888=1\n" + lines_of(kOrder)), fails(-8)},
        {"a NUL byte ends the text of its line", file_run("KVL_SITE=1999888" + kNul + "junk\n" + lines_of(no_site)),
         passes()},
        {"text after a NUL byte is no line of its own",
         file_run("KVL_TXT=a" + kNul + "KVL_SITE=123\n" + lines_of(kOrder)), passes()},
        {"a NUL byte before the = leaves a line without =",
         file_run("KVL_SITE" + kNul + "=1999888\n" + lines_of(kOrder)), fails(-6)},
        {"a line without = stops the reading",
         file_run("KVL_SITE=1999888\nKVL_RANG 32\n" + lines_of(kOrder)), fails(-6)},
        {"a line of 5013 characters is one line",
         file_run(head + long_value + "\n" + lines_of(kOrder)), passes()},
        {"a line of plain letters beyond 3071 characters is one line",
         file_run(head + std::string(5000, 'x') + "\n" + lines_of(kOrder)), passes()},
        {"a value of 10000 bytes is read whole",
         file_run(head + std::string(10000, 'p') + "\n" + lines_of(kOrder)), fails(-18)},
    });
}

TEST(AcquisitionBadInput, MalformedRequests) {
    const std::string body = encoded(kOrder);
    // The true length as text, to be given a sign, blanks or trailing letters by the cases. " +"
    // and "bytes" around it are accepted, a minus is not.
    const std::string size = std::to_string(body.size());
    // Lacks one required row, which the cases then place behind the point where reading must stop.
    // Reading too far would supply KVL_RETOUR, so -7 shows that the end was respected.
    const std::string no_retour = encoded(without(kOrder, "KVL_RETOUR"));
    // KVL_SITE is the first pair of the body, so whatever is put in front spoils that row.
    // "KVL_A&" makes the first name "KVL_A&KVL_SITE" and "a=1&&" makes the next one "&KVL_SITE";
    // both leave KVL_SITE missing, -7. The undecoded "150%" instead reaches the digit check and
    // fails with -8.
    run_cases({
        {"GET with the order", get(body), passes()},
        {"body shorter than CONTENT_LENGTH: no pairs", post_length(body, std::to_string(body.size() + 1)), fails(-7)},
        {"CONTENT_LENGTH not a number: no pairs", post_length(body, "abc"), fails(-7)},
        {"CONTENT_LENGTH negative: no body read", post_length(body, "-" + size), fails(-7)},
        {"CONTENT_LENGTH read as a leading integer", post_length(body, " +" + size + "bytes"), passes()},
        {"a body longer than CONTENT_LENGTH is read up to it",
         post_length(no_retour + "&KVL_RETOUR=x", std::to_string(no_retour.size())), fails(-7)},
        {"a NUL byte ends the body", post(no_retour + kNul + "&KVL_RETOUR=x"), fails(-7)},
        {"a % at the end of a value is kept", post(encoded(without(kOrder, "KVL_TOTAL")) + "&KVL_TOTAL=150%"),
         fails(-8)},
        {"a pair without = runs on into the next one", post("KVL_A&" + body), fails(-7)},
        {"an empty pair makes the next name begin with &", post("a=1&&" + body), fails(-7)},
        {"names are not decoded", post("KVL%5FSITE=1999888&" + encoded(without(kOrder, "KVL_SITE"))), fails(-7)},
        {"nothing after =: KVL_ERREUR absent, no redirect",
         post("KVL_ERREUR=&" + encoded(without(kOrder, "KVL_SITE"))), fails(-7)},
        {"nothing after =: KVL_OPT absent, the default file",
         plus_file(post(encoded(then({{"KVL_MODE", "13"}}, without(kOrder, "KVL_SITE"))) + "&KVL_OPT="), "kvlinfos.txt",
                   "KVL_SITE=1999888\n"),
         passes()},
        {"a last pair without =: KVL_ERREUR absent, no redirect",
         post(encoded(without(kOrder, "KVL_SITE")) + "&KVL_ERREUR"), fails(-7)},
        {"a last pair without =: KVL_OPT absent, the default file",
         plus_file(post(encoded(then({{"KVL_MODE", "13"}}, without(kOrder, "KVL_SITE"))) + "&KVL_OPT"), "kvlinfos.txt",
                   "KVL_SITE=1999888\n"),
         passes()},
        {"REQUEST_METHOD HEAD: no request read", env_only({{"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", body}}),
         fails(-7)},
        {"REQUEST_METHOD post: no request read", [&] {
             Request r = post(body);
             // Relies on post() putting REQUEST_METHOD first in the environment; if that order
             // changes, this would overwrite another variable. The body and its length stay valid,
             // so -7 is due to the lower-case method alone.
             r.env[0] = "REQUEST_METHOD=post";
             return r;
         }(), fails(-7)},
        {"REQUEST_METHOD get: no request read", env_only({{"REQUEST_METHOD", "get"}, {"QUERY_STRING", body}}),
         fails(-7)},
    });
}

TEST(AcquisitionRelease401, SameRulesWithoutMultiPayment) {
    // A third item without a second gives -17 in the other release when KVLMULTI_SITE is set; here
    // the same pairs must pass, since they are dropped. The mode 21 case sends 123 through the
    // alias ZEM_SITE and expects -9, so both the source order and the second names are covered for
    // this release.
    run_cases({
        {"nothing at all", on401(Request{}), fails(-7, true)},
        {"the order passes", on401(cgi(kOrder)), passes(true)},
        {"KVLMULTI_ pairs are dropped: no multi-payment, no -17",
         on401(cgi(then(kOrder, {{"KVLMULTI_SITE", "1234567"}, {"KVLMULTI_ID3", "ITEM3"}}))), passes(true)},
        {"-18", on401(cgi(with(kOrder, "KVL_PAIEMENT", std::string(10000, 'p')))), fails(-18, true)},
        {"WAP error deck", on401(cgi(with(without(kOrder, "KVL_SITE"), "KVL_SOURCE", "WAP"))), wap_fails(-7)},
        {"mode 21", on401(plus_env(cgi(with(kOrder, "KVL_MODE", "21")), {{"ZEM_SITE", "123"}})), fails(-9, true)},
    });
}

// -2: the request text cannot be held. An address-space limit of 64 MiB
// and a body of 80 MiB with its exact CONTENT_LENGTH.
TEST(AcquisitionErrorCodes, NoMemoryForTheRequest) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so nothing below runs, though it must still compile on
    // this platform.
    GTEST_SKIP() << "Windows gives a process no address-space limit";
#endif
#if MODULE_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    // Widened to size_t before the shift, so the sum below is computed in that type as well.
    constexpr std::size_t kLimit = std::size_t{64} << 20;
    ProgramRun program;
    program.program = kModule501;
    // 64 + 16 = 80 MiB: the body alone is larger than the whole address space allowed, so it
    // cannot fit however little the program itself uses.
    program.input.assign(kLimit + (std::size_t{16} << 20), 'a');
    // The length is exact because a body shorter than CONTENT_LENGTH gives no pairs and -7, which
    // would hide the -2 wanted here.
    program.env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(program.input.size()), minimal_path()};
    program.address_space_limit = kLimit;
    // The full error page is expected, so the program must still be able to write it after the
    // allocation has failed.
    expect_outcome(run_program(program), fails(-2));
}

// Payment-page runs at the shared page server, variant 'C' (the form
// without headers); each case checks the one line it is about.
Pairs at_page_server(Pairs p) {
    // Replaces the port 0 of kOrder. Without this the server would be refused at once and the run
    // would end with the no-server page.
    p = with(p, "KVL_PORT", std::to_string(page_server_port()));
    // server_slots begins with the P_KORVEL row, so this URL is tried first, and
    // set_server_defaults leaves a row alone that already has a value. The backups are not reached
    // once this server accepts.
    p = with(p, "KVL_KORVEL", kPageServerUrl);
    return with(p, "KVL_OUTPUT", "C");
}

struct PageLineCase {
    std::string name;
    Request request;
    std::vector<std::string> lines;  // hidden fields the page must hold, each once under its name
    // The release name expected in the comment at the top of the page; cases for the other release
    // override it together with the program.
    std::string tag = "v501";
};

void run_page_line_cases(const std::vector<PageLineCase>& cases) {
    // Port 0 stands for a page server that is not available. Stopping here gives one clear failure
    // instead of one for each case.
    ASSERT_NE(page_server_port(), 0u);
    for (const PageLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = run(c.request);
        // Fatal in this function itself, so the remaining cases are not run after an abnormal end,
        // unlike in run_cases, where the check sits in a helper.
        ASSERT_TRUE(result.exited) << describe_result(result);
        EXPECT_EQ(result.exit_status, 0) << describe_result(result);
        EXPECT_EQ(result.err, "");
        const std::string start = module_comment(c.tag) + form_line(kPageServerUrl);
        // Compares just the beginning, as the rest of the page depends on the case. A page shorter
        // than the expected start is no problem for substr, which then returns what there is, and
        // the comparison fails.
        EXPECT_TRUE(bytes_equal(start, std::string_view(result.out).substr(0, start.size())));
        for (const std::string& line : c.lines) {
            EXPECT_EQ(count_of(result.out, line), 1) << "line: " << escape_bytes(line);
            // Cuts the line after the blank before value=, leaving the part that holds the name.
            // The line must contain " value='": otherwise npos + 1 wraps to 0 and the field is an
            // empty string.
            const std::string field = line.substr(0, line.find(" value='") + 1);
            // The line check alone would miss a second field of the same name with another value;
            // counting the name without its value finds it.
            EXPECT_EQ(count_of(result.out, field), 1) << "field: " << field;
        }
    }
}

TEST(AcquisitionVersion, AlwaysTheProgramsOwnValue) {
    const Pairs order = at_page_server(kOrder);
    // set_server_defaults assigns version_value() without asking whether the row is missing,
    // unlike the rows around it, so one expected line serves every source of this release.
    const std::string own = hidden("KVL_VERSION", kVersion501);
    // In most cases the foreign value is placed where it would win: first in its own source, or in
    // the environment under mode 21. It would therefore be on the page if the row were not
    // overwritten after acquisition.
    run_page_line_cases({
        {"given in the request", cgi(then({{"KVL_VERSION", "999-EVIL"}}, order)), {own}},
        {"given in the environment", plus_env(cgi(with(order, "KVL_MODE", "21")), {{"KVL_VERSION", "999"}}), {own}},
        {"given in the parameter file",
         plus_file(env_only({{"KVL_MODE", "3"}}), "kvlinfos.txt", "KVL_VERSION=999\n" + lines_of(order)), {own}},
        {"given on the command line", args_only(then({{"KVL_MODE", "4"}, {"KVL_VERSION", "999"}}, order)), {own}},
        {"not given", cgi(order), {own}},
        {"release 4.01", on401(cgi(with(order, "KVL_VERSION", "999"))), {hidden("KVL_VERSION", kVersion401)},
         "v401"},
    });
}

TEST(AcquisitionValues, ReachThePageWhole) {
    const Pairs order = at_page_server(kOrder);
    const std::string head = "KVL_PAIEMENT=";
    // The same layout as in ParameterFileLines: the false KVL_SITE=123 begins right after
    // character 3071 of the line, counting the 13 of the head.
    const std::string long_value = std::string(3071 - head.size(), 'x') + "KVL_SITE=123" +
                                   std::string(5000 - (3071 - head.size()) - 12, 'x');
    // A pass alone would not show a shortened value, so the fields are compared here. The first
    // case also expects KVL_SITE as 1999888 exactly once, so the tail was not taken as a line.
    // "AB%4" and "P%" stay as sent because two hex digits do not follow the percent sign.
    run_page_line_cases({
        {"a file value of 5000 characters, its tail no line of its own",
         file_run(head + long_value + "\n" + lines_of(order)),
         {hidden("KVL_PAIEMENT", long_value), hidden("KVL_SITE", "1999888")}},
        {"a % with one character after it, before &",
         post(encoded(without(order, "KVL_CMD")) + "&KVL_CMD=AB%4&KVL_TXT=x"), {hidden("KVL_CMD", "AB%4")}},
        {"a % at the end of the request", post(encoded(order) + "&KVL_PAIEMENT=P%"), {hidden("KVL_PAIEMENT", "P%")}},
        {"a value through the alias, under the KVL_ name", cgi(then({{"ZEM_PAIEMENT", "via alias"}}, order)),
         {hidden("KVL_PAIEMENT", "via alias")}},
    });
}

}  // namespace
