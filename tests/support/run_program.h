// Running a built program as its users meet it (POSIX only): exact
// arguments, exact environment, standard input bytes, working directory,
// with its output, status and a safety time limit; plus temporary folders,
// files, byte-exact comparison and golden files for the black-box tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

// One run of a program. Nothing of the test process is passed on: not its
// environment, not its open files, not its signal mask.
struct ProgramRun {
    std::string program;                // path given to execve; no PATH search
    std::vector<std::string> args;      // argv[1..]; REQUIRES: no NUL byte
    std::vector<std::string> env;       // "NAME=value" entries, exactly these
    std::string input;                  // standard input; any bytes, NUL included
    std::string work_dir;               // empty: the test process's folder
    double time_limit_seconds = 120.0;  // safety net only, never a measurement
    std::size_t address_space_limit = 0;  // bytes of RLIMIT_AS for the child; 0: no limit
};

// What one run gave.
struct RunResult {
    bool started = false;      // false: the program could not be run at all
    std::string start_error;   // why, when !started
    std::string out;           // standard output bytes
    std::string err;           // standard error bytes
    bool exited = false;       // ended by exit(); exit_status is valid
    int exit_status = -1;
    bool signaled = false;     // ended by a signal; signal_number is valid
    int signal_number = 0;
    bool timed_out = false;    // killed (SIGKILL) at the time limit
    double elapsed_seconds = 0.0;  // wall time, for information only
};

// Starts run.program with exactly run.args and run.env, feeds run.input
// while reading standard output and standard error, and waits for its end.
// The child may read all, part or none of its input: writing stops without
// SIGPIPE when it closes its end. At the time limit the child is killed and
// the result says timed_out. Never throws except std::bad_alloc.
RunResult run_program(const ProgramRun& run);

// The words that start `program` with `args`: the program and its
// arguments, or, in a build for another machine whose programs run under
// an emulator (TEST_EMULATOR), the emulator's command first when `program`
// is a program of that machine. The machine's own tools (the shell,
// valgrind) start as they are. run_program and every other start of a
// program by the tests go through it. An emulator that keeps the
// address-space limit of its child to itself is given
// `address_space_limit` (bytes, 0: none) through its own option.
std::vector<std::string> program_command(const std::string& program, const std::vector<std::string>& args,
                                         std::size_t address_space_limit = 0);

// True when the build's programs run under an emulator.
bool programs_emulated();

// "PATH=/usr/bin:/bin": enough for the shell commands the program runs.
std::string minimal_path();

// "NAME=value".
std::string env_entry(std::string_view name, std::string_view value);

// One line for failure messages: "exit 3", "signal 11", "timed out after
// 120 s", or the start error, followed by standard error when not empty.
std::string describe_result(const RunResult& result);

// Runs `command` with /bin/sh -c and the minimal PATH only. Returns 0 and
// its standard output in *out when the shell exits with status 0; else the
// exit status, or -1 when it could not run or was killed.
int shell_output(const std::string& command, std::string* out);

// A folder made with mkdtemp under the system temporary folder, removed
// with all it holds when the object goes. path is empty when creation
// failed (error then says why). Not copyable.
struct ScopedTempDir {
    std::string path;
    std::string error;

    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
};

// Creates or truncates the file and writes exactly `bytes`. Returns 0 or
// an errno value.
int write_file(const std::string& path, std::string_view bytes);

// Writes `bytes` to dir.path + "/" + name. Returns the file's full path,
// or an empty string on failure (or when dir has no path).
std::string write_temp_file(const ScopedTempDir& dir, const std::string& name,
                            std::string_view bytes);

// Reads the whole file into *bytes. Returns 0 or an errno value.
int read_file(const std::string& path, std::string* bytes);

// The bytes with "\\", "\n", "\r", "\t" and "\xHH" for every byte outside
// printable ASCII, so that any byte string prints on one readable line.
std::string escape_bytes(std::string_view bytes);

// Success when both strings hold the same bytes. Otherwise the message
// gives both lengths, the first differing offset with its line and column
// (1-based, in `expected`), and an escaped excerpt of each around it.
// Use as EXPECT_TRUE(bytes_equal(expected, actual)).
::testing::AssertionResult bytes_equal(std::string_view expected, std::string_view actual);

// True when the test process has UPDATE_GOLDEN=1 in its environment.
bool update_golden_requested();

// Compares `actual` with the golden file's bytes, as bytes_equal does.
// With UPDATE_GOLDEN=1 it (re)writes the file with `actual` instead,
// creating missing folders, and succeeds unless the write fails.
::testing::AssertionResult matches_golden(const std::string& golden_path, std::string_view actual);
