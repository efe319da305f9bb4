// The reachability probe: does the server of one URL accept a TCP
// connection on KVL_PORT within a time-out? No byte is exchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Connect step results.
enum ConnectResult : int {
    CONNECT_OK = 0,
    CONNECT_GETMODE = -1,     // reading the socket's mode failed
    CONNECT_SETMODE = -2,     // switching to non-blocking failed
    CONNECT_FAILED = -3,      // connect failed at once, not in progress
    CONNECT_WAIT = -4,        // the wait for writability failed
    CONNECT_TIMEOUT = -5,     // the time-out ran out
    CONNECT_GETERROR = -6,    // reading the pending error failed
    CONNECT_REFUSED = -7,     // the socket reports a pending error
};

// The longest host text that a probe looks up, in bytes.
inline constexpr std::size_t kMaxHostText = 255;

// The host text of a URL: the text after the first scheme marker found (in
// the order "https://", "http://", "https:", "http:", "//"), or the whole
// URL, cut at its first "/". Returns false, leaving host empty, when the
// text after the marker is longer than 255 bytes.
bool host_from_url(const char* url, std::string& host);

// What a probe needs besides the URL, given by the server search.
struct ProbeSettings {
    long timeout_seconds;   // the wait for the connection
    std::uint16_t port_be;  // the port, in network byte order
    bool trace;             // write a trace line per failure
};

// 1 when the server accepted the connection, else 0. Writes one trace line
// per failure when `settings.trace` is set. A URL that server_url_usable
// refuses, like a host text that does not fit, is unreachable without a
// lookup or a line.
int probe_server(const char* url, const ProbeSettings& settings);

// Connects `sock` to an IPv4 address and port (network byte order) within
// the time-out. Returns a ConnectResult; does not close the socket.
int connect_with_timeout(int sock, std::uint32_t addr_be, std::uint16_t port_be,
                         long timeout_seconds);

// The steps at which a probe ends.
enum ProbeStep : int {
    PROBE_ACCEPTED = 0,      // the server accepted the connection
    PROBE_HOST_TOO_LONG = 1, // the host text does not fit: no lookup
    PROBE_LOOKUP = 2,        // the name lookup failed; error: the resolver's
    PROBE_SOCKET = 3,        // no socket could be opened
    PROBE_CONNECT = 4,       // code: the ConnectResult; error: the run-time
                             // library's error number
    PROBE_URL_UNUSABLE = 5,  // not an http or https URL, or a control byte
                             // in it: no lookup
};

// Told how each probe ended; nullptr in the program, set by the inspector.
using ProbeObserver = void (*)(const char* url, int step, int code, long error);
extern ProbeObserver probe_observer;
