// The catalogue's shape: row count, names, the flags that the pages and
// the checks rely on, lookups by name.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "params/catalogue.h"
#include "params/acquire.h"
#include "params/checks.h"
#include "servers/server_list.h"

namespace {

// The fuzz dictionary names every parameter of the catalogue, both names,
// followed by "=", so that it cannot fall behind the table.
TEST(Catalogue, FuzzDictionaryHoldsEveryName) {
    // The path is a macro supplied by the build. The assertion after it stops the test at once,
    // where an unopened file would otherwise fail for every name.
    std::ifstream file(FUZZ_DICTIONARY);
    ASSERT_TRUE(file) << FUZZ_DICTIONARY;
    std::stringstream text;
    text << file.rdbuf();
    // Whole lines are kept, so a dictionary entry counts only if it stands alone on its line,
    // without a label or trailing space.
    std::set<std::string> entries;
    std::string line;
    while (std::getline(text, line)) entries.insert(line);
    for (int row = 0; row < PARAM_COUNT; ++row) {
        for (const char* name : {param_table[row].name, param_table[row].alias}) {
            // The quotes are part of the entry: KVL_SITE is looked up as "KVL_SITE=" with both
            // quotes.
            std::string entry = "\"";
            entry.append(name).append("=\"");
            EXPECT_EQ(entries.count(entry), 1u) << name;
        }
    }
}

TEST(Catalogue, HasOneRowPerParameterAndAnEndRow) {
    // The count leaves out the end row, which is why the table may be read at index PARAM_COUNT
    // itself.
    EXPECT_EQ(PARAM_COUNT, 102);
    EXPECT_EQ(param_table[PARAM_COUNT].name, nullptr);
    EXPECT_EQ(param_table[PARAM_COUNT].alias, nullptr);
    // These pairs tie the row constants to the table's order: a row inserted without its constant
    // would shift the names after it and fail here.
    EXPECT_STREQ(param_table[P_MODE].name, "KVL_MODE");
    EXPECT_STREQ(param_table[P_DIFF].name, "KVL_DIFF");
    EXPECT_STREQ(param_table[P_MULTI_SITE].name, "KVLMULTI_SITE");
    EXPECT_STREQ(param_table[P_MULTI_DIFF8].name, "KVLMULTI_DIFF8");
    EXPECT_STREQ(param_table[P_1EURO_DATA].name, "KVL_1EURO_DATA");
}

TEST(Catalogue, NamesAreUniqueAndAliasesFollowTheRule) {
    // One set for names and aliases together, so an alias may not equal the name of another row
    // either.
    std::set<std::string> seen;
    for (int row = 0; row < PARAM_COUNT; ++row) {
        const ParamEntry& p = param_table[row];
        EXPECT_TRUE(seen.insert(p.name).second) << p.name;
        std::string name = p.name;
        if (row <= P_BOUTPI) {
            // substr(4) drops "KVL_", so KVL_SITE must have the alias ZEM_SITE.
            EXPECT_EQ(std::string(p.alias), "ZEM_" + name.substr(4)) << row;
            EXPECT_TRUE(seen.insert(p.alias).second) << p.alias;
        } else {
            // Not added to the set, where the name already stands and a second insertion would
            // fail.
            EXPECT_STREQ(p.alias, p.name) << row;
        }
        // The table is global, so this holds only if tests that set values put them back before
        // they end.
        EXPECT_EQ(p.value, nullptr) << row;
    }
}

// The flags and checks of the rows that the rules single out.
TEST(Catalogue, FlagsAndChecksOfTheNamedRows) {
    // The check is compared as a function pointer; nullptr means that the row has no check to run.
    struct Case { int row; int required; int forward; CheckFn check; };
    const Case cases[] = {
        {P_MODE, 1, 0, nullptr},          {P_OPT, 0, 0, nullptr},
        {P_SITE, 1, 1, check_digits},     {P_RANG, 1, 1, check_digits},
        {P_TOTAL, 1, 1, check_digits},    {P_DEVISE, 1, 1, check_three_chars},
        {P_LANGUE, 0, 1, check_three_chars}, {P_CMD, 1, 1, check_cmd_length},
        {P_PORTEUR, 1, 1, check_email},   {P_RETOUR, 1, 1, check_url_length},
        {P_KORVEL, 0, 1, check_url_length}, {P_REPONDRE_A, 0, 1, check_url_length},
        {P_ERREUR, 0, 0, check_url_length}, {P_IDENTIFIANT, 1, 0, check_digits},
        {P_SOURCE, 0, 1, nullptr},        {P_BACKUP1, 0, 0, nullptr},
        {P_VERSION, 0, 1, nullptr},       {P_BANQUE, 0, 1, check_digits},
        {P_TRACE, 0, 0, nullptr},         {P_DIFF, 0, 0, nullptr},
        {P_MULTI_SITE, 0, 1, check_digits}, {P_MULTI_ID8, 0, 1, nullptr},
        {P_MULTI_TOTAL1, 0, 1, check_digits}, {P_MULTI_DEVISE8, 0, 1, check_three_chars},
        {P_MULTI_CMD1, 0, 1, check_cmd_length}, {P_MULTI_DIFF1, 0, 1, check_digits},
        {P_TYPESEC, 0, 1, nullptr},       {P_PANIER, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(param_table[c.row].required, c.required) << param_table[c.row].name;
        EXPECT_EQ(param_table[c.row].forward, c.forward) << param_table[c.row].name;
        EXPECT_EQ(param_table[c.row].check, c.check) << param_table[c.row].name;
    }
}

// The match is on the whole name and its case: a prefix such as KVL_SIT finds nothing.
TEST(Catalogue, FindsRowsByEitherNameExactly) {
    EXPECT_EQ(find_param_row("KVL_SITE"), P_SITE);
    EXPECT_EQ(find_param_row("ZEM_SITE"), P_SITE);
    EXPECT_EQ(find_param_row("KVL_TIMEOUT1"), P_TIMEOUT1);
    EXPECT_EQ(find_param_row("KVL_TOTAL_MAJORE"), P_TOTAL_MAJORE);
    EXPECT_EQ(find_param_row("kvl_site"), -1);
    EXPECT_EQ(find_param_row("ZEM_SOURCE"), -1);  // rows from KVL_SOURCE on have one name
    EXPECT_EQ(find_param_row(""), -1);
    EXPECT_EQ(find_param_row("KVL_SIT"), -1);
}

TEST(Catalogue, NameCodesNumberEveryDistinctName) {
    std::set<int> codes;
    for (int row = 0; row < PARAM_COUNT; ++row) {
        const ParamEntry& p = param_table[row];
        // Row r owns the codes 2r for its name and 2r + 1 for its alias, so halving a code gives
        // the row and its lowest bit tells which name was used.
        EXPECT_EQ(param_name_code(p.name), 2 * row) << p.name;
        // Rows from KVL_SOURCE on have one name, and so one code.
        int alias_code = std::strcmp(p.alias, p.name) == 0 ? 2 * row : 2 * row + 1;
        EXPECT_EQ(param_name_code(p.alias), alias_code) << p.alias;
        codes.insert(param_name_code(p.name));
        codes.insert(param_name_code(p.alias));
    }
    // Rows up to P_BOUTPI add two codes each, the later ones a single code that the set keeps
    // once.
    EXPECT_EQ(codes.size(), 2u * (P_BOUTPI + 1) + (PARAM_COUNT - P_BOUTPI - 1));
    // A name that differs from a row's by its length or its last byte.
    for (const char* other : {"KVL_SITE2", "KVL_SIT", "KVL_SITF", "ZEM_SOURCE", "KVL_", ""})
        EXPECT_EQ(param_name_code(other), -1) << other;
    // The view's length of 9 takes in the zero byte after the eight letters, so a comparison that
    // stopped at a zero byte would wrongly match KVL_SITE.
    EXPECT_EQ(param_name_code(std::string_view("KVL_SITE\0", 9)), -1);
}

TEST(Catalogue, ResetPutsValuesAndFlagsBack) {
    param_table[P_SITE].value = "1234567";
    // Changed as well as the value, since a reset that only cleared values would leave the flag at
    // 0 for later requests.
    param_table[P_SITE].required = 0;
    reset_param_table();
    EXPECT_EQ(param_table[P_SITE].value, nullptr);
    EXPECT_EQ(param_table[P_SITE].required, 1);
}

TEST(Catalogue, EveryDefaultPassesItsCheck) {
    for (bool multi : {false, true}) {
        // Each pass starts from a reset, so that defaults filled in for one mode are not taken for
        // those of the other.
        reset_acquisition();
        multi_payment_mode = multi;
        param_table[P_SOURCE].value = "HTML";
        set_server_defaults();
        for (int row = 0; row < PARAM_COUNT; ++row) {
            // Rows that received no default are skipped, as are rows without a check, such as
            // P_SOURCE, set by hand above.
            if (param_nonempty(row) && param_table[row].check != nullptr) {
                EXPECT_EQ(param_table[row].check(row), 0) << param_table[row].name;
            }
        }
    }
    // Clears the defaults again for the tests that expect an empty table.
    reset_acquisition();
}

TEST(Catalogue, MissingIsAbsentOrEmpty) {
    param_table[P_TXT].value = nullptr;
    EXPECT_TRUE(param_missing(P_TXT));
    param_table[P_TXT].value = "";
    EXPECT_TRUE(param_missing(P_TXT));
    // Empty and absent both count as missing, but param_value still tells them apart: an empty
    // value is not a null pointer.
    EXPECT_NE(param_value(P_TXT), nullptr);
    // A single space is a value: nothing is trimmed before the test for emptiness.
    param_table[P_TXT].value = " ";
    EXPECT_TRUE(param_nonempty(P_TXT));
    reset_param_table();
}

}  // namespace
