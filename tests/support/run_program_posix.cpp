// Running a program on POSIX systems: fork/execve and three pipes served by
// one poll() loop; the shell and the temporary folder of POSIX.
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
            execve(argv[0], argv, envp);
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

// The emulator's command, its words separated by '|'; empty for a build
// whose programs run on this machine.
#ifndef TEST_EMULATOR
#define TEST_EMULATOR ""
#endif
#ifndef TEST_EMULATOR_ADDRESS_SPACE_OPTION
#define TEST_EMULATOR_ADDRESS_SPACE_OPTION ""
#endif
std::vector<std::string> emulator_words() {
    std::vector<std::string> words;
    std::string_view text = TEST_EMULATOR;
    while (!text.empty()) {
        std::size_t bar = text.find('|');
        words.emplace_back(text.substr(0, bar));
        text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
    }
    return words;
}

// The ELF machine (e_machine) of the file, or -1 when it is no
// little-endian ELF file.
int elf_machine(const char* path) {
    unsigned char header[20];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = read(fd, header, sizeof header);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "\x7f" "ELF", 4) != 0 || header[5] != 1)
        return -1;
    return header[18] | header[19] << 8;
}

}  // namespace

bool programs_emulated() { return !emulator_words().empty(); }

std::vector<std::string> program_command(const std::string& program, const std::vector<std::string>& args,
                                         std::size_t address_space_limit) {
    std::vector<std::string> words;
    // The test program is itself a program of the build: a file of its
    // machine is one of the build's programs.
    static const int own_machine = elf_machine("/proc/self/exe");
    if (programs_emulated() && own_machine >= 0 && elf_machine(program.c_str()) == own_machine) {
        words = emulator_words();
        const std::string option = TEST_EMULATOR_ADDRESS_SPACE_OPTION;
        if (address_space_limit != 0 && !option.empty()) {
            words.push_back(option);
            words.push_back(std::to_string(address_space_limit));
        }
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

RunResult run_program(const ProgramRun& run) {
    RunResult result;

    const std::vector<std::string> command = program_command(run.program, run.args, run.address_space_limit);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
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

