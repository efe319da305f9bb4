// Black-box tests of a web server that closes the program's standard output
// early (the shopper went away): the run ends promptly with exit status 1,
// never killed by SIGPIPE and never hanging, whatever it was writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "page_texts.h"
#include "run_checks.h"

namespace {

using namespace blackbox;

struct Ending {
    bool exited = false;
    int status = -1;
    int signal = 0;
    bool timed_out = false;
};

// Runs the program with standard input a file holding `input` and standard
// output a pipe whose reading end is closed before the program starts, as
// a web server leaves it; SIGPIPE at its default, as a web server starts
// a CGI program. Standard error goes to /dev/null.
Ending run_with_closed_output(const Request& request) {
    Ending ending;
    ScopedTempDir dir;
    const std::string input = write_temp_file(dir, "input", request.input);
    for (const auto& [name, bytes] : request.files) write_temp_file(dir, name, bytes);
    int pipe_fds[2];
    if (input.empty() || pipe(pipe_fds) != 0) return ending;
    close(pipe_fds[0]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path.c_str());  // the parameter files are there
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> env = request.env;
    env.push_back(minimal_path());
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = program_command(request.program, request.args);
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    close(pipe_fds[1]);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return ending;

    // A safety net against a hang, not a measurement.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ending.timed_out = true;
            return ending;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ending.exited = WIFEXITED(wstatus);
    ending.status = ending.exited ? WEXITSTATUS(wstatus) : -1;
    ending.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    return ending;
}

TEST(ClosedOutput, EveryEndingGivesStatusOne) {
    ASSERT_NE(page_server_port(), 0u);
    const std::string order = kValidOrder + at_page_server();
    Request ping;
    ping.env = {"KVL_MODE=2", "KVL_PING=1", "KVL_PORT=" + std::to_string(page_server_port()),
                "KVL_KORVEL=" + kPageServerUrl};
    const struct {
        const char* name;
        Request request;
    } cases[] = {
        {"payment page", post(order)},
        // Larger than any stream buffer: the writes fail in mid-page.
        {"payment page of 4 MB", post(order + "&KVL_RUF1=" + std::string(4 << 20, 'x'))},
        {"WML deck", post(order + "&KVL_SOURCE=WAP")},
        {"error page, with the operating-system command", post("KVL_TOTAL=1500")},
        {"error redirect", post("KVL_TOTAL=1500&KVL_ERREUR=http://shop.example/e")},
        {"ping line", ping},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ending ending = run_with_closed_output(c.request);
        EXPECT_FALSE(ending.timed_out);
        EXPECT_EQ(ending.signal, 0);
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(ending.status, 1);
    }
}

}  // namespace
