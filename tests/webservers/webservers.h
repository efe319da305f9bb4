// Real web servers on 127.0.0.1 running `module` as a CGI program, or
// handing the same URL to `module-fcgi` (FastCGI mode), each with a
// configuration generated into the build folder around the sample
// configuration of deploy/ (its paths replaced by the test's own).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/service.h"

// The folder of one web server's run: the configuration, logs, the
// document root www/, the folder of the program `module` and the parameter
// file that the configuration names to it in place of the sample's
// /usr/lib/cgi-bin and /etc/module/kvlinfos.txt.
struct WebSite {
    std::string dir;             // under the build folder
    std::string docroot;         // dir + "/www"
    std::string cgi_bin;         // dir + "/cgi-bin", or the package's folder
    std::string parameter_file;  // dir + "/kvlinfos.txt", or the package's file
    unsigned port = 0;           // on 127.0.0.1
    std::string fcgi_program;    // module-fcgi, for a server in FastCGI mode
};

class WebServer {
public:
    virtual ~WebServer() = default;
    virtual std::string name() const = 0;
    // Why it cannot run here (a missing program, a folder its workers cannot
    // reach), or an empty text.
    virtual std::string unavailable() const = 0;
    // Writes the configuration, starts the server and waits until it
    // answers. Returns an empty text or why it did not come up.
    virtual std::string start(const WebSite& site) = 0;
    virtual void stop() = 0;
    // The server's own logs, for failure messages.
    virtual std::string logs() const = 0;
    // Ends the n-th module-fcgi process that the server's fixture started
    // with SIGKILL. False when there is none or it had ended.
    virtual bool kill_backend(std::size_t) { return false; }
};

// "lighttpd", "apache" (with mod_cgi), "nginx", "apache-cgid" (mod_cgid,
// as `a2enmod cgi` gives under a threaded MPM), "apache-without-cgi" (no
// CGI module loaded, as a stock Debian Apache is before `a2enmod cgi`),
// and "apache-debian", "apache-debian-without-cgi": the same with
// Debian's own serve-cgi-bin.conf, which a stock Apache enables, beside
// the sample; "lighttpd-fcgi", "apache-fcgi", "nginx-fcgi": each in
// FastCGI mode around its module-fcgi.conf, running site.fcgi_program
// (lighttpd starts it itself with max-procs, Apache's runs with --listen,
// nginx's under spawn-fcgi on descriptor 0); "lighttpd-socket-fcgi": the
// lighttpd sample without bin-path and max-procs, on the socket of a
// module-fcgi started beside it; "nginx-upstream-fcgi": nginx
// with an upstream of two module-fcgi processes on 127.0.0.1 over TCP
// (FCGI_WEB_SERVER_ADDRS=127.0.0.1). nullptr for any other name.
std::unique_ptr<WebServer> make_web_server(const std::string& name);

// True for the names of servers in FastCGI mode.
bool fastcgi_mode(const std::string& name);

// A server's name as a test name: letters, digits and "_".
std::string server_test_name(const ::testing::TestParamInfo<std::string>& info);

// Makes the folder `work_root`/`name` afresh with www/ and cgi-bin/, copies
// `program` to cgi-bin/module, the sample parameter file of deploy/ (which
// sets nothing) to kvlinfos.txt and the files of `www_files` (name, bytes)
// to www/, and picks a free port. Returns an empty text or why not.
std::string prepare_site(const std::string& work_root, const std::string& name, const std::string& program,
                         const std::vector<std::pair<std::string, std::string>>& www_files, WebSite* site);

// The same with the Debian package `deb` unpacked (dpkg -x) into
// `work_root`/`name`/root in place of the copies: the site runs the
// package's /usr/lib/cgi-bin/module and names it the package's
// /etc/module/kvlinfos.txt. Returns an empty text or why not.
std::string prepare_package_site(const std::string& work_root, const std::string& name, const std::string& deb,
                                 const std::vector<std::pair<std::string, std::string>>& www_files, WebSite* site);

// A test under the web server its parameter names: SetUp makes the
// server, skips the test where it cannot run here, lets the test put its
// site in place (prepare()), then starts the server; TearDown stops it.
class WebServerTestBase : public ::testing::TestWithParam<std::string> {
protected:
    // Fills `site` (and whatever else the test needs before the server
    // starts). A fatal failure or a skip there ends the test.
    virtual void prepare() = 0;

    void SetUp() override {
        server = make_web_server(GetParam());
        ASSERT_NE(server, nullptr);
        std::string why = server->unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        prepare();
        if (HasFatalFailure() || IsSkipped()) return;
        why = server->start(site);
        if (why.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << why.substr(6);
        ASSERT_EQ(why, "");
        started = true;
    }
    void TearDown() override {
        if (started) server->stop();
    }
    std::string logs() const { return server ? server->logs() : ""; }

    std::unique_ptr<WebServer> server;
    WebSite site;
    bool started = false;
};

// The sample configuration deploy/<file> with its Debian paths replaced.
std::string sample_config(const std::string& file, const std::vector<std::pair<std::string, std::string>>& replace);

// True when every folder from `path` up to "/" can be entered by others,
// so that a server's workers running as another user reach `path`.
bool reachable_by_others(const std::string& path);
