/*
 * Turns the sample configurations of the deploy folder into running lighttpd, Apache and nginx
 * servers on 127.0.0.1. A prepare function first fills a WebSite with fresh folders, the program,
 * a parameter file and a free port; make_web_server then picks the server by name, and its start
 * takes that site. start swaps the Debian paths of the sample for the site's own, brings up a
 * separate backend first where the mode has one, then launches the web server and waits for its
 * port. Failures travel as texts, with an empty string for success, so a later step runs only
 * while `why` is empty. stop goes the other way: web server, backend, socket folder.
 */
#include "webservers/webservers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kDeployDir = DEPLOY_DIR;

// A file that cannot be opened reads as an empty string, not as an error. The logs() methods count
// on this when a server failed before it made its error.log.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search goes on behind the inserted text, so `to` may hold `from`: "/usr/lib/cgi-bin" becomes
// "/w/root/usr/lib/cgi-bin" once, where a search from the same place would never end. `from` must
// not be empty, since an empty text is found at every position.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// Turns the status of write_file into the error text that the start methods chain on.
std::string write(const std::string& path, const std::string& text) {
    if (write_file(path, text) != 0) return "cannot write " + path;
    return "";
}

// The Debian paths of the sample configurations, and the site's own.
std::vector<std::pair<std::string, std::string>> site_paths(const WebSite& site) {
    // The left sides are matched as plain text, so a sample has to spell these paths exactly this
    // way for the site's own to take their place.
    return {{"/usr/lib/cgi-bin", site.cgi_bin}, {"/etc/module/kvlinfos.txt", site.parameter_file}};
}

// The file name of the sample configuration of a mode.
std::string sample_file(bool fcgi) { return fcgi ? "module-fcgi.conf" : "module-cgi.conf"; }

// A socket path has at most 107 bytes: the sockets of a site go to a
// folder of /tmp, which a server's workers running as another user enter.
std::string make_socket_dir(std::unique_ptr<ScopedTempDir>* dir) {
    *dir = std::make_unique<ScopedTempDir>();
    // The caller's pointer owns the folder, which has to outlive every process that uses a socket
    // in it; the stop methods therefore reset it last.
    if ((*dir)->path.empty()) return "no temporary folder: " + (*dir)->error;
    chmod((*dir)->path.c_str(), 0755);
    return "";
}

// module-fcgi on the Unix socket `socket`, started by hand (--listen) or,
// with `spawn`, under spawn-fcgi with the socket as its descriptor 0; the
// socket open to every user, as a web server's workers run as another.
class FcgiBackend {
public:
    // With -n spawn-fcgi does not fork but becomes the program, so service_ holds module-fcgi
    // itself in both cases and stop() or kill() reaches it. Returning without an error means that
    // the socket exists, so a web server started next can connect at once.
    std::string start(const std::string& program, const std::string& socket, bool spawn, const std::string& log) {
        std::string why;
        if (spawn) {
            std::string spawner = find_system_program("spawn-fcgi");
            if (spawner.empty()) return "spawn-fcgi is not installed (Debian package spawn-fcgi)";
            why = service_.start(spawner, {"-n", "-s", socket, "-M", "0666", "--", program}, log);
        } else {
            why = service_.start(program, {"--listen", socket}, log);
        }
        if (!why.empty()) return why;
        // Waits up to 5 seconds (250 times 20 ms) for the socket file and gives up early when the
        // process has ended. The file is looked for once more below, because the loop ends for any
        // of the three reasons.
        for (int i = 0; i < 250 && !fs::exists(socket) && service_.running(); ++i) usleep(20000);
        if (!fs::exists(socket)) return "module-fcgi did not make its socket: " + service_.log();
        // The --listen start passes no mode for the socket, unlike -M above, so it is set here for
        // both. On Linux, connecting to a Unix socket needs write permission on its file.
        chmod(socket.c_str(), 0666);
        return "";
    }
    // The same on 127.0.0.1:`port`, which only 127.0.0.1 may connect to.
    std::string start_tcp(const std::string& program, unsigned port, const std::string& log) {
        std::string why = service_.start(program, {"--listen", "127.0.0.1:" + std::to_string(port)}, log,
                                         {"FCGI_WEB_SERVER_ADDRS=127.0.0.1"});
        if (!why.empty()) return why;
        // Over TCP there is no socket file to look for, so the port itself tells when the program
        // is ready.
        if (!service_.wait_for_port("127.0.0.1", port, 10)) return "module-fcgi did not listen: " + service_.log();
        return "";
    }
    // Also called for a backend that this mode never started, so stopping an idle Service has to
    // do no harm.
    void stop() { service_.stop(SIGTERM, 5); }
    // SIGKILL, as a crash or the OOM killer ends it. False when it was not running.
    bool kill() {
        if (!service_.running()) return false;
        service_.kill_all();
        return true;
    }
    std::string log() const { return service_.log(); }

private:
    Service service_;
};

