// The parameter sources and their order: the mode text, the CGI request,
// the environment, the parameter file and the command line.
#include "params/sources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <new>
#include <string>

#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "params/errors.h"
#include "params/observer.h"
#include "platform/platform.h"

const AcquisitionObserver* acquisition_observer = nullptr;

namespace {

int stored_argc = 0;
char** stored_argv = nullptr;

// Values read from the parameter file, owned here for the whole run; a
// list keeps their texts in place as it grows, and costs nothing at
// start-up while empty.
std::list<std::string> file_values;

constexpr char kDefaultFileName[] = "kvlinfos.txt";

void note_value(int row, char source, int position) {
    if (acquisition_observer != nullptr && acquisition_observer->value_set != nullptr)
        acquisition_observer->value_set(row, source, position);
}

// Whether the shopper may set this row through the source: in the locked
// build not a merchant parameter through the request, nor through the
// command line of a CGI run, which is the shopper's too (see below).
bool shopper_may_set(int row, char source) {
    if (!kLockedServerParameters || !merchant_parameter(row)) return true;
    return source != '1' && !(source == '4' && cgi_run());
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text after `name` and "=" when the argument begins with them, else
// nullptr.
char* after_name(char* text, const char* name) {
    std::size_t n = std::strlen(name);
    return std::strncmp(text, name, n) == 0 && text[n] == '=' ? text + n + 1 : nullptr;
}

// Whether a value of the catalogue is (a part of) a command-line argument.
bool is_argument_text(const char* value) {
    for (int i = 1; i < stored_argc; ++i) {
        const char* arg = stored_argv[i];
        if (std::less_equal<const char*>()(arg, value) && std::less_equal<const char*>()(value, arg + std::strlen(arg)))
            return true;
    }
    return false;
}

// The name of the parameter file, or nullptr when the shopper chose it and
// it is not a plain file name of the current directory: the shopper's
// browser must not choose which file of the server is read. In a CGI run
// the command line is the shopper's too: a web server passes a query
// string without "=" to the program as its argument words.
const char* parameter_file_name() {
    const char* name = param_value(P_OPT);
    bool from_shopper = name != nullptr &&
                        (in_request_text(name) || (cgi_run() && is_argument_text(name)));
    if (name == nullptr && shopper_may_set(P_OPT, '1')) {
        name = find_form_value("KVL_OPT", "ZEM_OPT");
        from_shopper = name != nullptr;
    }
    if (name == nullptr) name = find_env_value("KVL_OPT", "ZEM_OPT");
    if (name == nullptr) name = kDefaultFileName;
    if (from_shopper && !plain_file_name(name)) return nullptr;
    return name;
}

// Reads the whole file. False when it cannot be read (a directory, say).
bool read_whole_file(std::FILE* file, std::string& text) {
    char chunk[16 * 1024];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    return std::ferror(file) == 0;
}

// Line `number` of the parameter file, NUL-terminated in place. Returns 0,
// -6 or -2.
int read_file_line(char* line, int number) {
    char* t = trim_blanks(line);
    if (t[0] == '\0' || t[0] == '#') return 0;
    char* eq = std::strchr(t, '=');
    if (eq == nullptr) return E_FILE_LINE;
    *eq = '\0';
    const char* name = trim_blanks(t);
    const char* value = trim_blanks(eq + 1);
    if (value[0] == '\0') return 0;
    int row = find_param_row(name);
    if (row < 0 || !param_missing(row)) return 0;
    try {
        param_table[row].value = file_values.emplace_back(value).c_str();
        note_value(row, '3', number);
    } catch (const std::bad_alloc&) {
        return E_NO_MEMORY;
    }
    return 0;
}

void note_file(const char* name, int result, int line) {
    if (acquisition_observer != nullptr && acquisition_observer->file_read != nullptr)
        acquisition_observer->file_read(name, result, line);
}

int read_parameter_file() {
    const char* name = parameter_file_name();
    if (name == nullptr) {
        note_file(name, E_FILE_OPEN, 0);
        return E_FILE_OPEN;
    }
    std::FILE* file = nullptr;
    int opened = open_regular_file(name, &file);
    if (opened != 0) {
        note_file(name, opened == -2 ? E_NO_MEMORY : E_FILE_OPEN, 0);
        return opened == -2 ? E_NO_MEMORY : E_FILE_OPEN;
    }
    std::string text;
    bool readable = false;
    try {
        readable = read_whole_file(file, text);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        note_file(name, E_NO_MEMORY, 0);
        return E_NO_MEMORY;
    }
    std::fclose(file);
    if (!readable) {
        note_file(name, E_FILE_OPEN, 0);
        return E_FILE_OPEN;
    }
    int line = 0;
    int result = read_parameter_lines(text, &line);
    note_file(name, result, result != 0 ? line : 0);
    return result;
}

}  // namespace

int read_parameter_lines(std::string& text, int* last_line) {
    // Each line is read whole, however long, and a NUL byte ends its text.
    int result = 0;
    int number = 0;
    std::size_t start = 0;
    while (result == 0 && start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        text[end] = '\0';
        result = read_file_line(&text[start], ++number);
        start = end + 1;
    }
    if (last_line != nullptr) *last_line = number;
    return result;
}

void set_command_line(int argc, char** argv) {
    stored_argc = argc;
    stored_argv = argv;
}

void reset_sources() {
    file_values.clear();
    set_command_line(0, nullptr);
}

char* trim_blanks(char* text) {
    if (text == nullptr || text[0] == '\0') return text;
    while (is_blank(*text)) ++text;
    char* end = text + std::strlen(text);
    while (end > text && (is_blank(end[-1]) || end[-1] == '\n' || end[-1] == '\r')) *--end = '\0';
    return text;
}

bool plain_file_name(const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\") == nullptr && !reserved_file_name(name);
}

bool cgi_run() { return env_value("REQUEST_METHOD") != nullptr; }

bool merchant_parameter(int row) {
    switch (row) {
        case P_MODE: case P_OPT: case P_KORVEL: case P_BACKUP1: case P_BACKUP2: case P_BACKUP3:
        case P_BACKUP4: case P_PORT: case P_TIMEOUT: case P_TIMEOUT1: case P_TIMEOUT2:
        case P_TIMEOUT3: case P_TIMEOUT4: case P_ERREUR:
        // The trace page shows the servers' host names and error numbers,
        // ping mode turns the page into a probe report, and KVL_TXT is
        // written into the page as markup.
        case P_TRACE: case P_PING: case P_TXT:
            return true;
        default:
            return false;
    }
}

const char* find_env_value(const char* name, const char* alias) {
    const char* v = env_value(name);
    if (v == nullptr && alias != nullptr) v = env_value(alias);
    return v;
}

int read_source(char mode) {
    switch (mode) {
        case '1':
            for (int row = 0; row < PARAM_COUNT; ++row) {
                if (param_missing(row) && shopper_may_set(row, '1')) {
                    param_table[row].value = find_row_value(row);
                    if (param_table[row].value != nullptr) note_value(row, '1', 0);
                }
            }
            return 0;
        case '2':
            for (int row = 0; row < PARAM_COUNT; ++row) {
                if (param_missing(row)) {
                    param_table[row].value = find_env_value(param_table[row].name, param_table[row].alias);
                    if (param_table[row].value != nullptr) note_value(row, '2', 0);
                }
            }
            return 0;
        case '3':
            return read_parameter_file();
        case '4':
            for (int i = 1; i < stored_argc; ++i) {
                char* arg = stored_argv[i];
                char* eq = std::strchr(arg, '=');
                if (eq == nullptr) continue;
                int row = find_param_row(std::string_view(arg, static_cast<std::size_t>(eq - arg)));
                if (row < 0 || param_nonempty(row) || !shopper_may_set(row, '4')) continue;
                char* value = trim_blanks(eq + 1);
                if (value[0] == '\0') continue;
                param_table[row].value = value;
                note_value(row, '4', i);
            }
            return 0;
        default:
            return 0;
    }
}

int read_sources() {
    const char* mode = nullptr;
    char mode_source = 0;
    int mode_position = 0;
    if (shopper_may_set(P_MODE, '1')) mode = find_form_value("KVL_MODE", "ZEM_MODE");
    if (mode != nullptr) mode_source = '1';
    if (mode == nullptr && (mode = find_env_value("KVL_MODE", "ZEM_MODE")) != nullptr) mode_source = '2';
    if (mode == nullptr && shopper_may_set(P_MODE, '4')) {
        for (int i = 1; i < stored_argc; ++i) {
            char* arg = stored_argv[i];
            char* v = after_name(arg, "KVL_MODE");
            if (v == nullptr) v = after_name(arg, "ZEM_MODE");
            if (v == nullptr) continue;
            v = trim_blanks(v);
            if (v[0] != '\0') {
                mode = v;
                mode_source = '4';
                mode_position = i;
            }
            break;
        }
    }
    if (mode == nullptr) mode = "1";
    param_table[P_MODE].value = mode;
    if (mode_source != 0) note_value(P_MODE, mode_source, mode_position);
    for (const char* m = mode; *m != '\0'; ++m) {
        int result = read_source(*m);
        if (acquisition_observer != nullptr && acquisition_observer->source_read != nullptr)
            acquisition_observer->source_read(*m, result);
        if (result != 0) return result;
    }
    return 0;
}
