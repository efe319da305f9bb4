// Black-box tests of the telephone payment pages in both release profiles:
// the IMODE page and the WML deck in their variants ('A' = 'E', 'B', 'C',
// 'D' = the KVL_DATA line), what each ignores, the KVL_TXT text, escaping
// ("$" doubled in the deck), multi-payment mode and the 4.01 deck.
//
// Whole pages are golden files (tests/golden/imode_*.txt, wml_*.txt), read
// line by line against the page rules before they were written; the decks
// are also written out piece by piece below, so that the two check each
// other. The KVL_DATA value in them is kValidOrderData (page_texts.h), which
// was checked with the independent tools/golden_data.py; the multi-payment
// pages hold none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_texts.h"
#include "run_checks.h"

namespace {

using namespace blackbox;

std::string order(const std::string& more) { return kValidOrder + at_page_server() + more; }

Request on401(Request request) {
    request.program = kModule401;
    return request;
}

// The forwarded fields of order() in release 5.01, in catalogue order, as
// (name, value) pairs; KVL_SOURCE is the output kind asked for.
std::vector<std::pair<std::string, std::string>> order_fields(const std::string& source) {
    return {{"KVL_SITE", "1999888"},         {"KVL_RANG", "32"},
            {"KVL_TOTAL", "1500"},           {"KVL_DEVISE", "978"},
            {"KVL_CMD", "ORDER-0001"},       {"KVL_PORTEUR", "client@shop.example"},
            {"KVL_RETOUR", "montant:M;ref:R"}, {"KVL_KORVEL", kPageServerUrl},
            {"KVL_SOURCE", source},          {"KVL_VERSION", kVersion501}};
}

// --- IMODE page, from the page rules.

const std::string kImodeTop = kHtmlHead + "<BODY>\n<CENTER>\n<br>\n";
const std::string kImodeWaiting =
    "connexion en cours <br> sur le serveur de paiement <b>s&eacute;curis&eacute;... </b>";

std::string imode_form() {
    std::string out = module_comment() + kPageFormLine + data_field(kValidOrderData);
    for (const auto& [name, value] : order_fields("IMODE")) out += hidden(name, value);
    return out;
}

std::string imode_button(const std::string& label) {
    return "<INPUT TYPE=SUBMIT VALUE='" + label + "'>\n</FORM>\n</CENTER>";
}

TEST(PhonePages, ImodeVariants) {
    // 'A' and 'E' write the same page: no automatic submission in either.
    const std::string imode = order("&KVL_SOURCE=IMODE");
    run_golden_cases({
        {"no KVL_OUTPUT", post(imode), "imode_E.txt"},
        {"E", post(imode + "&KVL_OUTPUT=E"), "imode_E.txt"},
        {"A", post(imode + "&KVL_OUTPUT=A"), "imode_E.txt"},
        {"lower-case b", post(imode + "&KVL_OUTPUT=b"), "imode_E.txt"},
        {"B", post(imode + "&KVL_OUTPUT=B"), "imode_B.txt"},
        {"C", post(imode + "&KVL_OUTPUT=C"), "imode_C.txt"},
    });
    run_cases({
        {"E built", post(imode), kImodeTop + kImodeWaiting + imode_form() + imode_button("KORVEL") + kPageEnd},
        {"B built", post(imode + "&KVL_OUTPUT=B"), imode_form() + imode_button("KORVEL")},
        {"C built", post(imode + "&KVL_OUTPUT=C"), imode_form()},
        {"D", post(imode + "&KVL_OUTPUT=D"), kValidOrderData + "\n"},
    });
}

TEST(PhonePages, ImodeOptions) {
    const std::string imode = order("&KVL_SOURCE=IMODE");
    run_golden_cases({
        // KVL_BKGD and KVL_WAIT have no effect: the plain "<BODY>\n".
        {"background and wait", post(imode + "&KVL_BKGD=fond.gif&KVL_WAIT=500"), "imode_E.txt"},
        {"A with wait", post(imode + "&KVL_OUTPUT=A&KVL_WAIT=500&KVL_BKGD=red"), "imode_E.txt"},
    });
    run_cases({
        // KVL_TXT unchanged, straight after "<br>\n".
        {"text", post(imode + "&KVL_TXT=Un+instant+%26+<i>merci</i>"),
         kImodeTop + "Un instant & <i>merci</i>" + imode_form() + imode_button("KORVEL") + kPageEnd},
        // "nul" exactly: the page ends with the last hidden field.
        {"nul", post(imode + "&KVL_BOUTPI=nul"), kImodeTop + kImodeWaiting + imode_form()},
        {"nul, B", post(imode + "&KVL_BOUTPI=nul&KVL_OUTPUT=B"), imode_form()},
        {"NUL", post(imode + "&KVL_BOUTPI=NUL"),
         kImodeTop + kImodeWaiting + imode_form() + imode_button("NUL") + kPageEnd},
        {"BOUTON trimmed and escaped", post(imode + "&KVL_BOUTON=+L%27achat+&KVL_BOUTPI=Go"),
         kImodeTop + kImodeWaiting + imode_form() + imode_button("L&#39;achat") + kPageEnd},
    });
}

// --- WML deck, from the page rules.

const std::string kWmlWaiting = "connexion sur le serveur de paiement <b>s&#233;curis&#233;...</b>\n";

std::string go_block(const std::string& href, const std::string& data,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = "<go href=\"" + href + "\" method=\"post\">\n";
    if (!data.empty()) out += postfield("KVL_DATA", data);
    for (const auto& [name, value] : fields) out += postfield(name, value);
    return out + "</go>\n";
}

// Everything after the waiting paragraph of release 5.01, up to the
// "</p>\n" that closes the action paragraph: what variants 'B' and 'C' are.
std::string wml_actions(const std::string& go) {
    return "<p>\n" + module_comment() + "</p>\n<p>\n<anchor>OK\n" + go +
           "</anchor>&nbsp;pour payer\n<p>\n</p>\n<do type=\"accept\" label=\"OK\">\n" + go + "</do>\n</p>\n";
}

std::string wml_deck(const std::string& waiting, const std::string& actions) {
    return kWmlPrologue + kCardLine + "<p>\n" + waiting + "</p>\n" + actions + "</card>\n</wml>\n";
}

const std::string kOrderGo = go_block(kPageServerUrl, kValidOrderData, order_fields("WAP"));

TEST(PhonePages, WmlVariants) {
    // 'A' = 'E'; 'C' = 'B' (the deck does not stop after the fields).
    const std::string wap = order("&KVL_SOURCE=WAP");
    run_golden_cases({
        {"no KVL_OUTPUT", post(wap), "wml_E.txt"},
        {"A", post(wap + "&KVL_OUTPUT=A"), "wml_E.txt"},
        {"Z", post(wap + "&KVL_OUTPUT=Z"), "wml_E.txt"},
        {"B", post(wap + "&KVL_OUTPUT=B"), "wml_B.txt"},
        {"C", post(wap + "&KVL_OUTPUT=C"), "wml_B.txt"},
    });
    run_cases({
        {"E built", post(wap), wml_deck(kWmlWaiting, wml_actions(kOrderGo))},
        {"B built", post(wap + "&KVL_OUTPUT=B"), wml_actions(kOrderGo)},
        {"D", post(wap + "&KVL_OUTPUT=D"), kValidOrderData + "\n"},
    });
}

TEST(PhonePages, WmlIgnoresButtonWaitAndBackground) {
    // The link and the accept action are always "OK".
    const std::string wap = order("&KVL_SOURCE=WAP");
    run_golden_cases({
        {"BOUTON", post(wap + "&KVL_BOUTON=Payer"), "wml_E.txt"},
        {"BOUTPI nul", post(wap + "&KVL_BOUTPI=nul"), "wml_E.txt"},
        {"BOUTPI", post(wap + "&KVL_BOUTPI=Go"), "wml_E.txt"},
        {"WAIT", post(wap + "&KVL_WAIT=500"), "wml_E.txt"},
        {"BKGD", post(wap + "&KVL_BKGD=fond.gif"), "wml_E.txt"},
        {"B with BOUTPI nul", post(wap + "&KVL_OUTPUT=B&KVL_BOUTPI=nul"), "wml_B.txt"},
    });
}

TEST(PhonePages, WmlGoBlocksAreIdentical) {
    RunResult result = run(post(order("&KVL_SOURCE=WAP&KVL_ANNULE=http://shop.example/a&KVL_LANGUE=FRA")));
    ASSERT_TRUE(result.exited) << describe_result(result);
    std::vector<std::string> blocks;
    for (std::size_t at = result.out.find("<go "); at != std::string::npos; at = result.out.find("<go ", at + 1)) {
        std::size_t end = result.out.find("</go>\n", at);
        ASSERT_NE(end, std::string::npos);
        blocks.push_back(result.out.substr(at, end + 6 - at));
    }
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], blocks[1]);
    EXPECT_NE(blocks[0].find(postfield("KVL_LANGUE", "FRA")), std::string::npos);
}

