// The inspector's reports written out: whole texts and JSON objects of
// reports built by hand, since the writers depend on the reports alone.
#include <gtest/gtest.h>

#include <string>

#include "inspect/inspect.h"
#include "params/catalogue.h"
#include "params/errors.h"

namespace {

// The expected strings carry C++ escaping on top of JSON escaping: the two input bytes quote and
// backslash must come out as backslash quote, backslash backslash, between the enclosing quotes
// that json_string adds itself.
TEST(ReportFormat, JsonStringsEscapeEveryByteOutsidePrintableAscii) {
    const struct {
        // A std::string rather than a char pointer, so that the case built with length 3 keeps its
        // leading zero byte.
        std::string bytes;
        std::string json;
    } cases[] = {
        {"", "\"\""},
        {"a b~", "\"a b~\""},
        {"\"\\", "\"\\\"\\\\\""},
        {std::string("\0\x1F\x7F", 3), "\"\\u0000\\u001F\\u007F\""},
        {"\xE9\xFF", "\"\\u00E9\\u00FF\""},   // 8-bit bytes are the characters of their numbers
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.bytes), c.json);
}

// A report with a failing check, a repeat, a file left unread and a slot
// without a URL.
Report failed_report() {
    // Fields not set here stay at the defaults of Report, and the expected outputs rely on them:
    // multi-payment off, nothing locked out, probed false.
    Report r;
    r.release = "5.01";
    r.locked = false;
    r.request = "none (REQUEST_METHOD is not set: not a CGI run)";
    // Two mode characters, "2" and a backslash. The backslash is there to be escaped: both writers
    // must double it wherever the mode text or a source's mode is shown.
    r.mode = "2\\";
    r.mode_source = "command line";
    // With the source "command line", the text writer turns this into "command line argument 1";
    // the JSON gives the bare number, and 0 for values from elsewhere.
    r.mode_position = 1;
    r.sources = {{'2', "environment", 0, ""}, {'\\', "none", 0, ""}};
    r.repeats = {{'2', "environment", 3}};
    r.unread_file = "kvlinfos.txt";
    // After the row and its value come: present, source, position, required, forward and the rule.
    // The presence flag decides how a value is shown, so KVL_RANG, with false, is "missing" in the
    // text and null in the JSON, not an empty string.
    r.rows = {{P_MODE, "2\\", true, "command line", 1, 1, 0, ""},
              {P_SITE, "12", true, "environment", 0, 1, 1, ""},
              {P_RANG, "", false, "none", 0, 1, 1, "multi-payment rule (KVLMULTI_SITE is set)"}};
    // The code, its text and the explanation are separate fields that the writers copy; no check
    // runs here. A failing code adds the "error:" line to the text.
    r.result = E_SITE_LENGTH;
    r.result_text = "wrong length";
    r.explanation = "KVL_SITE has 2 digits; check_digits wants exactly 7";
    r.output_kind = "WAP";
    r.slots = {{1, "KVL_KORVEL", "http://a/\x01", true, "default", 443, 8, "", ""},
               {2, "KVL_BACKUP1", "", false, "", 443, 10, "", ""}};
    // Requested but not run, which is a state of its own: the text then says "not run" and gives
    // record_note as the reason.
    r.probe_requested = true;
    r.record_note = "the parameters are not valid";
    return r;
}

