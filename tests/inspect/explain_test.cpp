// The inspector's explanations held against the checks: each figure an
// explanation states is a bound at which the check itself changes its
// answer, and the e-mail faults are named in the order the check finds them.
#include <gtest/gtest.h>

#include <string>

#include "inspect/explain.h"
#include "params/catalogue.h"
#include "params/errors.h"
#include "servers/probe.h"

namespace {

class Explain : public ::testing::Test {
protected:
    void TearDown() override { reset_param_table(); }

    // The check's code for `value` in `row`, and the explanation of it.
    int check(int row, const std::string& value, std::string& explanation) {
        held = value;
        param_table[row].value = held.c_str();
        int code = param_table[row].check(row);
        explanation = code != 0 ? explain_error(code, row, "", FileFacts{}) : "";
        return code;
    }

    std::string held;
};

// A length rule: `low` to `high` units pass; one fewer (when that leaves a
// value to check) and one more give `code`, explained with `words`.
struct LengthCase {
    int row;
    std::size_t low;
    std::size_t high;
    char fill;
    int code;
    const char* unit;
    const char* words;
};

TEST_F(Explain, LengthFiguresAreTheChecksBounds) {
    const LengthCase cases[] = {
        {P_SITE, 7, 7, '1', E_SITE_LENGTH, "digit", "check_digits wants exactly 7"},
        {P_RANG, 2, 2, '3', E_RANG_LENGTH, "digit", "check_digits wants exactly 2"},
        {P_TOTAL, 3, 10, '9', E_TOTAL_LENGTH, "digit", "check_digits wants 3 to 10"},
        {P_BANQUE, 5, 5, '0', E_BANQUE_LENGTH, "digit", "check_digits wants exactly 5"},
        {P_DEVISE, 3, 3, 'E', E_CODE_LENGTH, "byte", "check_three_chars wants exactly 3"},
        {P_LANGUE, 3, 3, 'F', E_CODE_LENGTH, "byte", "check_three_chars wants exactly 3"},
        {P_CMD, 1, 2048, 'R', E_CMD_LENGTH, "byte", "check_cmd_length allows 1 to 2048"},
        // No shortest URL: an empty value is missing, and no check runs.
        {P_RETOUR, 1, 150, 'u', E_URL_LENGTH, "byte", "check_url_length allows at most 150"},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(param_table[c.row].name);
        std::string words;
        EXPECT_EQ(check(c.row, std::string(c.low, c.fill), words), 0);
        EXPECT_EQ(check(c.row, std::string(c.high, c.fill), words), 0);
        std::size_t outside[] = {c.low - 1, c.high + 1};
        for (std::size_t n : outside) {
            if (n == 0) continue;
            ASSERT_EQ(check(c.row, std::string(n, c.fill), words), c.code) << n;
            EXPECT_EQ(words, std::string(param_table[c.row].name) + " has " + std::to_string(n) + " " + c.unit +
                                 (n == 1 ? "" : "s") + "; " + c.words);
        }
    }
}

// Boundary values: 6 and 80 bytes pass, 5 and 81 do not; the faults are
// looked for in the order length, "@", ".", "=", and the first one named.
TEST_F(Explain, EmailFaultsInTheChecksOrder) {
    struct Case {
        std::string value;
        const char* fault;   // nullptr: the check accepts it
    };
    const std::string at80 = "a@b." + std::string(76, 'c');
    const Case cases[] = {
        {"a@b.cd", nullptr},
        {at80, nullptr},
        {"a@b.c", "has 5 bytes, not 6 to 80"},
        {at80 + "d", "has 81 bytes, not 6 to 80"},
        {"a=b", "has 3 bytes, not 6 to 80"},      // length before the "=" and the rest
        {"ab.cd=e", "has no \"@\""},              // "@" before "." and "="
        {"ab@cd=e", "has no \".\""},              // "." before "="
        {"a=b@c.d", "holds a \"=\""},
        {"d.c@ba", nullptr},                      // the order of "@" and "." is not tested
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string words;
        int code = check(P_PORTEUR, c.value, words);
        if (c.fault == nullptr) {
            EXPECT_EQ(code, 0);
        } else {
            EXPECT_EQ(code, E_EMAIL);
            EXPECT_EQ(words, std::string("KVL_PORTEUR ") + c.fault + "; check_email refuses it");
        }
    }
}

TEST_F(Explain, TheByteADigitCheckRefuses) {
    std::string words;
    ASSERT_EQ(check(P_IDENTIFIANT, "12\\4", words), E_NOT_DIGITS);
    EXPECT_EQ(words, "KVL_IDENTIFIANT holds \\\\ at byte 3; check_digits accepts decimal digits only");
}

// The parameter file that cannot be opened: its folder, shown as every
// value is, and the reason; a folder the system cannot name is the current
// one.
TEST_F(Explain, AFileNotOpenedNamesItsFolderAndWhy) {
    FileFacts file;
    file.name = "kvlinfos.txt";
    file.folder = "/srv/cgi\x01";
    file.fault = "not a regular file";
    EXPECT_EQ(explain_error(E_FILE_OPEN, -1, "", file),
              "the parameter file kvlinfos.txt in the folder /srv/cgi\\x01 cannot be opened: it is not a regular file");
    file.folder.clear();
    file.fault = "missing";
    EXPECT_EQ(explain_error(E_FILE_OPEN, -1, "", file),
              "the parameter file kvlinfos.txt in the current folder cannot be opened: it is missing");
}

// The host bound the probe's reason states is where host_from_url starts to
// refuse a host.
TEST(ExplainProbe, HostFigureIsTheProbesBound) {
    std::string host;
    EXPECT_TRUE(host_from_url(("https://" + std::string(255, 'h')).c_str(), host));
    EXPECT_FALSE(host_from_url(("https://" + std::string(256, 'h')).c_str(), host));
    ProbeAttempt attempt{};
    attempt.step = PROBE_HOST_TOO_LONG;
    EXPECT_EQ(probe_reason(attempt, 10), "the host text is longer than 255 bytes");
}

}  // namespace
