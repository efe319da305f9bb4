// What the loopback sockets of the tests share on every system: binding
// several 127.x addresses on one port, the connection counts, free-port
// search. The socket calls themselves are in listener_posix.cpp and
// listener_win32.cpp.
#include "support/listener.h"
#include "support/listener_sockets.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// Port 0 binds may meet a port another address cannot have; a new port
// almost always works.
constexpr int kBindAttempts = 20;

bool all_loopback(const std::vector<std::string>& addresses) {
    if (addresses.empty()) return false;
    for (const std::string& a : addresses)
        if (!is_loopback(a)) return false;
    return true;
}

}  // namespace

void close_all(std::vector<int>* fds) {
    for (int fd : *fds)
        if (fd >= 0) close_one(fd);
    fds->clear();
}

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
            if (backlog >= 0 && (error = listen_on(fd, backlog)) != 0) break;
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

Listener::~Listener() { stop(); }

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
    while (connections() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    close_one(fd);
    return true;
}

SilentServer::~SilentServer() { stop(); }

void SilentServer::stop() {
    close_all(&fillers_);
    close_all(&fds_);
}
