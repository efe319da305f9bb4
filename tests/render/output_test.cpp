// Attribute escaping, the output sink and the page variant letter.
#include <gtest/gtest.h>

#include <string>

#include "params/catalogue.h"
#include "render/output.h"

namespace {

// What the writers send to a text sink instead of standard output.
std::string captured(void (*write)()) {
    std::string out;
    set_output_sink(&out);
    write();
    set_output_sink(nullptr);
    return out;
}

TEST(EmitEscaped, CharacterReferencesAndWmlDollar) {
    struct Case { const char* value; bool wml; const char* out; };
    const Case cases[] = {
        {"a&b<c>d\"e'f$g", false, "a&amp;b&lt;c&gt;d&quot;e&#39;f$g"},
        {"a&b<c>d\"e'f$g", true, "a&amp;b&lt;c&gt;d&quot;e&#39;f$$g"},
        {"plain \xE9 text", false, "plain \xE9 text"},
        {"''", false, "&#39;&#39;"},     // references only, no plain run
        {"$", true, "$$"},
        {"&amp;", false, "&amp;amp;"},   // a reference in the value is text
        {"", false, ""},
        {nullptr, false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        set_output_sink(&out);
        emit_escaped(c.value, c.wml);
        set_output_sink(nullptr);
        EXPECT_EQ(out, c.out) << (c.value ? c.value : "(nullptr)");
    }
}

TEST(EmitEscaped, AttributeBetweenItsTexts) {
    EXPECT_EQ(captured([] { emit_attr("<A HREF='", "x'y", "'>"); }), "<A HREF='x&#39;y'>");
    EXPECT_EQ(captured([] { emit_attr("v=\"", "$1", "\"", true); }), "v=\"$$1\"");
}

TEST(EmitPlain, ValueAsItStandsBetweenItsTexts) {
    // No escaping and no formatting: "%" and "&" arrive as they are, and an
    // empty value leaves the two texts side by side.
    EXPECT_EQ(captured([] { emit_plain("<INPUT name=", "KVL_%s&x", " value='"); }), "<INPUT name=KVL_%s&x value='");
    EXPECT_EQ(captured([] { emit_plain("Serveur: ", "", "\n"); }), "Serveur: \n");
}

TEST(OutputSink, WholeFormatsAndTheWrittenFlag) {
    // Longer than the sink's first formatting buffer (256 bytes).
    const std::string long_value(1000, 'x');
    static std::string value;
    value = long_value;
    EXPECT_EQ(captured([] { emit("<%s>%d", value.c_str(), 42); }), "<" + long_value + ">42");

    std::string out;
    set_output_sink(&out);
    EXPECT_FALSE(output_written());
    emit_text("");
    emit_escaped("");
    EXPECT_FALSE(output_written()) << "nothing written yet";
    emit_text("a");
    EXPECT_TRUE(output_written());
    EXPECT_FALSE(output_failed());
    set_output_sink(nullptr);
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