TEST(PhonePages, WmlTextAndEscaping) {
    // KVL_TXT: "<br/>" and the text unchanged, directly followed by "</p>\n".
    // Attribute values: & < > " ' as references and "$" doubled, in the href
    // and the postfields; the IMODE page leaves "$" alone.
    const std::string wap = order("&KVL_SOURCE=WAP");
    auto fields_with = [](const std::string& korvel, const std::string& annule, const std::string& source) {
        std::vector<std::pair<std::string, std::string>> fields = order_fields(source);
        fields.insert(fields.begin() + 6, {"KVL_ANNULE", annule});  // row 9, after KVL_PORTEUR
        fields[8].second = korvel;                                   // KVL_KORVEL
        return fields;
    };
    const std::string query = kValidOrder + "&KVL_PORT=" + std::to_string(page_server_port()) +
                              "&KVL_KORVEL=http://127.0.0.1/cgi/pay%24x&KVL_ANNULE=a%24b%26c%27d%22%3C%3E";
    const std::string href = "http://127.0.0.1/cgi/pay$$x";
    const std::vector<std::pair<std::string, std::string>> wml_fields =
        fields_with(href, "a$$b&amp;c&#39;d&quot;&lt;&gt;", "WAP");
    std::string imode_fields;
    for (const auto& [name, value] : fields_with("http://127.0.0.1/cgi/pay$x", "a$b&amp;c&#39;d&quot;&lt;&gt;", "IMODE"))
        imode_fields += hidden(name, value);
    run_cases({
        {"text", post(wap + "&KVL_TXT=Bonjour+%26+<b>merci</b>+$"),
         wml_deck("<br/>Bonjour & <b>merci</b> $", wml_actions(kOrderGo))},
        {"WML", post(query + "&KVL_SOURCE=WAP"),
         wml_deck(kWmlWaiting, wml_actions(go_block(href, kValidOrderData, wml_fields)))},
        {"IMODE", post(query + "&KVL_SOURCE=IMODE&KVL_OUTPUT=C"),
         module_comment() + "<Form name=KORVEL Action='http://127.0.0.1/cgi/pay$x' Method=POST>\n" +
             data_field(kValidOrderData) + imode_fields},
    });
}

