// The scripted platform of the unit tests. It keeps its own errno, so that
// the numbers the trace lines show are the ones the script chose.
#include "platform/platform_fake.h"

#include <sys/stat.h>

#include "platform/platform.h"
#include "render/output.h"

FakeNet fake_net;

namespace {

constexpr int kInProgress = 115;
long fake_errno = 0;
int next_socket = 3;

// Records the call; true when the script makes it fail. The failure is
// used up: the same call made later succeeds.
bool call(FakeCall which) {
    fake_net.calls.push_back(which);
    if (fake_net.fail_call != which) return false;
    fake_net.fail_call = 0;
    fake_errno = fake_net.fail_errno;
    return true;
}

}  // namespace

void fake_net_reset() {
    fake_net = FakeNet();
    fake_errno = 0;
}

const char platform_tag[] = "-FAKE";

bool net_startup() {
    ++fake_net.startups;
    return fake_net.startup_ok;
}

void net_cleanup() { ++fake_net.cleanups; }

int resolve_ipv4(const char* host, std::uint32_t* addr_be) {
    fake_net.hosts.push_back(host);
    if (call(FAKE_RESOLVE)) return -1;
    *addr_be = 0x0100007F;
    return 0;
}

int open_stream_socket() {
    if (call(FAKE_SOCKET)) return -1;
    ++fake_net.open_sockets;
    return next_socket++;
}

int set_nonblocking(int, long* saved) {
    if (call(FAKE_GETMODE)) return -1;
    *saved = 2;
    if (call(FAKE_SETMODE)) return -2;
    return 0;
}

void restore_blocking(int, long) { call(FAKE_RESTORE); }

int socket_connect(int, std::uint32_t, std::uint16_t port_be) {
    fake_net.last_port_be = port_be;
    if (call(FAKE_CONNECT)) return -1;
    if (fake_net.connect_at_once) return 0;
    fake_errno = kInProgress;
    return -1;
}

int wait_writable(int, long seconds) {
    fake_net.waits.push_back(seconds);
    if (call(FAKE_WAIT)) return -1;
    return fake_net.wait_result;
}

int socket_pending_error(int, int* error) {
    if (call(FAKE_PENDING)) return -1;
    *error = fake_net.pending_error;
    return 0;
}

void shutdown_socket(int) { call(FAKE_SHUTDOWN); }

void close_socket(int) {
    call(FAKE_CLOSE);
    --fake_net.open_sockets;
}

int last_socket_error() { return static_cast<int>(fake_errno); }

bool connect_in_progress(int error) { return error == kInProgress; }

long resolver_error() { return fake_net.resolver_errno; }

long runtime_errno() { return fake_errno; }

std::uint16_t port_to_network(unsigned value) {
    return static_cast<std::uint16_t>(((value & 0xFFu) << 8) | ((value >> 8) & 0xFFu));
}

void binary_standard_input() {}

bool reserved_file_name(const char*) { return false; }

void ignore_broken_pipe() {}

// The unit tests read real files of their own; only the type test matters.
int open_regular_file(const char* name, std::FILE** file) {
    *file = std::fopen(name, "r");
    if (*file == nullptr) return -1;
    struct stat status;
    if (fstat(fileno(*file), &status) == 0 && S_ISREG(status.st_mode)) return 0;
    std::fclose(*file);
    *file = nullptr;
    return -1;
}

void describe_os(bool /*name_only*/) {
    emit_text("<br><CENTER><B>\n");
    emit_text("Fake OS\n");
    emit_text("</B></CENTER>\n");
}