// The text without its lines that hold `needle`.
std::string drop_lines(const std::string& text, const std::string& needle) {
    // Whole lines go, so this suits only settings that stand on a line of their own. Each kept
    // line ends with a line feed, even if the last one of `text` had none.
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) == std::string::npos) kept += line + "\n";
    return kept;
}

// lighttpd runs `module` with mod_cgi, or starts module-fcgi itself
// (bin-path, max-procs), or connects to the socket of a module-fcgi
// started beside it, as the sample's comments tell for the socket unit.
class Lighttpd : public WebServer {
public:
    // kCgi needs no socket. In kFcgi lighttpd makes the socket and starts the program named in the
    // sample; in kFcgiSocket backend_ does both before lighttpd starts.
    enum Mode { kCgi, kFcgi, kFcgiSocket };
    explicit Lighttpd(Mode mode) : mode_(mode) {}
    std::string name() const override {
        return mode_ == kCgi ? "lighttpd" : mode_ == kFcgi ? "lighttpd-fcgi" : "lighttpd-socket-fcgi";
    }
    // An empty text means that the server can run on this machine; otherwise it tells what is
    // missing.
    std::string unavailable() const override {
        return find_system_program("lighttpd").empty() ? "lighttpd is not installed (Debian package lighttpd)" : "";
    }
    std::string start(const WebSite& site) override {
        // Kept before anything can fail, since logs() finds error.log through site_ and is called
        // from the failure path below.
        site_ = site;
        const bool fcgi_ = mode_ != kCgi;
        auto paths = site_paths(site);
        if (fcgi_) {
            std::string why = make_socket_dir(&socket_dir_);
            if (!why.empty()) return why;
            std::string socket = socket_dir_->path + "/module-fcgi.socket";
            // These pairs add to the paths of the site, so the sample names the freshly built
            // program and a socket in the temporary folder instead of the installed ones.
            paths.emplace_back("/usr/bin/module-fcgi", site.fcgi_program);
            paths.emplace_back("/run/lighttpd/module-fcgi.socket", socket);
            if (mode_ == kFcgiSocket) why = backend_.start(site.fcgi_program, socket, false, site.dir + "/module-fcgi.log");
            if (!why.empty()) return why;
        }
        std::string snippet = sample_config("lighttpd/" + sample_file(fcgi_), paths);
        // With bin-path left in, lighttpd would start processes of its own instead of connecting
        // to the one backend_ runs; max-procs only counts such processes.
        if (mode_ == kFcgiSocket) snippet = drop_lines(drop_lines(snippet, "\"bin-path\""), "\"max-procs\"");
        // Log, pid file and uploads all go below site.dir, so lighttpd runs without root and
        // leaves the system's folders alone. The sample is included unchanged but for its paths,
        // as a merchant's configuration would include it.
        std::string conf =
            "server.document-root = \"" + site.docroot + "\"\n"
            "server.bind = \"127.0.0.1\"\n"
            "server.port = " + std::to_string(site.port) + "\n"
            "server.errorlog = \"" + site.dir + "/error.log\"\n"
            "server.pid-file = \"" + site.dir + "/lighttpd.pid\"\n"
            "server.upload-dirs = ( \"" + site.dir + "\" )\n"
            "index-file.names = ( \"index.html\" )\n"
            "mimetype.assign = ( \".html\" => \"text/html; charset=windows-1252\", \".png\" => \"image/png\" )\n"
            "include \"" + site.dir + "/" + sample_file(fcgi_) + "\"\n";
        std::string why = write(site.dir + "/" + sample_file(fcgi_), snippet);
        if (why.empty()) why = write(site.dir + "/lighttpd.conf", conf);
        if (!why.empty()) return why;
        // -D keeps lighttpd in the foreground. As a daemon it would leave the process that
        // service_ started, and stop() would signal one that has already ended.
        why = service_.start(find_system_program("lighttpd"), {"-D", "-f", site.dir + "/lighttpd.conf"},
                             site.dir + "/server.log");
        if (!why.empty()) return why;
        if (!service_.wait_for_port("127.0.0.1", site.port, 10)) return "lighttpd did not come up: " + logs();
        return "";
    }
    void stop() override {
        // lighttpd ends the module-fcgi processes it started.
        service_.stop(SIGTERM, 5);
        // Only after the web server, so that no request it is still answering loses its backend.
        // In the other two modes backend_ is idle, and resetting an empty socket_dir_ does
        // nothing.
        backend_.stop();
        socket_dir_.reset();
    }
    std::string logs() const override {
        return service_.log() + read_all(site_.dir + "/error.log") + backend_.log();
    }

private:
    Mode mode_;
    Service service_;
    FcgiBackend backend_;
    std::unique_ptr<ScopedTempDir> socket_dir_;
    WebSite site_;
};

