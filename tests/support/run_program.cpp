// Running a program with fork/execve and three pipes served by one poll()
// loop, the temporary folder and file helpers, byte-exact comparison with
// readable excerpts, and golden files.
#include "support/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// The shell every POSIX system provides, the one system() and popen() use.
constexpr const char kShell[] = "/bin/sh";

// After the kill at the time limit, how long the pipes may still take to
// close: a grandchild that inherited them may outlive the child.
constexpr double kGraceSeconds = 5.0;

constexpr std::size_t kChunk = 65536;

// Excerpt width on each side of the first difference.
constexpr std::size_t kContext = 40;

// What the child reports through the exec-error pipe before it exits 127.
struct ChildFailure {
    int stage;  // kStageSetup, kStageChdir or kStageExec
    int error;  // errno
};
constexpr int kStageSetup = 1;
constexpr int kStageChdir = 2;
constexpr int kStageExec = 3;

void close_fd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Milliseconds left until `deadline`, at least 0, at most one second so
// that the loop looks at the clock often enough.
int poll_timeout_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return 0;
    return static_cast<int>(std::min<long long>(left, 1000));
}

Clock::time_point after_seconds(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Between fork and execve only async-signal-safe calls are allowed, since
// the test process may have other threads (the listeners) holding locks.
[[noreturn]] void exec_child(const ProgramRun& run, char* const* argv, char* const* envp, int in_r,
                             int out_w, int err_w, int report_w) {
    ChildFailure failure = {kStageSetup, 0};
    // Moving the ends above 2 first keeps dup2 from overwriting one of them
    // when the test process runs with a standard descriptor closed.
    int in_hi = fcntl(in_r, F_DUPFD_CLOEXEC, 10);
    int out_hi = fcntl(out_w, F_DUPFD_CLOEXEC, 10);
    int err_hi = fcntl(err_w, F_DUPFD_CLOEXEC, 10);
    if (in_hi < 0 || out_hi < 0 || err_hi < 0 || dup2(in_hi, 0) < 0 || dup2(out_hi, 1) < 0 ||
        dup2(err_hi, 2) < 0) {
        failure.error = errno;
    } else {
        // Descriptors of the test process that lack O_CLOEXEC must not reach
        // the program; the report pipe already closes itself at execve.
#ifdef CLOSE_RANGE_CLOEXEC
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
        // A web server starts the program with default dispositions and an
        // empty mask; SIG_IGN and the mask would otherwise survive execve.
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);

        // An address-space limit makes the program meet a lack of memory
        // with an input of modest size. setrlimit is a plain system call,
        // safe here although POSIX does not list it.
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(run.address_space_limit);
        if (run.address_space_limit != 0 && setrlimit(RLIMIT_AS, &limit) != 0) {
            failure = {kStageSetup, errno};
        } else if (!run.work_dir.empty() && chdir(run.work_dir.c_str()) != 0) {
            failure = {kStageChdir, errno};
        } else {
            execve(run.program.c_str(), argv, envp);
            failure = {kStageExec, errno};
        }
    }
    ssize_t ignored = write(report_w, &failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

// Reads what is available on *fd into *sink; closes *fd at end of file or
// on an error other than a retry.
void drain_into(int* fd, std::string* sink) {
    char buffer[kChunk];
    ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n > 0) {
        sink->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
    }
}

void record_status(int status, RunResult* result) {
    if (WIFEXITED(status)) {
        result->exited = true;
        result->exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result->signaled = true;
        result->signal_number = WTERMSIG(status);
    }
}

// Waits for the child's end; kills it once `deadline` passes.
void reap(pid_t pid, Clock::time_point deadline, bool* killed, RunResult* result) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, *killed ? 0 : WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;  // not our child any more: nothing to report
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            *killed = true;
            continue;
        }
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    record_status(status, result);
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

