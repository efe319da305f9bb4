// Real web servers on 127.0.0.1 running `module` as a CGI program, each
// with a configuration generated into the build folder around the sample
// configuration of deploy/ (its paths replaced by the test's own).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/service.h"

// The folder of one web server's run: the configuration, logs, the
// document root www/ and cgi-bin/ with the program copied in as `module`.
struct WebSite {
    std::string dir;          // under the build folder
    std::string docroot;      // dir + "/www"
    std::string cgi_bin;      // dir + "/cgi-bin"
    unsigned port = 0;        // on 127.0.0.1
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
};

std::unique_ptr<WebServer> make_web_server(const std::string& name);

// Makes the folder `work_root`/`name` afresh with www/ and cgi-bin/, copies
// `program` to cgi-bin/module and the files of `www_files` (name, bytes)
// to www/, and picks a free port. Returns an empty text or why not.
std::string prepare_site(const std::string& work_root, const std::string& name, const std::string& program,
                         const std::vector<std::pair<std::string, std::string>>& www_files, WebSite* site);

// The sample configuration deploy/<file> with its Debian paths replaced.
std::string sample_config(const std::string& file, const std::vector<std::pair<std::string, std::string>>& replace);

// True when every folder from `path` up to "/" can be entered by others,
// so that a server's workers running as another user reach `path`.
bool reachable_by_others(const std::string& path);
