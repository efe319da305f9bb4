// The client side of FastCGI for the tests of module-fcgi (POSIX only): the
// records of a responder request (BEGIN_REQUEST, PARAMS, STDIN), its answer
// (STDOUT, STDERR, END_REQUEST), over a Unix socket or TCP; raw bytes for
// broken clients; and responder processes started on a listening socket.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Record types and the responder role of the protocol (version 1).
enum FcgiRecordType : int {
    FCGI_T_BEGIN_REQUEST = 1,
    FCGI_T_ABORT_REQUEST = 2,
    FCGI_T_END_REQUEST = 3,
    FCGI_T_PARAMS = 4,
    FCGI_T_STDIN = 5,
    FCGI_T_STDOUT = 6,
    FCGI_T_STDERR = 7,
};
constexpr int kFcgiResponder = 1;
constexpr int kFcgiKeepConn = 1;

using FcgiParams = std::vector<std::pair<std::string, std::string>>;

// Where a responder listens: a Unix socket path, or (when port != 0) a TCP
// address of 127.0.0.0/8.
struct FcgiAddress {
    std::string path;
    std::string host;
    unsigned port = 0;
    std::string source;  // TCP: the client's own address; empty: the kernel's choice
};

// One answer as the client saw it.
struct FcgiAnswer {
    bool connected = false;   // false: connect failed, nothing else is valid
    bool ended = false;       // an END_REQUEST for the request arrived
    bool closed = false;      // the responder closed the connection
    bool timed_out = false;   // neither within the safety limit
    std::string out;          // STDOUT content, all records joined
    std::string err;          // STDERR content
    unsigned app_status = 0;  // of END_REQUEST
    int protocol_status = -1;
    std::string bad_record;   // a record the client could not parse, why
};

// One record: header, content, padding to a multiple of 8.
// REQUIRES: content.size() <= 65535.
std::string fcgi_record(int type, int request_id, const std::string& content);

// The name-value pairs of PARAMS, with the 1- or 4-byte lengths.
std::string fcgi_pairs(const FcgiParams& params);

// A whole request: BEGIN_REQUEST (responder, `flags`), the params in
// records of at most 65535 bytes, the empty PARAMS, the body in STDIN
// records, the empty STDIN.
std::string fcgi_request_bytes(int request_id, const FcgiParams& params, const std::string& body, int flags = 0);

// A connection to the address, or -1 (errno set). The caller closes it.
int fcgi_connect(const FcgiAddress& address);

// Writes all bytes; false when the peer is gone (no SIGPIPE is raised).
bool fcgi_send(int fd, const std::string& bytes);

// Reads records for `request_id` until its END_REQUEST, the peer's close,
// a record that cannot be parsed, or `timeout_seconds` (a safety net).
// With `stop_after_out` > 0 it returns once that many STDOUT bytes came.
FcgiAnswer fcgi_read_answer(int fd, int request_id, double timeout_seconds, std::size_t stop_after_out = 0);

// Connect, send the request, read its answer and wait for the responder
// to close the connection (answer.closed), close.
FcgiAnswer fcgi_request(const FcgiAddress& address, const FcgiParams& params, const std::string& body = "",
                        double timeout_seconds = 60.0);

// Connect, send `bytes` as they are (garbage, a cut-off record), end the
// sending side, then wait for the responder to close the connection. Returns true when it
// closed it within the limit; *answer gets whatever came back.
bool fcgi_send_raw(const FcgiAddress& address, const std::string& bytes, double timeout_seconds,
                   std::string* answer = nullptr);

// Reads (into *answer when given) until the peer closes the connection or
// resets it, or `timeout_seconds` pass. Returns true when it closed.
bool wait_for_peer_close(int fd, double timeout_seconds, std::string* answer = nullptr);

// "NAME=value" entries as params, in order.
FcgiParams fcgi_params_of(const std::vector<std::string>& env);

// Responder processes on one listening socket, each with the socket as
// descriptor 0 (the FastCGI convention), no other descriptor above 2,
// exactly `env` as environment,
// `work_dir` as current folder and standard output and error appended to
// `log_path`. Killed (SIGKILL) and reaped at destruction. Not copyable.
class FcgiResponders {
public:
    FcgiResponders() = default;
    ~FcgiResponders();
    FcgiResponders(const FcgiResponders&) = delete;
    FcgiResponders& operator=(const FcgiResponders&) = delete;

    // Listens on the Unix socket `socket_path` (or TCP 127.x.y.z `host`,
    // port chosen by the kernel, when `host` is not empty) and starts
    // `count` processes of `program` with `args` on it. Returns an empty
    // text or why it could not.
    std::string start(const std::string& program, int count, const std::string& socket_path,
                      const std::vector<std::string>& env, const std::string& work_dir, const std::string& log_path,
                      const std::string& host = "", const std::vector<std::string>& args = {});

    const FcgiAddress& address() const { return address_; }
    const std::vector<int>& pids() const { return pids_; }

    // Sends `signal` to process `index` and waits up to `timeout_seconds`
    // for its end: its wait status, or -1 when it did not end.
    int signal_and_wait(std::size_t index, int signal, double timeout_seconds);

    // True while process `index` has not ended (reaps it when it has).
    bool running(std::size_t index);

    // The wait status of process `index` once reaped, else -1.
    int status(std::size_t index) const { return index < statuses_.size() ? statuses_[index] : -1; }

    void stop();

private:
    int listen_fd_ = -1;
    FcgiAddress address_;
    std::vector<int> pids_;
    std::vector<int> statuses_;
};

// The number of open descriptors of a process (entries of /proc/PID/fd),
// or -1.
int open_descriptor_count(int pid);
