// Decoding of the request text: splitting, the prefix filter, URL decoding
// and the "%" arithmetic, and the lookup by name.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "params/catalogue.h"
#include "params/cgi_request.h"

namespace {

std::string decoded(std::string text) {
    url_decode(text);
    return text;
}

TEST(HexPairValue, DigitsOfBothCasesAndOtherBytes) {
    EXPECT_EQ(hex_pair_value('4', 'a'), 'J');
    EXPECT_EQ(hex_pair_value('4', 'A'), 'J');
    EXPECT_EQ(hex_pair_value('f', 'F'), 0xFF);
    EXPECT_EQ(hex_pair_value('0', '0'), 0);
    EXPECT_EQ(hex_pair_value('G', '0'), 0);    // 16 * 16 mod 256
    EXPECT_EQ(hex_pair_value('z', 'z'), 'S');  // 16 * 35 + 35 = 595 mod 256 = 83
    EXPECT_EQ(hex_pair_value('%', '4'), 'T');  // '%' reads as -11: -176 + 4 mod 256 = 84
    // Codes 128 to 255 read as c - 48, as a signed byte would: 0xE9 gives 185.
    EXPECT_EQ(hex_pair_value('\xE9', '0'), (16 * 185) & 0xFF);
    // Code 127 is a "letter": (127 & ~32) - 55 = 40.
    EXPECT_EQ(hex_pair_value('\x7F', '0'), (16 * 40) & 0xFF);
}

TEST(UrlDecode, OnePassOverEscapesAndPlus) {
    EXPECT_EQ(decoded("a+b%2Bc"), "a b+c");
    EXPECT_EQ(decoded("%2541"), "%41");      // single pass
    EXPECT_EQ(decoded("%%41"), "T1");        // "%" takes the next two, whatever they are
    EXPECT_EQ(decoded("%E9t%E9"), "\xE9t\xE9");
    EXPECT_EQ(decoded("ab%4"), "ab%4");      // fewer than two after "%": copied unchanged
    EXPECT_EQ(decoded("ab%"), "ab%");
    EXPECT_EQ(decoded(""), "");
    EXPECT_EQ(decoded("a%00b"), std::string("a\0b", 3));
}

// The kept pair at `index`, in request order.
const FormField& field(std::size_t index) { return *std::next(form_fields.begin(), static_cast<long>(index)); }

class Split : public ::testing::Test {
protected:
    void TearDown() override { free_form_fields(); }
};

TEST_F(Split, KeepsOnlyPrefixedPairsInRequestOrder) {
    EXPECT_EQ(split_request_text("KVL_SITE=1234567&KVL_RANG=01&other=x"), 2);
    ASSERT_EQ(form_fields.size(), 2u);
    EXPECT_EQ(field(0).name, "KVL_SITE");
    EXPECT_EQ(field(1).value, "01");
    EXPECT_EQ(split_request_text("ZEM_A=1&KVLMULTI_ID1=5&kvl_site=1&KVL%5FSITE=1&KVLMULT=2"), 2);
    EXPECT_STREQ(find_form_value("KVLMULTI_ID1", "KVLMULTI_ID1"), "5");
}

TEST_F(Split, NamesRunToTheNextEqualsSign) {
    // The empty pair makes the next name "&KVL_SITE", which the filter drops.
    EXPECT_EQ(split_request_text("a=1&&KVL_SITE=1234567"), 0);
    EXPECT_EQ(split_request_text("KVL_A&KVL_SITE=1"), 1);
    EXPECT_EQ(field(0).name, "KVL_A&KVL_SITE");
    EXPECT_EQ(find_form_value("KVL_SITE", "ZEM_SITE"), nullptr);
}

TEST_F(Split, EmptyValuesAreAbsent) {
    EXPECT_EQ(split_request_text("KVL_CMD=&KVL_TXT"), 2);
    EXPECT_FALSE(field(0).value_present);
    EXPECT_FALSE(field(1).value_present);  // a last pair without "="
    EXPECT_EQ(find_form_value("KVL_CMD", "ZEM_CMD"), nullptr);
    EXPECT_EQ(find_form_value("KVL_TXT", "ZEM_TXT"), nullptr);
}

TEST_F(Split, FirstFieldOfEitherNameWins) {
    split_request_text("KVL_SITE=1&KVL_SITE=2");
    EXPECT_STREQ(find_form_value("KVL_SITE", "ZEM_SITE"), "1");
    split_request_text("ZEM_SITE=1&KVL_SITE=2");
    EXPECT_STREQ(find_form_value("KVL_SITE", "ZEM_SITE"), "1");
    // An absent first value hides a later one.
    split_request_text("KVL_SITE=&KVL_SITE=2");
    EXPECT_EQ(find_form_value("KVL_SITE", "ZEM_SITE"), nullptr);
    EXPECT_EQ(find_form_value("", "ZEM_SITE"), nullptr);
    EXPECT_EQ(find_form_value(nullptr, "ZEM_SITE"), nullptr);
}

TEST_F(Split, TheRowLookupFindsWhatTheLookupByNamesFinds) {
    // request, row; find_row_value(row) must equal find_form_value of the
    // row's two names.
    struct Case {
        const char* request;
        int row;
    };
    const Case cases[] = {
        {"ZEM_SITE=1&KVL_SITE=2", P_SITE},   // the alias first
        {"KVL_SITE=1&ZEM_SITE=2", P_SITE},   // the name first
        {"ZEM_SITE=&KVL_SITE=2", P_SITE},    // an absent first value hides the later one
        {"KVL_OTHER=1&ZEM_RANG=3", P_RANG},  // the alias alone
        {"KVL_SOURCE=WAP&KVL_SOURCE=x", P_SOURCE},  // a row of one name
        {"KVL_SITE=1", P_RANG},              // neither name
        {"KVL_SITE=1", P_SOURCE},
    };
    for (const Case& c : cases) {
        split_request_text(c.request);
        const char* by_names = find_form_value(param_table[c.row].name, param_table[c.row].alias);
        EXPECT_EQ(find_row_value(c.row), by_names) << c.request;
    }
    split_request_text("ZEM_SITE=1&KVL_SITE=2");
    EXPECT_STREQ(find_row_value(P_SITE), "1");
}

TEST_F(Split, NamesAndValuesEndInPlaceInTheKeptText) {
    EXPECT_EQ(split_request_text("KVL_A&KVL_B=x%41+&other=1&KVL_C=&KVL_D"), 3);
    const std::string names[] = {"KVL_A&KVL_B", "KVL_C", "KVL_D"};
    const std::string values[] = {"xA ", "", ""};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(field(i).name, names[i]);
        EXPECT_EQ(field(i).value, values[i]);
        EXPECT_EQ(field(i).name.data()[field(i).name.size()], '\0') << names[i];
        EXPECT_EQ(field(i).value.data()[field(i).value.size()], '\0') << names[i];
    }
    // Values point into the kept text; other texts, and all once freed, do not.
    const char* value = field(0).value.data();
    EXPECT_TRUE(in_request_text(value));
    EXPECT_FALSE(in_request_text("xA "));
    free_form_fields();
    EXPECT_FALSE(in_request_text(value));
}