// Debian's own configuration of the CGI folder, which a stock Apache
// enables, read after the sample as a2enconf orders their names.
const std::string kDebianCgiConf = "/etc/apache2/conf-available/serve-cgi-bin.conf";

// Runs Apache from a configuration written from nothing rather than from /etc/apache2, so the CGI
// module is loaded only when cgi_ names one. That is what makes the variants without a CGI module
// possible on a machine where the module is installed.
class Apache : public WebServer {
public:
    // `cgi`: the CGI module loaded, "cgi", "cgid" or "" for none;
    // `debian_conf`: Debian's serve-cgi-bin.conf beside the sample;
    // `fcgi`: the FastCGI sample in place of the CGI one.
    Apache(const std::string& name, const std::string& cgi, bool debian_conf, bool fcgi = false)
        : name_(name), cgi_(cgi), debian_conf_(debian_conf), fcgi_(fcgi) {}
    std::string name() const override { return name_; }
    std::string unavailable() const override {
        if (find_system_program("apache2").empty()) return "Apache httpd is not installed (Debian package apache2)";
        // Asked only when a module is wanted: with an empty cgi_ the path would end in "mod_.so",
        // and the variants without CGI would be reported as unavailable.
        if (!cgi_.empty() && !fs::exists(module_file())) return "mod_" + cgi_ + " is missing";
        if (fcgi_ && !fs::exists("/usr/lib/apache2/modules/mod_proxy_fcgi.so")) return "mod_proxy_fcgi is missing";
        if (debian_conf_ && !fs::exists(kDebianCgiConf)) return kDebianCgiConf + " is missing";
        return "";
    }
    std::string start(const WebSite& site) override {
        site_ = site;
        // As root, Apache runs its children (and the CGI programs) as
        // www-data, which must reach the site's folders.
        bool root = geteuid() == 0;
        // FastCGI mode is exempt, since module-fcgi is started by backend_ as the current user and
        // not by Apache's www-data children. The SKIP: at the start of the text sets this case
        // apart from a real failure.
        if (root && !fcgi_ && !reachable_by_others(site.cgi_bin))
            return "SKIP: as root Apache runs CGI programs as www-data, which cannot reach " + site.cgi_bin;
        auto paths = site_paths(site);
        if (fcgi_) {
            std::string why = make_socket_dir(&socket_dir_);
            if (!why.empty()) return why;
            std::string socket = socket_dir_->path + "/module-fcgi.socket";
            paths.emplace_back("/run/module-fcgi.socket", socket);
            why = backend_.start(site.fcgi_program, socket, false, site.dir + "/module-fcgi.log");
            if (!why.empty()) return why;
        }
        std::string snippet = sample_config("apache/" + sample_file(fcgi_), paths);
        const std::string mods = "/usr/lib/apache2/modules/";
        // Lock files, pid file and log stay below site.dir, away from the system's run folders.
        // /dev/null stands in for the mime.types file that mod_mime would otherwise look for under
        // ServerRoot and fail without. User and Group are written only for root, as no other user
        // can switch to www-data.
        std::string conf =
            "ServerRoot \"" + site.dir + "\"\n"
            "ServerName 127.0.0.1\n"
            "Listen 127.0.0.1:" + std::to_string(site.port) + "\n"
            "LoadModule mpm_prefork_module " + mods + "mod_mpm_prefork.so\n"
            "LoadModule authz_core_module " + mods + "mod_authz_core.so\n"
            "LoadModule mime_module " + mods + "mod_mime.so\n" +
            std::string(cgi_.empty() ? "" : "LoadModule " + cgi_ + "_module " + module_file() + "\n") +
            "StartServers 2\nMinSpareServers 1\nMaxSpareServers 4\n"
            "PidFile \"" + site.dir + "/apache.pid\"\n"
            "Mutex file:" + site.dir + " default\n"
            "DefaultRuntimeDir \"" + site.dir + "\"\n"
            "ErrorLog \"" + site.dir + "/error.log\"\n"
            "LogLevel warn\n"
            "TypesConfig /dev/null\n"
            "AddType \"text/html; charset=windows-1252\" .html\n" +
            std::string(root ? "User www-data\nGroup www-data\n" : "") +
            "DocumentRoot \"" + site.docroot + "\"\n"
            "<Directory \"" + site.docroot + "\">\n    Require all granted\n</Directory>\n"
            "Include \"" + site.dir + "/" + sample_file(fcgi_) + "\"\n";
        std::string why = write(site.dir + "/" + sample_file(fcgi_), snippet);
        if (debian_conf_) {
            std::string debian = read_all(kDebianCgiConf);
            // Without this the copy would grant the real /usr/lib/cgi-bin and say nothing about
            // the site's folder. Its Include follows the sample's, so its directives for the same
            // folder are merged after those of the sample.
            replace_all(debian, "/usr/lib/cgi-bin", site.cgi_bin);
            if (why.empty()) why = write(site.dir + "/serve-cgi-bin.conf", debian);
            conf += "Include \"" + site.dir + "/serve-cgi-bin.conf\"\n";
        }
        if (why.empty()) why = write(site.dir + "/apache2.conf", conf);
        if (!why.empty()) return why;
        // -DFOREGROUND keeps the parent process under service_, so that SIGTERM in stop() reaches
        // it. The two variables are ones that Debian's envvars file normally sets for its
        // configurations; here both name the site's folder.
        why = service_.start(find_system_program("apache2"), {"-f", site.dir + "/apache2.conf", "-DFOREGROUND"},
                             site.dir + "/server.log", {"APACHE_LOG_DIR=" + site.dir, "APACHE_RUN_DIR=" + site.dir});
        if (!why.empty()) return why;
        if (!service_.wait_for_port("127.0.0.1", site.port, 15)) return "Apache did not come up: " + logs();
        return "";
    }
    void stop() override {
        // Apache's own graceful end (SIGTERM to the parent) stops its children.
        service_.stop(SIGTERM, 10);
        backend_.stop();
        socket_dir_.reset();
    }
    std::string logs() const override {
        return service_.log() + read_all(site_.dir + "/error.log") + backend_.log();
    }

private:
    std::string module_file() const { return "/usr/lib/apache2/modules/mod_" + cgi_ + ".so"; }

