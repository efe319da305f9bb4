// Running a program on Windows: CreateProcessA with exactly the given
// environment block, three pipes each served by a thread of its own, the
// time limit by a wait on the process; the temporary folder of Windows.
#include "support/run_program.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

namespace {

constexpr DWORD kChunk = 65536;

std::string system_error_text(DWORD error) {
    char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
    return "error " + std::to_string(error) + (n > 0 ? " (" + std::string(text, n) + ")" : "");
}

// One argument as the C run-time library's parser reads it back: quotes
// around it when it holds a blank or a quote or is empty; a backslash run
// is doubled before a quote (its own or the closing one) and kept as it
// stands elsewhere.
void append_quoted(const std::string& arg, std::string* line) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        *line += arg;
        return;
    }
    *line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line->append(backslashes * 2 + 1, '\\');
        } else {
            line->append(backslashes, '\\');
        }
        backslashes = 0;
        *line += c;
    }
    line->append(backslashes * 2, '\\');
    *line += '"';
}

// A pipe whose end on our side is not inherited by the child.
bool make_pipe(HANDLE* ours, HANDLE* theirs, bool child_reads) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    *ours = child_reads ? write_end : read_end;
    *theirs = child_reads ? read_end : write_end;
    SetHandleInformation(*ours, HANDLE_FLAG_INHERIT, 0);
    return true;
}

void close_handle(HANDLE* h) {
    if (*h != nullptr && *h != INVALID_HANDLE_VALUE) CloseHandle(*h);
    *h = nullptr;
}

void drain(HANDLE pipe, std::string* sink) {
    char buffer[kChunk];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink->append(buffer, n);
}

// Writes the input; stops when the child closes its end or ends (it may
// read all, part or none of it). A blocking write to a child that never
// reads would outlive the child, so the pipe does not block, and the loop
// looks at the child whenever the pipe is full.
void feed(HANDLE pipe, HANDLE process, const std::string& input) {
    DWORD no_wait = PIPE_NOWAIT;
    SetNamedPipeHandleState(pipe, &no_wait, nullptr, nullptr);
    std::size_t written = 0;
    while (written < input.size()) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, kChunk));
        if (!WriteFile(pipe, input.data() + written, chunk, &n, nullptr)) break;
        written += n;
        if (n == 0 && WaitForSingleObject(process, 1) == WAIT_OBJECT_0) break;
    }
}

}  // namespace

RunResult run_program(const ProgramRun& run) {
    RunResult result;

    std::string command_line;
    append_quoted(run.program, &command_line);
    for (const std::string& a : run.args) {
        command_line += ' ';
        append_quoted(a, &command_line);
    }
    // Each entry ends in a NUL and the block in one more; an empty block
    // still needs its two.
    std::string block;
    for (const std::string& e : run.env) {
        block += e;
        block += '\0';
    }
    if (block.empty()) block += '\0';
    block += '\0';

    HANDLE in_ours = nullptr, in_child = nullptr, out_ours = nullptr, out_child = nullptr, err_ours = nullptr,
           err_child = nullptr;
    if (!make_pipe(&in_ours, &in_child, true) || !make_pipe(&out_ours, &out_child, false) ||
        !make_pipe(&err_ours, &err_child, false)) {
        result.start_error = "CreatePipe: " + system_error_text(GetLastError());
        for (HANDLE* h : {&in_ours, &in_child, &out_ours, &out_child, &err_ours, &err_child}) close_handle(h);
        return result;
    }

    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_child;
    startup.hStdOutput = out_child;
    startup.hStdError = err_child;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);

    auto start = std::chrono::steady_clock::now();
    BOOL created = CreateProcessA(run.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW, block.data(), run.work_dir.empty() ? nullptr : run.work_dir.c_str(),
                                  &startup, &process);
    DWORD create_error = GetLastError();
    close_handle(&in_child);
    close_handle(&out_child);
    close_handle(&err_child);
    if (!created) {
        result.start_error = "CreateProcess " + run.program + ": " + system_error_text(create_error);
        close_handle(&in_ours);
        close_handle(&out_ours);
        close_handle(&err_ours);
        return result;
    }
    result.started = true;
    CloseHandle(process.hThread);

    std::thread writer([&] {
        feed(in_ours, process.hProcess, run.input);
        close_handle(&in_ours);  // end of file for the child
    });
    std::thread out_reader([&] { drain(out_ours, &result.out); });
    std::thread err_reader([&] { drain(err_ours, &result.err); });

    double limit_ms = run.time_limit_seconds * 1000.0;
    DWORD wait = WaitForSingleObject(process.hProcess, limit_ms >= 4e9 ? INFINITE : static_cast<DWORD>(limit_ms));
    if (wait != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        result.timed_out = true;
    }
    writer.join();
    out_reader.join();
    err_reader.join();
    close_handle(&out_ours);
    close_handle(&err_ours);

    DWORD code = 0;
    if (!result.timed_out && GetExitCodeProcess(process.hProcess, &code)) {
        result.exited = true;
        result.exit_status = static_cast<int>(code);
    }
    CloseHandle(process.hProcess);
    result.elapsed_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// There is no POSIX shell on Windows.
int shell_output(const std::string&, std::string* out) {
    out->clear();
    return -1;
}

ScopedTempDir::ScopedTempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "no temporary folder: " + ec.message();
        return;
    }
    std::random_device seed;
    std::mt19937 random(seed() ^ static_cast<unsigned>(GetCurrentProcessId()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "module-test-%08x", static_cast<unsigned>(random()));
        std::filesystem::path candidate = base / name;
        if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
            path = candidate.string();
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    error = "CreateDirectory in " + base.string() + ": " + system_error_text(GetLastError());
}
