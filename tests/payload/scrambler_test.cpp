// The KVL_DATA scrambler and its reader: each stage on exact bytes, golden
// values written by tools/golden_data.py (a separate reading of the format
// rules), round trips of many records, and the reader's refusals.
#include "payload/scrambler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "params/catalogue.h"
#include "params/release.h"
#include "payload/crc16.h"
#include "payload/record.h"
#include "payload/record_values.h"

namespace {

// ---------------------------------------------------------------- stages

TEST(ScramblerStages, MarkerLetter) {
    struct Case {
        const char* porteur;
        char marker;
    };
    const Case cases[] = {
        {"jean@example.com", 'E'},             // "j", "e": the second one
        {"JEAN@EXAMPLE.COM", DEFAULT_MARKER},  // capitals do not count
        {"J.x@EXEMPLE.FR", DEFAULT_MARKER},    // a single lower-case letter
        {"", DEFAULT_MARKER},
        {nullptr, DEFAULT_MARKER},
        {"Jean@example.com", 'A'},             // "J" skipped: "e", "a"
        {"12a-4.z@X", 'Z'},                    // digits and punctuation skipped
        {"\xE9" "a\xFF" "b", 'B'},             // bytes above 127 skipped
        {"ab", 'B'},
        {"zz", 'Z'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(marker_letter(c.porteur), c.marker) << (c.porteur ? c.porteur : "(absent)");
    }
}

TEST(ScramblerStages, HexAndPairSwap) {
    struct Case {
        std::string bytes;
        const char* hex;
        const char* swapped;
    };
    // Bytes are unsigned: 0xE9 is "E9", never a negative number.
    const Case cases[] = {
        {"", "", ""},
        {"\xE9", "E9", "9E"},
        {"\x0A", "0A", "A0"},
        {std::string("\x00\x7F\x80\xFF", 4), "007F80FF", "00F708FF"},
        {"=Az", "3D417A", "D314A7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(to_hex(c.bytes), c.hex);
        EXPECT_EQ(swap_pairs(c.hex), c.swapped);
        EXPECT_EQ(swap_pairs(c.swapped), c.hex);
    }
    EXPECT_EQ(swap_pairs("ABC"), "BAC");  // an odd last character stays
}

// Expected values: the CRCs by tools/golden_data.py's bit-by-bit CRC. For
// "123456789" A is the published 31C3 and B the CRC of "3100123456789C3".
TEST(ScramblerStages, AddCheckValues) {
    EXPECT_EQ(add_check_values("123456789"), "31F3" "123456789" "C3EA");
    EXPECT_EQ(add_check_values(""), "00F9" "00E8");  // B = CRC of "000000"
    std::string digits = "0F1E2D3C";
    std::string text = add_check_values(digits);
    ASSERT_EQ(text.size(), digits.size() + 8);
    std::string a = crc16_hex(digits.data(), digits.size());
    EXPECT_EQ(text.substr(0, 2) + text.substr(12, 2), a);
}

TEST(ScramblerStages, DigitsToLetters) {
    // Even positions +23 ("G".."P"), odd positions +33 ("Q".."Z").
    EXPECT_EQ(digits_to_letters("0123456789ABCDEF"), "GRITKVMXOZABCDEF");
    EXPECT_EQ(digits_to_letters("9876543210"), "PYNWLUJSHQ");
    EXPECT_EQ(digits_to_letters("A0A0"), "AQAQ");
    EXPECT_EQ(digits_to_letters(""), "");
    std::string out;
    EXPECT_EQ(letters_to_digits("GRITKVMXOZABCDEF", out), DATA_OK);
    EXPECT_EQ(out, "0123456789ABCDEF");
}

TEST(ScramblerStages, LettersToDigitsRefuses) {
    // The shortest text that holds the eight check characters is 8 long.
    const char* const bad[] = {
        "",
        "GRITKVM",    // seven
        "QRITKVMX",   // "Q" at an even position
        "GGITKVMX",   // "G" at an odd position
        "GRITKVMZ1",  // a count digit
        "GRITKVMXa",  // lower case
    };
    std::string out;
    for (const char* text : bad) EXPECT_EQ(letters_to_digits(text, out), DATA_BAD_HEX) << text;
    EXPECT_EQ(letters_to_digits("GQGQGQGQ", out), DATA_OK);
    EXPECT_EQ(out, "00000000");
}

struct RunCase {
    std::string letters;
    std::string runs;
};

TEST(ScramblerStages, RunsOfPairs) {
    auto times = [](const std::string& pair, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += pair;
        return s;
    };
    const RunCase cases[] = {
        {"", ""},
        {"AB", "AB"},
        {"ABAB", "2AB"},                       // twice in a row
        {times("AB", 12), "12AB"},             // a count of two digits
        {"ABCDAB", "ABCDAB"},                  // recurring later: written again
        {"ABABCDAB", "2ABCDAB"},
        {"XABABY", "XABABY"},                  // "AB" straddles two pairs: no run
        {"AAAA", "2AA"},
        {times("AB", 9) + times("CD", 10) + "EF", "9AB10CDEF"},
        {times("ZZ", 100), "100ZZ"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.letters);
        EXPECT_EQ(encode_runs(c.letters), c.runs);
        std::string back;
        EXPECT_EQ(decode_runs(c.runs, 1000, back), DATA_OK);
        EXPECT_EQ(back, c.letters);
    }
    EXPECT_EQ(encode_runs("ABABC"), "2ABC");  // an odd last character is copied
}

TEST(ScramblerStages, DecodeRunsRefuses) {
    struct Case {
        const char* runs;
        int result;
    };
    const Case cases[] = {
        {"0AB", DATA_BAD_RUN},       // leading zero
        {"02AB", DATA_BAD_RUN},
        {"1AB", DATA_BAD_RUN},       // a count below 2
        {"2", DATA_BAD_RUN},         // a count without its pair
        {"2A", DATA_BAD_RUN},
        {"ABC", DATA_BAD_RUN},       // a pair cut short
        {"A2BC", DATA_BAD_RUN},      // a count inside a pair
        {"ABAB", DATA_BAD_RUN},      // a run the writer would have counted
        {"2ABAB", DATA_BAD_RUN},
        {"2AB3AB", DATA_BAD_RUN},
        // max_length 20: ten pairs fit, eleven do not.
        {"10AB", DATA_OK},
        {"11AB", DATA_TOO_LONG},
        {"9AB2CD", DATA_TOO_LONG},
        {"99999999999999999999999AB", DATA_TOO_LONG},  // no overflow
    };
    std::string out;
    for (const Case& c : cases) EXPECT_EQ(decode_runs(c.runs, 20, out), c.result) << c.runs;
}

TEST(ScramblerStages, Rotation) {
    struct Case {
        const char* text;
        const char* rotated;
    };
    const Case cases[] = {
        {"", ""},
        {"ABCZ09", "ABCZ09"},   // "A": rotation 0, nothing changes
        {"2AB", "2Z0"},         // count digit: DEFAULT_ROTATION 11, A(10) -> Z, B(11) -> 0
        {"9ZK0", "9O9P"},       // Z(35) -> O(24), K(20) -> 9, 0 -> P(25)
        {"C0AZ", "CY8X"},       // rotation 2: 0 -> Y(34), A -> 8, Z -> X
        {"Z0Z", "ZBA"},         // rotation 25: 0 -> B(11), Z -> A(10)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rotate(c.text), c.rotated);
        std::string back;
        EXPECT_EQ(unrotate(c.rotated, back), DATA_OK);
        EXPECT_EQ(back, c.text);
    }
    std::string out;
    EXPECT_EQ(unrotate("Ab", out), DATA_BAD_CHARACTER);
    EXPECT_EQ(unrotate("aB", out), DATA_BAD_CHARACTER);
    EXPECT_EQ(unrotate(std::string("A\0", 2), out), DATA_BAD_CHARACTER);
    EXPECT_EQ(unrotate("A\xC1", out), DATA_BAD_CHARACTER);
}

TEST(ScramblerStages, PadEven) {
    EXPECT_EQ(pad_even(""), "");
    EXPECT_EQ(pad_even("A"), "AZ9Z");          // odd: exactly three more
    EXPECT_EQ(pad_even("ABC"), "ABCZ9Z");
    EXPECT_EQ(pad_even("AB"), "AB");           // even: unchanged
    EXPECT_EQ(pad_even("ABCD"), "ABCD");
}

TEST(ScramblerStages, Interleave) {
    EXPECT_EQ(interleave(""), "");
    EXPECT_EQ(interleave("AB"), "BA");
    EXPECT_EQ(interleave("ABCDEF"), "DAEBFC");  // second half first
    std::string out;
    EXPECT_EQ(deinterleave("DAEBFC", out), DATA_OK);
    EXPECT_EQ(out, "ABCDEF");
    EXPECT_EQ(deinterleave("", out), DATA_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(deinterleave("DAE", out), DATA_ODD_BODY);
}

TEST(ScramblerStages, InsertMarkers) {
    struct Case {
        const char* text;
        char marker;
        const char* digits;
        const char* value;
        const char* recovered;  // the site digits the reader finds
    };
    // Digit d is inserted as d + 23: "1" -> "H", "9" -> "P", "0" -> "G".
    const Case cases[] = {
        // No marker: the closing pair uses the first digit.
        {"AB", 'K', "123456789", "v501ABKH", "1"},
        // A marker last: its letter, then the closing pair.
        {"ABK", 'K', "123456789", "v501ABKHKI", "12"},
        // Ten markers: the tenth uses the first digit again, the closing
        // letter the second.
        {"KKKKKKKKKK", 'K', "123456789", "v501KHKIKJKKKLKMKNKOKPKHKI", "123456789"},
        // An empty text still gets the closing pair.
        {"", 'E', "987654321", "v501EP", "9"},
        // An inserted letter may equal the marker ("4" -> "K").
        {"KK", 'K', "444444444", "v401KKKKKK", "444"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string tag(c.value, 4);
        std::string value = insert_markers(c.text, c.marker, c.digits, tag);
        EXPECT_EQ(value, c.value);
        std::string back_tag, site, text;
        char marker = 0;
        EXPECT_EQ(remove_markers(value, back_tag, marker, site, text), DATA_OK);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(back_tag, tag);
        EXPECT_EQ(marker, c.marker);
        EXPECT_EQ(site, c.recovered);
    }
    EXPECT_EQ(insert_markers("K", 'K', "", "v501"), "v501KGKG");  // no digits: "0"
}

TEST(ScramblerStages, RemoveMarkersRefuses) {
    struct Case {
        std::string value;
        int result;
    };
    const Case cases[] = {
        {"", DATA_BAD_TAG},
        {"v50", DATA_BAD_TAG},
        {"V501ABKH", DATA_BAD_TAG},
        {"v502ABKH", DATA_BAD_TAG},
        {"v501", DATA_NO_CLOSING},
        {"v501K", DATA_NO_CLOSING},
        {"v501ABkH", DATA_BAD_MARKER},
        {"v501AB1H", DATA_BAD_MARKER},
        {"v501ABKA", DATA_BAD_INSERTED},   // closing letter not "G".."P"
        {"v501KQKH", DATA_BAD_INSERTED},   // body letter not "G".."P"
        {"v501ABKKH", DATA_BAD_INSERTED},  // a body marker runs into the closing pair
        // The tenth inserted letter must repeat the first ("H"), not "J".
        {"v501KHKIKJKKKLKMKNKOKPKJKI", DATA_SITE_MISMATCH},
        // The closing letter is the eleventh here and must repeat the second.
        {"v501KHKIKJKKKLKMKNKOKPKHKH", DATA_SITE_MISMATCH},
    };
    for (const Case& c : cases) {
        std::string tag, site, text;
        char marker = 0;
        EXPECT_EQ(remove_markers(c.value, tag, marker, site, text), c.result) << c.value;
    }
}

TEST(ScramblerStages, RemoveCheckValues) {
    std::string digits;
    EXPECT_EQ(remove_check_values("31F3123456789C3EA", digits), DATA_OK);
    EXPECT_EQ(digits, "123456789");
    EXPECT_EQ(remove_check_values("00F900E8", digits), DATA_OK);
    EXPECT_EQ(digits, "");
    EXPECT_EQ(remove_check_values("31F3123456780C3EA", digits), DATA_FIRST_CHECK);  // a digit
    EXPECT_EQ(remove_check_values("21F3123456789C3EA", digits), DATA_FIRST_CHECK);  // A0
    EXPECT_EQ(remove_check_values("31F3123456789C4EA", digits), DATA_FIRST_CHECK);  // A3
    EXPECT_EQ(remove_check_values("31E3123456789C3EA", digits), DATA_SECOND_CHECK); // B0
    EXPECT_EQ(remove_check_values("31F3123456789C3EB", digits), DATA_SECOND_CHECK); // B3
    EXPECT_EQ(remove_check_values("00F900E", digits), DATA_BAD_HEX);
}

TEST(ScramblerStages, FromHex) {
    std::string bytes;
    EXPECT_EQ(from_hex("007F80FFE9", bytes), DATA_OK);
    EXPECT_EQ(bytes, std::string("\x00\x7F\x80\xFF\xE9", 5));
    EXPECT_EQ(from_hex("", bytes), DATA_OK);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(from_hex("0", bytes), DATA_BAD_HEX);
    EXPECT_EQ(from_hex("0G", bytes), DATA_BAD_HEX);
    EXPECT_EQ(from_hex("0a", bytes), DATA_BAD_HEX);
}

// ---------------------------------------------------------------- golden

using payload_fixtures::full_values;
using payload_fixtures::required_values;

const std::string kLongCmdA(2048, 'A');
const std::string kLongDiff(1500, 'z');
const std::string kMarkerCmd(300, 'E');

struct GoldenCase {
    const char* name;
    RecordValues values;
    const char* tag;
    const char* value;
};

// Each value was produced by
//   python3 tools/golden_data.py [--tag v401] NAME=VALUE ...
// with the parameters of the case (NAME:N=X for X repeated N times).
std::vector<GoldenCase> golden_cases() {
    std::vector<GoldenCase> cases;
    cases.push_back({"required values only, marker E", required_values(), "v501",
        "v501DBRBIAVSEHGVUCHVU2IFUSJLUSKHUWLKUVMLUVNCTR1JMSTHCSS5OFSSMGSSNISSCHSWGKSV2LOVS92SNHSUC"
        "ASS1JOWSH1WFGSVGDSVLISW99VSKJVUG0V0DFVSFGTSKHVSN1W7GFVSCMVTFAWBBZV9KZVEP"});
    cases.push_back({"every item, bytes above 127, release 4.01", full_values(), "v401",
        "v4017DQVACRHS8LQRIFMURJ77QRKF8SRL09DRMQAIRNQBGRGRHCERHRIDFSSKHRJSAIQRKI0RLDIQSFFQSDAQQFE"
        "QQ0FDQQGMQQHZQEIQQDJQQJKQQHAQQKDQQFEQQZZGDQQ0FDQQGGQQAIRMQE1TDFQUEMQTZIDTQBEPQHCRNPIDUQD"
        "FUQCCTPBFTQHDUQDFRGQIITQL0UDIQTGAQTFDQUI9QT0IDTQBEPQJZTDFQUE0QDCQPLDQQGGTQACTPHFTQADQQMF"
        "BQHIUQM0BDCQCGZQDEQQEFQQLIQQLZTDZQHEUQDZUD7QQEZQCCPPEDTQBHPQICTPLFUQEDTQAFTQDIUQ90TDIQTE"
        "CQPGFQUF0WDFQCKZQ9AZTRH"});
    {
        // A 3650-byte record: KVL_CMD:2048=A and KVL_DIFF:1500=z, which
        // the runs of pairs fold into a short value; capitals-only
        // address, so DEFAULT_MARKER.
        RecordValues v{};
        v.total = "999";
        v.devise = "978";
        v.site = "7654321";
        v.rang = "42";
        v.porteur = "ACHAT@BOUTIQUE.FR";
        v.cmd = kLongCmdA.c_str();
        v.retour = "r:R";
        v.identifiant = "7";
        v.diff = kLongDiff.c_str();
        cases.push_back({"record beyond 3072 bytes", v, "v501",
            "v5010PFW69GF52GGA3FG24GG65GG66FGZ7DG78FG3OG13GEY1EEA5EE89EE9NELYPET82EF7SE16EE45EE34IEV"
            "3EE32GEMYME15EE23EE8NE1NEP21EE82EE26FE4NF19EFM2QFL5MGV1IF13WFKN"});
    }
    {
        // KVL_TYPESEC: no KVL_SITE and KVL_RANG, so "0000000", "00" and
        // inserted "G".
        RecordValues v = required_values();
        v.site = nullptr;
        v.rang = nullptr;
        cases.push_back({"site and rang missing", v, "v501",
            "v5013MKEG10KYR54JH6AJH76JL89JK9AJKA1JGB8JHC6IHQUB4IH15HHD7HHB6HLC9HK1AHKVY4HH61JHZSH48HL"
            "56HLA5HKY2KK97KL5YKH28KJ4PIP94KHC5LH56KH1QKW44LH0AK19YKF2ZG97ZKEG"});
    }
    {
        // KVL_CMD=ref-90: the interleaved text ends with the marker "E", so
        // the value ends "E" "O" (its letter) "E" "O" (the closing pair).
        static const char cmd[] = "ref-90";
        RecordValues v = required_values();
        v.cmd = cmd;
        cases.push_back({"marker last", v, "v501",
            "v501PH7JLCC5PA8OPB6OPCWO9DMOFEHMOBFQOEPGPOFHPN6VLGINM60M9IMMAGMMCHMMB6QMEPAPMFWPI3MMWBHO"
            "M46MMDVQIBMQVA9PM7APMCFQM33MPDEPOPUAUP97MPA9MNBEOMPVH1Q9AMPB6QPC9OQZ59PZEOEO"});
    }
    {
        // KVL_CMD=ref-85655 (found by a search over ref-N): the rotated
        // text has even length and yet ends with "Z9Z", so the reader
        // must not strip it.
        static const char cmd[] = "ref-85655";
        RecordValues v = required_values();
        v.cmd = cmd;
        cases.push_back({"unpadded text ending like PAD_TEXT", v, "v501",
            "v501HL8GL44JL62KL7SK58IKEH9IK7AMKABLKBCLK2DHJDRICAJI2BIIEPRIACIIVD5II26II68IIS7EPMIASLDB"
            "IL2ZIIR7EPKI0RI59IM67IMB6ILZ3LLA8LM6ZLI39LK5QJQA5LID6MI67LI2RLX55MI16LZA9LZ3EO"});
    }
    {
        // A record full of the marker letter: KVL_CMD:300=E, KVL_DIFF=EEEE.
        RecordValues v{};
        v.total = "4200";
        v.devise = "978";
        v.site = "1999888";
        v.rang = "99";
        v.porteur = "jean@example.com";
        v.cmd = kMarkerCmd.c_str();
        v.retour = "r:R";
        v.identifiant = "5";
        v.diff = "EEEE";
        cases.push_back({"record full of the marker letter", v, "v501",
            "v501IP2WH8YFH21GI3XGH46GH5ZGD64GH70GHWYFHA1FEHN48EPFNY1EPEPAOEOL8LEO69FEOSY1EPEP24EHEPO"
            "3AIEPVOEP93EOGYMEOMN1AEOEP2NEP16EHEP2NEPS71EPEOV5HEO6PH62FHVZWH81IFZ69HZ9EO"});
    }
    return cases;
}

TEST(PaymentDataGolden, RecordValues) {
    for (const GoldenCase& c : golden_cases()) {
        SCOPED_TRACE(c.name);
        std::string record = build_payment_record(c.values);
        std::string value = encode_payment_data(record, c.values.porteur,
                                                site_digits_of(c.values), c.tag);
        EXPECT_EQ(value, c.value);

        std::string back, tag, site;
        char marker = 0;
        ASSERT_EQ(decode_payment_data(c.value, back, tag, marker, site), DATA_OK);
        EXPECT_EQ(back, record);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(marker, marker_letter(c.values.porteur));
        EXPECT_EQ(site, site_digits_of(c.values).substr(0, site.size()));
        EXPECT_FALSE(site.empty());
    }
}

// Records given as bytes: a NUL byte and bytes above 127; the empty record.
//   python3 tools/golden_data.py --record '\x00\x0a\xe9\xff' --site 123456789
//   python3 tools/golden_data.py --record '' --site 123456789 --tag v401
TEST(PaymentDataGolden, RawRecords) {
    EXPECT_EQ(encode_payment_data(std::string("\x00\x0A\xE9\xFF", 4), "", "123456789", "v501"),
              "v501APZV040JV1FB6VDBKH");
    EXPECT_EQ(encode_payment_data("", nullptr, "123456789", "v401"), "v401AGKHKI89STKJ");
}

// The reader takes the inserted letters for nine digits in a cycle: any
// other site text would give a value that does not read back.
TEST(PaymentDataGolden, SiteTextOtherThanNineDigitsGivesNothing) {
    const char* const sites[] = {"", "0", "12345678", "1234567890", "12345678a", "12345 789",
                                 "\x80\x80\x80\x80\x80\x80\x80\x80\x80"};
    for (const char* site : sites) {
        SCOPED_TRACE(site);
        EXPECT_EQ(encode_payment_data("record", "jean@example.com", site, "v501"), "");
    }
    EXPECT_NE(encode_payment_data("record", "jean@example.com", "000000000", "v501"), "");
}

// The catalogue wrapper: the rows of the first golden case give its value
// under this build's tag, the same on every call.
class PaymentDataCatalogue : public ::testing::Test {
protected:
    void TearDown() override { reset_param_table(); }
};

TEST_F(PaymentDataCatalogue, BuildsFromTheRows) {
    const GoldenCase c = golden_cases()[0];
    param_table[P_TOTAL].value = c.values.total;
    param_table[P_DEVISE].value = c.values.devise;
    param_table[P_SITE].value = c.values.site;
    param_table[P_RANG].value = c.values.rang;
    param_table[P_PORTEUR].value = c.values.porteur;
    param_table[P_CMD].value = c.values.cmd;
    param_table[P_RETOUR].value = c.values.retour;
    param_table[P_IDENTIFIANT].value = c.values.identifiant;
    param_table[P_REPONDRE_A].value = "";  // empty counts as absent
    const std::string expected = std::string(release_profile.tag) + (c.value + 4);
    EXPECT_EQ(build_payment_data(), expected);
    EXPECT_EQ(build_payment_data(), expected);
}

// ---------------------------------------------------------------- round trips

// The text between the tag and the closing pair before markers go in,
// through the stages in order: to count the markers a value must carry.
std::string interleaved_text(std::string_view record) {
    return interleave(pad_even(rotate(encode_runs(
        digits_to_letters(add_check_values(swap_pairs(to_hex(record))))))));
}

// Encodes, checks the length of the value and decodes it again.
void expect_round_trip(const std::string& record, const char* porteur,
                       const std::string& digits, const char* tag) {
    std::string value = encode_payment_data(record, porteur, digits, tag);
    char marker = marker_letter(porteur);
    std::string text = interleaved_text(record);
    std::size_t m = static_cast<std::size_t>(std::count(text.begin(), text.end(), marker));
    ASSERT_EQ(value.size(), 4 + text.size() + m + 2);

    std::string back, back_tag, site;
    char back_marker = 0;
    ASSERT_EQ(decode_payment_data(value, back, back_tag, back_marker, site), DATA_OK)
        << data_read_text(decode_payment_data(value, back, back_tag, back_marker, site));
    EXPECT_EQ(back, record);
    EXPECT_EQ(back_tag, tag);
    EXPECT_EQ(back_marker, marker);
    EXPECT_EQ(site, digits.substr(0, std::min<std::size_t>(9, m + 1)));
}

// A portable generator: std::mt19937 is fixed by the standard, the
// distributions are not, so only its raw output is used.
struct Random {
    std::mt19937 engine{20240611u};
    std::uint32_t below(std::uint32_t n) { return engine() % n; }
    std::string bytes(std::size_t n, bool nul_allowed) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(nul_allowed ? below(256) : 1 + below(255));
        return s;
    }
    std::string digits(std::size_t n) {
        std::string s(n, '0');
        for (char& c : s) c = static_cast<char>('0' + below(10));
        return s;
    }
};

// A porteur whose marker letter is `letter`.
std::string porteur_for(char letter) {
    return std::string("a") + static_cast<char>(letter - 'A' + 'a') + "@x.fr";
}

TEST(PaymentDataRoundTrip, RandomRecordValues) {
    Random rnd;
    for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(n);
        // Every tenth record is long: a 2048-byte KVL_CMD and long optional
        // items, far beyond the 3072 bytes of the old work areas.
        bool long_one = n % 10 == 9;
        std::string texts[14];
        for (std::string& t : texts) t = rnd.bytes(rnd.below(long_one ? 3000 : 40), false);
        if (long_one) texts[1] = rnd.bytes(2048, false);
        std::string total = rnd.digits(3 + rnd.below(8));
        std::string site = rnd.digits(7), rang = rnd.digits(2);
        RecordValues v{};
        v.total = total.c_str();
        v.devise = "978";
        v.site = site.c_str();
        v.rang = rang.c_str();
        const char** items[14] = {&v.porteur, &v.cmd, &v.repondre_a, &v.retour, &v.paiement,
                                  &v.codefamille, &v.identifiant, &v.mont[0], &v.date[0],
                                  &v.mont[1], &v.date[1], &v.mont[2], &v.date[2], &v.diff};
        for (int k = 0; k < 14; ++k) *items[k] = texts[k].c_str();

        std::string record = build_payment_record(v);
        if (long_one) {
            ASSERT_GT(record.size(), 3072u);
        }
        expect_round_trip(record, v.porteur, site_digits_of(v), n % 2 ? "v401" : "v501");

        RecordItems split;
        ASSERT_EQ(split_payment_record(record, split), RECORD_OK);
        EXPECT_EQ(split.cmd, texts[1]);
        EXPECT_EQ(split.diff, texts[13]);
    }
}

// Raw bytes (NUL included), with the marker chosen as the letter most
// frequent in the value's body, so that many letters are inserted and the
// nine site digits cycle.
TEST(PaymentDataRoundTrip, RandomBytesDenseMarkers) {
    Random rnd;
    for (int n = 0; n < 200; ++n) {
        SCOPED_TRACE(n);
        std::string record = rnd.bytes(rnd.below(n % 20 == 0 ? 20000 : 300), true);
        std::string text = interleaved_text(record);
        int counts[26] = {};
        for (char c : text)
            if (c >= 'A' && c <= 'Z') ++counts[c - 'A'];
        char marker = static_cast<char>('A' + (std::max_element(counts, counts + 26) - counts));
        std::string porteur = porteur_for(marker);
        expect_round_trip(record, porteur.c_str(), rnd.digits(9), "v501");
    }
}

TEST(PaymentDataRoundTrip, RecordsOfOneByte) {
    // Records made only of the marker letter, of a count digit, of a byte
    // above 127, and of NUL, at lengths around the pair-run boundaries.
    const char bytes[] = {'E', 'K', '2', '\xE9', '\0', 'Z'};
    for (char b : bytes) {
        for (std::size_t len : {0u, 1u, 2u, 3u, 9u, 10u, 99u, 100u, 5000u}) {
            SCOPED_TRACE(std::to_string(static_cast<unsigned char>(b)) + " x " + std::to_string(len));
            expect_round_trip(std::string(len, b), "jean@example.com", "123456789", "v501");
            expect_round_trip(std::string(len, b), "ak@x", "444444444", "v401");
        }
    }
}

// The longest record that validated values can give still reads back; one
// byte more is refused rather than expanded without bound.
TEST(PaymentDataRoundTrip, LongestRecord) {
    Random rnd;
    std::string record = rnd.bytes(kMaxRecordLength, true);
    expect_round_trip(record, "jean@example.com", "123456789", "v501");

    record.push_back('x');
    std::string value = encode_payment_data(record, "jean@example.com", "123456789", "v501");
    std::string back, tag, site;
    char marker = 0;
    EXPECT_EQ(decode_payment_data(value, back, tag, marker, site), DATA_TOO_LONG);
    EXPECT_TRUE(back.empty());
}

// ---------------------------------------------------------------- refusals

int decode(std::string_view value, std::string* record = nullptr) {
    std::string back, tag, site;
    char marker = 0;
    int rc = decode_payment_data(value, back, tag, marker, site);
    if (record) *record = back;
    return rc;
}

// A value around crafted text: the stages after encode_runs.
std::string wrap_runs(std::string_view runs) {
    return insert_markers(interleave(pad_even(rotate(runs))), 'K', "123456789", "v501");
}

// A value around a crafted text of hexadecimal digits and check values.
std::string wrap_check_text(std::string_view text) { return wrap_runs(encode_runs(digits_to_letters(text))); }

TEST(PaymentDataReader, RefusesGarbage) {
    struct Case {
        std::string value;
        int result;
    };
    const Case cases[] = {
        {"", DATA_BAD_TAG},
        {"v5", DATA_BAD_TAG},
        {"v601AGKHKI89STKJ", DATA_BAD_TAG},
        {"<html>", DATA_BAD_TAG},
        {"v401", DATA_NO_CLOSING},
        {"v401K", DATA_NO_CLOSING},
        // Changes to "v401AGKHKI89STKJ", the value of the empty record.
        {"v401AGKHKI89STKA", DATA_BAD_INSERTED},  // closing letter no digit
        {"v401AGKHKI89STkJ", DATA_BAD_MARKER},
        {"v401AGKHKI89SKJ", DATA_ODD_BODY},       // "T" lost
        {"v401AGKHKI89sTKJ", DATA_BAD_CHARACTER},
        {std::string("v401A\0KHKI89STKJ", 16), DATA_BAD_CHARACTER},
        {"v401A\xC5KHKI89STKJ", DATA_BAD_CHARACTER},
        {"v401KG", DATA_BAD_HEX},                 // nothing inside
        {"v501" + std::string(500000, 'A') + "KG", DATA_BAD_RUN},
        {"v501" + std::string(kMaxDataLength, 'A'), DATA_TOO_LONG},
        {wrap_runs("0ABCDEFGH"), DATA_BAD_RUN},
        {wrap_runs("999999999AB"), DATA_TOO_LONG},
        {wrap_runs("QRITKVMXOZ"), DATA_BAD_HEX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 40));
        std::string record = "stale";
        EXPECT_EQ(decode(c.value, &record), c.result) << data_read_text(decode(c.value));
        EXPECT_TRUE(record.empty());
    }
}

TEST(PaymentDataReader, CheckValueMismatch) {
    const std::string record = build_payment_record(required_values());
    const std::string text = add_check_values(swap_pairs(to_hex(record)));
    ASSERT_EQ(decode(wrap_check_text(text), nullptr), DATA_OK);

    auto changed = [&](std::size_t pos) {
        std::string t = text;
        t[pos] = t[pos] == '0' ? '1' : '0';
        return wrap_check_text(t);
    };
    EXPECT_EQ(decode(changed(4)), DATA_FIRST_CHECK);                // first record digit
    EXPECT_EQ(decode(changed(text.size() / 2)), DATA_FIRST_CHECK);  // one in the middle
    EXPECT_EQ(decode(changed(0)), DATA_FIRST_CHECK);                // A0
    EXPECT_EQ(decode(changed(2)), DATA_SECOND_CHECK);               // B0
    EXPECT_EQ(decode(changed(text.size() - 1)), DATA_SECOND_CHECK); // B3
}

// Whatever single character of a value changes, the reader either refuses
// it or still gives the same record (a changed tag digit or inserted
// letter only changes what they carry): it never gives a wrong record.
TEST(PaymentDataReader, NoSingleChangeGivesAnotherRecord) {
    const GoldenCase c = golden_cases()[0];
    const std::string record = build_payment_record(c.values);
    const std::string value = c.value;
    int refused = 0;
    for (std::size_t pos = 0; pos < value.size(); ++pos) {
        for (char replacement : std::string(ALPHABET36) + "v") {
            if (replacement == value[pos]) continue;
            std::string altered = value;
            altered[pos] = replacement;
            std::string back;
            int rc = decode(altered, &back);
            if (rc != DATA_OK) {
                ++refused;
                continue;
            }
            EXPECT_EQ(back, record) << "position " << pos << " -> " << replacement;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(PaymentDataReader, RefusesTruncatedAndOverlong) {
    for (const GoldenCase& c : golden_cases()) {
        SCOPED_TRACE(c.name);
        const std::string value = c.value;
        for (std::size_t n = 0; n < value.size(); ++n)
            EXPECT_NE(decode(value.substr(0, n)), DATA_OK) << "cut to " << n;
        for (char extra : ALPHABET36) EXPECT_NE(decode(value + extra), DATA_OK) << extra;
        // The closing pair once more: a body marker without its own letter.
        EXPECT_NE(decode(value + value.substr(value.size() - 2)), DATA_OK);
    }
}

TEST(PaymentDataReader, ErrorTexts) {
    std::vector<std::string> seen;
    for (int code = DATA_OK; code >= DATA_NO_MEMORY; --code) {
        std::string text = data_read_text(code);
        EXPECT_NE(text, "unknown error") << code;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << code;
        seen.push_back(text);
    }
    EXPECT_STREQ(data_read_text(DATA_NO_MEMORY - 1), "unknown error");
    EXPECT_STREQ(data_read_text(1), "unknown error");
}

}  // namespace
