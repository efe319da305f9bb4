// Peak memory of the program on hostile sizes, and how long its time-outs
// really take. Usage: hostile_sizes_bench <program>
// Runs the program (built with loopback default hosts) once per case, with
// a payment server of its own on 127.0.0.1, and prints one line per case:
// the input size, the peak resident size, and the peak beyond that of a
// plain order as a multiple of the input (for inputs of 100 KiB and more);
// then the time-outs 0, -1 and 1 on a server that never completes the
// handshake, with their overrun.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Measure {
    long peak_kib = -1;
    double seconds = 0;
    int status = -1;
};

// Runs `program` with `env` and `args`, standard input from the file
// `input_path`, output to /dev/null, in `folder`. A plain fork, made while
// this process holds no large buffer: the child's peak counts what it had
// before exec, and vfork would lend it this process's whole peak.
Measure measure(const std::string& program, std::vector<std::string> env, std::vector<std::string> args,
                const std::string& input_path, const std::string& folder) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())}, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    env.push_back("PATH=/usr/bin:/bin");
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    Measure m;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return m;
    if (pid == 0) {
        int in = open(input_path.c_str(), O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_kib = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

// Writes the input of a case to `path`; returns its size.
std::size_t write_input(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return bytes.size();
}

// A listening socket on 127.0.0.1; `accepting` takes and closes each
// connection, else the handshakes pile up until the queue is full.
struct Server {
    int fd = -1;
    unsigned port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    bool start(bool accepting, int backlog) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(fd, backlog) != 0) return false;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        if (accepting) {
            thread = std::thread([this] {
                while (!stop) {
                    int c = accept(fd, nullptr, nullptr);
                    if (c >= 0) close(c);
                }
            });
        }
        return true;
    }
    ~Server() {
        stop = true;
        shutdown(fd, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        close(fd);
    }
};

std::vector<std::string> post_env(const std::string& body, const std::string& length = "") {
    return {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + (length.empty() ? std::to_string(body.size()) : length)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program>\n", argv[0]);
        return 2;
    }
    // Large inputs go back to the system once freed (a fixed threshold
    // turns off the allocator's own raising of it), so that the next
    // child does not start with them in its count.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // Absolute: each run starts in a scratch folder of its own.
    char* resolved = realpath(argv[1], nullptr);
    if (resolved == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const std::string program = resolved;
    std::free(resolved);
    char folder_template[] = "/tmp/hostile_sizes_bench.XXXXXX";
    if (mkdtemp(folder_template) == nullptr) return 2;
    const std::string folder = folder_template;
    Server server;
    if (!server.start(true, 64)) return 2;
    const std::string at_server =
        "&KVL_KORVEL=http://127.0.0.1/pay&KVL_PORT=" + std::to_string(server.port) + "&KVL_OUTPUT=C";
    const std::string order =
        "KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978&KVL_CMD=ORDER-0001"
        "&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=R" + at_server;

    // Each case makes its input when it runs, so that no large text is
    // held while another case runs.
    const std::string input = folder + "/input";
    struct Run {
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::size_t size;  // the input's bytes
    };
    auto post = [&](const std::string& body, const std::string& length = "") {
        return Run{post_env(body, length), {}, write_input(input, body)};
    };
    struct Case {
        const char* name;
        std::function<Run()> make;
    };
    const Case cases[] = {
        {"plain order", [&] { return post(order); }},
        {"body of 100 MB", [&] { return post(order + "&other=" + std::string(std::size_t{100} << 20, 'a')); }},
        {"1 MB in 10 forwarded fields",
         [&] {
             std::string body = order;
             for (const char* row : {"KVL_RUF1", "KVL_RUF2", "KVL_DEMO", "KVL_ENTITE", "KVL_TRAITEMENT",
                                     "KVL_AUTOSEULE", "KVL_TYPECARTE", "KVL_TYPEPAIEMENT", "KVL_TOTAL_MAJORE",
                                     "KVL_1EURO_DATA"})
                 body += std::string("&") + row + "=" + std::string(1 << 20, 'v');
             return post(body);
         }},
        {"8 MB of apostrophes", [&] { return post(order + "&KVL_RUF1=" + std::string(std::size_t{8} << 20, '\'')); }},
        {"10,000 pairs",
         [&] {
             std::string body = order;
             for (int i = 0; i < 10000; ++i) body += "&KVL_X" + std::to_string(i) + "=" + std::to_string(i);
             return post(body);
         }},
        {"CONTENT_LENGTH 10^15", [&] { return post(order, "1000000000000000"); }},
        {"10,000 arguments",
         [&] {
             Run run{{}, {"KVL_MODE=4"}, write_input(input, "")};
             for (int i = 0; i < 10000; ++i) {
                 run.args.push_back("KVL_SITE=" + std::to_string(1000000 + i));
                 run.size += run.args.back().size() + 1;
             }
             return run;
         }},
    };

    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    std::printf("%-30s %12s %12s %10s %7s\n", "case", "input KiB", "peak KiB", "multiple", "status");
    long baseline = 0;
    for (const Case& c : cases) {
        Measure m;
        std::size_t size;
        {
            Run run = c.make();
            size = run.size;
            m = measure(program, run.env, run.args, input, folder);
        }
        if (baseline == 0) baseline = m.peak_kib;
        // Below 100 KiB the program's own start-up is all there is to see.
        char multiple[32] = "-";
        if (size >= 100 * 1024)
            std::snprintf(multiple, sizeof multiple, "%.2f",
                          static_cast<double>(m.peak_kib - baseline) * 1024.0 / static_cast<double>(size));
        std::printf("%-30s %12.0f %12ld %10s %7d\n", c.name, static_cast<double>(size) / 1024.0, m.peak_kib,
                    multiple, m.status);
    }

    Server silent;
    if (!silent.start(false, 0)) return 2;
    // Fill the accept queue so that every further handshake stays unanswered.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<unsigned short>(silent.port));
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(s);
    }
    usleep(200000);
    std::printf("%-30s %12s %12s\n", "time-out on a silent server", "seconds", "overrun");
    for (const char* timeout : {"0", "-1", "1"}) {
        std::vector<std::string> env = {"KVL_MODE=2", "KVL_PING=1", "KVL_KORVEL=http://127.0.0.1/pay",
                                        "KVL_PORT=" + std::to_string(silent.port), std::string("KVL_TIMEOUT=") + timeout,
                                        "KVL_BACKUP1=http://127.0.0.1/pay", "KVL_TIMEOUT1=0"};
        // Slots 2 to 4 keep their default hosts, which refuse at once here.
        write_input(input, "");
        Measure m = measure(program, env, {}, input, folder);
        double expected = std::atof(timeout) > 0 ? std::atof(timeout) : 0;
        std::printf("KVL_TIMEOUT=%-18s %12.3f %12.3f\n", timeout, m.seconds, m.seconds - expected);
    }
    for (int s : fillers) close(s);
    std::remove((folder + "/input").c_str());
    rmdir(folder.c_str());
    return 0;
}
