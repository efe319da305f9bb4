// What release 4.01 changes in the catalogue, the request filter and the
// version texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "platform/platform.h"
#include "servers/server_list.h"

namespace {

// Pins the end of the parameter catalogue, the forward flags of chosen rows, the field names the
// request splitter keeps and the version text. The tests read the table as it stands and set no
// values.
TEST(Release401, CatalogueEndsAfterKvlDiff) {
    EXPECT_EQ(PARAM_COUNT, 57);
    EXPECT_STREQ(param_table[PARAM_COUNT - 1].name, "KVL_DIFF");
    // The table holds one row more than PARAM_COUNT: index 56 is the last parameter, index 57 the
    // end mark with a null name.
    EXPECT_EQ(param_table[PARAM_COUNT].name, nullptr);
    EXPECT_EQ(find_param_row("KVLMULTI_SITE"), -1);
    EXPECT_EQ(find_param_row("KVL_TYPESEC"), -1);
}

TEST(Release401, PaymentRowsAreNotForwarded) {
    for (int row : {P_SITE, P_RANG, P_TOTAL, P_DEVISE, P_CMD, P_PORTEUR, P_RETOUR, P_KORVEL, P_REPONDRE_A})
        EXPECT_EQ(param_table[row].forward, 0) << param_table[row].name;
    for (int row : {P_LANGUE, P_ANNULE, P_SOURCE, P_VERSION, P_ENTITE})
        EXPECT_EQ(param_table[row].forward, 1) << param_table[row].name;
    EXPECT_EQ(param_table[P_SITE].required, 1);
}

TEST(Release401, RequestKeepsOnlyTheTwoOldPrefixes) {
    // Three fields go in and two are counted, as KVLMULTI_ID1 is dropped.
    EXPECT_EQ(split_request_text("KVLMULTI_ID1=5&KVL_SITE=1&ZEM_RANG=2"), 2);
    EXPECT_EQ(find_form_value("KVLMULTI_ID1", "KVLMULTI_ID1"), nullptr);
    free_form_fields();
}

TEST(Release401, VersionValue) { EXPECT_EQ(std::string(version_value()), std::string("221") + platform_tag); }

}  // namespace
