// The platform services on Linux and other POSIX systems: BSD sockets, the
// resolver, errno and h_errno, and "uname -a" for the operating system.
#include "platform/platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "render/output.h"

const char platform_tag[] = "-OS INCONNU";

bool net_startup() { return true; }

void net_cleanup() {}

int resolve_ipv4(const char* host, std::uint32_t* addr_be) {
    const hostent* entry = gethostbyname(host);
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr ||
        entry->h_length != 4)
        return -1;
    std::memcpy(addr_be, entry->h_addr_list[0], 4);
    return 0;
}

int open_stream_socket() {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    // select() cannot watch a descriptor beyond its set.
    if (sock >= FD_SETSIZE) {
        close(sock);
        errno = EMFILE;
        return -1;
    }
    return sock;
}

int set_nonblocking(int sock, long* saved) {
    int flags = fcntl(sock, F_GETFL);
    if (flags < 0) return -1;
    *saved = flags;
    if (fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) return -2;
    return 0;
}

// A failure leaves the socket non-blocking, which cannot change the probe:
// what follows (select, getsockopt, shutdown, close) waits or not the same
// in either mode, and no byte is read or written.
void restore_blocking(int sock, long saved) { fcntl(sock, F_SETFL, static_cast<int>(saved)); }

int socket_connect(int sock, std::uint32_t addr_be, std::uint16_t port_be) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = port_be;
    address.sin_addr.s_addr = addr_be;
    return connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int wait_writable(int sock, long seconds) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(sock, &writable);
    timeval timeout;
    timeout.tv_sec = seconds;
    timeout.tv_usec = 0;
    return select(sock + 1, nullptr, &writable, nullptr, &timeout);
}

int socket_pending_error(int sock, int* error) {
    socklen_t length = sizeof *error;
    return getsockopt(sock, SOL_SOCKET, SO_ERROR, error, &length);
}

void shutdown_socket(int sock) { shutdown(sock, SHUT_RDWR); }

void close_socket(int sock) { close(sock); }

int last_socket_error() { return errno; }

bool connect_in_progress(int error) { return error == EINPROGRESS; }

long resolver_error() { return h_errno; }

long runtime_errno() { return errno; }

std::uint16_t port_to_network(unsigned value) { return htons(static_cast<std::uint16_t>(value)); }

void binary_standard_input() {}

bool reserved_file_name(const char*) { return false; }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

int open_regular_file(const char* name, std::FILE** file) {
    *file = nullptr;
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOMEM ? -2 : -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    // O_NONBLOCK only kept the open from waiting on a pipe's writer. A
    // regular file's reads never wait, so a failure to clear it cannot
    // matter; it is cleared for the C library's sake alone.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *file = fdopen(fd, "r");
    if (*file != nullptr) return 0;
    int error = errno;
    close(fd);
    return error == ENOMEM ? -2 : -1;
}

void describe_os(bool name_only) {
    emit_text("<br><CENTER><B>\n");
    // "uname -a" less its host name (-n) and kernel build (-v).
    const char* command = name_only ? "uname -srmo" : "uname -a";
    if (output_to_sink()) {
        // The answer is not standard output (a FastCGI request): the
        // command's text is taken and written in its place.
        if (std::FILE* pipe = popen(command, "r")) {
            char chunk[512];
            std::size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) emit_text(std::string_view(chunk, got));
            pclose(pipe);
        }
    } else {
        // The command writes to the same standard output: what the page
        // wrote so far must reach it first.
        flush_output();
        // The command's status is not the run's: a command that cannot
        // start or fails leaves the block empty and the page goes on, as
        // when the pipe above cannot be opened. An output that cannot be
        // written (the shopper left) still ends the run with status 1: the
        // rest of the page fails on the same closed output.
        int status = std::system(command);
        (void)status;
    }
    emit_text("</B></CENTER>\n");
}