    std::string name_;
    std::string cgi_;
    bool debian_conf_;
    bool fcgi_;
    Service service_;
    FcgiBackend backend_;
    std::unique_ptr<ScopedTempDir> socket_dir_;
    WebSite site_;
};

// nginx runs `module` through fcgiwrap, or hands the URL to module-fcgi
// on a Unix socket under spawn-fcgi, or to an upstream of two module-fcgi
// processes over TCP that nginx tries in turn (fastcgi_next_upstream).
class Nginx : public WebServer {
public:
    enum Backend { kFcgiwrap, kSpawnFcgi, kUpstreamPair };
    explicit Nginx(Backend backend) : backend_kind_(backend) {}
    std::string name() const override {
        return backend_kind_ == kFcgiwrap ? "nginx" : backend_kind_ == kSpawnFcgi ? "nginx-fcgi" : "nginx-upstream-fcgi";
    }
    std::string unavailable() const override {
        if (find_system_program("nginx").empty()) return "nginx is not installed (Debian package nginx)";
        // Each mode asks only for the helper it starts; the upstream pair runs module-fcgi
        // directly and needs neither of them.
        if (backend_kind_ == kSpawnFcgi && find_system_program("spawn-fcgi").empty())
            return "spawn-fcgi is not installed (Debian package spawn-fcgi)";
        if (backend_kind_ == kFcgiwrap && find_system_program("fcgiwrap").empty())
            return "fcgiwrap is not installed (Debian package fcgiwrap)";
        if (!fs::exists("/etc/nginx/fastcgi_params")) return "/etc/nginx/fastcgi_params is missing";
        return "";
    }
    std::string start(const WebSite& site) override {
        site_ = site;
        std::string why = make_socket_dir(&socket_dir_);
        if (!why.empty()) return why;
        auto paths = site_paths(site);
        std::string socket;
        std::string upstream;
        std::vector<unsigned> ports;
        if (backend_kind_ == kFcgiwrap) {
            socket = socket_dir_->path + "/fcgiwrap.socket";
            paths.emplace_back("/run/fcgiwrap.socket", socket);
        } else if (backend_kind_ == kSpawnFcgi) {
            socket = socket_dir_->path + "/module-fcgi.socket";
            paths.emplace_back("/run/module-fcgi.socket", socket);
        } else {
            // The scale-out setup of docs/developers.md: the sample's fastcgi_pass aimed
            // at the upstream.
            while (ports.size() < 2) {
                unsigned port = free_loopback_port();
                if (port == 0) return "no free port";
                // Nothing holds a port between two calls, so the same one may come back. With
                // 40001, 40001 and 40007 in turn, the second is dropped and the pair is 40001 and
                // 40007.
                if (ports.empty() || ports[0] != port) ports.push_back(port);
            }
            // Stays empty in the other modes. It is put into the http block before the server
            // block, since nginx does not accept an upstream inside a server.
            upstream = "    upstream module_fcgi {\n";
            for (unsigned port : ports) upstream += "        server 127.0.0.1:" + std::to_string(port) + ";\n";
            upstream += "    }\n";
            // The whole directive is replaced, not just the socket path, because "unix:" must go
            // too. With error and timeout listed, a request whose backend was killed is tried on
            // the other one.
            paths.emplace_back("fastcgi_pass unix:/run/module-fcgi.socket;",
                               "fastcgi_pass module_fcgi;\n    fastcgi_next_upstream error timeout;");
        }
        std::string snippet = sample_config("nginx/" + sample_file(backend_kind_ != kFcgiwrap), paths);
        // The samples include /etc/nginx/fastcgi_params by its full path,
        // which holds wherever the configuration that includes them lies.
        why = write(site.dir + "/module.conf", snippet);
        std::string d = site.dir;
        // "daemon off" keeps the master process under service_, and the temporary paths let nginx
        // run without root. Started as root, the workers stay root, so they can open fcgiwrap's
        // socket, whose mode is left as fcgiwrap made it.
        std::string conf =
            "worker_processes 1;\n"
            "daemon off;\n"
            "pid " + d + "/nginx.pid;\n"
            "error_log " + d + "/error.log warn;\n" +
            std::string(geteuid() == 0 ? "user root;\n" : "") +
            "events { worker_connections 64; }\n"
            "http {\n"
            "    access_log off;\n"
            "    client_body_temp_path " + d + "/client_body;\n"
            "    proxy_temp_path " + d + "/proxy;\n"
            "    fastcgi_temp_path " + d + "/fastcgi;\n"
            "    uwsgi_temp_path " + d + "/uwsgi;\n"
            "    scgi_temp_path " + d + "/scgi;\n"
            "    types { \"text/html; charset=windows-1252\" html; }\n" + upstream +
            "    server {\n"
            "        listen 127.0.0.1:" + std::to_string(site.port) + ";\n"
            "        root " + site.docroot + ";\n"
            "        include " + d + "/module.conf;\n"
            "    }\n"
            "}\n";
        if (why.empty()) why = write(d + "/nginx.conf", conf);
        if (!why.empty()) return why;
        if (backend_kind_ == kSpawnFcgi) {
            why = backends_[0].start(site.fcgi_program, socket, true, d + "/module-fcgi.log");
        } else if (backend_kind_ == kUpstreamPair) {
            // Stops at the first backend that fails, so `why` keeps that one's reason. Each has
            // its own log file.
            for (std::size_t n = 0; n < ports.size() && why.empty(); ++n)
                why = backends_[n].start_tcp(site.fcgi_program, ports[n], d + "/module-fcgi-" + std::to_string(n) + ".log");
        } else {
            why = wrap_.start(find_system_program("fcgiwrap"), {"-c", "2", "-s", "unix:" + socket},
                              d + "/fcgiwrap.log");
            // Up to 4 seconds (200 times 20 ms), and no wait at all when fcgiwrap could not be
            // started.
            for (int i = 0; why.empty() && i < 200 && !fs::exists(socket); ++i) usleep(20000);
            if (why.empty() && !fs::exists(socket)) why = "fcgiwrap did not make its socket: " + wrap_.log();
        }
        if (!why.empty()) return why;
        // -e names the log for messages written before the configuration is read; without it nginx
        // tries its built-in path, which an ordinary user often cannot write.
        why = service_.start(find_system_program("nginx"), {"-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"},
                             d + "/server.log");
        if (!why.empty()) return why;
        if (!service_.wait_for_port("127.0.0.1", site.port, 10)) return "nginx did not come up: " + logs();
        return "";
    }
    void stop() override {
        // SIGQUIT lets nginx finish the requests it is answering, where SIGTERM would cut them
        // off. The backends must therefore still be there until this returns.
        service_.stop(SIGQUIT, 5);
        wrap_.stop(SIGTERM, 5);
        for (FcgiBackend& b : backends_) b.stop();
        socket_dir_.reset();
    }
    // False for an index beyond the array and for a backend that is not running. Under fcgiwrap
    // that is both of them; under spawn-fcgi only index 0 can be killed.
    bool kill_backend(std::size_t n) override { return n < std::size(backends_) && backends_[n].kill(); }
    std::string logs() const override {
        std::string text = service_.log() + read_all(site_.dir + "/error.log") + wrap_.log();
        for (const FcgiBackend& b : backends_) text += b.log();
        return text;
    }

private:
    Backend backend_kind_;
    Service service_;
    Service wrap_;
    // The spawn-fcgi mode uses only the first, the upstream pair both, and the fcgiwrap mode none.
    FcgiBackend backends_[2];
    std::unique_ptr<ScopedTempDir> socket_dir_;
    WebSite site_;
};

}  // namespace

