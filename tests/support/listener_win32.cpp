// The loopback sockets of the tests on Windows, with the Windows socket
// library: the counting listener, which looks at its stop flag between
// short waits, and the silent server.
#include "support/listener.h"
#include "support/listener_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

// How long the listener thread waits in select() before it looks at the
// stop flag: Windows has no self-pipe to wake it.
constexpr long kPollPeriodMs = 50;

constexpr long kFillWaitMs = 5000;

// The socket library is started once for the test program and left
// running until it ends.
bool socket_library_ready() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(0x0202, &data) == 0;
    }();
    return ready;
}

// Our int handles hold the library's SOCKET values: on 32-bit Windows both
// are 32 bits wide.
SOCKET as_socket(int fd) { return static_cast<SOCKET>(fd); }

// Parses an IPv4 text of 127.0.0.0/8.
bool loopback_address(const std::string& text, sockaddr_in* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    unsigned long value = inet_addr(text.c_str());
    if (value == INADDR_NONE) return false;
    addr->sin_addr.s_addr = value;
    return (ntohl(value) >> 24) == 127;
}

int set_nonblocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on);
}

// The errno-style code of the last socket error.
int socket_errno() {
    switch (WSAGetLastError()) {
        case WSAEADDRINUSE: return EADDRINUSE;
        case WSAEINVAL: return EINVAL;
        case WSAEACCES: return EACCES;
        case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
        default: return EIO;
    }
}

// Waits until the socket is readable; > 0 when it is.
int wait_readable(int fd, long ms) {
    fd_set readable;
    readable.fd_count = 1;
    readable.fd_array[0] = as_socket(fd);
    timeval timeout = {ms / 1000, (ms % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &timeout);
}

int start_connect(int listening_fd) {
    sockaddr_in addr;
    int len = sizeof addr;
    if (getsockname(as_socket(listening_fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return -1;
    if (set_nonblocking(s) != 0 ||
        (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)) {
        closesocket(s);
        return -1;
    }
    return static_cast<int>(s);
}

}  // namespace

bool is_loopback(const std::string& address) {
    sockaddr_in addr;
    return loopback_address(address, &addr);
}

int bind_one(const std::string& address, unsigned port, bool reuse, int* fd) {
    sockaddr_in addr;
    if (!socket_library_ready()) return EIO;
    if (!loopback_address(address, &addr)) return EINVAL;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return socket_errno();
    BOOL on = TRUE;
    if (reuse) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    if (set_nonblocking(s) != 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int error = socket_errno();
        closesocket(s);
        return error;
    }
    *fd = static_cast<int>(s);
    return 0;
}

unsigned bound_port(int fd) {
    sockaddr_in addr;
    int len = sizeof addr;
    if (getsockname(as_socket(fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

int listen_on(int fd, int backlog) { return listen(as_socket(fd), backlog) == 0 ? 0 : socket_errno(); }

void close_one(int fd) { closesocket(as_socket(fd)); }

int Listener::start(const std::vector<std::string>& addresses, unsigned port) {
    if (thread_.joinable() || !fds_.empty()) return EALREADY;
    std::vector<int> fds;
    unsigned chosen = 0;
    int error = bind_all(addresses, port, true, SOMAXCONN, &fds, &chosen);
    if (error != 0) return error;
    fds_ = fds;
    slots_ = fds_.size();
    counts_ = std::make_unique<std::atomic<int>[]>(slots_);
    for (std::size_t i = 0; i < slots_; ++i) counts_[i] = 0;
    port_ = chosen;
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    return 0;
}

void Listener::accept_pending() {
    for (std::size_t i = 0; i < fds_.size(); ++i) {
        for (;;) {
            SOCKET c = accept(as_socket(fds_[i]), nullptr, nullptr);
            if (c != INVALID_SOCKET) {
                closesocket(c);
                counts_[i].fetch_add(1);
                continue;
            }
            if (WSAGetLastError() == WSAECONNRESET) continue;
            break;  // WSAEWOULDBLOCK: the queue is empty
        }
    }
}

void Listener::serve() {
    while (!stopping_) {
        fd_set readable;
        readable.fd_count = 0;
        for (int fd : fds_) readable.fd_array[readable.fd_count++] = as_socket(fd);
        timeval timeout = {0, kPollPeriodMs * 1000};
        if (select(0, &readable, nullptr, nullptr, &timeout) > 0) accept_pending();
    }
    accept_pending();
}

void Listener::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        thread_.join();
    }
    close_all(&fds_);
}

// Under Wine the sockets are the host's, so the full accept queue of a
// backlog of 0 drops every further SYN as on Linux.
int SilentServer::start(const std::vector<std::string>& addresses, unsigned port) {
    if (!fds_.empty()) return EALREADY;
    std::vector<int> fds;
    unsigned chosen = 0;
    int error = bind_all(addresses, port, true, 0, &fds, &chosen);
    if (error != 0) return error;
    std::vector<int> fillers;
    for (int fd : fds) {
        int first = start_connect(fd);
        if (first < 0) {
            error = EIO;
            break;
        }
        fillers.push_back(first);
        if (wait_readable(fd, kFillWaitMs) <= 0) {
            error = ETIMEDOUT;
            break;
        }
        int second = start_connect(fd);
        if (second >= 0) fillers.push_back(second);
    }
    if (error != 0) {
        close_all(&fillers);
        close_all(&fds);
        return error;
    }
    fds_ = fds;
    fillers_ = fillers;
    port_ = chosen;
    return 0;
}