RunResult run_program(const ProgramRun& run) {
    RunResult result;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(run.program.c_str()));
    for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : run.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    int report_pipe[2] = {-1, -1};
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(report_pipe, O_CLOEXEC) != 0) {
        result.start_error = "pipe: " + errno_text(errno);
        for (int* p : {in_pipe, out_pipe, err_pipe, report_pipe}) {
            close_fd(&p[0]);
            close_fd(&p[1]);
        }
        return result;
    }

    // A write to a pipe the child has closed raises SIGPIPE in this thread;
    // blocked here, it is taken back below and the write just fails EPIPE.
    sigset_t pipe_set, old_mask, pending_before;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    sigpending(&pending_before);

    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) exec_child(run, argv.data(), envp.data(), in_pipe[0], out_pipe[1], err_pipe[1], report_pipe[1]);

    close_fd(&in_pipe[0]);
    close_fd(&out_pipe[1]);
    close_fd(&err_pipe[1]);
    close_fd(&report_pipe[1]);
    int in_w = in_pipe[1];
    int out_r = out_pipe[0];
    int err_r = err_pipe[0];

    if (pid < 0) {
        result.start_error = "fork: " + errno_text(errno);
        close_fd(&in_w);
        close_fd(&out_r);
        close_fd(&err_r);
        close_fd(&report_pipe[0]);
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
        return result;
    }

    // The report pipe reads end of file at a successful execve (O_CLOEXEC).
    ChildFailure failure = {0, 0};
    std::size_t got = 0;
    while (got < sizeof failure) {
        ssize_t n = read(report_pipe[0], reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close_fd(&report_pipe[0]);

    Clock::time_point deadline = after_seconds(run.time_limit_seconds);
    bool killed = false;

    if (got == sizeof failure) {
        const char* what = failure.stage == kStageChdir ? "chdir " : failure.stage == kStageExec ? "execve " : "child setup ";
        result.start_error = what + (failure.stage == kStageChdir ? run.work_dir : run.program) + ": " +
                             errno_text(failure.error);
        close_fd(&in_w);
        close_fd(&out_r);
        close_fd(&err_r);
    } else {
        result.started = true;
        std::size_t written = 0;
        if (run.input.empty()) {
            close_fd(&in_w);
        } else {
            fcntl(in_w, F_SETFL, fcntl(in_w, F_GETFL) | O_NONBLOCK);
        }

        while (in_w >= 0 || out_r >= 0 || err_r >= 0) {
            if (Clock::now() >= deadline) {
                if (killed) break;  // the grace ran out too: give up on the pipes
                kill(pid, SIGKILL);
                killed = true;
                deadline = after_seconds(kGraceSeconds);
            }
            struct pollfd fds[3];
            int count = 0;
            int in_at = -1, out_at = -1, err_at = -1;
            if (in_w >= 0) {
                fds[count] = {in_w, POLLOUT, 0};
                in_at = count++;
            }
            if (out_r >= 0) {
                fds[count] = {out_r, POLLIN, 0};
                out_at = count++;
            }
            if (err_r >= 0) {
                fds[count] = {err_r, POLLIN, 0};
                err_at = count++;
            }
            int ready = poll(fds, static_cast<nfds_t>(count), poll_timeout_ms(deadline));
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;

            if (in_at >= 0 && fds[in_at].revents != 0) {
                if (fds[in_at].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    close_fd(&in_w);  // the child closed its input: the rest is not wanted
                } else {
                    std::size_t left = std::min(run.input.size() - written, kChunk);
                    ssize_t n = write(in_w, run.input.data() + written, left);
                    if (n > 0) {
                        written += static_cast<std::size_t>(n);
                        if (written == run.input.size()) close_fd(&in_w);  // end of file for the child
                    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                        close_fd(&in_w);  // EPIPE: the child will read no more
                    }
                }
            }
            if (out_at >= 0 && fds[out_at].revents != 0) drain_into(&out_r, &result.out);
            if (err_at >= 0 && fds[err_at].revents != 0) drain_into(&err_r, &result.err);
        }
        close_fd(&in_w);
        close_fd(&out_r);
        close_fd(&err_r);
    }

    reap(pid, deadline, &killed, &result);
    result.timed_out = killed && result.started;
    result.elapsed_seconds = seconds_since(start);

    // Take back a SIGPIPE our own writes raised, so that restoring the mask
    // does not deliver it.
    sigset_t pending_now;
    sigpending(&pending_now);
    if (sigismember(&pending_now, SIGPIPE) && !sigismember(&pending_before, SIGPIPE)) {
        struct timespec zero = {0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return result;
}

std::string minimal_path() { return "PATH=/usr/bin:/bin"; }

std::string env_entry(std::string_view name, std::string_view value) {
    std::string entry(name);
    entry += '=';
    entry += value;
    return entry;
}

std::string describe_result(const RunResult& result) {
    std::string text;
    char number[64];
    if (!result.started) {
        text = "not started: " + result.start_error;
    } else if (result.timed_out) {
        std::snprintf(number, sizeof number, "timed out, killed after %.1f s", result.elapsed_seconds);
        text = number;
    } else if (result.exited) {
        text = "exit " + std::to_string(result.exit_status);
    } else if (result.signaled) {
        text = "signal " + std::to_string(result.signal_number) + " (" + strsignal(result.signal_number) + ")";
    } else {
        text = "no status";
    }
    if (!result.err.empty()) {
        // Enough to see what went wrong without flooding the log.
        constexpr std::size_t kMaxShown = 2000;
        text += "; stderr: " + escape_bytes(std::string_view(result.err).substr(0, kMaxShown));
        if (result.err.size() > kMaxShown) text += "...";
    }
    return text;
}

int shell_output(const std::string& command, std::string* out) {
    ProgramRun run;
    run.program = kShell;
    run.args = {"-c", command};
    run.env = {minimal_path()};
    RunResult result = run_program(run);
    *out = result.out;
    if (!result.started || !result.exited) return -1;
    return result.exit_status;
}

ScopedTempDir::ScopedTempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "no temporary folder: " + ec.message();
        return;
    }
    std::string pattern = (base / "module-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "mkdtemp " + pattern + ": " + errno_text(errno);
        return;
    }
    path = pattern;
}

namespace {

// A test may take permissions away to provoke read errors; giving them
// back lets the removal go through.
void allow_removal(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == std::filesystem::file_type::directory) allow_removal(it->path());
    }
}

}  // namespace