TEST_F(Split, ValuesAreDecodedNamesAreNot) {
    split_request_text("KVL_CMD=a+b%2Bc&KVL_TXT=%3Cb%3E");
    EXPECT_STREQ(find_form_value("KVL_CMD", "ZEM_CMD"), "a b+c");
    EXPECT_STREQ(find_form_value("KVL_TXT", "ZEM_TXT"), "<b>");
}

TEST_F(Split, ReplacesTheFieldsOfAnEarlierCall) {
    split_request_text("KVL_SITE=1");
    EXPECT_EQ(split_request_text("KVL_RANG=2"), 1);
    EXPECT_EQ(find_form_value("KVL_SITE", "ZEM_SITE"), nullptr);
}

TEST_F(Split, EveryRowIsFoundByEitherNameAmongManyPairs) {
    // Pairs of no row ahead of each row's own field and after it, so that a
    // lookup that stopped early, or took a later field, reads a wrong value.
    for (int by_alias = 0; by_alias < 2; ++by_alias) {
        std::string body;
        for (int i = 0; i < 300; ++i) {
            body += "KVL_OTHER";
            body += std::to_string(i) + "=x&";
        }
        for (int row = 0; row < PARAM_COUNT; ++row)
            body += std::string(by_alias ? param_table[row].alias : param_table[row].name) + "=v" + std::to_string(row) + "&";
        for (int row = 0; row < PARAM_COUNT; ++row) body += std::string(param_table[row].name) + "=later&";
        ASSERT_EQ(split_request_text(body.c_str()), 300 + 2 * PARAM_COUNT);
        for (int row = 0; row < PARAM_COUNT; ++row) {
            const char* v = find_form_value(param_table[row].name, param_table[row].alias);
            ASSERT_NE(v, nullptr) << param_table[row].name;
            EXPECT_EQ(std::string(v), std::string("v") + std::to_string(row)) << param_table[row].name;
            EXPECT_EQ(find_row_value(row), v) << param_table[row].name;
        }
    }
}

TEST_F(Split, NamesOutsideTheCatalogueAreFoundToo) {
    // name, alias, request, expected value (nullptr: none)
    struct Case {
        const char* name;
        const char* alias;
        const char* request;
        const char* expected;
    };
    const Case cases[] = {
        {"KVL_NOT_A_ROW", nullptr, "KVL_SITE=1&KVL_NOT_A_ROW=2&KVL_NOT_A_ROW=3", "2"},
        {"KVL_NOT_A_ROW", "ZEM_NOT_A_ROW", "ZEM_NOT_A_ROW=4&KVL_NOT_A_ROW=5", "4"},
        {"KVL_NOT_A_ROW", "KVL_SITE", "KVL_NOT_A_ROW=6&KVL_SITE=7", "6"},
        {"KVL_NOT_A_ROW", "KVL_SITE", "KVL_SITE=7&KVL_NOT_A_ROW=6", "7"},
        {"KVL_NOT_A_ROW", nullptr, "KVL_SITE=1", nullptr},
        {"KVL_NOT_A_ROW", nullptr, "KVL_NOT_A_ROW=&KVL_NOT_A_ROW=8", nullptr},
    };
    for (const Case& c : cases) {
        split_request_text(c.request);
        const char* v = find_form_value(c.name, c.alias);
        if (c.expected == nullptr)
            EXPECT_EQ(v, nullptr) << c.request;
        else
            EXPECT_STREQ(v, c.expected) << c.request;
    }
}

TEST_F(Split, NothingIsFoundOnceTheFieldsAreFreed) {
    split_request_text("KVL_SITE=1&KVL_NOT_A_ROW=2");
    free_form_fields();
    EXPECT_EQ(find_form_value("KVL_SITE", "ZEM_SITE"), nullptr);
    EXPECT_EQ(find_form_value("KVL_NOT_A_ROW", nullptr), nullptr);
}

}  // namespace
