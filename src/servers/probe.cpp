// The reachability probe: host extraction, name lookup, and a connect
// bounded by a time-out on a non-blocking socket, with its trace lines.
#include "servers/probe.h"

#include <cstdint>
#include <cstring>

#include "params/urls.h"
#include "platform/platform.h"
#include "render/output.h"

namespace {

struct SchemeMarker {
    const char* text;
    std::size_t length;
};

// Searched in this order, each anywhere in the URL: the first one of the
// order that occurs at all wins, even when another occurs earlier.
constexpr SchemeMarker kSchemeMarkers[] = {
    {"https://", 8}, {"http://", 7}, {"https:", 6}, {"http:", 5}, {"//", 2},
};

int probe_ended(const char* url, int step, int code, long error) {
    if (probe_observer != nullptr) probe_observer(url, step, code, error);
    return step == PROBE_ACCEPTED ? 1 : 0;
}

// The end of a trace line: the host, escaped as the page's other values.
// The "</P>" that no "<P>" opened is the trace page's own byte: keep it.
void emit_trace_end(const std::string& host) {
    emit_escaped(host.c_str());
    emit_text("</B></P></CENTER>\n");
}

}  // namespace

ProbeObserver probe_observer = nullptr;

bool host_from_url(const char* url, std::string& host) {
    host.clear();
    const char* start = url;
    for (const SchemeMarker& m : kSchemeMarkers) {
        if (const char* at = std::strstr(url, m.text)) {
            start = at + m.length;
            break;
        }
    }
    // The cut at the first "/" comes after the copy into the 255-character
    // host buffer, so the path counts towards that bound.
    if (std::strlen(start) > kMaxHostText) return false;
    const char* slash = std::strchr(start, '/');
    host.assign(start, slash != nullptr ? slash : start + std::strlen(start));
    return true;
}

int connect_with_timeout(int sock, std::uint32_t addr_be, std::uint16_t port_be, long timeout_seconds) {
    long saved = 0;
    int mode = set_nonblocking(sock, &saved);
    if (mode != 0) return mode;
    int connected = socket_connect(sock, addr_be, port_be);
    int error = last_socket_error();
    // The attempt goes on in the background; the wait works on the socket
    // back in blocking mode.
    restore_blocking(sock, saved);
    if (connected < 0 && !connect_in_progress(error)) return CONNECT_FAILED;
    int ready = wait_writable(sock, timeout_seconds);
    if (ready < 0) return CONNECT_WAIT;
    if (ready == 0) return CONNECT_TIMEOUT;
    int pending = 0;
    if (socket_pending_error(sock, &pending) < 0) return CONNECT_GETERROR;
    return pending != 0 ? CONNECT_REFUSED : CONNECT_OK;
}

int probe_server(const char* url, const ProbeSettings& settings) {
    // The page would post the shopper's payment to this URL, and ping mode
    // would write it where the output begins.
    if (!server_url_usable(url)) return probe_ended(url, PROBE_URL_UNUSABLE, 0, 0);
    std::string host;
    // A host text that does not fit counts as unreachable, without a lookup.
    if (!host_from_url(url, host)) return probe_ended(url, PROBE_HOST_TOO_LONG, 0, 0);

    std::uint32_t addr = 0;
    if (resolve_ipv4(host.c_str(), &addr) != 0) {
        long error = resolver_error();
        if (settings.trace) {
            emit("<CENTER><B>gethostbyname() erreur %ld pour le serveur ", error);
            emit_trace_end(host);
        }
        return probe_ended(url, PROBE_LOOKUP, 0, error);
    }
    int sock = open_stream_socket();
    if (sock < 0) {
        if (settings.trace) {
            emit_text("<CENTER><B>socket() en erreur pour le serveur ");
            emit_trace_end(host);
        }
        return probe_ended(url, PROBE_SOCKET, 0, 0);
    }
    int result = connect_with_timeout(sock, addr, settings.port_be, settings.timeout_seconds);
    if (result == CONNECT_OK) {
        shutdown_socket(sock);
        close_socket(sock);
        return probe_ended(url, PROBE_ACCEPTED, 0, 0);
    }
    // The number shown is the run-time library's as the connect step left
    // it, not the step's own code; read it before anything else can change it.
    long error = runtime_errno();
    if (settings.trace) {
        emit("<CENTER><B>connect() erreur %ld pour le serveur ", error);
        emit_trace_end(host);
    }
    close_socket(sock);
    return probe_ended(url, PROBE_CONNECT, result, error);
}
