// What running a program looks like on every system: result texts, the
// temporary folder's removal, file helpers, byte-exact comparison with
// readable excerpts, and golden files.
#include "support/run_program.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Turns run results and byte strings into text a test log can show, and moves bytes between memory
// and disk without changing them. Helpers that touch files report failure by return value: 0 or an
// errno value, or an empty path from write_temp_file. matches_golden either rewrites the golden
// file through write_file or loads it with read_file and hands both byte strings to bytes_equal.
// That finds the first difference and has excerpt build the two lines to show, with escape_bytes
// keeping each on one line.
constexpr std::size_t kChunk = 65536;

// Excerpt width on each side of the first difference.
constexpr std::size_t kContext = 40;

// strerror may reuse its buffer on a later call; the returned string holds its own copy.
std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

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
        // Tested before exited and signaled because a run killed at its limit normally has
        // signaled set as well, and would otherwise read as a plain "signal 9".
        std::snprintf(number, sizeof number, "timed out, killed after %.1f s", result.elapsed_seconds);
        text = number;
    } else if (result.exited) {
        text = "exit " + std::to_string(result.exit_status);
    } else if (result.signaled) {
        text = "signal " + std::to_string(result.signal_number);
#ifndef _WIN32
        text += std::string(" (") + strsignal(result.signal_number) + ")";
#endif
    } else {
        text = "no status";
    }
    if (!result.err.empty()) {
        // Enough to see what went wrong without flooding the log.
        constexpr std::size_t kMaxShown = 2000;
        // The cut is made on raw bytes before escaping, so 2000 unprintable bytes still give 8000
        // characters of text.
        text += "; stderr: " + escape_bytes(std::string_view(result.err).substr(0, kMaxShown));
        if (result.err.size() > kMaxShown) text += "...";
    }
    return text;
}

namespace {

// A test may take permissions away to provoke read errors; giving them
// back lets the removal go through.
void allow_removal(const std::filesystem::path& dir) {
    std::error_code ec;
    // Permissions come first: a folder can't be listed or have its entries removed without them.
    // Files need no change, since deleting one depends on the folder that holds it.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // symlink_status does not follow links, so a link to a folder outside the tree is not
        // entered and that folder keeps its permissions.
        if (it->symlink_status(type_ec).type() == std::filesystem::file_type::directory) allow_removal(it->path());
    }
}

}  // namespace

ScopedTempDir::~ScopedTempDir() {
    if (path.empty()) return;
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing filesystem_error
    // out of the destructor.
    std::filesystem::remove_all(path, ec);
    if (ec) {
        allow_removal(path);
        std::filesystem::remove_all(path, ec);
    }
}

int write_file(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // EIO stands in when errno is 0, because returning 0 would tell the caller that the write
    // succeeded.
    if (file == nullptr) return errno != 0 ? errno : EIO;
    std::size_t done = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    int error = done == bytes.size() ? 0 : (errno != 0 ? errno : EIO);
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. An
    // earlier fwrite error is kept.
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

std::string write_temp_file(const ScopedTempDir& dir, const std::string& name, std::string_view bytes) {
    if (dir.path.empty()) return "";
    std::string path = dir.path + "/" + name;
    return write_file(path, bytes) == 0 ? path : "";
}

int read_file(const std::string& path, std::string* bytes) {
    bytes->clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return errno != 0 ? errno : EIO;
    char buffer[kChunk];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, n);
    // fread returns 0 both at end of file and on an error; ferror tells them apart. errno is read
    // before fclose can change it, and bytes read before the error stay in *bytes.
    int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    return error;
}

std::string escape_bytes(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        // Where char is signed, byte 0xE9 is negative and would print as \xFFFFFFE9; the cast
        // gives \xE9.
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            // Doubling the backslash keeps a literal backslash followed by n distinct from an
            // escaped newline.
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
    // Comparing before subtracting avoids unsigned wraparound near the start: at = 10 gives from =
    // 0, at = 100 gives from = 60.
    std::size_t from = at > kContext ? at - kContext : 0;
    std::size_t to = std::min(bytes.size(), at + kContext);
    std::string line = from > 0 ? "..." : "";
    // The part before `at` is escaped separately because escapes widen it; its escaped length,
    // plus any leading dots, is the caret column.
    line += escape_bytes(bytes.substr(from, at - from));
    *caret = line.size();
    line += escape_bytes(bytes.substr(at, to - at));
    if (to < bytes.size()) {
        line += "...";
    } else {
        // Makes the end visible when one string is a prefix of the other; the caret then points
        // just past the last byte.
        line += "  <end>";
    }
    return line;
}

}  // namespace

::testing::AssertionResult bytes_equal(std::string_view expected, std::string_view actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    // If no byte differs within the shorter length, the scan stops there and that length is the
    // reported offset.
    std::size_t common = std::min(expected.size(), actual.size());
    while (at < common && expected[at] == actual[at]) ++at;
    std::size_t line = 1 + static_cast<std::size_t>(std::count(expected.begin(), expected.begin() + at, '\n'));
    std::size_t line_start = expected.substr(0, at).rfind('\n');
    std::size_t column = line_start == std::string_view::npos ? at + 1 : at - line_start;

    std::size_t caret_expected = 0, caret_actual = 0;
    std::string shown_expected = excerpt(expected, at, &caret_expected);
    std::string shown_actual = excerpt(actual, at, &caret_actual);
    // Both labels are 12 characters wide, so the two excerpts line up under each other.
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
        // A bare file name has no parent to create. A failure left in ec is not examined here; if
        // the folder is still absent, write_file reports it.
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
    // Streaming appends to the message bytes_equal built, so the failure also names the file to
    // look at.
    if (!same) same << "\n  golden file: " << golden_path;
    return same;
}