// The whole text is compared, so the order of the lines and the final newline are fixed too. With
// nothing locked out, the "not taken from the request" line is left out.
TEST(ReportFormat, TextOfAFailedRequest) {
    EXPECT_EQ(report_text(failed_report()),
              "build: release 5.01, default (the request may set every parameter)\n"
              "CGI request: none (REQUEST_METHOD is not set: not a CGI run)\n"
              "mode text: 2\\\\ (command line argument 1)\n"
              "source 2 (environment): 0\n"
              "source \\\\ (none): 0\n"
              "source 2 (environment): 3 repeats, not read again\n"
              "parameter file: kvlinfos.txt lies in this folder, but the mode text has no \"3\": it is not read\n"
              "parameters:\n"
              "  KVL_MODE = 2\\\\ (command line argument 1; required, not forwarded)\n"
              "  KVL_SITE = 12 (environment; required, forwarded)\n"
              "  KVL_RANG missing (none; required, forwarded by the multi-payment rule (KVLMULTI_SITE is set))\n"
              "result: -9 (wrong length)\n"
              "error: KVL_SITE has 2 digits; check_digits wants exactly 7\n"
              "multi-payment: off\n"
              "output kind: WAP\n"
              "server 1: KVL_KORVEL http://a/\\x01 (default), port 443, time-out 8 s\n"
              "server 2: KVL_BACKUP1 none, port 443, time-out 10 s\n"
              "probe: not run, the parameters are not valid\n"
              "payment record: none, the parameters are not valid\n");
}

// Some empty parts stay in the object and others go: not_taken_from_request is an empty array and
// record and data are null, but chosen_server and the servers' probe and reason fields are absent
// when no probe ran.
TEST(ReportFormat, JsonOfAFailedRequest) {
    EXPECT_EQ(report_json(failed_report()),
              "{\"build\":{\"release\":\"5.01\",\"locked_server_parameters\":false},"
              "\"request\":\"none (REQUEST_METHOD is not set: not a CGI run)\",\"not_taken_from_request\":[],"
              "\"mode\":{\"text\":\"2\\\\\",\"source\":\"command line\",\"position\":1},"
              "\"sources\":[{\"mode\":\"2\",\"source\":\"environment\",\"result\":0,\"detail\":\"\"},"
              "{\"mode\":\"\\\\\",\"source\":\"none\",\"result\":0,\"detail\":\"\"}],"
              "\"repeats\":[{\"mode\":\"2\",\"source\":\"environment\",\"count\":3}],"
              "\"unread_parameter_file\":\"kvlinfos.txt\","
              "\"parameters\":[{\"name\":\"KVL_MODE\",\"value\":\"2\\\\\",\"source\":\"command line\",\"position\":1,"
              "\"required\":true,\"forward\":false,\"rule\":\"\"},"
              "{\"name\":\"KVL_SITE\",\"value\":\"12\",\"source\":\"environment\",\"position\":0,"
              "\"required\":true,\"forward\":true,\"rule\":\"\"},"
              "{\"name\":\"KVL_RANG\",\"value\":null,\"source\":\"none\",\"position\":0,"
              "\"required\":true,\"forward\":true,\"rule\":\"multi-payment rule (KVLMULTI_SITE is set)\"}],"
              "\"result\":{\"code\":-9,\"text\":\"wrong length\","
              "\"explanation\":\"KVL_SITE has 2 digits; check_digits wants exactly 7\"},"
              "\"multi_payment\":false,\"output_kind\":\"WAP\","
              "\"servers\":[{\"slot\":1,\"name\":\"KVL_KORVEL\",\"url\":\"http://a/\\u0001\",\"port\":443,\"timeout\":8},"
              "{\"slot\":2,\"name\":\"KVL_BACKUP1\",\"url\":null,\"port\":443,\"timeout\":10}],"
              "\"probed\":false,\"record\":null,\"data\":null,\"record_note\":\"the parameters are not valid\"}\n");
}