ScopedTempDir::~ScopedTempDir() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) {
        allow_removal(path);
        std::filesystem::remove_all(path, ec);
    }
}

int write_file(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            close(fd);
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) return errno;
    return 0;
}

std::string write_temp_file(const ScopedTempDir& dir, const std::string& name, std::string_view bytes) {
    if (dir.path.empty()) return "";
    std::string path = dir.path + "/" + name;
    return write_file(path, bytes) == 0 ? path : "";
}

int read_file(const std::string& path, std::string* bytes) {
    bytes->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buffer[kChunk];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            return error;
        }
        if (n == 0) break;
        bytes->append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return 0;
}

std::string escape_bytes(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            default:
                if (u >= 0x20 && u < 0x7f) {
                    text += c;
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", u);
                    text += hex;
                }
        }
    }
    return text;
}

namespace {

// One excerpt line: up to kContext bytes either side of `at`, escaped,
// with "..." where bytes were left out. *caret receives the column, in the
// returned text, of the byte at `at`.
std::string excerpt(std::string_view bytes, std::size_t at, std::size_t* caret) {
    std::size_t from = at > kContext ? at - kContext : 0;
    std::size_t to = std::min(bytes.size(), at + kContext);
    std::string line = from > 0 ? "..." : "";
    line += escape_bytes(bytes.substr(from, at - from));
    *caret = line.size();
    line += escape_bytes(bytes.substr(at, to - at));
    if (to < bytes.size()) {
        line += "...";
    } else {
        line += "  <end>";
    }
    return line;
}

}  // namespace

::testing::AssertionResult bytes_equal(std::string_view expected, std::string_view actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    std::size_t common = std::min(expected.size(), actual.size());
    while (at < common && expected[at] == actual[at]) ++at;
    std::size_t line = 1 + static_cast<std::size_t>(std::count(expected.begin(), expected.begin() + at, '\n'));
    std::size_t line_start = expected.substr(0, at).rfind('\n');
    std::size_t column = line_start == std::string_view::npos ? at + 1 : at - line_start;

    std::size_t caret_expected = 0, caret_actual = 0;
    std::string shown_expected = excerpt(expected, at, &caret_expected);
    std::string shown_actual = excerpt(actual, at, &caret_actual);
    const std::string label_expected = "  expected: ";
    const std::string label_actual = "  actual:   ";
    return ::testing::AssertionFailure()
           << "bytes differ at offset " << at << " (line " << line << ", column " << column
           << " of expected); expected " << expected.size() << " bytes, actual " << actual.size() << " bytes\n"
           << label_expected << shown_expected << "\n"
           << std::string(label_expected.size() + caret_expected, ' ') << "^\n"
           << label_actual << shown_actual << "\n"
           << std::string(label_actual.size() + caret_actual, ' ') << "^";
}

bool update_golden_requested() {
    const char* value = std::getenv("UPDATE_GOLDEN");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

::testing::AssertionResult matches_golden(const std::string& golden_path, std::string_view actual) {
    if (update_golden_requested()) {
        std::error_code ec;
        std::filesystem::path parent = std::filesystem::path(golden_path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        int error = write_file(golden_path, actual);
        if (error != 0)
            return ::testing::AssertionFailure() << "cannot write golden file " << golden_path << ": "
                                                 << errno_text(error);
        return ::testing::AssertionSuccess() << "golden file " << golden_path << " written";
    }
    std::string golden;
    int error = read_file(golden_path, &golden);
    if (error != 0)
        return ::testing::AssertionFailure() << "cannot read golden file " << golden_path << ": " << errno_text(error)
                                             << " (run the test with UPDATE_GOLDEN=1 to write it)";
    ::testing::AssertionResult same = bytes_equal(golden, actual);
    if (!same) same << "\n  golden file: " << golden_path;
    return same;
}
