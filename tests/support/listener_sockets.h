// The socket calls that the loopback listeners of the tests are built on,
// one realisation per system (listener_posix.cpp, listener_win32.cpp), and
// the binding they share (listener.cpp). Handles are ints; every result
// code is an errno value.
#pragma once

#include <string>
#include <vector>

// True for an IPv4 text of 127.0.0.0/8: no test socket may ever touch
// another network.
bool is_loopback(const std::string& address);

// A non-blocking stream socket bound to address:port (SO_REUSEADDR when
// `reuse`). Returns 0 and *fd, EINVAL for an address that is not
// loopback, or the error of the failing call.
int bind_one(const std::string& address, unsigned port, bool reuse, int* fd);

// The port the socket is bound to, in host order; 0 on failure.
unsigned bound_port(int fd);

// listen(): 0 or the error.
int listen_on(int fd, int backlog);

void close_one(int fd);
void close_all(std::vector<int>* fds);

// Binds every address on one port (see Listener::start) and, when
// backlog >= 0, listens on each. Returns 0 with *fds in address order and
// *chosen, or an errno value with nothing left open.
int bind_all(const std::vector<std::string>& addresses, unsigned port, bool reuse, int backlog,
             std::vector<int>* fds, unsigned* chosen);