// An unknown name gives a null pointer. The Apache variants take their name along because it
// cannot be told from their flags; the other classes derive theirs from the mode, so both places
// must agree on the spelling.
std::unique_ptr<WebServer> make_web_server(const std::string& name) {
    if (name == "lighttpd") return std::make_unique<Lighttpd>(Lighttpd::kCgi);
    if (name == "lighttpd-fcgi") return std::make_unique<Lighttpd>(Lighttpd::kFcgi);
    if (name == "lighttpd-socket-fcgi") return std::make_unique<Lighttpd>(Lighttpd::kFcgiSocket);
    if (name == "apache-fcgi") return std::make_unique<Apache>(name, "", false, true);
    if (name == "nginx-fcgi") return std::make_unique<Nginx>(Nginx::kSpawnFcgi);
    if (name == "nginx-upstream-fcgi") return std::make_unique<Nginx>(Nginx::kUpstreamPair);
    if (name == "apache") return std::make_unique<Apache>(name, "cgi", false);
    if (name == "apache-cgid") return std::make_unique<Apache>(name, "cgid", false);
    if (name == "apache-debian") return std::make_unique<Apache>(name, "cgi", true);
    if (name == "apache-without-cgi") return std::make_unique<Apache>(name, "", false);
    if (name == "apache-debian-without-cgi") return std::make_unique<Apache>(name, "", true);
    if (name == "nginx") return std::make_unique<Nginx>(Nginx::kFcgiwrap);
    return nullptr;
}

