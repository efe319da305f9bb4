// Loopback servers for the probe of the black-box tests: a listener that
// counts and closes connections, free ("refused") ports, and a silent
// server whose handshake never completes. Only 127.0.0.0/8 is ever used.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Accepts connections on one or more loopback addresses that share one
// port, counts them per address and closes each one at once, on a thread
// of its own. Stops at destruction. Not copyable.
class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Listens on every address (127.x.y.z text) on one port: `port`, or,
    // when 0, the one the kernel gives the first address (tried again with
    // a new port when a later address cannot have it). Returns 0, EINVAL
    // for an address outside 127.0.0.0/8 or an empty list, EALREADY when
    // running, or the errno of the failing call; nothing runs on failure.
    int start(const std::vector<std::string>& addresses = {"127.0.0.1"}, unsigned port = 0);

    // Ends the thread and closes the sockets. Connections whose handshake
    // completed before the call are accepted and counted first, so the
    // counts are final afterwards. Returns within about a second; safe to
    // call twice.
    void stop();

    // The port in host order; 0 before start().
    unsigned port() const { return port_; }

    // Connections accepted so far, on all addresses or on the address at
    // `index` in the list given to start(); 0 for an index out of range.
    int connections() const;
    int connections_on(std::size_t index) const;

    // Waits until connections() reaches `count` or `timeout_seconds` pass;
    // returns connections() then. A safety net for a test that must see a
    // count while the listener runs; stop() is the exact way.
    int wait_for_connections(int count, double timeout_seconds);

private:
    void serve();
    void accept_pending();

    std::vector<int> fds_;
    std::unique_ptr<std::atomic<int>[]> counts_;  // one per address; kept after stop()
    std::size_t slots_ = 0;                          // entries of counts_
    int wake_read_ = -1;   // self-pipe: stop() writes, serve() polls
    int wake_write_ = -1;
    std::atomic<bool> stopping_{false};  // seen within a poll period even if the wake write failed
    unsigned port_ = 0;
    std::thread thread_;
};

// A port on which nothing listens on any of the addresses: every address
// could bind it at the time of the call; the sockets are closed again, so
// a connection there is refused. Returns 0 and *port, EINVAL for an
// address outside 127.0.0.0/8 or an empty list, or the errno of the last
// failure after some attempts.
int find_free_port(const std::vector<std::string>& addresses, unsigned* port);

// True when the addresses can all bind one port at once (Linux routes the
// whole 127.0.0.0/8 to loopback; other systems may have 127.0.0.1 only).
bool can_bind_same_port(const std::vector<std::string>& addresses);

// True when `address`:`port` can be bound now, so that nothing listens
// there.
bool port_is_free(const std::string& address, unsigned port);

// Listening sockets (backlog 0, never accepted) whose accept queue the
// server fills itself, so that the kernel drops every further SYN and a
// client's connect stays in progress until the client's own time-out.
// Linux behaviour: a full accept queue drops SYNs. Stops at destruction.
// Not copyable.
class SilentServer {
public:
    SilentServer() = default;
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // As Listener::start, and then fills each address's accept queue and
    // waits (at most a few seconds) until the kernel shows it full.
    // Returns 0, the codes of Listener::start, or ETIMEDOUT when a queue
    // could not be seen full; nothing is left open on failure.
    int start(const std::vector<std::string>& addresses = {"127.0.0.1"}, unsigned port = 0);

    // Closes every socket; safe to call twice.
    void stop();

    unsigned port() const { return port_; }

private:
    std::vector<int> fds_;      // the listening sockets
    std::vector<int> fillers_;  // our own connections that fill the queues
    unsigned port_ = 0;
};
