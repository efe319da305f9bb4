// The WML deck and the IMODE page of the program (the whole pages of
// variants E and A, and the WML no-server notice), checked by xmllint
// (Debian package libxml2-utils): the deck as XML for well-formedness,
// with an internal declaration of &nbsp; (which its WML 1.1 document type
// defines), the IMODE page by xmllint's HTML parser, which must report
// nothing.
#include <gtest/gtest.h>

#include "support/listener.h"
#include "support/run_program.h"
#include "support/service.h"

namespace {

const std::string kModule501 = MODULE_501;
const std::string kModule401 = MODULE_401;

// A return URL with every character that the pages escape.
const char kReturnUrl[] = "http%3A%2F%2Fshop.example%2F%3Fa%3D1%26b%3D%27x%27%22y%22%3C%3E%24";

std::string query(unsigned port, const std::string& extra, const std::string& return_url = kReturnUrl) {
    return "KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978"
           "&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=montant%3AM"
           "&KVL_EFFECTUE=" + return_url +
           "&KVL_KORVEL=http%3A%2F%2F127.0.0.1%2Fcgi%2Fpay&KVL_PORT=" + std::to_string(port) + extra;
}

// The body of the program's answer to a GET, after its header lines.
std::string page_body(const std::string& program, const std::string& q) {
    ProgramRun run;
    run.program = program;
    run.env = {minimal_path(), "REQUEST_METHOD=GET", "QUERY_STRING=" + q};
    RunResult r = run_program(run);
    EXPECT_TRUE(r.exited) << describe_result(r);
    std::size_t end = r.out.find("\n\n");
    EXPECT_NE(end, std::string::npos) << r.out;
    return end == std::string::npos ? r.out : r.out.substr(end + 2);
}

// xmllint's messages about `text` (empty when it has none) and its status.
int xmllint(const std::string& text, bool html, std::string* messages) {
    ScopedTempDir dir;
    std::string file = write_temp_file(dir, html ? "page.html" : "deck.xml", text);
    ProgramRun run;
    run.program = find_system_program("xmllint");
    run.args = {"--noout", "--nonet"};
    if (html) run.args.push_back("--html");
    run.args.push_back(file);
    run.env = {minimal_path()};
    RunResult r = run_program(run);
    *messages = r.out + r.err;
    return r.exited ? r.exit_status : -1;
}

class XmllintTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (find_system_program("xmllint").empty()) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
        ASSERT_EQ(server.start(), 0);
    }
    Listener server;  // the payment server of the probe
};

const char kDoctypeEnd[] = "\"http://www.wapforum.org/DTD/wml_1.1.xml\">";

// WML 1.1 defines &nbsp;: the check declares it in the document.
std::string with_nbsp_declared(std::string deck) {
    std::size_t at = deck.find(kDoctypeEnd);
    EXPECT_NE(at, std::string::npos) << deck;
    if (at != std::string::npos) deck.insert(at + sizeof kDoctypeEnd - 2, " [<!ENTITY nbsp \"&#160;\">]");
    return deck;
}

TEST_F(XmllintTest, TheWmlDeckIsWellFormed) {
    for (const auto& program : {kModule501, kModule401}) {
        for (const std::string extra : {"", "&KVL_OUTPUT=A&KVL_TXT=Paiement", "&KVL_WAIT=1000", "&KVL_PORT=1"}) {
            std::string deck = page_body(program, query(server.port(), "&KVL_SOURCE=WAP" + extra));
            if (extra == "&KVL_PORT=1") deck = page_body(program, query(1, "&KVL_SOURCE=WAP"));
            deck = with_nbsp_declared(deck);
            std::string messages;
            EXPECT_EQ(xmllint(deck, false, &messages), 0) << program << extra << "\n" << messages << deck;
            EXPECT_EQ(messages, "") << program << extra;
        }
    }
}

TEST_F(XmllintTest, TheImodePageParsesAsHtml) {
    for (const auto& program : {kModule501, kModule401}) {
        for (const std::string extra : {"", "&KVL_OUTPUT=A&KVL_BOUTON=Payer", "&KVL_TXT=Paiement"}) {
            std::string page = page_body(program, query(server.port(), "&KVL_SOURCE=IMODE" + extra));
            ASSERT_NE(page.find("<Form name=KORVEL"), std::string::npos) << page;
            std::string messages;
            EXPECT_EQ(xmllint(page, true, &messages), 0) << program << extra;
            EXPECT_EQ(messages, "") << program << extra << "\n" << page;
        }
    }
}

}  // namespace