const std::string kMultiOrder =
    "KVLMULTI_SITE=1999888&KVL_PANIER=PANIER-7&KVLMULTI_ID1=11&KVLMULTI_TOTAL1=1000&KVLMULTI_DEVISE1=978"
    "&KVLMULTI_CMD1=CMD-A&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=montant%3AM%3Bref%3AR";

TEST(PhonePages, MultiPayment) {
    // Neither go block has a KVL_DATA postfield, the IMODE form no KVL_DATA
    // field; variant 'D' writes nothing in either kind.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"KVL_PORTEUR", "client@shop.example"}, {"KVL_RETOUR", "montant:M;ref:R"},
        {"KVL_KORVEL", kPageServerUrl},         {"KVL_SOURCE", "WAP"},
        {"KVL_VERSION", kVersion501},      {"KVLMULTI_SITE", "1999888"},
        {"KVLMULTI_ID1", "11"},                 {"KVLMULTI_TOTAL1", "1000"},
        {"KVLMULTI_DEVISE1", "978"},            {"KVLMULTI_CMD1", "CMD-A"},
        {"KVL_PANIER", "PANIER-7"}};
    std::string imode_fields;
    for (auto [name, value] : fields) imode_fields += hidden(name, name == "KVL_SOURCE" ? "IMODE" : value);
    const std::string multi = kMultiOrder + at_page_server();
    run_golden_cases({
        {"WML", post(multi + "&KVL_SOURCE=WAP"), "wml_multi_E.txt"},
    });
    run_cases({
        {"WML built", post(multi + "&KVL_SOURCE=WAP"),
         wml_deck(kWmlWaiting, wml_actions(go_block(kPageServerUrl, "", fields)))},
        {"IMODE", post(multi + "&KVL_SOURCE=IMODE"),
         kImodeTop + kImodeWaiting + module_comment() + kPageFormLine + imode_fields + imode_button("KORVEL") +
             kPageEnd},
        {"WML D", post(multi + "&KVL_SOURCE=WAP&KVL_OUTPUT=D"), ""},
        {"IMODE D", post(multi + "&KVL_SOURCE=IMODE&KVL_OUTPUT=D"), ""},
    });
}

