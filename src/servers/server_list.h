// The five server slots, their defaults, and the search for the first
// server that accepts a connection, with trace mode around it.
#pragma once

#include <cstddef>
#include <string>

// The default URLs of slots 1 to 4, from the build settings:
// default_urls[multi][slot - 1].
extern const char* const default_urls[2][4];

// One server slot: the rows of its URL and time-out, and the time-out when
// none is given.
struct ServerSlot {
    int url_row;
    int timeout_row;
    const char* default_timeout;
};

// The five slots in search order. Slot 5 has no default URL.
extern const ServerSlot server_slots[5];

// The seconds of a time-out text, read as the probe reads it: a signed
// 32-bit number, saturated.
long timeout_seconds(const char* text);

// Fills the missing slot URLs and time-outs, KVL_PORT, and KVL_VERSION
// (always replaced by the program's own value).
void set_server_defaults();

// The program's KVL_VERSION value: release code and platform tag, at most
// 16 characters.
const char* version_value();

// Tries the slots in order; returns 1 with the URL of the first server that
// accepted a connection in `url`, or 0 with `url` empty. In trace mode the
// search is written as a page of its own.
int select_server(std::string& url);

// URLs longer than this (the length of the chosen-URL buffer) are treated
// as unreachable.
inline constexpr std::size_t kMaxServerUrl = 255;
