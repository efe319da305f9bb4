/*
 * Starts a child program in a process group of its own with its output in a log file, watches and
 * ends it, and gives tests small IPv4 TCP helpers with time limits. start() sets pid_, and
 * running(), stop() and kill_all() reap the child, keep its wait status in status_ and set pid_
 * back to -1, so one object can run programs one after another. The waiting functions poll in
 * short steps against a steady clock. trickle() is built on connect_loopback() and
 * wait_for_close(), while raw_exchange() runs its own poll loop to write and read at once.
 */
#include "support/service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

Service::~Service() { kill_all(); }

std::string Service::start(const std::string& program, const std::vector<std::string>& args,
                           const std::string& log_path, const std::vector<std::string>& env,
                           bool inherit_env, const std::string& work_dir) {
    // A program that has ended still counts as running here until running(), stop() or kill_all()
    // has reaped it.
    if (pid_ > 0) return "already running";
    log_path_ = log_path;
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return "cannot open " + log_path + ": " + std::strerror(errno);
    int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_s, which must neither grow nor go away before execve; envp
    // depends on env_s in the same way.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    if (inherit_env)
        for (char** e = environ; *e != nullptr; ++e) env_s.emplace_back(*e);
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The argument and environment arrays are built before the fork, because the child of a
    // threaded process should not allocate memory before execve.
    int pid = fork();
    if (pid < 0) {
        close(log);
        close(null_in);
        return std::string("fork: ") + std::strerror(errno);
    }
    if (pid == 0) {
        setpgid(0, 0);
        // A blocked signal mask and ignored signals both survive execve; without this reset the
        // program could miss the SIGTERM that stop() sends.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        // The copies made by dup2 lose the close-on-exec flag, so 0, 1 and 2 stay open in the
        // program while the original descriptors close at execve.
        dup2(null_in, 0);
        dup2(log, 1);
        dup2(log, 2);
        // Failures from here on reach the caller only as exit status 126 or 127, since start() has
        // already returned an empty text or is about to. _exit leaves the parent's copied stdio
        // buffers and exit handlers alone.
        if (!work_dir.empty() && chdir(work_dir.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first and a later kill of
    // -pid_ finds it.
    setpgid(pid, pid);
    close(log);
    close(null_in);
    pid_ = pid;
    status_ = -1;
    return "";
}

bool Service::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    int r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        // The group may hold children that outlive the leader.
        ::kill(-pid_, SIGKILL);
        pid_ = -1;
        return false;
    }
    return true;
}

bool Service::wait_for_log(const std::string& text, double timeout_seconds) const {
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        if (log().find(text) != std::string::npos) return true;
        if (seconds_since(t0) > timeout_seconds) return false;
        // WNOWAIT leaves the ended child to be reaped later, so this const method does not lose
        // its status. With WNOHANG waitid also returns 0 while the child runs, and si_pid, zero
        // then, tells the two apart.
        siginfo_t info{};
        if (pid_ <= 0 || (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                          info.si_pid == pid_)) {
            // ended: one last look
            return log().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Service::wait_for_port(const std::string& address, unsigned port, double timeout_seconds) const {
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        int fd = connect_loopback(address, port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (seconds_since(t0) > timeout_seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int Service::stop(int sig, double timeout_seconds) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, sig);
    auto t0 = std::chrono::steady_clock::now();
    // running() does the reaping, and also kills what is left of the group once the program itself
    // has ended.
    while (seconds_since(t0) < timeout_seconds) {
        if (!running()) return status_;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill_all();
    // status_ now holds the status of the killed program, but the caller gets -1 to tell a forced
    // end from one within the time limit.
    return -1;
}

void Service::kill_all() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = status;
    pid_ = -1;
}

std::string Service::log() const {
    std::ifstream in(log_path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    // sin_port stays 0, which lets the system choose a free port; getsockname then reads it back.
    // A failure at any step returns 0.
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    unsigned port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

std::string find_system_program(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        std::string path = dir + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

int connect_loopback(const std::string& address, unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton takes dotted IPv4 text only, so a host name gives -1.
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool wait_for_close(int fd, double timeout_seconds) {
    auto t0 = std::chrono::steady_clock::now();
    while (seconds_since(t0) < timeout_seconds) {
        // Slices of 50 ms let the loop check its time limit while the peer is silent. An
        // interrupted poll leaves revents at 0 and just goes round again.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) < 0 && errno != EINTR) return false;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[65536];
            if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
        }
    }
    return false;
}

bool trickle(const std::string& address, unsigned port, const std::string& first, const std::string& piece,
             double interval_seconds, double timeout_seconds) {
    int fd = connect_loopback(address, port);
    if (fd < 0) return false;
    auto t0 = std::chrono::steady_clock::now();
    bool closed = send(fd, first.data(), first.size(), MSG_NOSIGNAL) < 0;
    while (!closed && seconds_since(t0) < timeout_seconds) {
        // wait_for_close doubles as the pause between pieces. With an interval of 1.5 s and a
        // limit of 30 s, a wait begun at 29 s lasts only 1 s.
        closed = wait_for_close(fd, std::min(interval_seconds, timeout_seconds - seconds_since(t0))) ||
                 send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0;
    }
    close(fd);
    return closed;
}

std::string raw_exchange(const std::string& address, unsigned port, const std::string& bytes, bool half_close,
                         double timeout_seconds, bool* closed) {
    if (closed != nullptr) *closed = false;
    int fd = connect_loopback(address, port);
    if (fd < 0) return "";
    auto t0 = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    std::string answer;
    bool writing = true;
    while (seconds_since(t0) < timeout_seconds) {
        // POLLOUT is asked for only while bytes remain; a writable socket would otherwise wake
        // poll at once on every round.
        pollfd p{fd, static_cast<short>(POLLIN | (writing && sent < bytes.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 50) < 0 && errno != EINTR) break;
        if (p.revents & POLLOUT) {
            ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            // A failed send ends the writing but not the reading, so an answer sent before the
            // peer stopped reading can still be collected.
            if (n < 0) writing = false;
            else sent += static_cast<std::size_t>(n);
        }
        // Empty `bytes` meet this on the first round, so with half_close the peer sees a
        // connection that ends without data.
        if (writing && sent == bytes.size()) {
            writing = false;
            if (half_close) shutdown(fd, SHUT_WR);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[65536];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed != nullptr) *closed = true;
                break;
            }
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer;
}
