// The loopback sockets of the tests on POSIX systems: the counting
// listener with its self-pipe stop and the silent server built on a full
// accept queue.
#include "support/listener.h"
#include "support/listener_sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// How long the listener thread sleeps in poll() before looking at the stop
// flag: bounds stop() should the self-pipe write ever fail.
constexpr int kPollPeriodMs = 200;

// How long the silent server waits for its own connection to be queued.
constexpr int kFillWaitMs = 5000;

// Parses an IPv4 text of 127.0.0.0/8.
bool loopback_address(const std::string& text, sockaddr_in* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    if (inet_pton(AF_INET, text.c_str(), &addr->sin_addr) != 1) return false;
    return (ntohl(addr->sin_addr.s_addr) >> 24) == 127;
}

// Starts a non-blocking connect from a fresh socket. Returns the socket,
// or -1.
int start_connect(int listening_fd) {
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (getsockname(listening_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        close(s);
        return -1;
    }
    return s;
}

}  // namespace

bool is_loopback(const std::string& address) {
    sockaddr_in addr;
    return loopback_address(address, &addr);
}

// Close-on-exec too, so that no program the tests run inherits it.
int bind_one(const std::string& address, unsigned port, bool reuse, int* fd) {
    sockaddr_in addr;
    if (!loopback_address(address, &addr)) return EINVAL;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return errno;
    int on = 1;
    if (reuse) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int error = errno;
        close(s);
        return error;
    }
    *fd = s;
    return 0;
}

unsigned bound_port(int fd) {
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

int listen_on(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : errno; }

void close_one(int fd) { close(fd); }

int Listener::start(const std::vector<std::string>& addresses, unsigned port) {
    if (thread_.joinable() || !fds_.empty()) return EALREADY;
    std::vector<int> fds;
    unsigned chosen = 0;
    // SO_REUSEADDR: a port given by the test may still have TIME_WAIT
    // connections of an earlier listener (ours close first, so they wait).
    int error = bind_all(addresses, port, true, SOMAXCONN, &fds, &chosen);
    if (error != 0) return error;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = errno;
        close_all(&fds);
        return error;
    }
    fds_ = fds;
    slots_ = fds_.size();
    counts_ = std::make_unique<std::atomic<int>[]>(slots_);
    for (std::size_t i = 0; i < slots_; ++i) counts_[i] = 0;
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    port_ = chosen;
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    return 0;
}

void Listener::accept_pending() {
    for (std::size_t i = 0; i < fds_.size(); ++i) {
        for (;;) {
            int c = accept4(fds_[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                close(c);
                counts_[i].fetch_add(1);
                continue;
            }
            // A connection reset while queued is gone: go on with the rest.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;  // EAGAIN: the queue is empty
        }
    }
}

void Listener::serve() {
    std::vector<pollfd> polled(fds_.size() + 1);
    for (;;) {
        for (std::size_t i = 0; i < fds_.size(); ++i) polled[i] = {fds_[i], POLLIN, 0};
        polled[fds_.size()] = {wake_read_, POLLIN, 0};
        int ready = poll(polled.data(), polled.size(), kPollPeriodMs);
        if (stopping_ || (ready > 0 && polled[fds_.size()].revents != 0)) break;
        if (ready > 0) accept_pending();
    }
    // What completed its handshake before stop() still counts.
    accept_pending();
}

void Listener::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        char byte = 1;
        ssize_t ignored = write(wake_write_, &byte, 1);
        (void)ignored;
        thread_.join();
    }
    close_all(&fds_);
    if (wake_read_ >= 0) close(wake_read_);
    if (wake_write_ >= 0) close(wake_write_);
    wake_read_ = wake_write_ = -1;
}

int SilentServer::start(const std::vector<std::string>& addresses, unsigned port) {
    if (!fds_.empty()) return EALREADY;
    std::vector<int> fds;
    unsigned chosen = 0;
    // Backlog 0: Linux counts the queue full once it holds more than the
    // backlog, that is with one connection. A SYN that meets a full accept
    // queue is dropped (whatever the SYN cookie setting), and so is every
    // retransmission while nobody accepts, so the client waits.
    int error = bind_all(addresses, port, true, 0, &fds, &chosen);
    if (error != 0) return error;
    std::vector<int> fillers;
    for (int fd : fds) {
        int first = start_connect(fd);
        if (first < 0) {
            error = errno != 0 ? errno : EIO;
            break;
        }
        fillers.push_back(first);
        // The listening socket polls readable once the first connection
        // sits in its accept queue; from then on the queue is full.
        pollfd queued = {fd, POLLIN, 0};
        int ready = poll(&queued, 1, kFillWaitMs);
        if (ready <= 0) {
            error = ready < 0 ? errno : ETIMEDOUT;
            break;
        }
        // A second one whose SYN is dropped already, in case a kernel
        // counts the queue full only at two.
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
