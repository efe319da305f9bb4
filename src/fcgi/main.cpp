// module-fcgi: the runs of the CGI program served one request at a time from
// a long-lived FastCGI responder. Each request is one run of run_module with
// the request's parameters as its whole environment, its body as standard
// input and no command-line words; the answer and the error stream go to
// the request's own streams, the exit status to its application status.
//
// usage: module-fcgi [--listen ADDRESS]
//   Without --listen the listening socket is descriptor 0, the FastCGI
//   convention (spawn-fcgi, a web server's process manager, a systemd
//   socket unit). ADDRESS is a Unix socket path, or host:port (":port" for
//   every address). Over TCP set FCGI_WEB_SERVER_ADDRS to the web servers'
//   addresses: only they may connect.
#include <fcgiapp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "driver/program.h"
#include "platform/platform.h"

namespace {

constexpr char kUsage[] = "usage: module-fcgi [--listen ADDRESS]\n";

constexpr char kHelp[] =
    "usage: module-fcgi [--listen ADDRESS]\n"
    "Serves the runs of module as a FastCGI responder, one request at a time:\n"
    "each request is answered exactly as module answers it as a CGI program,\n"
    "with the request's parameters as its whole environment.\n"
    "  --listen ADDRESS  listen on a Unix socket path or host:port (\":port\"\n"
    "                    for every address) instead of descriptor 0\n"
    "  --help, --version\n"
    "Over TCP, FCGI_WEB_SERVER_ADDRS must name the web servers' addresses.\n";

// The request in hand: its parameters and its body's stream. Set for one
// run, cleared after it; nothing else of a request stays here.
FCGX_Request* current = nullptr;

const char* request_parameter(const char* name) { return FCGX_GetParam(name, current->envp); }

std::size_t read_request_body(char* buffer, std::size_t size) {
    int got = FCGX_GetStr(buffer, static_cast<int>(size), current->in);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// SIGTERM ends the process at once while it waits for a connection, and
// otherwise after the request in hand. A request is in hand as soon as
// libfcgi has accepted its connection (ipcFd set), before its params are
// read: ending then would drop a request the web server has already
// handed over. A connection the web server keeps (FCGI_KEEP_CONN) holds no
// request until the next one's first record is in (isBeginProcessed):
// waiting on it is waiting too. While a request runs the signal is blocked
// (a probe's wait must not end early); it is taken once the answer is
// finished.
//
// libfcgi sets ipcFd only after its accept() returns, and a signal that
// comes as accept() ends is taken before that: the connection is then
// already the process's descriptor `connection_fd`, the lowest one free
// when the wait began (a connection takes the lowest free descriptor, and
// nothing else opens one while the process waits). Its being open says
// the request is in hand.
FCGX_Request* accepting = nullptr;
volatile std::sig_atomic_t connection_fd = -1;
volatile std::sig_atomic_t on_kept_connection = 0;
volatile std::sig_atomic_t terminate_requested = 0;

bool connection_accepted() {
    return accepting->ipcFd >= 0 || (connection_fd >= 0 && fcntl(connection_fd, F_GETFD) != -1);
}

// The descriptor that a connection accepted now gets: the kept one, whose
// number a new connection takes again once it closes, or the lowest free.
int next_connection_fd(const FCGX_Request& request) {
    if (request.ipcFd >= 0) return request.ipcFd;
    int fd = fcntl(request.listen_sock, F_DUPFD, 0);
    if (fd >= 0) close(fd);
    return fd;
}

extern "C" void on_terminate(int) {
    if (accepting == nullptr || !connection_accepted()) _exit(0);
    if (on_kept_connection != 0 && !accepting->isBeginProcessed) _exit(0);
    terminate_requested = 1;
}

void set_terminate_blocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// One request: the run, then its answer through the request's streams.
void serve_request(FCGX_Request& request) {
    std::string out;
    std::string err;
    current = &request;
    int status = run_module_into(request_parameter, read_request_body, out, err);
    // The run reads no more than CONTENT_LENGTH: the rest of the body is
    // read and dropped, or its records, left on a connection the web
    // server keeps, would end that connection with the requests after it.
    char rest[4096];
    while (FCGX_GetStr(rest, static_cast<int>(sizeof rest), request.in) > 0) {
    }
    current = nullptr;
    // A web server that went away fails these writes: that request alone.
    FCGX_PutStr(out.data(), static_cast<int>(out.size()), request.out);
    FCGX_PutStr(err.data(), static_cast<int>(err.size()), request.err);
    FCGX_SetExitStatus(status, request.out);
}

int serve(int listen_socket) {
    FCGX_Request request;
    if (FCGX_InitRequest(&request, listen_socket, 0) != 0) {
        std::fputs("module-fcgi: cannot set up a request\n", stderr);
        return 1;
    }
    accepting = &request;
    for (;;) {
        // A failure is that connection's alone (garbage, a cut-off record).
        connection_fd = next_connection_fd(request);
        if (FCGX_Accept_r(&request) == 0) {
            set_terminate_blocked(true);
            on_kept_connection = 0;
            try {
                serve_request(request);
            } catch (...) {
                // run_module answers a lack of memory itself; nothing else
                // is thrown, and a request must never end the process.
                reset_run();
            }
            FCGX_Finish_r(&request);
            on_kept_connection = request.ipcFd >= 0 ? 1 : 0;
            set_terminate_blocked(false);
        }
        if (terminate_requested != 0) return 0;
    }
}

// The socket of --listen: a Unix socket at a path (a file there is
// replaced), or host:port over TCP, ":port" for every address; any text
// with a ":" that does not start with "/" or "." is host:port. Returns the
// descriptor, or -1 with errno. (libfcgi's own opener ends the process on
// a failure, with errno as its exit status and a message of its own.)
int open_listen_socket(const char* address) {
    const char* colon = std::strrchr(address, ':');
    if (colon == nullptr || address[0] == '/' || address[0] == '.') {
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        std::size_t length = std::strlen(address);
        if (length == 0 || length >= sizeof local.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(local.sun_path, address, length + 1);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        unlink(address);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, 128) != 0) {
            int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    const std::string host(address, static_cast<std::size_t>(colon - address));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // The resolver takes any number for a port, 99999 too: 1 to 65535 only.
    long port = 0;
    for (const char* p = colon + 1; *p != '\0' && port <= 65535; ++p)
        port = *p >= '0' && *p <= '9' ? port * 10 + (*p - '0') : 65536;
    if (port < 1 || port > 65535 ||
        getaddrinfo(host.empty() ? nullptr : host.c_str(), colon + 1, &hints, &found) != 0) {
        errno = EINVAL;
        return -1;
    }
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int error = errno;
    if (fd >= 0) {
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 128) != 0) {
            error = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    errno = error;
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    const char* listen_address = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            print_version("module-fcgi");
            return 0;
        }
        if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc && listen_address == nullptr) {
            listen_address = argv[++i];
            continue;
        }
        std::fputs(kUsage, stderr);
        return 2;
    }
    ignore_broken_pipe();
    struct sigaction term {};
    term.sa_handler = on_terminate;
    sigemptyset(&term.sa_mask);
    // A read of a request in hand goes on after the signal: libfcgi would
    // take its EINTR for a broken connection.
    term.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &term, nullptr);
    if (FCGX_Init() != 0) {
        std::fputs("module-fcgi: cannot start the FastCGI library\n", stderr);
        return 1;
    }
    int listen_socket = 0;
    if (listen_address != nullptr) {
        listen_socket = open_listen_socket(listen_address);
        if (listen_socket < 0) {
            std::fprintf(stderr, "module-fcgi: cannot listen on %s: %s\n", listen_address, std::strerror(errno));
            return 1;
        }
    } else if (FCGX_IsCGI()) {
        std::fputs("module-fcgi: descriptor 0 is not a listening socket; start it under a FastCGI process "
                   "manager or give --listen ADDRESS\n",
                   stderr);
        return 2;
    }
    return serve(listen_socket);
}