// A valid request, probed, with its record: the probe's columns, the
// chosen server and the items; no unread file, so no such line or field.
TEST(ReportFormat, AProbedRequestWithItsRecord) {
    // The result, the request and the rows are left unset: the result must read as 0 (valid), and
    // the empty request leaves nothing after "CGI request: ".
    Report r;
    r.release = "4.01";
    r.locked = true;
    r.locked_out = {"KVL_KORVEL"};
    r.mode = "14";
    r.mode_source = "default";
    r.output_kind = "HTML";
    r.slots = {{1, "KVL_KORVEL", "http://h/", true, "default", 443, 8, "accepted", "the server accepted the connection"}};
    r.probe_requested = r.probed = true;
    r.chosen_url = "http://h/";
    r.record_built = true;
    r.record = "REC";
    // The second item is empty, to fix how a length of 0 is written: the text line ends at the 0
    // with no space after it, while the JSON keeps an empty string.
    r.items = {{"KVL_TOTAL", "15"}, {"KVL_DIFF", ""}};
    r.data = "v401X";
    const std::string text = report_text(r);
    // Only the tail is compared whole. If "result:" were not in the text, find would give npos and
    // substr would throw, which also fails the test.
    EXPECT_EQ(text.substr(text.find("result:")),
              "result: 0 (valid)\n"
              "multi-payment: off\n"
              "output kind: HTML\n"
              "server 1: KVL_KORVEL http://h/ (default), port 443, time-out 8 s; probe: accepted, the server "
              "accepted the connection\n"
              "chosen server: http://h/\n"
              "payment record: REC\n"
              "  KVL_TOTAL 2 15\n"
              "  KVL_DIFF 0\n"
              "KVL_DATA: v401X\n");
    // Searched for as one string, so the three lines must follow each other directly and in this
    // order.
    EXPECT_NE(text.find("build: release 4.01, locked server parameters (the request cannot set them)\n"
                        "CGI request: \n"
                        "not taken from the request (locked build): KVL_KORVEL\n"),
              std::string::npos);
    const std::string json = report_json(r);
    // An empty unread_file drops the field altogether; it does not become null as a missing record
    // does.
    EXPECT_EQ(json.find("unread_parameter_file"), std::string::npos);
    EXPECT_EQ(json.substr(json.find(",\"servers\":")),
              ",\"servers\":[{\"slot\":1,\"name\":\"KVL_KORVEL\",\"url\":\"http://h/\",\"port\":443,\"timeout\":8,"
              "\"probe\":\"accepted\",\"reason\":\"the server accepted the connection\"}],"
              "\"probed\":true,\"chosen_server\":\"http://h/\","
              "\"record\":{\"text\":\"REC\",\"items\":[{\"name\":\"KVL_TOTAL\",\"length\":2,\"value\":\"15\"},"
              "{\"name\":\"KVL_DIFF\",\"length\":0,\"value\":\"\"}]},\"data\":\"v401X\"}\n");
}

// Result 0 selects the full form with record and items, any other code the error form.
TEST(ReportFormat, ADecodedValueAndAFailedOne) {
    //              result step reason tag     marker site digits  record
    const DecodeReport ok{0, "", "", "v501", "K", "199988832", "a\\b", {{"KVL_CMD", "x\x7F"}}};
    // The item's length counts the raw bytes: "x" and byte 127 give 2, though the escaped value
    // printed after it takes five characters.
    EXPECT_EQ(decode_text(ok),
              "release tag: v501\nmarker letter: K\nsite digits: 199988832\ncheck values: both verify\n"
              "payment record: a\\\\b\n  KVL_CMD 2 x\\x7F\n");
    EXPECT_EQ(decode_json(ok),
              "{\"tag\":\"v501\",\"marker\":\"K\",\"site_digits\":\"199988832\",\"status\":\"ok\","
              "\"check_values\":\"verified\",\"record\":\"a\\\\b\","
              "\"items\":[{\"name\":\"KVL_CMD\",\"length\":2,\"value\":\"x\\u007F\"}]}\n");
    //                result step                     reason                  tag
    const DecodeReport bad{-3, "2: the closing marker", "not a capital letter", "v401", "", "", "", {}};
    // Only the tag, found before the failure, is shown ahead of the error; the empty marker and
    // site digits get no line.
    EXPECT_EQ(decode_text(bad), "release tag: v401\nerror at step 2: the closing marker: not a capital letter (code -3)\n");
    // Unlike the text, the JSON keeps marker and site_digits as empty strings. The check values,
    // the record and the items are absent, so a reader must look at status first.
    EXPECT_EQ(decode_json(bad),
              "{\"tag\":\"v401\",\"marker\":\"\",\"site_digits\":\"\",\"status\":\"error\",\"code\":-3,"
              "\"step\":\"2: the closing marker\",\"reason\":\"not a capital letter\"}\n");
}

}  // namespace