TEST(PhonePages, Release401) {
    // "v401"; only KVL_SOURCE and KVL_VERSION of order() are forwarded; the
    // deck has no link, only the accept action; 'D' is the KVL_DATA line in
    // both kinds.
    const std::vector<std::pair<std::string, std::string>> fields = {{"KVL_SOURCE", "WAP"},
                                                                     {"KVL_VERSION", kVersion401}};
    const std::string actions = "<p>\n" + module_comment("v401") + "</p>\n<p>\n<do type=\"accept\" label=\"OK\">\n" +
                                go_block(kPageServerUrl, kValidOrderData401, fields) + "</do>\n</p>\n";
    run_golden_cases({
        {"WML", on401(post(order("&KVL_SOURCE=WAP"))), "wml401_E.txt"},
        {"WML C", on401(post(order("&KVL_SOURCE=WAP&KVL_OUTPUT=C"))), "wml401_B.txt"},
        {"IMODE", on401(post(order("&KVL_SOURCE=IMODE"))), "imode401_E.txt"},
    });
    run_cases({
        {"WML built", on401(post(order("&KVL_SOURCE=WAP"))), wml_deck(kWmlWaiting, actions)},
        {"WML B built", on401(post(order("&KVL_SOURCE=WAP&KVL_OUTPUT=B"))), actions},
        {"WML D", on401(post(order("&KVL_SOURCE=WAP&KVL_OUTPUT=D"))), kValidOrderData401 + "\n"},
        {"IMODE D", on401(post(order("&KVL_SOURCE=IMODE&KVL_OUTPUT=D"))), kValidOrderData401 + "\n"},
        {"IMODE C", on401(post(order("&KVL_SOURCE=IMODE&KVL_OUTPUT=C"))),
         module_comment("v401") + kPageFormLine + data_field(kValidOrderData401) + hidden("KVL_SOURCE", "IMODE") +
             hidden("KVL_VERSION", kVersion401)},
    });
}

}  // namespace
