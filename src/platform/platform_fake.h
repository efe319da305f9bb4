// A scripted platform, linked only into the unit tests: every socket call
// is counted, any one of them can be made to fail with a chosen error
// number, and the outcome of the connection (at once, in progress,
// refused, time-out) is set by the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The platform calls of one probe, in the order a probe makes them.
enum FakeCall : int {
    FAKE_RESOLVE = 1,
    FAKE_SOCKET,
    FAKE_GETMODE,
    FAKE_SETMODE,
    FAKE_CONNECT,
    FAKE_RESTORE,
    FAKE_WAIT,
    FAKE_PENDING,
    FAKE_SHUTDOWN,
    FAKE_CLOSE,
};

struct FakeNet {
    int fail_call = 0;           // the FakeCall that fails once, 0 for none
    int fail_errno = 0;          // errno left by the failing call
    long resolver_errno = 1;     // h_errno after a failed lookup
    bool startup_ok = true;
    bool connect_at_once = false;  // else the connect is in progress
    int wait_result = 1;         // 1 writable, 0 time-out
    int pending_error = 0;       // SO_ERROR once writable
    // What happened.
    std::vector<int> calls;
    std::vector<std::string> hosts;  // names looked up
    std::vector<long> waits;         // time-outs of the waits
    int open_sockets = 0;
    int startups = 0;
    int cleanups = 0;
    std::uint16_t last_port_be = 0;
};

extern FakeNet fake_net;

// A fresh script: nothing fails, every connect succeeds after a wait.
void fake_net_reset();
