// The documents of docs/ that mirror the code: parameters.md is generated
// here from the catalogue and its flag rules and compared with the file
// (UPDATE_GOLDEN=1 rewrites it); errors.md must list every error code with
// its text and no other; the worked example of payment-data.md must be
// what the stages of the scrambler give.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/checks.h"
#include "params/errors.h"
#include "params/merchant_wording.h"
#include "params/sources.h"
#include "payload/record.h"
#include "payload/scrambler.h"
#include "support/run_program.h"

namespace {

const std::string kDocsDir = DOCS_DIR;

// Compares function pointers, so a check added to the catalogue needs a branch here too; until
// then its rows read "?" in the generated table.
const char* check_name(CheckFn check) {
    if (check == check_digits) return "`check_digits`";
    if (check == check_cmd_length) return "`check_cmd_length`";
    if (check == check_url_length) return "`check_url_length`";
    if (check == check_three_chars) return "`check_three_chars`";
    if (check == check_email) return "`check_email`";
    return check == nullptr ? "none" : "?";
}

std::string yes_no(int flag) { return flag ? "yes" : "no"; }

// A copy of the two flag columns of param_table. The rules change that table in place, so showing
// what a rule did takes a copy from before it.
struct Flags {
    int required[PARAM_COUNT];
    int forward[PARAM_COUNT];
};

Flags flags_now() {
    Flags f{};
    for (int row = 0; row < PARAM_COUNT; ++row) {
        f.required[row] = param_table[row].required;
        f.forward[row] = param_table[row].forward;
    }
    return f;
}

// The rows whose flags differ from `before`, one list line each.
std::string changed_rows(const Flags& before) {
    std::string out;
    for (int row = 0; row < PARAM_COUNT; ++row) {
        const ParamEntry& p = param_table[row];
        // A row counts as changed when either flag differs; its line then gives both new values,
        // not the old ones.
        if (p.required == before.required[row] && p.forward == before.forward[row]) continue;
        out += std::string("- `") + p.name + "`: required " + yes_no(p.required) + ", forwarded " + yes_no(p.forward) +
               "\n";
    }
    return out;
}

void set_value(int row, const char* value) { param_table[row].value = value; }

std::string parameters_doc() {
    reset_acquisition();
    std::string out =
        "# Parameters\n"
        "\n"
        "<!-- Generated from the catalogue by tests/docs/docs_test.cpp; run the test with UPDATE_GOLDEN=1 after\n"
        "     changing the catalogue. -->\n"
        "\n"
        "Every parameter `module` knows, in the order of its catalogue: the order in which the sources fill them,\n"
        "the checks run and the payment page repeats them. A parameter is *missing* when it is absent or empty.\n"
        "*Required*: acquisition fails with -7 when it is missing. *Forwarded*: the payment page repeats a\n"
        "non-empty value as a hidden field under the first name. A check runs on a non-empty value only.\n"
        "The rows 0 to 24 also answer to a second name beginning `ZEM_`.\n"
        "\n"
        "| # | name | second name | required | forwarded | check | what it is for |\n"
        "|---|---|---|---|---|---|---|\n";
    for (int row = 0; row < PARAM_COUNT; ++row) {
        const ParamEntry& p = param_table[row];
        // A row whose second name is the same text as its first has no real alias, shown as "-".
        std::string alias = std::string(p.alias) == p.name ? "-" : std::string("`") + p.alias + "`";
        out += "| " + std::to_string(row) + " | `" + p.name + "` | " + alias + " | " + yes_no(p.required) + " | " +
               yes_no(p.forward) + " | " + check_name(p.check) + " | " + merchant_purpose(row) + " |\n";
    }
    out +=
        "\n"
        "## The checks\n"
        "\n"
        "- `check_digits`: decimal digits only (else -8), then the row's length: `KVL_SITE` 7 (-9), `KVL_RANG` 2\n"
        "  (-10), `KVL_TOTAL` 3 to 10 (-11), `KVL_BANQUE` 5 (-19); any length for the other rows.\n"
        "- `check_cmd_length`: 1 to 2048 bytes, else -13.\n"
        "- `check_url_length`: at most 150 bytes and no control byte (below 0x20, or 0x7F), else -4.\n"
        "- `check_three_chars`: exactly 3 bytes, whatever they are, else -12.\n"
        "- `check_email`: 6 to 80 bytes, at least one \"@\" and one \".\" anywhere, no \"=\", else -16.\n"
        "\n"
        "Besides the rows, a payment record item (`KVL_PORTEUR` to `KVL_DIFF`) longer than 9999 bytes is refused\n"
        "with -18: its length prefix has four digits.\n"
        "\n"
        "## Server URLs and the error URL\n"
        "\n"
        "A server URL (`KVL_KORVEL`, `KVL_BACKUP1` to `KVL_BACKUP4`, from any source) is probed and posted to only\n"
        "when it begins with `http://` or `https://` (in any letter case) and holds no control byte; any other URL\n"
        "leaves its slot unreachable, without a lookup or a trace line, and the search goes on with the next slot.\n"
        "The error output follows `KVL_ERREUR` only when it holds no control byte and is relative (no scheme) or\n"
        "`http:` or `https:`; otherwise it writes the error page, as if `KVL_ERREUR` were not given.\n";
    out += "\n## The locked build\n\nBuilt with `MODULE_LOCKED_SERVER_PARAMETERS=ON`, the program never takes these from the CGI\n"
           "request, nor from the command line of a CGI run; they come from the environment, the parameter file,\n"
           "the merchant's own command line or their defaults:\n\n";
    std::string names;
    for (int row = 0; row < PARAM_COUNT; ++row) {
        if (merchant_parameter(row)) names += std::string(names.empty() ? "`" : ", `") + param_table[row].name + "`";
    }
    out += names + ".\n\nIts error and no-server pages name the system without this machine's host name and kernel build\n"
           "(what `uname -srmo` prints, where the default build writes what `uname -a` prints).\n"
           "\n## Under module-fcgi\n\n"
           "The FastCGI responder `module-fcgi` reads the same parameters with the same rules, with two differences:\n"
           "the environment (source `2`, and the CGI variables) is the request's FastCGI parameters alone, and there\n"
           "is no command line (source `4` reads nothing). The parameter file is opened anew for every request.\n";
#if MODULE_MULTI_PAYMENT
    Flags start = flags_now();
    set_value(P_TYPESEC, "1");
    apply_secure_type_rule();
    out += "\n## The secure-type rule\n\nWhen `KVL_TYPESEC` is non-empty, before the checks:\n\n" + changed_rows(start);
    reset_acquisition();

    start = flags_now();
    set_value(P_MULTI_SITE, "1");
    // No request is read here, so both the site value and the mode flag are set by hand before the
    // rule is applied.
    multi_payment_mode = true;
    apply_multi_payment_rule();
    out +=
        "\n## The multi-payment rule\n\n"
        "When `KVLMULTI_SITE` is non-empty the run is a multi-payment: the default server URLs end in\n"
        "`/cgi/VAzired_pagepaiementmulti.cgi`, the page carries no `KVL_DATA`, and before the checks (after the\n"
        "secure-type rule):\n\n" +
        changed_rows(start);
    // Values set in earlier rounds stay, as an item needs the one before it, and the copy of the
    // flags is taken anew each round, so a line names just the rows this item adds. The index
    // relies on the identifier rows standing next to each other: item 2 is P_MULTI_ID1 + 1 and
    // item 8 is P_MULTI_ID1 + 7.
    for (int item = 2; item <= 8; ++item) {
        Flags before = flags_now();
        set_value(P_MULTI_ID1 + item - 1, "x");
        apply_multi_payment_rule();
        std::string rows;
        for (int row = 0; row < PARAM_COUNT; ++row) {
            if (param_table[row].required != before.required[row] || param_table[row].forward != before.forward[row])
                rows += std::string(rows.empty() ? "" : ", ") + "`" + param_table[row].name + "`";
        }
        out += "- with `KVLMULTI_ID" + std::to_string(item) + "` non-empty, also required and forwarded: " + rows +
               "\n";
    }
    out +=
        "\n"
        "An item identifier `KVLMULTI_ID2` to `KVLMULTI_ID8` given while the one before it is missing ends the run\n"
        "with -17, always as an HTML error output.\n";
    // Later tests in this process share the table, so the multi-payment values must not stay in
    // it.
    reset_acquisition();
#endif
    out +=
        "\n"
        "## Release 4.01\n"
        "\n"
        "The 4.01 profile has the rows 0 to 56 only (no `KVLMULTI_` rows, no `KVL_TYPESEC`, `KVL_PANIER`,\n"
        "`KVL_1EURO_CODEEXTERNE` or `KVL_1EURO_DATA`), no secure-type or multi-payment rule, and does not\n"
        "forward `KVL_SITE`, `KVL_RANG`, `KVL_TOTAL`, `KVL_DEVISE`, `KVL_CMD`, `KVL_PORTEUR`, `KVL_RETOUR`,\n"
        "`KVL_KORVEL` or `KVL_REPONDRE_A`.\n";
    return out;
}

// The whole text is compared, so an edit of the file alone fails here just as a change of the
// catalogue does.
TEST(ParametersDoc, IsTheCatalogue) {
    EXPECT_TRUE(matches_golden(kDocsDir + "/parameters.md", parameters_doc()));
}

// Every code that acquisition can return has its row, "| -N | text |", and
// no other number has one.
TEST(ErrorsDoc, ListsEveryErrorCodeWithItsText) {
    std::string doc;
    ASSERT_EQ(read_file(kDocsDir + "/errors.md", &doc), 0);
    // Codes from -1 to -40 are tried; a code beyond -40 needs a wider loop to be covered.
    for (int code = -1; code >= -40; --code) {
        std::string text = error_text(code);
        std::string row = "| " + std::to_string(code) + " | " + text + " |";
        if (text == "unknown error") {
            // The newline ties the match to the start of a line, and the closing " |" keeps -1
            // from matching the row of -10.
            EXPECT_EQ(doc.find("\n| " + std::to_string(code) + " |"), std::string::npos) << code;
        } else {
            EXPECT_NE(doc.find("\n" + row), std::string::npos) << row;
        }
    }
}

// The worked example of payment-data.md, stage by stage, from the stages
// themselves.
std::string worked_example() {
    // The empty braces give the record items that are not set below a defined start value.
    RecordValues v{};
    v.total = "100";
    v.devise = "978";
    v.site = "1999888";
    v.rang = "32";
    v.porteur = "jean@x.fr";
    v.cmd = "A1";
    v.retour = "M";
    v.identifiant = "2";
    const std::string record = build_payment_record(v);
    const std::string hex = "0000" + to_hex(record);
    const std::string swapped = swap_pairs(hex);
    // The four zeros put before the hex text take part in the swap, and the first four characters
    // of the result are cut off again here. The "swapped" line of the document is therefore four
    // characters longer than the text that gets the check values.
    const std::string checked = add_check_values(swapped.substr(4));
    const std::string letters = digits_to_letters(checked);
    const std::string runs = encode_runs(letters);
    const std::string rotated = rotate(runs);
    const std::string even = pad_even(rotated);
    const std::string interleaved = interleave(even);
    const char marker = marker_letter(v.porteur);
    const std::string data = insert_markers(interleaved, marker, site_digits_of(v), "v501");
    // Ties the stages above to the encoder: if it adds, drops or moves a stage that matters to
    // this record, the two results differ. EXPECT is used because the ASSERT macros return without
    // a value, which a function returning a string cannot do; a failure still counts against the
    // calling test.
    EXPECT_EQ(data, encode_payment_data(record, v.porteur, site_digits_of(v), "v501"));
    std::string read_back, tag, site;
    char read_marker = 0;
    // The decoder must read the same record back; the tag, marker and site are taken only as
    // output arguments and not compared.
    EXPECT_EQ(decode_payment_data(data, read_back, tag, read_marker, site), DATA_OK);
    EXPECT_EQ(read_back, record);
    std::string out = "```\n";
    // Labels are padded to 13 characters, and the document must match to the space.
    out += "record       " + record + "\n";
    out += "hex          " + hex + "\n";
    out += "swapped      " + swapped + "\n";
    out += "checked      " + checked + "\n";
    out += "letters      " + letters + "\n";
    out += "runs         " + runs + "\n";
    out += "rotated      " + rotated + "\n";
    out += "even         " + even + "\n";
    out += "interleaved  " + interleaved + "\n";
    // marker is a char: adding it directly to a literal would move the pointer instead of
    // appending a letter.
    out += "marker       " + std::string(1, marker) + "\n";
    out += "KVL_DATA     " + data + "\n";
    return out + "```\n";
}

TEST(PaymentDataDoc, TheWorkedExampleIsWhatTheStagesGive) {
    std::string doc;
    ASSERT_EQ(read_file(kDocsDir + "/payment-data.md", &doc), 0);
    const std::string example = worked_example();
    // The whole block, code fences included, must stand in the document as one piece. This test
    // never rewrites the file; the failure message prints the block to copy in.
    EXPECT_NE(doc.find(example), std::string::npos) << "expected in docs/payment-data.md:\n" << example;
}

}  // namespace
