// Loopback sockets for the probe tests: binding several 127.x addresses on
// one port, the counting listener with its self-pipe stop, free-port
// search, and the silent server built on a full accept queue.
#include "support/listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

// Port 0 binds may meet a port another address cannot have; a new port
// almost always works.
constexpr int kBindAttempts = 20;

// How long the listener thread sleeps in poll() before looking at the stop
// flag: bounds stop() should the self-pipe write ever fail.
constexpr int kPollPeriodMs = 200;

// How long the silent server waits for its own connection to be queued.
constexpr int kFillWaitMs = 5000;

void close_all(std::vector<int>* fds) {
    for (int fd : *fds)
        if (fd >= 0) close(fd);
    fds->clear();
}

// Parses an IPv4 text and refuses everything outside 127.0.0.0/8, so that
// no test socket can ever touch another network.
bool loopback_address(const std::string& text, sockaddr_in* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    if (inet_pton(AF_INET, text.c_str(), &addr->sin_addr) != 1) return false;
    return (ntohl(addr->sin_addr.s_addr) >> 24) == 127;
}

bool all_loopback(const std::vector<std::string>& addresses) {
    if (addresses.empty()) return false;
    sockaddr_in addr;
    for (const std::string& a : addresses)
        if (!loopback_address(a, &addr)) return false;
    return true;
}

// A non-blocking, close-on-exec stream socket bound to address:port.
// Returns 0 and *fd, or an errno value.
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

// Binds every address on one port (see Listener::start) and, when
// backlog >= 0, listens on each. Returns 0 with *fds in address order and
// *chosen, or an errno value with nothing left open.
int bind_all(const std::vector<std::string>& addresses, unsigned port, bool reuse, int backlog,
             std::vector<int>* fds, unsigned* chosen) {
    if (!all_loopback(addresses) || port > 65535) return EINVAL;
    int error = 0;
    for (int attempt = 0; attempt < (port == 0 ? kBindAttempts : 1); ++attempt) {
        std::vector<int> bound;
        unsigned p = port;
        error = 0;
        for (const std::string& a : addresses) {
            int fd = -1;
            error = bind_one(a, p, reuse, &fd);
            if (error != 0) break;
            bound.push_back(fd);
            if (p == 0) p = bound_port(fd);
            if (backlog >= 0 && listen(fd, backlog) != 0) {
                error = errno;
                break;
            }
        }
        if (error == 0) {
            *fds = bound;
            *chosen = p;
            return 0;
        }
        close_all(&bound);
        if (error != EADDRINUSE) break;
    }
    return error;
}

void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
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

Listener::~Listener() { stop(); }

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

int Listener::connections() const {
    int total = 0;
    for (std::size_t i = 0; i < slots_; ++i) total += counts_[i].load();
    return total;
}

int Listener::connections_on(std::size_t index) const {
    if (index >= slots_) return 0;
    return counts_[index].load();
}

int Listener::wait_for_connections(int count, double timeout_seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeout_seconds));
    while (connections() < count && std::chrono::steady_clock::now() < deadline) pause_ms(10);
    return connections();
}

int find_free_port(const std::vector<std::string>& addresses, unsigned* port) {
    std::vector<int> fds;
    unsigned chosen = 0;
    // No SO_REUSEADDR and no listen: the kernel then gives a port nobody
    // holds, and every further address must be free of it too.
    int error = bind_all(addresses, 0, false, -1, &fds, &chosen);
    close_all(&fds);
    if (error == 0) *port = chosen;
    return error;
}

bool can_bind_same_port(const std::vector<std::string>& addresses) {
    unsigned port = 0;
    return find_free_port(addresses, &port) == 0;
}

bool port_is_free(const std::string& address, unsigned port) {
    int fd = -1;
    // With SO_REUSEADDR only a listener or a plain bound socket stands in
    // the way, not the TIME_WAIT remains of earlier connections.
    if (port == 0 || port > 65535 || bind_one(address, port, true, &fd) != 0) return false;
    close(fd);
    return true;
}

SilentServer::~SilentServer() { stop(); }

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

void SilentServer::stop() {
    close_all(&fillers_);
    close_all(&fds_);
}
