// The client side of FastCGI for the tests: record coding, one request and
// its answer on a socket, raw bytes, and the responder processes started on
// a listening socket of the test's own.
#include "support/fcgi_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "support/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeaderSize = 8;
// The record header holds the content length in two bytes, so 65535 is the largest content a
// record can carry.
constexpr std::size_t kMaxContent = 65535;

// Never negative, since poll would take that as a wait without end, and at most one second: with
// 2.5 s left it gives 1000, with 300 ms left 300. Callers therefore loop and test the deadline
// themselves.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left < 1000 ? left : 1000);
}

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A length below 128 takes one byte. A longer one takes four, high byte first, with the top bit
// set to mark the long form: 300 becomes 80 00 01 2C in hexadecimal.
void put_length(std::string& out, std::size_t n) {
    if (n < 128) {
        out += static_cast<char>(n);
        return;
    }
    out += static_cast<char>(0x80 | ((n >> 24) & 0x7f));
    out += static_cast<char>((n >> 16) & 0xff);
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(n & 0xff);
}

// Appends the records of one stream: pieces of at most kMaxContent, then
// the empty record that ends it.
void put_stream(std::string& out, int type, int request_id, const std::string& bytes) {
    // 70000 bytes give records of 65535 and 4465 bytes, then the empty one. With no bytes the loop
    // does not run and the empty record stands alone.
    for (std::size_t at = 0; at < bytes.size(); at += kMaxContent)
        out += fcgi_record(type, request_id, bytes.substr(at, kMaxContent));
    out += fcgi_record(type, request_id, "");
}

int listen_unix(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal is too long as well: the copy below needs room for the final NUL.
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // bind fails when the path already exists, so a socket file left by an earlier run is removed
    // first.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Listens on an IPv4 loopback address only and refuses any other. The port in addr stays 0, which
// lets the system choose a free one; getsockname then reads it back for the caller.
int listen_tcp(const std::string& host, unsigned* port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 || host.compare(0, 4, "127.") != 0) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    socklen_t size = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

// The content must not exceed 65535 bytes, since only the low 16 bits of its size go into the
// header; put_stream does the cutting. Padding fills the record to a multiple of 8: 13 bytes of
// content get 3, 16 get none.
std::string fcgi_record(int type, int request_id, const std::string& content) {
    std::size_t padding = (8 - content.size() % 8) % 8;
    std::string out;
    out += static_cast<char>(1);
    out += static_cast<char>(type);
    out += static_cast<char>((request_id >> 8) & 0xff);
    out += static_cast<char>(request_id & 0xff);
    out += static_cast<char>((content.size() >> 8) & 0xff);
    out += static_cast<char>(content.size() & 0xff);
    out += static_cast<char>(padding);
    out += '\0';
    out += content;
    out.append(padding, '\0');
    return out;
}

// Both lengths come before both texts, without separators: the name A with the value bc is the
// bytes 1, 2, then "Abc". The order of params is kept.
std::string fcgi_pairs(const FcgiParams& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        put_length(out, name.size());
        put_length(out, value.size());
        out += name;
        out += value;
    }
    return out;
}

std::string fcgi_request_bytes(int request_id, const FcgiParams& params, const std::string& body, int flags) {
    // The body of the begin record is 8 bytes: the role in two, high byte first, then the flags,
    // then five that stay zero.
    std::string begin(8, '\0');
    begin[1] = static_cast<char>(kFcgiResponder);
    begin[2] = static_cast<char>(flags);
    std::string out = fcgi_record(FCGI_T_BEGIN_REQUEST, request_id, begin);
    put_stream(out, FCGI_T_PARAMS, request_id, fcgi_pairs(params));
    put_stream(out, FCGI_T_STDIN, request_id, body);
    return out;
}

