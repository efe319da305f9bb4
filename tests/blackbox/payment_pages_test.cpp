// Black-box tests of the HTML payment page in both release profiles: the
// five page variants, the body tag (KVL_BKGD, KVL_WAIT), the waiting text,
// the button (KVL_BOUTON, KVL_BOUTPI), the forwarded fields and their
// escaping, multi-payment mode and the secure-type rule.
//
// Whole pages are golden files (tests/golden/html_*.txt), read line by line
// against the page rules before they were written. The KVL_DATA values, in
// the goldens and in the constants below, were each compared with the
// output of tools/golden_data.py, an independent computation of the payment
// record and its scrambling, run with the same parameters (the parameters
// are given with each constant; kValidOrderData is in page_texts.h). The
// goldens hold kValidOrderData, or none in multi-payment mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_texts.h"
#include "run_checks.h"

namespace {

using namespace blackbox;

// As kValidOrderData with KVL_RETOUR="http://shop.example/retour?client='A1'":
//   tools/golden_data.py KVL_SITE=1999888 KVL_RANG=32 KVL_IDENTIFIANT=2
//     KVL_TOTAL=1500 KVL_DEVISE=978 KVL_CMD=ORDER-0001
//     KVL_PORTEUR=client@shop.example "KVL_RETOUR=http://shop.example/retour?client='A1'"
const std::string kApostropheData =
    "v501SDATPH0RDEQSEFQS3GDSQHGSQILHSQJLPSTLPZRH9URDZUK7RQAZQCMPQGKUQLPLOTQCATQDEUQB0PMIQT0LOLOUQEATQAGTQDFUQ9ZTDIQT"
    "ECQPMFQUGITT9HTUMCTTIITUBFTUHCUQDGRTG9UTLJMTTCITTDBUTBHPUIATQLIKUPEETRAETQDKUP9YTYIDTQZEDQQFEQQZD5QDCQRIFNSFHTRZI"
    "9RZFLH";

// As kValidOrderData without KVL_SITE and KVL_RANG (the record then holds
// "0000000" and "00", and so do the site digits):
//   tools/golden_data.py KVL_IDENTIFIANT=2 KVL_TOTAL=1500 KVL_DEVISE=978
//     KVL_CMD=ORDER-0001 KVL_PORTEUR=client@shop.example 'KVL_RETOUR=montant:M;ref:R'
const std::string kNoSiteData =
    "v501KM9KK5QF45HJ56HJ47HJ38IJ69JJ8AIJ9CII60JI1QGBRI41HH5DHHUB4HHC5HH19HHV14KH31KH2SK48HLG55HKD2HK78KLG0YKHD1KI9ZK"
    "H26KLG89LGK4AIK7YLGHC6KJ3PKP44LGH25GH96KHCQLGW54KH10KF47LGLG0LG";

// The valid order aimed at the test payment server, with more pairs.
std::string order(const std::string& more = "") { return kValidOrder + at_page_server() + more; }

Request on401(Request request) {
    request.program = kModule401;
    return request;
}

Request with_env(Request request, const std::string& entry) {
    request.env.push_back(entry);
    return request;
}

// The pieces of the page, from the page rules.
const std::string kWaitingText =
    "<b><br> connexion en cours <br> sur le serveur de paiement s&eacute;curis&eacute;... </b>";
const std::string kSubmitAtOnce = "<BODY onload=\"document.KORVEL.submit();\"><CENTER>\n";

std::string button(const std::string& label) { return "<INPUT TYPE=SUBMIT VALUE='" + label + "'>\n</FORM>\n"; }

// What a full page (variant 'A' or 'E') ends with after its fields.
const std::string kFullTail = button("KORVEL") + "</CENTER>" + kPageEnd;

// The forwarded fields of order() in release 5.01, in catalogue order:
// KVL_SOURCE gets its default "HTML", KVL_VERSION the program's own value.
const std::string kOrderFields = hidden("KVL_SITE", "1999888") + hidden("KVL_RANG", "32") +
                                 hidden("KVL_TOTAL", "1500") + hidden("KVL_DEVISE", "978") +
                                 hidden("KVL_CMD", "ORDER-0001") + hidden("KVL_PORTEUR", "client@shop.example") +
                                 hidden("KVL_RETOUR", "montant:M;ref:R") + hidden("KVL_KORVEL", kPageServerUrl) +
                                 hidden("KVL_SOURCE", "HTML") + hidden("KVL_VERSION", kVersion501);

// The form part: module comment, form line, KVL_DATA field, fields.
std::string form(const std::string& fields = kOrderFields, const std::string& data = kValidOrderData) {
    return module_comment() + kPageFormLine + data_field(data) + fields;
}

// A full page from its body tag line, waiting text, form part and tail.
std::string full_page(const std::string& body_tag, const std::string& waiting = kWaitingText,
                      const std::string& form_part = form(), const std::string& tail = kFullTail) {
    return kHtmlHead + body_tag + waiting + form_part + tail;
}

TEST(HtmlPage, Variants) {
    // The first character of KVL_OUTPUT; anything but A to E (lower case,
    // F, a digit) and no value at all give 'E'.
    run_golden_cases({
        {"no KVL_OUTPUT", post(order()), "html_E.txt"},
        {"E", post(order("&KVL_OUTPUT=E")), "html_E.txt"},
        {"a", post(order("&KVL_OUTPUT=a")), "html_E.txt"},
        {"F", post(order("&KVL_OUTPUT=F")), "html_E.txt"},
        {"9", post(order("&KVL_OUTPUT=9")), "html_E.txt"},
        {"by GET", get(order()), "html_E.txt"},
        {"A", post(order("&KVL_OUTPUT=A")), "html_A.txt"},
        {"B", post(order("&KVL_OUTPUT=B")), "html_B.txt"},
        {"B2", post(order("&KVL_OUTPUT=B2")), "html_B.txt"},
        {"C", post(order("&KVL_OUTPUT=C")), "html_C.txt"},
    });
    // 'D': the KVL_DATA value and a line feed, nothing else.
    run_cases({
        {"D", post(order("&KVL_OUTPUT=D")), kValidOrderData + "\n"},
        {"Dx", post(order("&KVL_OUTPUT=Dx")), kValidOrderData + "\n"},
    });
}

TEST(HtmlPage, FullPageBuiltFromItsParts) {
    // The pages of html_E.txt, html_A.txt, html_B.txt and html_C.txt, written
    // out here piece by piece, so that the goldens and these texts check
    // each other.
    run_cases({
        {"E", post(order()), full_page(kSubmitAtOnce)},
        {"A", post(order("&KVL_OUTPUT=A")), full_page("<BODY><CENTER>\n")},
        {"B", post(order("&KVL_OUTPUT=B")), form() + button("KORVEL") + "</CENTER>"},
        {"C", post(order("&KVL_OUTPUT=C")), form()},
    });
}

TEST(HtmlPage, BodyTag) {
    // KVL_BKGD: a full stop makes it an image (BACKGROUND="..."), else a
    // colour (BGCOLOR= "...", with a blank after "="); present but empty
    // (only the environment can give that) still writes BGCOLOR= "".
    // KVL_WAIT: digits only go into setTimeout; anything else counts as no
    // value. Never two onload attributes.
    const std::string wait500 = " onload=\"setTimeout('document.KORVEL.submit()',500)\"";
    const std::string at_once = " onload=\"document.KORVEL.submit();\"";
    run_cases({
        {"image", post(order("&KVL_BKGD=img/fond.gif")),
         full_page("<BODY BACKGROUND=\"img/fond.gif\"" + at_once + "><CENTER>\n")},
        {"colour", post(order("&KVL_BKGD=%23FFCC00")), full_page("<BODY BGCOLOR= \"#FFCC00\"" + at_once + "><CENTER>\n")},
        {"colour name", post(order("&KVL_BKGD=navy")), full_page("<BODY BGCOLOR= \"navy\"" + at_once + "><CENTER>\n")},
        {"present but empty", with_env(post("KVL_MODE=12&" + order()), "KVL_BKGD="),
         full_page("<BODY BGCOLOR= \"\"" + at_once + "><CENTER>\n")},
        {"escaped", post(order("&KVL_BKGD=%22a%27%3C%3E%26.gif")),
         full_page("<BODY BACKGROUND=\"&quot;a&#39;&lt;&gt;&amp;.gif\"" + at_once + "><CENTER>\n")},
        {"E, wait 500", post(order("&KVL_WAIT=500")), full_page("<BODY" + wait500 + "><CENTER>\n")},
        {"A, wait 500", post(order("&KVL_WAIT=500&KVL_OUTPUT=A")), full_page("<BODY" + wait500 + "><CENTER>\n")},
        {"E, wait 500x", post(order("&KVL_WAIT=500x")), full_page(kSubmitAtOnce)},
        {"A, wait 500x", post(order("&KVL_WAIT=500x&KVL_OUTPUT=A")), full_page("<BODY><CENTER>\n")},
        {"E, wait -1", post(order("&KVL_WAIT=-1")), full_page(kSubmitAtOnce)},
        {"E, wait empty", with_env(post("KVL_MODE=12&" + order()), "KVL_WAIT="), full_page(kSubmitAtOnce)},
        {"colour and wait", post(order("&KVL_BKGD=red&KVL_WAIT=0")),
         full_page("<BODY BGCOLOR= \"red\" onload=\"setTimeout('document.KORVEL.submit()',0)\"><CENTER>\n")},
        // No body tag at all in the fragments.
        {"B ignores both", post(order("&KVL_BKGD=red&KVL_WAIT=500&KVL_OUTPUT=B")),
         form() + button("KORVEL") + "</CENTER>"},
    });
}

TEST(HtmlPage, WaitingText) {
    // KVL_TXT is page content: written unchanged, "%" and markup included,
    // after "<br> " and directly followed by the module comment.
    run_cases({
        {"text", post(order("&KVL_TXT=Payez+100%25+%26+<b>vite</b>+%25s")),
         full_page(kSubmitAtOnce, "<br> Payez 100% & <b>vite</b> %s")},
        {"A", post(order("&KVL_TXT=Un+instant&KVL_OUTPUT=A")), full_page("<BODY><CENTER>\n", "<br> Un instant")},
        {"B has none", post(order("&KVL_TXT=Un+instant&KVL_OUTPUT=B")), form() + button("KORVEL") + "</CENTER>"},
    });
}

TEST(HtmlPage, ButtonLabel) {
    // KVL_BOUTON trimmed (blanks and tabs in front, blanks, tabs, CR and LF
    // behind); blanks only give an empty label. Else KVL_BOUTPI as given,
    // unless it is exactly "nul". Else "KORVEL". Labels are escaped.
    auto page_with = [](const std::string& label) {
        return full_page(kSubmitAtOnce, kWaitingText, form(), button(label) + "</CENTER>" + kPageEnd);
    };
    run_cases({
        {"trimmed", post(order("&KVL_BOUTON=+%09Payer+maintenant+%0D%0A")), page_with("Payer maintenant")},
        {"blanks only", post(order("&KVL_BOUTON=+++")), page_with("")},
        {"BOUTON wins", post(order("&KVL_BOUTON=Payer&KVL_BOUTPI=Go")), page_with("Payer")},
        {"BOUTPI untrimmed", post(order("&KVL_BOUTPI=+Go+")), page_with(" Go ")},
        {"NUL", post(order("&KVL_BOUTPI=NUL")), page_with("NUL")},
        {"nul with a blank", post(order("&KVL_BOUTPI=nul+")), page_with("nul ")},
        {"null", post(order("&KVL_BOUTPI=null")), page_with("null")},
        {"escaped", post(order("&KVL_BOUTON=L%27achat+%3E+%22ok%22")), page_with("L&#39;achat &gt; &quot;ok&quot;")},
        {"B", post(order("&KVL_BOUTON=Payer&KVL_OUTPUT=B")), form() + button("Payer") + "</CENTER>"},
    });
}

TEST(HtmlPage, BoutpiNulRemovesButtonAndAllAfterIt) {
    // "nul" exactly: the output ends with the last hidden field, in 'A', 'B'
    // and 'E', whatever KVL_BOUTON says.
    run_cases({
        {"E", post(order("&KVL_BOUTPI=nul")), kHtmlHead + kSubmitAtOnce + kWaitingText + form()},
        {"E with BOUTON", post(order("&KVL_BOUTPI=nul&KVL_BOUTON=Payer")),
         kHtmlHead + kSubmitAtOnce + kWaitingText + form()},
        {"A", post(order("&KVL_BOUTPI=nul&KVL_OUTPUT=A")), kHtmlHead + "<BODY><CENTER>\n" + kWaitingText + form()},
        {"B", post(order("&KVL_BOUTPI=nul&KVL_OUTPUT=B")), form()},
        {"C", post(order("&KVL_BOUTPI=nul&KVL_OUTPUT=C")), form()},
        {"D", post(order("&KVL_BOUTPI=nul&KVL_OUTPUT=D")), kValidOrderData + "\n"},
    });
}

TEST(HtmlPage, ForwardedFields) {
    // Catalogue order, not request order; under the KVL_ name also when the
    // request used the ZEM_ name; present-but-empty values left out.
    std::string zem = order();
    for (const char* name : {"SITE", "RANG", "IDENTIFIANT", "TOTAL", "DEVISE", "CMD", "PORTEUR", "RETOUR"}) {
        const std::string from = std::string("KVL_") + name + "=";
        zem.replace(zem.find(from), from.size(), std::string("ZEM_") + name + "=");
    }
    ASSERT_EQ(zem.find("KVL_SITE"), std::string::npos);
    run_golden_cases({
        {"ZEM_ names", post(zem), "html_E.txt"},
        {"reversed request",
         post("KVL_KORVEL=" + kPageServerUrl + "&KVL_PORT=" + std::to_string(page_server_port()) +
              "&KVL_RETOUR=montant%3AM%3Bref%3AR&KVL_PORTEUR=client%40shop.example&KVL_CMD=ORDER-0001"
              "&KVL_DEVISE=978&KVL_TOTAL=1500&KVL_IDENTIFIANT=2&KVL_RANG=32&KVL_SITE=1999888"),
         "html_E.txt"},
        // Rows without the forward flag stay out of the page.
        {"not forwarded",
         post(order("&KVL_TIMEOUT1=9&KVL_BACKUP1=http://127.0.0.2/x&KVL_PATH_RW=%2Frw&KVL_OPT=x.txt"
                    "&KVL_OUTPUT=E&KVL_NOT_A_ROW=1&KVL_VERSION=999")),
         "html_E.txt"},
        // Empty in the request (absent) and empty from the environment.
        {"empty values", with_env(with_env(post("KVL_MODE=12&" + order("&KVL_ANNULE=&KVL_DEMO=")), "KVL_LANGUE="),
                                  "KVL_REFUSE="),
         "html_E.txt"},
    });
    // Optional forwarded rows given in reverse catalogue order.
    const std::string fields =
        hidden("KVL_SITE", "1999888") + hidden("KVL_RANG", "32") + hidden("KVL_TOTAL", "1500") +
        hidden("KVL_DEVISE", "978") + hidden("KVL_LANGUE", "FRA") + hidden("KVL_CMD", "ORDER-0001") +
        hidden("KVL_PORTEUR", "client@shop.example") + hidden("KVL_ANNULE", "http://shop.example/annule") +
        hidden("KVL_EFFECTUE", "http://shop.example/ok") + hidden("KVL_REFUSE", "http://shop.example/refus") +
        hidden("KVL_RETOUR", "montant:M;ref:R") + hidden("KVL_KORVEL", kPageServerUrl) +
        hidden("KVL_SOURCE", "HTML") + hidden("KVL_VERSION", kVersion501) +
        hidden("KVL_TOTAL_MAJORE", "1600") + hidden("KVL_DEMO", "1") + hidden("KVL_TYPECARTE", "CB") +
        hidden("KVL_BANQUE", "12345") + hidden("KVL_ENTITE", "7") + hidden("KVLMULTI_ID3", "33") +
        hidden("KVL_1EURO_DATA", "x y");
    run_cases({
        {"optional rows",
         post(order("&KVL_1EURO_DATA=x+y&KVLMULTI_ID3=33&KVL_ENTITE=7&KVL_BANQUE=12345&KVL_TYPECARTE=CB"
                    "&KVL_DEMO=1&KVL_TOTAL_MAJORE=1600&KVL_REFUSE=http://shop.example/refus"
                    "&KVL_EFFECTUE=http://shop.example/ok&KVL_ANNULE=http://shop.example/annule&KVL_LANGUE=FRA")),
         full_page(kSubmitAtOnce, kWaitingText, form(fields))},
        {"KVL_SOURCE as given", post(order("&KVL_SOURCE=html")),
         full_page(kSubmitAtOnce, kWaitingText,
                   form(hidden("KVL_SITE", "1999888") + hidden("KVL_RANG", "32") + hidden("KVL_TOTAL", "1500") +
                        hidden("KVL_DEVISE", "978") + hidden("KVL_CMD", "ORDER-0001") +
                        hidden("KVL_PORTEUR", "client@shop.example") + hidden("KVL_RETOUR", "montant:M;ref:R") +
                        hidden("KVL_KORVEL", kPageServerUrl) + hidden("KVL_SOURCE", "html") +
                        hidden("KVL_VERSION", kVersion501)))},
    });
}

TEST(HtmlPage, AttributeEscaping) {
    // A return URL with apostrophes reaches the server unchanged: &#39; in
    // the attribute, the plain value in the record. The action URL and every
    // other value: & < > " ' as character references, "$" unchanged.
    const std::string retour = "http://shop.example/retour?client=&#39;A1&#39;";
    const std::string fields = hidden("KVL_SITE", "1999888") + hidden("KVL_RANG", "32") +
                               hidden("KVL_TOTAL", "1500") + hidden("KVL_DEVISE", "978") +
                               hidden("KVL_CMD", "ORDER-0001") + hidden("KVL_PORTEUR", "client@shop.example") +
                               hidden("KVL_RETOUR", retour) + hidden("KVL_KORVEL", kPageServerUrl) +
                               hidden("KVL_SOURCE", "HTML") + hidden("KVL_VERSION", kVersion501);
    const std::string action_attr = "http://127.0.0.1/cgi/pay?a=1&amp;b=&quot;&lt;$&gt;&quot;";
    const std::string action_fields = kOrderFields.substr(0, kOrderFields.find("<INPUT TYPE=hidden name=KVL_KORVEL")) +
                                      hidden("KVL_KORVEL", action_attr) + hidden("KVL_SOURCE", "HTML") +
                                      hidden("KVL_VERSION", kVersion501);
    run_cases({
        {"apostrophe in KVL_RETOUR",
         post("KVL_RETOUR=http://shop.example/retour?client=%27A1%27&" + order()),
         full_page(kSubmitAtOnce, kWaitingText, form(fields, kApostropheData))},
        {"action URL",
         post(kValidOrder + "&KVL_PORT=" + std::to_string(page_server_port()) +
              "&KVL_KORVEL=http://127.0.0.1/cgi/pay?a=1%26b=%22%3C%24%3E%22"),
         full_page(kSubmitAtOnce, kWaitingText,
                   module_comment() + "<Form name=KORVEL Action='" + action_attr + "' Method=POST>\n" +
                       data_field(kValidOrderData) + action_fields)},
    });
}

// A multi-payment of two items. KVL_SITE to KVL_CMD and KVL_IDENTIFIANT are
// given as well: neither required nor forwarded in multi-payment mode.
const std::string kMultiOrder =
    "KVLMULTI_SITE=1999888&KVL_PANIER=PANIER-7&KVLMULTI_ID1=11&KVLMULTI_TOTAL1=1000&KVLMULTI_DEVISE1=978"
    "&KVLMULTI_CMD1=CMD-A&KVLMULTI_ID2=12&KVLMULTI_TOTAL2=500&KVLMULTI_DEVISE2=978&KVLMULTI_CMD2=CMD-B"
    "&KVLMULTI_DIFF1=3&" + kValidOrder;

TEST(HtmlPage, MultiPayment) {
    // No KVL_DATA field; the forwarded fields of the multi-payment rule:
    // KVL_PORTEUR, KVL_RETOUR, KVL_KORVEL, KVL_SOURCE, KVL_VERSION, the
    // items' rows, KVL_PANIER. Variant 'D' writes nothing at all.
    run_golden_cases({
        {"E", post(kMultiOrder + at_page_server()), "html_multi_E.txt"},
    });
    run_cases({
        {"D", post(kMultiOrder + at_page_server() + "&KVL_OUTPUT=D"), ""},
        {"C", post(kMultiOrder + at_page_server() + "&KVL_OUTPUT=C"),
         module_comment() + kPageFormLine + hidden("KVL_PORTEUR", "client@shop.example") +
             hidden("KVL_RETOUR", "montant:M;ref:R") + hidden("KVL_KORVEL", kPageServerUrl) +
             hidden("KVL_SOURCE", "HTML") + hidden("KVL_VERSION", kVersion501) +
             hidden("KVLMULTI_SITE", "1999888") + hidden("KVLMULTI_ID1", "11") + hidden("KVLMULTI_ID2", "12") +
             hidden("KVLMULTI_TOTAL1", "1000") + hidden("KVLMULTI_TOTAL2", "500") +
             hidden("KVLMULTI_DEVISE1", "978") + hidden("KVLMULTI_DEVISE2", "978") +
             hidden("KVLMULTI_CMD1", "CMD-A") + hidden("KVLMULTI_CMD2", "CMD-B") + hidden("KVLMULTI_DIFF1", "3") +
             hidden("KVL_PANIER", "PANIER-7")},
    });
}

TEST(HtmlPage, SecureType) {
    // A non-empty KVL_TYPESEC: KVL_SITE and KVL_RANG no longer forwarded,
    // KVL_PATH_RW (row 32) and KVL_TYPESEC (row 98) forwarded.
    const std::string tail_fields = hidden("KVL_TOTAL", "1500") + hidden("KVL_DEVISE", "978") +
                                    hidden("KVL_CMD", "ORDER-0001") + hidden("KVL_PORTEUR", "client@shop.example") +
                                    hidden("KVL_RETOUR", "montant:M;ref:R") + hidden("KVL_KORVEL", kPageServerUrl) +
                                    hidden("KVL_SOURCE", "HTML") + hidden("KVL_VERSION", kVersion501) +
                                    hidden("KVL_PATH_RW", "/rw/pay") + hidden("KVL_TYPESEC", "3");
    std::string no_site = order("&KVL_TYPESEC=3&KVL_PATH_RW=%2Frw%2Fpay");
    no_site.erase(no_site.find("KVL_SITE=1999888&KVL_RANG=32&"), std::string("KVL_SITE=1999888&KVL_RANG=32&").size());
    ASSERT_EQ(no_site.find("KVL_SITE"), std::string::npos);
    run_cases({
        {"site and rank given", post(order("&KVL_TYPESEC=3&KVL_PATH_RW=%2Frw%2Fpay")),
         full_page(kSubmitAtOnce, kWaitingText, form(tail_fields))},
        {"site and rank missing", post(no_site), full_page(kSubmitAtOnce, kWaitingText, form(tail_fields, kNoSiteData))},
    });
}

TEST(HtmlPage, Release401) {
    // No forward of KVL_SITE, KVL_RANG, KVL_TOTAL, KVL_DEVISE, KVL_CMD,
    // KVL_PORTEUR, KVL_RETOUR, KVL_KORVEL, KVL_REPONDRE_A; "v401" in the
    // comment and the KVL_DATA tag; KVL_VERSION kVersion401.
    run_golden_cases({
        {"E", on401(post(order())), "html401_E.txt"},
    });
    // Optional forwarded rows keep their flag.
    const std::string fields = hidden("KVL_LANGUE", "FRA") + hidden("KVL_ANNULE", "http://shop.example/annule") +
                               hidden("KVL_SOURCE", "HTML") + hidden("KVL_VERSION", kVersion401);
    run_cases({
        {"D", on401(post(order("&KVL_OUTPUT=D"))), kValidOrderData401 + "\n"},
        {"C with optional rows",
         on401(post(order("&KVL_OUTPUT=C&KVL_ANNULE=http://shop.example/annule&KVL_LANGUE=FRA"))),
         module_comment("v401") + kPageFormLine + data_field(kValidOrderData401) + fields},
    });
}

}  // namespace
