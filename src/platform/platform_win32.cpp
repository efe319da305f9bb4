// The platform services on 32-bit Windows: the Windows socket library,
// WSAGetLastError for socket and resolver errors, and GetVersionExA for the
// operating-system block of the pages.
#include "platform/platform.h"

#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "render/output.h"

const char platform_tag[] = "-WINDOWS";

bool net_startup() {
    WSADATA data;
    return WSAStartup(0x0202, &data) == 0;
}

void net_cleanup() { WSACleanup(); }

int resolve_ipv4(const char* host, std::uint32_t* addr_be) {
    const hostent* entry = gethostbyname(host);
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr ||
        entry->h_length != 4)
        return -1;
    std::memcpy(addr_be, entry->h_addr_list[0], 4);
    return 0;
}

// A socket handle of the 32-bit library fits an int; INVALID_SOCKET
// becomes -1.
int open_stream_socket() {
    SOCKET sock = socket(AF_INET, SOCK_STREAM, 0);
    return sock == INVALID_SOCKET ? -1 : static_cast<int>(sock);
}

int set_nonblocking(int sock, long* saved) {
    *saved = 0;
    u_long on = 1;
    return ioctlsocket(static_cast<SOCKET>(sock), FIONBIO, &on) < 0 ? -2 : 0;
}

// A failure leaves the socket non-blocking, which cannot change the probe:
// what follows (select, getsockopt, shutdown, closesocket) waits or not the
// same in either mode, and no byte is read or written.
void restore_blocking(int sock, long) {
    u_long off = 0;
    ioctlsocket(static_cast<SOCKET>(sock), FIONBIO, &off);
}

int socket_connect(int sock, std::uint32_t addr_be, std::uint16_t port_be) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = port_be;
    address.sin_addr.s_addr = addr_be;
    return connect(static_cast<SOCKET>(sock), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Windows reports a connection that failed in the exception set, never in
// the write set: waiting on the write set alone would spend the whole
// time-out on a refused server. Either set ready means the attempt ended;
// the pending error then tells which way.
int wait_writable(int sock, long seconds) {
    // Linux refuses a negative time-out (EINVAL) and the server counts as
    // unreachable; Windows libraries may instead wait without end. Refuse
    // it the same way, so that no time-out text can hang the run.
    if (seconds < 0) {
        errno = EINVAL;
        WSASetLastError(WSAEINVAL);
        return -1;
    }
    fd_set writable;
    writable.fd_count = 1;
    writable.fd_array[0] = static_cast<SOCKET>(sock);
    fd_set failed = writable;
    timeval timeout;
    timeout.tv_sec = seconds;
    timeout.tv_usec = 0;
    // The first argument is ignored by the Windows library.
    return select(sock + 1, nullptr, &writable, &failed, &timeout);
}

int socket_pending_error(int sock, int* error) {
    int length = sizeof *error;
    return getsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(error), &length);
}

void shutdown_socket(int sock) { shutdown(static_cast<SOCKET>(sock), 2); }

void close_socket(int sock) { closesocket(static_cast<SOCKET>(sock)); }

int last_socket_error() { return WSAGetLastError(); }

bool connect_in_progress(int error) { return error == WSAEINPROGRESS || error == WSAEWOULDBLOCK; }

long resolver_error() { return WSAGetLastError(); }

// The socket library never sets it: it holds what the run-time library
// last stored.
long runtime_errno() { return errno; }

std::uint16_t port_to_network(unsigned value) { return htons(static_cast<u_short>(value)); }

void binary_standard_input() { _setmode(_fileno(stdin), _O_BINARY); }

void ignore_broken_pipe() {}

int open_regular_file(const char* name, std::FILE** file) {
    *file = std::fopen(name, "r");
    if (*file == nullptr) return errno == ENOMEM ? -2 : -1;
    struct _stat status;
    if (_fstat(_fileno(*file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG) return 0;
    std::fclose(*file);
    *file = nullptr;
    return -1;
}

namespace {

// Device names that Windows opens in every folder, whatever follows them.
constexpr const char* kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",  "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    "CONIN$", "CONOUT$",
};

}  // namespace

bool reserved_file_name(const char* name) {
    if (std::strchr(name, ':') != nullptr) return true;
    // The system drops trailing dots and blanks, and a device name keeps
    // its meaning before any extension: the name stops at the first dot,
    // less its trailing blanks.
    std::size_t stem = std::strcspn(name, ".");
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    for (const char* device : kDeviceNames) {
        if (std::strlen(device) == stem && _strnicmp(name, device, stem) == 0) return true;
    }
    return false;
}

namespace {

struct WindowsName {
    DWORD major;
    DWORD minor;           // kAnyMinor: every minor version
    const char* name;      // followed by the build number and service pack
};

constexpr DWORD kAnyMinor = 0xFFFFFFFF;

// By major, then minor version; the platform id is not consulted, so the
// two systems that share 4.0 share their text.
constexpr WindowsName kWindowsNames[] = {
    {3, kAnyMinor, "Windows NT 3.51"},
    {4, 0, "Windows 95/NT 4.0"},
    {4, 10, "Windows 98"},
    {4, 90, "Windows Me"},
    {5, 0, "Windows 2000"},
    {5, 1, "Windows XP/.NET Server"},
};

void emit_windows_version() {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) {
        emit("Syst\xE8me d'exploitation Windows pour lequel GetVersionEx() renvoie une erreur %ld",
             static_cast<long>(GetLastError()));
        return;
    }
    for (const WindowsName& name : kWindowsNames) {
        if (info.dwMajorVersion == name.major && (name.minor == kAnyMinor || info.dwMinorVersion == name.minor)) {
            emit("%s - BuildNumber : %ld - %s", name.name, static_cast<long>(info.dwBuildNumber), info.szCSDVersion);
            return;
        }
    }
    if (info.dwMajorVersion == 4)
        emit("Windows 9X/Me/NT 4.0, OSVERSIONINFOData.dwMinorVersion : %ld", static_cast<long>(info.dwMinorVersion));
    else if (info.dwMajorVersion == 5)
        emit("Windows 2000/XP/.NET Server, OSVERSIONINFOData.dwMinorVersion : %ld",
             static_cast<long>(info.dwMinorVersion));
    else
        emit("Version Windows ind\xE9" "finie : %ld", static_cast<long>(info.dwMajorVersion));
}

}  // namespace

void describe_os(bool /*name_only*/) {
    emit_text("<br><CENTER><B>\n");
    emit_windows_version();
    emit_text("</B></CENTER>\n");
}
