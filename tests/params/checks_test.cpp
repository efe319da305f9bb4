// The checks and their boundaries, one table of values per check.
#include <gtest/gtest.h>

#include <string>

#include "params/catalogue.h"
#include "params/checks.h"
#include "params/errors.h"

namespace {

// Puts sample texts through the check function of a catalogue row and compares the code it
// returns, 0 meaning accepted. Each fixture test builds a local array of row, text and expected
// code; run() stores the text in the shared param_table and calls that row's check, and TearDown()
// resets the table. The last test needs no fixture, since it only looks up texts by code.
struct CheckCase {
    int row;
    std::string value;
    int expected;
};

class Checks : public ::testing::Test {
protected:
    // By now the rows point into strings of a finished test, so the reset must come before another
    // test reads the table.
    void TearDown() override { reset_param_table(); }

    static void run(const CheckCase* cases, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const CheckCase& c = cases[i];
            // Only the pointer is stored, so the case array has to outlive the check call.
            param_table[c.row].value = c.value.c_str();
            EXPECT_EQ(param_table[c.row].check(c.row), c.expected)
                << param_table[c.row].name << " = \"" << c.value << "\"";
        }
    }
};

TEST_F(Checks, DigitsThenTheRowsLength) {
    // The \xE9 text is split into two literals because the 6 and 7 would otherwise join the hex
    // escape. It makes seven bytes, the right length for P_SITE, so only the digit test can refuse
    // it.
    const CheckCase cases[] = {
        {P_SITE, "1234567", 0},
        {P_SITE, "123456", E_SITE_LENGTH},
        {P_SITE, "12345678", E_SITE_LENGTH},
        {P_SITE, "12a4567", E_NOT_DIGITS},   // digits are tested before the length
        {P_SITE, "12", E_SITE_LENGTH},
        {P_SITE, "1234\xE9" "67", E_NOT_DIGITS},  // bytes above 127 are no digits
        {P_RANG, "01", 0},
        {P_RANG, "1", E_RANG_LENGTH},
        {P_TOTAL, "99", E_TOTAL_LENGTH},     // 3 to 10 digits
        {P_TOTAL, "100", 0},
        {P_TOTAL, "1234567890", 0},
        {P_TOTAL, "12345678901", E_TOTAL_LENGTH},
        {P_TOTAL, " 100", E_NOT_DIGITS},
        {P_BANQUE, "12345", 0},
        {P_BANQUE, "1234", E_BANQUE_LENGTH},
        {P_IDENTIFIANT, "1", 0},             // any number of digits
        {P_IDENTIFIANT, std::string(500, '9'), 0},
        {P_IDENTIFIANT, "-1", E_NOT_DIGITS},
        {P_MULTI_TOTAL3, "5", 0},
        {P_MULTI_DIFF8, "x", E_NOT_DIGITS},
    };
    run(cases, std::size(cases));
}

TEST_F(Checks, LengthsOfCodesReferencesAndUrls) {
    const CheckCase cases[] = {
        {P_DEVISE, "978", 0},
        {P_DEVISE, "abc", 0},
        {P_DEVISE, "EURO", E_CODE_LENGTH},
        {P_DEVISE, "EU", E_CODE_LENGTH},
        {P_LANGUE, "FRA", 0},
        {P_MULTI_DEVISE2, "97", E_CODE_LENGTH},
        {P_CMD, std::string(2048, 'c'), 0},  // at most 2048 bytes
        {P_CMD, std::string(2049, 'c'), E_CMD_LENGTH},
        {P_MULTI_CMD8, std::string(2049, 'c'), E_CMD_LENGTH},
        {P_ANNULE, std::string(150, 'u'), 0},  // at most 150 bytes
        {P_ANNULE, std::string(151, 'u'), E_URL_LENGTH},
        {P_ERREUR, std::string(151, 'u'), E_URL_LENGTH},
        {P_KORVEL, "https://x/", 0},
    };
    run(cases, std::size(cases));
}

// A control byte in a URL row would reach a header line or a script URL:
// -4 like an over-long URL. 8-bit bytes (an accented path) are no control.
TEST_F(Checks, ControlBytesInUrlRowsFailTheUrlCheck) {
    for (int row : {P_ANNULE, P_EFFECTUE, P_REFUSE, P_RETOUR, P_KORVEL, P_REPONDRE_A, P_ERREUR}) {
        // The refused texts are far below 150 bytes, so length cannot be the cause. Space (0x20)
        // and "~" (0x7E) are accepted right beside the refused 0x1F and 0x7F.
        const CheckCase cases[] = {
            {row, "http://x/\n", E_URL_LENGTH}, {row, "http://x/\r", E_URL_LENGTH},
            {row, "\x01", E_URL_LENGTH},        {row, "a\tb", E_URL_LENGTH},
            {row, "\x1F", E_URL_LENGTH},        {row, "http://x/\x7F", E_URL_LENGTH},
            {row, " \x20~", 0},                 {row, "http://x/caf\xE9\x80\xFF", 0},
        };
        run(cases, std::size(cases));
    }
}

TEST_F(Checks, EmailAddress) {
    const CheckCase cases[] = {
        {P_PORTEUR, "a@b.c", E_EMAIL},       // 5 characters
        {P_PORTEUR, "a@b.cd", 0},            // 6: the shortest accepted
        {P_PORTEUR, "a.b@cd", 0},            // order of "." and "@" not tested
        {P_PORTEUR, "a=b@c.d", E_EMAIL},
        {P_PORTEUR, "abcdef.gh", E_EMAIL},   // no "@"
        {P_PORTEUR, "abcd@efgh", E_EMAIL},   // no "."
        {P_PORTEUR, std::string(76, 'a') + "@b.c", 0},   // 80
        {P_PORTEUR, std::string(77, 'a') + "@b.c", E_EMAIL},  // 81
    };
    run(cases, std::size(cases));
}

TEST(ErrorText, KnownAndUnknownCodes) {
    EXPECT_STREQ(error_text(E_REQUIRED), "required parameter missing");
    // A number without a text, negative or positive, gives this fallback and not a null pointer.
    EXPECT_STREQ(error_text(-1), "unknown error");
    EXPECT_STREQ(error_text(-14), "unknown error");
    EXPECT_STREQ(error_text(-20), "unknown error");
    EXPECT_STREQ(error_text(3), "unknown error");
}

}  // namespace
