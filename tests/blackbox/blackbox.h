// What the black-box tests share: the two built programs (one per release
// profile, default hosts 127.0.0.1 to .4 and, for multi-payment, .5 to .8),
// requests as a browser or a calling program makes them, and the texts
// every page of the program is made of, written out from the page rules.
#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"

namespace blackbox {

inline const std::string kModule501 = MODULE_501;
inline const std::string kModule401 = MODULE_401;
inline const std::string kGoldenDir = GOLDEN_DIR;

// A run of the program with exactly these variables, arguments and input,
// in a scratch folder of its own (for parameter files).
struct Request {
    std::vector<std::string> env;     // "NAME=value", besides PATH
    std::vector<std::string> args;
    std::string input;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::string program = kModule501;
};

// A POST as a browser sends it: REQUEST_METHOD, CONTENT_LENGTH, the body.
inline Request post(const std::string& body) {
    Request r;
    r.env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(body.size())};
    r.input = body;
    return r;
}

// A GET with this query string.
inline Request get(const std::string& query) {
    Request r;
    r.env = {"REQUEST_METHOD=GET", "QUERY_STRING=" + query};
    return r;
}

inline RunResult run(const Request& request) {
    ScopedTempDir dir;
    for (const auto& [name, bytes] : request.files) write_temp_file(dir, name, bytes);
    ProgramRun run;
    run.program = request.program;
    run.args = request.args;
    run.env = request.env;
    run.env.push_back(minimal_path());
    run.input = request.input;
    run.work_dir = dir.path;
    return run_program(run);
}

// What "uname -a" prints here, line feed included.
inline const std::string& uname_output() {
    static const std::string text = [] {
        std::string out;
        shell_output("uname -a", &out);
        return out;
    }();
    return text;
}

// The texts of the pages.
inline const std::string kHtmlHead =
    "Content-type: text/html\nCache-Control: no-cache, no-store\nPragma: no-cache\n\n"
    "<HTML>\n<HEAD>\n<TITLE>KORVEL</TITLE></HEAD>\n";
inline const std::string kPageEnd = "</BODY>\n</HTML>\n";
inline const std::string kWmlPrologue =
    "Content-type: text/vnd.wap.wml\n\n<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" \"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
    "<wml>\n";
inline const std::string kBackTemplate =
    "<template>\n<do type=\"prev\" label=\"Retour\"><prev/></do>\n</template>\n";
inline const std::string kCardLine = "<card id=\"card1\" title=\"Korvel Services\">\n";

inline std::string module_comment(const std::string& tag = "v501") {
    return "<!-- KORVEL MODULE.CGI " + tag + " -->\n";
}

// The version block of the HTML error and no-server pages.
inline std::string version_block(bool release401 = false) {
    return std::string("<CENTER><B>Version ") + (release401 ? "221 - Sources 4.10" : "302 - Sources 5.01") +
           "</B></CENTER>\n<br><CENTER><B>\n" + uname_output() + "</B></CENTER>\n";
}

// The HTML (and IMODE) error page for a code.
inline std::string error_page(int code, bool release401 = false) {
    return kHtmlHead + "<BODY>\n<CENTER><P><B>KORVEL INPUT ERROR (code " + std::to_string(code) +
           ")</B></P></CENTER>\n" + version_block(release401) + kPageEnd;
}

// The WML error deck for a code.
inline std::string wml_error_deck(int code) {
    return kWmlPrologue + kBackTemplate + kCardLine +
           "<p align=\"center\"><b>KORVEL&nbsp;INPUT&nbsp;ERROR&nbsp;(code " + std::to_string(code) +
           ")</b></p>\n</card>\n</wml>\n";
}

// The HTML no-server page.
inline std::string no_server_page(bool release401 = false) {
    return kHtmlHead + "<BODY>\n<CENTER><B>AUCUN SERVEUR DISPONIBLE</B></P></CENTER>\n" +
           version_block(release401) + kPageEnd;
}

// The head and foot of the trace page of the server search.
inline const std::string kTraceHead = kHtmlHead + "<BODY>\n";
inline const std::string kTraceFoot = kPageEnd;

inline std::string connect_trace(long error, const std::string& host) {
    return "<CENTER><B>connect() erreur " + std::to_string(error) + " pour le serveur " + host +
           "</B></P></CENTER>\n";
}

// A complete, valid single payment: every required parameter, in request
// form (URL-encoded), without any server parameter.
inline const std::string kValidOrder =
    "KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978"
    "&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=montant%3AM%3Bref%3AR";

}  // namespace blackbox
