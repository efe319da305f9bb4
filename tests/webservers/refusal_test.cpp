// What the sample configurations of deploy/ hand out of the CGI folder
// besides running the program: nothing. Each web server is asked for the
// files left there (parameter file, source, inspector, listings) in several
// spellings; Apache without a CGI module must refuse the program too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/run_program.h"
#include "webservers/webservers.h"

namespace {

const std::string kModule501 = MODULE_501;
const std::string kInspect501 = INSPECT_501;
const std::string kWorkRoot = WEB_WORK_DIR;

// Bytes of each file left in the CGI folder, none of which may reach a
// shopper.
const std::string kFileSecret = "KVL_SITE=7654321 # left in the CGI folder\n";
const std::string kSourceSecret = "// module.cpp, left in the CGI folder\nint main() { return 0; }\n";
const std::string kSubSecret = "a file of a folder inside the CGI folder\n";

struct Answer {
    int status = 0;     // 0: no status line
    std::string head;   // status line and headers
    std::string body;
};

// GET `path` as it is written (no normalisation by a client library).
Answer raw_get(unsigned port, const std::string& path) {
    std::string bytes = raw_exchange("127.0.0.1", port,
                                     "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", false, 20);
    Answer a;
    std::size_t end = bytes.find("\r\n\r\n");
    a.head = bytes.substr(0, end);
    a.body = end == std::string::npos ? "" : bytes.substr(end + 4);
    if (bytes.rfind("HTTP/1.", 0) == 0 && bytes.size() > 12) a.status = std::atoi(bytes.c_str() + 9);
    return a;
}

// The CGI folder of the site with the files a merchant might leave there.
std::string fill_cgi_folder(const WebSite& site) {
    namespace fs = std::filesystem;
    const std::string& dir = site.cgi_bin;
    std::error_code ec;
    fs::create_directories(dir + "/sub", ec);
    chmod((dir + "/sub").c_str(), 0755);
    fs::copy_file(kInspect501, dir + "/module-inspect", fs::copy_options::overwrite_existing, ec);
    if (ec) return "cannot copy " + kInspect501 + ": " + ec.message();
    chmod((dir + "/module-inspect").c_str(), 0755);
    for (const auto& [file, bytes] : {std::pair<std::string, std::string>{"kvlinfos.txt", kFileSecret},
                                      {"module.cpp", kSourceSecret},
                                      {"sub/secret.txt", kSubSecret}}) {
        if (write_file(dir + "/" + file, bytes) != 0) return "cannot write " + file;
        chmod((dir + "/" + file).c_str(), 0644);
    }
    return "";
}

// One request for something of the CGI folder that is not the program,
// and the texts that would show that the server handed it out or ran it.
struct Refused {
    const char* path;
    std::vector<std::string> giveaways;
};

const std::vector<std::string> kNames = {"kvlinfos.txt", "module.cpp", "module-inspect", "sub/"};
// The inspector's report names its build and the parameters it read.
const std::vector<std::string> kReport = {"release 5.01", "KVL_SITE", "parameters:"};

const Refused kRefused[] = {
    {"/cgi-bin/kvlinfos.txt", {kFileSecret}},
    {"/cgi-bin//kvlinfos.txt", {kFileSecret}},
    {"/cgi-bin/./kvlinfos.txt", {kFileSecret}},
    {"/cgi-bin/%6bvlinfos.txt", {kFileSecret}},
    {"/cgi-bin/kvlinfos%2etxt", {kFileSecret}},
    {"/cgi-bin/sub/../kvlinfos.txt", {kFileSecret}},
    {"/cgi-bin/module/../kvlinfos.txt", {kFileSecret}},
    {"/cgi-bin/kvlinfos.txt?KVL_SITE=1", {kFileSecret}},
    {"/cgi-bin/module.cpp", {kSourceSecret}},
    {"/cgi-bin/module-inspect", kReport},
    {"/cgi-bin/module-inspect?KVL_SITE=1234567&KVL_RANG=32", kReport},
    {"/cgi-bin/", kNames},
    {"/cgi-bin/?C=M;O=A", kNames},
    {"/cgi-bin/sub/", {"secret.txt"}},
    {"/cgi-bin/sub/secret.txt", {kSubSecret}},
};

class RefusalTest : public WebServerTestBase {
protected:
    void prepare() override {
        ASSERT_EQ(prepare_site(kWorkRoot, "refusal-" + GetParam(), kModule501, {{"index.html", "shop\n"}}, &site), "");
        ASSERT_EQ(fill_cgi_folder(site), "");
    }

    // Each request of the table is refused (403: neither handed out nor
    // tried as a program) and its answer holds none of its giveaways.
    void expect_all_refused() {
        for (const Refused& r : kRefused) {
            Answer a = raw_get(site.port, r.path);
            EXPECT_EQ(a.status, 403)
                << r.path << ": " << a.head << "\n" << escape_bytes(a.body.substr(0, 400)) << logs();
            for (const std::string& text : r.giveaways)
                EXPECT_EQ(a.body.find(text), std::string::npos) << r.path << " gave away \"" << text << "\":\n"
                                                                << escape_bytes(a.body.substr(0, 400));
        }
    }
};

using CgiFolderTest = RefusalTest;

// The program itself still runs beside the refused files: the refusals
// come from the configuration, not from a site that answers nothing.
TEST_P(CgiFolderTest, OnlyTheProgramRunsOfTheCgiFolder) {
    Answer run = raw_get(site.port, "/cgi-bin/module?KVL_SITE=1999888");
    EXPECT_EQ(run.status, 200) << run.head << logs();
    EXPECT_NE(run.body.find("<B>KORVEL INPUT ERROR (code "), std::string::npos) << run.body;
    expect_all_refused();
}

// Apache's folder is granted under either CGI module, and Debian's own
// grant of the folder beside the sample does not undo its refusals.
INSTANTIATE_TEST_SUITE_P(Servers, CgiFolderTest,
                         ::testing::Values("lighttpd", "apache", "apache-cgid", "apache-debian", "nginx"),
                         server_test_name);

using NoCgiModuleTest = RefusalTest;

// Before `a2enmod cgi` a stock Debian Apache loads no CGI module: the
// sample must then refuse the folder, the program's binary included.
TEST_P(NoCgiModuleTest, ApacheWithoutACgiModuleHandsOutNothing) {
    for (const char* path : {"/cgi-bin/module", "/cgi-bin/module?KVL_SITE=1999888"}) {
        Answer a = raw_get(site.port, path);
        EXPECT_EQ(a.status, 403) << path << ": " << a.head;
        EXPECT_EQ(a.body.find("\x7f" "ELF"), std::string::npos) << path << " handed out the program's binary";
    }
    expect_all_refused();
}

INSTANTIATE_TEST_SUITE_P(Servers, NoCgiModuleTest, ::testing::Values("apache-without-cgi", "apache-debian-without-cgi"),
                         server_test_name);

}  // namespace
