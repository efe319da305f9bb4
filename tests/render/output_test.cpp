// Attribute escaping and the page variant letter.
#include <gtest/gtest.h>

#include "params/catalogue.h"
#include "render/output.h"

namespace {

TEST(EscapeAttr, CharacterReferencesAndWmlDollar) {
    EXPECT_EQ(escape_attr("a&b<c>d\"e'f$g"), "a&amp;b&lt;c&gt;d&quot;e&#39;f$g");
    EXPECT_EQ(escape_attr("a&b<c>d\"e'f$g", true), "a&amp;b&lt;c&gt;d&quot;e&#39;f$$g");
    EXPECT_EQ(escape_attr("plain \xE9 text"), "plain \xE9 text");
    EXPECT_EQ(escape_attr(""), "");
    EXPECT_EQ(escape_attr(nullptr), "");
}

TEST(PageVariant, FirstCharacterAToEElseE) {
    struct Case { const char* output; char variant; };
    const Case cases[] = {
        {nullptr, 'E'}, {"", 'E'}, {"A", 'A'}, {"B2", 'B'}, {"C", 'C'}, {"D", 'D'},
        {"E", 'E'}, {"a", 'E'}, {"F", 'E'}, {"1", 'E'}, {" B", 'E'},
    };
    for (const Case& c : cases) {
        param_table[P_OUTPUT].value = c.output;
        EXPECT_EQ(page_variant(), c.variant) << (c.output ? c.output : "(absent)");
    }
    reset_param_table();
}

}  // namespace