// GoogleTest does not accept a hyphen in a parameter's name: "apache-debian-without-cgi" becomes
// "apache_debian_without_cgi".
std::string server_test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

bool fastcgi_mode(const std::string& name) {
    // The length test comes first because size() - 5 would wrap around for a shorter name and
    // compare would throw. "nginx-fcgi" ends in "-fcgi" and is true; "apache-without-cgi" ends in
    // "t-cgi" and is false.
    return name.size() > 5 && name.compare(name.size() - 5, 5, "-fcgi") == 0;
}

// The pairs are applied in their order, each to the whole text so far. A replacement must not hold
// the left side of a later pair, or it would be changed again.
std::string sample_config(const std::string& file, const std::vector<std::pair<std::string, std::string>>& replace) {
    std::string text = read_all(kDeployDir + "/" + file);
    for (const auto& [from, to] : replace) replace_all(text, from, to);
    return text;
}

// Climbs from the path to the root, which is its own parent, and wants the search permission for
// others on each step. One closed folder is enough: below a /root of mode 0700 everything is
// unreachable. Access through the owner or the group is not considered, so the answer may be
// stricter than needed.
bool reachable_by_others(const std::string& path) {
    for (fs::path p = fs::absolute(path); ; p = p.parent_path()) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (p == p.parent_path()) return true;
    }
}