// Port 0 selects the Unix socket at path, any other port IPv4. The caller owns the descriptor
// returned and must close it; -1 means no connection.
int fcgi_connect(const FcgiAddress& address) {
    int fd = -1;
    if (address.port == 0) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (address.path.size() >= sizeof addr.sun_path) {
            // No system call has failed at this point, so errno is set by hand for a caller that
            // reports it.
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(addr.sun_path, address.path.c_str(), address.path.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
        return fd;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(address.port));
    if (inet_pton(AF_INET, address.host.c_str(), &addr.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Binding before connect fixes the address the server sees as its peer. The port stays 0, so
    // the system picks one.
    if (!address.source.empty()) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        if (inet_pton(AF_INET, address.source.c_str(), &own.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
            close(fd);
            return -1;
        }
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a connection closed by the peer into a false result instead of a SIGPIPE that would end
// the test process.
bool fcgi_send(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Collects records until the end record, a record it cannot accept, a close, the deadline, or
// stop_after_out bytes of standard output (0 sets no such limit). The field set on the way out
// tells which; text gathered before that stays in the answer.
FcgiAnswer fcgi_read_answer(int fd, int request_id, double timeout_seconds, std::size_t stop_after_out) {
    FcgiAnswer answer;
    answer.connected = true;
    const Clock::time_point deadline = after(timeout_seconds);
    std::string buffer;
    for (;;) {
        // Every complete record in the buffer first.
        while (buffer.size() >= kHeaderSize) {
            const auto* h = reinterpret_cast<const unsigned char*>(buffer.data());
            std::size_t length = (static_cast<std::size_t>(h[4]) << 8) | h[5];
            // Padding counts in the record's size though it is dropped from the content: length
            // bytes 1 and 2 mean 258, and with 6 of padding the record takes 272 bytes.
            std::size_t total = kHeaderSize + length + h[6];
            // Checked before waiting for the rest: in bytes that are not a record the lengths mean
            // nothing, and waiting for them could last until the deadline.
            if (h[0] != 1) {
                answer.bad_record = "version " + std::to_string(h[0]);
                return answer;
            }
            if (buffer.size() < total) break;
            int type = h[1];
            int id = (h[2] << 8) | h[3];
            std::string content = buffer.substr(kHeaderSize, length);
            buffer.erase(0, total);
            if (id != request_id) {
                answer.bad_record = "record of request " + std::to_string(id);
                return answer;
            }
            if (type == FCGI_T_STDOUT) {
                answer.out += content;
                // Returns in the middle of an answer, with the connection still open, so that a
                // test can act while the responder is still writing.
                if (stop_after_out > 0 && answer.out.size() >= stop_after_out) return answer;
            } else if (type == FCGI_T_STDERR) {
                answer.err += content;
            } else if (type == FCGI_T_END_REQUEST && length == 8) {
                // Read as unsigned char: a plain char of 0x80 or more may be negative and would
                // spoil the status put together by the shifts.
                const auto* c = reinterpret_cast<const unsigned char*>(content.data());
                answer.app_status = (static_cast<unsigned>(c[0]) << 24) | (static_cast<unsigned>(c[1]) << 16) |
                                    (static_cast<unsigned>(c[2]) << 8) | c[3];
                answer.protocol_status = c[4];
                answer.ended = true;
                return answer;
            } else {
                answer.bad_record = "record type " + std::to_string(type) + " of " + std::to_string(length) + " bytes";
                return answer;
            }
        }
        // Tested only once the buffer holds no complete record, so an answer already received is
        // not reported as timed out.
        if (Clock::now() >= deadline) {
            answer.timed_out = true;
            return answer;
        }
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno != EINTR) {
            answer.closed = true;
            return answer;
        }
        // The wait ran out, perhaps just its one-second slice, or a signal broke it; the deadline
        // test above decides whether to go on.
        if (ready <= 0) continue;
        char chunk[16384];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 is the peer's orderly close and a negative value a broken connection; both count as
        // closed.
        if (n <= 0) {
            answer.closed = true;
            return answer;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

FcgiAnswer fcgi_request(const FcgiAddress& address, const FcgiParams& params, const std::string& body,
                        double timeout_seconds) {
    int fd = fcgi_connect(address);
    // Only fcgi_read_answer sets connected, so a failed connection gives back an answer with its
    // initial values.
    if (fd < 0) return FcgiAnswer{};
    FcgiAnswer answer;
    // The responder may answer before it read the whole body (it reads no
    // more than CONTENT_LENGTH): a failed send still leaves an answer.
    fcgi_send(fd, fcgi_request_bytes(1, params, body));
    answer = fcgi_read_answer(fd, 1, timeout_seconds);
    // The responder closes the connection once the request is finished:
    // waiting for that puts the request wholly behind the caller, its
    // descriptors closed too.
    if (answer.ended) answer.closed = wait_for_peer_close(fd, timeout_seconds);
    close(fd);
    return answer;
}

// True means that the peer closed within the time allowed, not that it accepted the bytes: a
// failed send is ignored, and whatever came back goes into answer when one is given.
bool fcgi_send_raw(const FcgiAddress& address, const std::string& bytes, double timeout_seconds,
                   std::string* answer) {
    int fd = fcgi_connect(address);
    if (fd < 0) return false;
    fcgi_send(fd, bytes);
    // The end of what the client sends: a record cut off stays cut off.
    shutdown(fd, SHUT_WR);
    bool closed = wait_for_peer_close(fd, timeout_seconds, answer);
    close(fd);
    return closed;
}

// Incoming bytes must be read even when nobody wants them, because the close shows only after
// them. They are appended to answer, or dropped when it is null. A receive error other than an
// interruption counts as a close.
bool wait_for_peer_close(int fd, double timeout_seconds, std::string* answer) {
    const Clock::time_point deadline = after(timeout_seconds);
    bool closed = false;
    while (!closed && Clock::now() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, remaining_ms(deadline)) <= 0) continue;
        char chunk[4096];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closed = true;
        } else if (answer != nullptr) {
            answer->append(chunk, static_cast<std::size_t>(n));
        }
    }
    return closed;
}

// Cuts at the first equals sign, so "A=b=c" gives A and "b=c". An entry without one becomes a name
// with an empty value.
FcgiParams fcgi_params_of(const std::vector<std::string>& env) {
    FcgiParams params;
    for (const std::string& entry : env) {
        std::size_t eq = entry.find('=');
        params.emplace_back(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
    }
    return params;
}

FcgiResponders::~FcgiResponders() { stop(); }

// Returns an empty text on success, otherwise the reason. After a failure past the listen step,
// the socket and the children already forked stay with the object until stop() releases them.
std::string FcgiResponders::start(const std::string& program, int count, const std::string& socket_path,
                                  const std::vector<std::string>& env, const std::string& work_dir,
                                  const std::string& log_path, const std::string& host,
                                  const std::vector<std::string>& args) {
    if (listen_fd_ >= 0) return "already started";
    if (host.empty()) {
        listen_fd_ = listen_unix(socket_path);
        address_ = FcgiAddress{socket_path, "", 0, ""};
    } else {
        unsigned port = 0;
        listen_fd_ = listen_tcp(host, &port);
        address_ = FcgiAddress{"", host, port, ""};
    }
    if (listen_fd_ < 0) return "cannot listen: " + std::string(std::strerror(errno));
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) return "cannot open the log " + log_path;
    // Everything the children need, made before fork: after it only
    // async-signal-safe calls (the test has other threads).
    const std::vector<std::string> command = program_command(program, args);
    // These arrays only point into command and env, which must stay unchanged until the last child
    // is forked.
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid < 0) {
            close(log);
            return "fork failed";
        }
        if (pid == 0) {
            // The signal mask and ignored signals survive execve, so both are put back to
            // defaults; otherwise the responder would inherit the test's settings.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            int null_fd = open("/dev/null", O_RDONLY);
            // FastCGI expects the listening socket as descriptor 0. The copies made by dup2 do not
            // carry close-on-exec, so they outlive execve although the originals would not.
            if (dup2(listen_fd_, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0 || null_fd < 0) _exit(126);
            close(null_fd);
            // Only what a process manager gives: nothing the test
            // process holds open stays open in the responder.
            close_range(3, ~0U, 0);
            // Done before execve, so a relative program path is looked up from work_dir.
            if (!work_dir.empty() && chdir(work_dir.c_str()) != 0) _exit(126);
            execve(argv[0], argv.data(), envp.data());
            // _exit rather than exit: the child must not run the test process's exit handlers or
            // flush its copied buffers.
            _exit(127);
        }
        // Both lists grow together, one index per child; a status of -1 means not yet reaped.
        pids_.push_back(pid);
        statuses_.push_back(-1);
    }
    close(log);
    return "";
}

// Gives the raw status from waitpid, to be read with WIFEXITED and its like, or -1 for an unknown
// index or a child still running at the deadline. A child already reaped gets no signal, since its
// pid may by then belong to another process.
int FcgiResponders::signal_and_wait(std::size_t index, int signal, double timeout_seconds) {
    if (index >= pids_.size() || statuses_[index] != -1) return statuses_.size() > index ? statuses_[index] : -1;
    kill(pids_[index], signal);
    const Clock::time_point deadline = after(timeout_seconds);
    while (Clock::now() < deadline) {
        if (!running(index)) return statuses_[index];
        usleep(10000);
    }
    return -1;
}

// Not a pure query: it reaps a child that has ended and keeps the status, because waitpid gives it
// only once. signal_and_wait relies on this.
bool FcgiResponders::running(std::size_t index) {
    if (index >= pids_.size()) return false;
    if (statuses_[index] != -1) return false;
    int status = 0;
    pid_t got = waitpid(pids_[index], &status, WNOHANG);
    if (got == pids_[index]) {
        statuses_[index] = status;
        return false;
    }
    return true;
}

// May be called again, as the destructor does after an explicit call: reaped children are skipped
// and the descriptor is -1. The lists are kept, so statuses can still be read.
void FcgiResponders::stop() {
    for (std::size_t i = 0; i < pids_.size(); ++i) {
        if (statuses_[i] != -1) continue;
        // SIGKILL cannot be caught or ignored, so the blocking waitpid below does not hang on a
        // responder that refuses to end.
        kill(pids_[i], SIGKILL);
        int status = 0;
        if (waitpid(pids_[i], &status, 0) == pids_[i]) statuses_[i] = status;
    }
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
    if (!address_.path.empty()) unlink(address_.path.c_str());
}

// Counts the entries of /proc/<pid>/fd without "." and "..", or gives -1 when the folder cannot be
// opened, for instance because the process is gone. Asked about the calling process, it also
// counts the descriptor opendir holds.
int open_descriptor_count(int pid) {
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}
