// What differs between Linux and Windows, behind our own types only.
// Every realisation (platform_posix.cpp, platform_win32.cpp, and the
// scripted platform_fake.cpp of the tests) provides all of the following:
//
//   net_startup / net_cleanup       socket layer around the server search
//   resolve_ipv4                    host name lookup, first IPv4 address
//   open_stream_socket              an IPv4 stream socket
//   set_nonblocking / restore_blocking
//   socket_connect / wait_writable / socket_pending_error / shutdown_socket
//   close_socket
//   last_socket_error / connect_in_progress / resolver_error / runtime_errno
//   binary_standard_input           the POST body read byte for byte
//   reserved_file_name              names that open no file of the folder
//   open_regular_file               the parameter file, regular files only
//   ignore_broken_pipe              a closed output ends the run by status
//   describe_os                     the operating-system block of the pages
//   platform_tag                    the tag of the KVL_VERSION value
//
// Socket handles are ints; addresses and ports are in network byte order.
#pragma once

#include <cstdint>
#include <cstdio>

// True when the socket layer is ready (always on Linux).
bool net_startup();
void net_cleanup();

// Looks the host up. Returns 0 and the first IPv4 address, or -1 when the
// resolver gives no entry (resolver_error() then tells why).
int resolve_ipv4(const char* host, std::uint32_t* addr_be);

// A new IPv4 stream socket, or a negative number.
int open_stream_socket();

// Switches to non-blocking mode: 0, -1 when the current mode cannot be
// read, -2 when it cannot be set. *saved receives what restore_blocking
// needs.
int set_nonblocking(int sock, long* saved);
// Back to blocking mode; a failure cannot change the probe (the
// realisations say why), so it returns nothing.
void restore_blocking(int sock, long saved);

// connect() to the address: 0, or negative with the error in
// last_socket_error(). Nothing else touches the error numbers.
int socket_connect(int sock, std::uint32_t addr_be, std::uint16_t port_be);

// select() on this one socket for writability, the given whole seconds:
// negative on failure, 0 on time-out, positive when writable.
int wait_writable(int sock, long seconds);

// getsockopt(SO_ERROR): the call's result (negative on failure), the
// pending error in *error.
int socket_pending_error(int sock, int* error);

// shutdown() in both directions; the result is ignored.
void shutdown_socket(int sock);
void close_socket(int sock);

int last_socket_error();
bool connect_in_progress(int error);
long resolver_error();
long runtime_errno();

// The port number in network byte order.
std::uint16_t port_to_network(unsigned value);

// Puts standard input in binary mode, so that a POST body arrives with the
// CONTENT_LENGTH bytes the browser sent (Windows would otherwise turn CR LF
// into LF and stop at a Ctrl-Z). Nothing to do on Linux.
void binary_standard_input();

// True when a file name without a folder separator still names something
// other than a file of the current folder: on Windows a drive ("C:x", the
// current folder of drive C:) or a stream ("x:y"), and the reserved device
// names (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$,
// in any case, also with an extension or trailing dots or blanks). Never
// on Linux, where such names are plain files.
bool reserved_file_name(const char* name);
// Opens a file for reading as text when it is a regular file: a folder, a
// device or a pipe could hang the run or fill its memory. The type is that
// of the opened file, so it cannot change between the test and the reading,
// and opening never waits for a writer. Returns 0 and *file, -1 when the
// file cannot be opened or is not a regular file, -2 when memory ran out.
int open_regular_file(const char* name, std::FILE** file);

// Makes a write to a pipe whose reader went away (the shopper left, the web
// server closed it) fail with an error instead of killing the process, so
// that the run ends with exit status 1. Nothing to do on Windows.
void ignore_broken_pipe();

// Writes "<br><CENTER><B>\n", a description of the operating system and
// "</B></CENTER>\n" to standard output, in page order. With `name_only`
// the description leaves out what names this machine to every shopper (on
// Linux the host name and the kernel's build); Windows names neither.
void describe_os(bool name_only);

// "-OS INCONNU" on Linux, "-WINDOWS" on Windows.
extern const char platform_tag[];