namespace {

// The site's folders afresh, its www/ files and a free port.
std::string make_site_folders(const std::string& work_root, const std::string& name,
                              const std::vector<std::pair<std::string, std::string>>& www_files, WebSite* site) {
    std::error_code ec;
    site->dir = work_root + "/" + name;
    site->docroot = site->dir + "/www";
    // Removes what an earlier run left under the same name, so two sites in use at once need
    // different names. An empty name would remove the work folder itself.
    fs::remove_all(site->dir, ec);
    fs::create_directories(site->docroot, ec);
    if (ec) return "cannot make " + site->dir + ": " + ec.message();
    // Set explicitly, since the umask may have taken the permissions of others away. Folders above
    // work_root are left as they are; reachable_by_others finds out whether those let www-data
    // through.
    for (const auto& d : {work_root, site->dir, site->docroot}) chmod(d.c_str(), 0755);
    for (const auto& [file, bytes] : www_files) {
        if (write_file(site->docroot + "/" + file, bytes) != 0) return "cannot write " + file;
        chmod((site->docroot + "/" + file).c_str(), 0644);
    }
    // The port is only found free, not reserved, and another process could take it before the
    // server binds it.
    site->port = free_loopback_port();
    return site->port == 0 ? "no free port" : "";
}

}  // namespace

std::string prepare_site(const std::string& work_root, const std::string& name, const std::string& program,
                         const std::vector<std::pair<std::string, std::string>>& www_files, WebSite* site) {
    // Leaves fcgi_program alone; a caller that wants FastCGI mode sets it afterwards. The
    // parameter file lies beside cgi-bin and www, not inside either, so no URL maps to it through
    // those folders.
    std::string why = make_site_folders(work_root, name, www_files, site);
    if (!why.empty()) return why;
    std::error_code ec;
    site->cgi_bin = site->dir + "/cgi-bin";
    site->parameter_file = site->dir + "/kvlinfos.txt";
    fs::create_directories(site->cgi_bin, ec);
    if (ec) return "cannot make " + site->cgi_bin + ": " + ec.message();
    chmod(site->cgi_bin.c_str(), 0755);
    // A copy of the site's own, so the mode set below does not touch the built program.
    fs::copy_file(program, site->cgi_bin + "/module", fs::copy_options::overwrite_existing, ec);
    if (ec) return "cannot copy " + program + ": " + ec.message();
    chmod((site->cgi_bin + "/module").c_str(), 0755);
    why = write(site->parameter_file, read_all(kDeployDir + "/kvlinfos.txt"));
    chmod(site->parameter_file.c_str(), 0644);
    return why;
}

std::string prepare_package_site(const std::string& work_root, const std::string& name, const std::string& deb,
                                 const std::vector<std::pair<std::string, std::string>>& www_files, WebSite* site) {
    std::string why = make_site_folders(work_root, name, www_files, site);
    if (!why.empty()) return why;
    std::string root = site->dir + "/root";
    std::string dpkg = find_system_program("dpkg-deb");
    if (dpkg.empty()) return "no dpkg-deb";
    ProgramRun run;
    run.program = dpkg;
    // -x only unpacks the files: nothing is installed, no script of the package runs and root is
    // not needed. The modes then come from the package, so the site is tested with those a
    // merchant would get.
    run.args = {"-x", deb, root};
    // dpkg-deb starts tar, which it looks up through PATH.
    run.env = {minimal_path()};
    RunResult unpacked = run_program(run);
    if (!unpacked.exited || unpacked.exit_status != 0) return "dpkg-deb -x " + deb + ": " + describe_result(unpacked);
    site->cgi_bin = root + "/usr/lib/cgi-bin";
    site->parameter_file = root + "/etc/module/kvlinfos.txt";
    // Checked here so that a package with another layout fails with its own name and the missing
    // path, not later as an odd answer from a web server.
    if (!fs::exists(site->cgi_bin + "/module")) return deb + " has no /usr/lib/cgi-bin/module";
    if (!fs::exists(site->parameter_file)) return deb + " has no /etc/module/kvlinfos.txt";
    return "";
}
