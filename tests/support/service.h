// Programs that run beside a test: web servers, the stand-in payment
// server, a browser driver. Each runs in a process group of its own, with
// standard output and standard error in one log file, and is stopped (the
// whole group) when the object goes. POSIX only.
#pragma once

#include <string>
#include <vector>

class Service {
public:
    Service() = default;
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts `program` (a path, no PATH search) with `args` and exactly
    // `env` (the test's own environment when `inherit_env`), standard
    // input from /dev/null, output appended to `log_path`, in `work_dir`
    // when not empty. Returns an empty text or why it could not start.
    std::string start(const std::string& program, const std::vector<std::string>& args,
                      const std::string& log_path, const std::vector<std::string>& env = {},
                      bool inherit_env = true, const std::string& work_dir = "");

    // Waits until the log holds `text` or `timeout_seconds` pass, or the
    // program ends. Returns true when the text is there.
    bool wait_for_log(const std::string& text, double timeout_seconds) const;

    // Waits until a TCP connection to address:port succeeds; false after
    // `timeout_seconds` or when the program ended.
    bool wait_for_port(const std::string& address, unsigned port, double timeout_seconds) const;

    // True while the program has not ended (reaps it when it has).
    bool running();

    // Sends `signal` to the program alone and waits up to `timeout_seconds`
    // for its end. Returns the wait status, or -1 when it did not end (it is
    // then killed, with its group). Safe to call when not running (-1).
    int stop(int signal, double timeout_seconds);

    // Kills the whole process group and reaps the program.
    void kill_all();

    std::string log() const;
    const std::string& log_path() const { return log_path_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int status_ = -1;  // wait status once reaped
    std::string log_path_;
};

// A TCP port of 127.0.0.1 that nothing listens on (bound and released).
unsigned free_loopback_port();

// A program in the system's folders (/usr/sbin, /usr/bin, /sbin, /bin), or
// an empty text.
std::string find_system_program(const std::string& name);

// A TCP connection to address:port, or -1. The caller closes it.
int connect_loopback(const std::string& address, unsigned port);

// Reads and drops what arrives on `fd` until the peer closes the
// connection (or resets it) or `timeout_seconds` pass. Returns true when
// the peer closed it.
bool wait_for_close(int fd, double timeout_seconds);

// Connects to address:port, sends `first`, then `piece` every
// `interval_seconds`, until the peer closes the connection or
// `timeout_seconds` pass. Returns true when the peer closed it.
bool trickle(const std::string& address, unsigned port, const std::string& first, const std::string& piece,
             double interval_seconds, double timeout_seconds);

// Sends `bytes` to address:port, shuts down the writing side when
// `half_close`, and reads the answer until the peer closes or
// `timeout_seconds` pass. *closed tells whether the peer closed. Returns
// the bytes read.
std::string raw_exchange(const std::string& address, unsigned port, const std::string& bytes,
                         bool half_close, double timeout_seconds, bool* closed = nullptr);
