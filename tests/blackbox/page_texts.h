// What the programs write, written out from the page rules: the texts
// every page is made of, the operating-system block and version values of
// the system the tests run on, the trace and ping lines of the server
// search, the default slot URLs of the test builds, and the order that the
// page tests send.
#pragma once

#include <string>

namespace blackbox {

// The operating-system block's text. On Windows the test runs give the
// Wine prefix the Windows XP version (see tools/wine-prefix), and the
// locked build's description is the same: Windows names no host. On Linux
// it is what "uname -a" prints here, line feed included; for the locked
// build, which names no host and no kernel build, what "uname -srmo" prints.
const std::string& os_description(bool locked = false);

#ifdef _WIN32
// The KVL_VERSION value of each release profile.
inline const std::string kVersion501 = "302-WINDOWS";
inline const std::string kVersion401 = "221-WINDOWS";

// The run-time library's errno after a failed probe: the socket library
// never sets it, and nothing of the runs here has stored a value there.
constexpr long kConnectErrno = 0;
// WSAHOST_NOT_FOUND, the socket library's code for a name it cannot find.
constexpr long kHostNotFound = 11001;
#else
inline const std::string kVersion501 = "302-OS INCONNU";
inline const std::string kVersion401 = "221-OS INCONNU";

// A refused connect and one whose time-out ran out both went on in the
// background first: errno is left at EINPROGRESS (115).
constexpr long kConnectErrno = 115;
// h_errno's HOST_NOT_FOUND.
constexpr long kHostNotFound = 1;
#endif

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
inline std::string version_block(bool release401 = false, bool locked = false) {
    return std::string("<CENTER><B>Version ") + (release401 ? "221 - Sources 4.10" : "302 - Sources 5.01") +
           "</B></CENTER>\n<br><CENTER><B>\n" + os_description(locked) + "</B></CENTER>\n";
}

// The HTML (and IMODE) error page for a code.
inline std::string error_page(int code, bool release401 = false, bool locked = false) {
    return kHtmlHead + "<BODY>\n<CENTER><P><B>KORVEL INPUT ERROR (code " + std::to_string(code) +
           ")</B></P></CENTER>\n" + version_block(release401, locked) + kPageEnd;
}

// The WML error deck for a code.
inline std::string wml_error_deck(int code) {
    return kWmlPrologue + kBackTemplate + kCardLine +
           "<p align=\"center\"><b>KORVEL&nbsp;INPUT&nbsp;ERROR&nbsp;(code " + std::to_string(code) +
           ")</b></p>\n</card>\n</wml>\n";
}

// The HTML no-server page.
inline std::string no_server_page(bool release401 = false, bool locked = false) {
    return kHtmlHead + "<BODY>\n<CENTER><B>AUCUN SERVEUR DISPONIBLE</B></P></CENTER>\n" +
           version_block(release401, locked) + kPageEnd;
}

// The WML no-server deck.
inline std::string wml_no_server_deck() {
    return kWmlPrologue + kBackTemplate + kCardLine +
           "<p align=\"center\"><b>AUCUN&nbsp;SERVEUR&nbsp;DISPONIBLE</b></p>\n</card>\n</wml>\n";
}

// The head and foot of the trace page of the server search.
inline const std::string kTraceHead = kHtmlHead + "<BODY>\n";
inline const std::string kTraceFoot = kPageEnd;

inline std::string connect_trace(long error, const std::string& host) {
    return "<CENTER><B>connect() erreur " + std::to_string(error) + " pour le serveur " + host +
           "</B></P></CENTER>\n";
}

// The trace line of a failed name lookup; `host` as it stands in the line.
inline std::string lookup_trace(long error, const std::string& host) {
    return "<CENTER><B>gethostbyname() erreur " + std::to_string(error) + " pour le serveur " + host +
           "</B></P></CENTER>\n";
}

// The ping-mode answers: the line for a server found (the URL as
// configured), and the 25 bytes written on both streams when none is.
inline std::string ping_line(const std::string& url) { return "Serveur: " + url + "\n"; }
inline const std::string kNoServerLine = "Aucun serveur disponible\n";

// 127.0.0.n: default hosts 1 to 4 (single payment) and 5 to 8
// (multi-payment) of the test builds.
inline std::string loopback(int n) { return "127.0.0." + std::to_string(n); }

// The default URL of server slot 1 to 4 in the test builds.
inline std::string default_url(int slot, bool multi = false) {
    return "https://" + loopback(multi ? slot + 4 : slot) +
           (multi ? "/cgi/VAzired_pagepaiementmulti.cgi" : "/cgi/VAzired_pagepaiement.cgi");
}

// A complete, valid single payment: every required parameter, in request
// form (URL-encoded), without any server parameter.
inline const std::string kValidOrder =
    "KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978"
    "&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=montant%3AM%3Bref%3AR";

// KVL_DATA of kValidOrder in each release profile. Checked against the
// independent computation of tools/golden_data.py:
//   tools/golden_data.py [--tag v401] KVL_SITE=1999888 KVL_RANG=32
//     KVL_IDENTIFIANT=2 KVL_TOTAL=1500 KVL_DEVISE=978 KVL_CMD=ORDER-0001
//     KVL_PORTEUR=client@shop.example 'KVL_RETOUR=montant:M;ref:R'
inline const std::string kValidOrderData =
    "v501KM43LH903K59JK6QJ47HJ58HJ49HJ3AIJ6CJI80II9QIB6IJ11HGDRH4BHH5CHHU14HH55HHR9DHH1RKC3HK12HK78HLP65HKQ24KH85LPH"
    "YDHH17IKZ0HK6DLPK99KKA2KKY8HLO64JIP7PLO4CHK53HK64HLOQ2XG49HK4CGLJZ59KZ1LI";
inline const std::string kValidOrderData401 =
    "v401KM43LH903K59JK6QJ47HJ58HJ49HJ3AIJ6CJI80II9QIB6IJ11HGDRH4BHH5CHHU14HH55HHR9DHH1RKC3HK12HK78HLP65HKQ24KH85LPH"
    "YDHH17IKZ0HK6DLPK99KKA2KKY8HLO64JIP7PLO4CHK53HK64HLOQ2XG49HK4CGLJZ59KZ1LI";

// The URL that the page tests give as KVL_KORVEL. It carries no port (the
// port goes in KVL_PORT), so the host text of the probe is "127.0.0.1" and
// the pages, which write the URL as given, hold no port number either.
inline const std::string kPageServerUrl = "http://127.0.0.1/cgi/pay";

// The form line of the HTML payment page; `url` as it stands in the page.
inline std::string form_line(const std::string& url) {
    return "<Form name=KORVEL Action='" + url + "' Method=POST>\n";
}

// The form line of the HTML and IMODE pages posting to kPageServerUrl.
inline const std::string kPageFormLine = "<Form name=KORVEL Action='" + kPageServerUrl + "' Method=POST>\n";

// One hidden field of the HTML and IMODE forms; `value` as it stands in
// the page (already escaped).
inline std::string hidden(const std::string& name, const std::string& value) {
    return "<INPUT TYPE=hidden name=" + name + " value='" + value + "'>\n";
}

// The KVL_DATA field of the HTML and IMODE forms.
inline std::string data_field(const std::string& data) {
    return "<INPUT TYPE=hidden NAME=KVL_DATA VALUE='" + data + "'>\n";
}

// One postfield of a WML go block; `value` as it stands in the deck.
inline std::string postfield(const std::string& name, const std::string& value) {
    return "<postfield name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

}  // namespace blackbox
