// The parameter sources and their order: the mode text, the CGI request,
// the environment, the parameter file (read in parameter_file.cpp) and the
// command line.
#include "params/sources.h"

#include <cstring>
#include <functional>
#include <string>

#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "params/observer.h"
#include "params/parameter_file.h"
#include "platform/platform.h"

const AcquisitionObserver* acquisition_observer = nullptr;

namespace {

int stored_argc = 0;
char** stored_argv = nullptr;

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

}  // namespace

void set_command_line(int argc, char** argv) {
    stored_argc = argc;
    stored_argv = argv;
}

void reset_sources() {
    forget_file_values();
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
            return read_parameter_file(parameter_file_name());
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

namespace {

// What read_sources has read so far, so that a repeat that can change
// nothing is not read again: a mode text may be a megabyte of one
// character, and each parameter file read opens and reads the file.
//
// A source fills only the rows still missing and stops at its first
// error, which ends the reading. So a second read of the command line, or
// of a parameter file already read whole, sets nothing. The request and
// the environment differ in one way: a missing row is absent or present
// but empty (an empty variable, or "%00" in the request), and a read of
// either source puts its own back into the missing rows, absent or empty,
// which the pages see (KVL_BKGD) and the file name too (KVL_OPT). So a
// repeat of the one of the two read last changes nothing, and a repeat of
// the other is held back: it is read before the next source that is read,
// or at the end, unless a repeat of the one read last comes first and
// undoes it.
struct SourcesRead {
    bool request = false;
    bool environment = false;
    bool command_line = false;
    char last_request_or_environment = 0;
    char held_back = 0;       // '1', '2', or 0
    // The parameter files read whole: the value of KVL_OPT that led to
    // each (nullptr included) and the name it gave. Two can be: the name
    // in force while KVL_OPT has no value, and the one its value gives
    // once a source sets it. A third would be read each time (only slower).
    static constexpr int kFilesKept = 2;
    const char* file_opt[kFilesKept] = {};
    const char* file_name[kFilesKept] = {};
    int files = 0;
    // Characters naming no source that have been told, one bit each.
    unsigned char others_told[32] = {};
    // The observer's source_skipped, taken once: a repeat costs no load
    // of the observer.
    void (*skipped)(char mode) = nullptr;
};

// What read_mode_character returns for a character that it did not read
// (or held back): never a result of read_source.
constexpr int kRepeat = 1;

void tell_read(char mode, int result) {
    if (acquisition_observer != nullptr && acquisition_observer->source_read != nullptr)
        acquisition_observer->source_read(mode, result);
}

void tell_skipped(const SourcesRead& done, char mode, std::size_t times = 1) {
    if (done.skipped == nullptr) return;
    for (std::size_t i = 0; i < times; ++i) done.skipped(mode);
}

// Reads the held-back repeat of the request or the environment, if any.
void read_held_back(SourcesRead& done) {
    char mode = done.held_back;
    if (mode == 0) return;
    done.held_back = 0;
    done.last_request_or_environment = mode;
    tell_read(mode, read_source(mode));
}

// Reads a source that is read now, after the held-back repeat.
int read_now(SourcesRead& done, char mode) {
    read_held_back(done);
    if (mode == '1' || mode == '2') done.last_request_or_environment = mode;
    int result = read_source(mode);
    tell_read(mode, result);
    return result;
}

// A repeat of the request or the environment, after both were read once
// (the one read last is never held back). Returns kRepeat.
int hold_back(SourcesRead& done, char mode) {
    if (done.held_back == mode) {
        tell_skipped(done, mode);   // the repeat held back stands for this one too
    } else if (done.held_back != 0) {
        // The one read last, again: it undoes the repeat held back.
        tell_skipped(done, done.held_back);
        tell_skipped(done, mode);
        done.held_back = 0;
    } else if (mode == done.last_request_or_environment) {
        tell_skipped(done, mode);
    } else {
        done.held_back = mode;
    }
    return kRepeat;
}

// The parameter file, unless the one that its name gives was read whole.
// The name does not wait for a held-back repeat: such a repeat can change
// KVL_OPT only between absent and the empty value of the request ("%00")
// or of the environment, and while either holds an empty KVL_OPT every
// name is empty and no file is read at all.
int read_file_source(SourcesRead& done) {
    const char* opt = param_value(P_OPT);
    for (int i = 0; i < done.files; ++i) {
        if (done.file_opt[i] == opt) {
            tell_skipped(done, '3');
            return kRepeat;
        }
    }
    const char* name = parameter_file_name();
    for (int i = 0; name != nullptr && i < done.files; ++i) {
        if (std::strcmp(done.file_name[i], name) == 0) {
            tell_skipped(done, '3');
            return kRepeat;
        }
    }
    read_held_back(done);
    int result = read_parameter_file(name);
    tell_read('3', result);
    if (result == 0 && done.files < SourcesRead::kFilesKept) {
        done.file_opt[done.files] = opt;
        done.file_name[done.files] = name;
        ++done.files;
    }
    return result;
}

// Reads the source of one character of the mode text, or tells it
// skipped. Returns read_source's result, or kRepeat when the character was
// not read or was held back.
int read_mode_character(SourcesRead& done, char mode) {
    switch (mode) {
        case '1':
        case '2': {
            bool& read = mode == '1' ? done.request : done.environment;
            if (read) return hold_back(done, mode);
            read = true;
            return read_now(done, mode);
        }
        case '3':
            return read_file_source(done);
        case '4':
            if (done.command_line) {
                tell_skipped(done, mode);
                return kRepeat;
            }
            done.command_line = true;
            return read_now(done, mode);
        default: {
            // Reads nothing; told once, in its place among the sources read.
            unsigned char c = static_cast<unsigned char>(mode);
            unsigned char bit = static_cast<unsigned char>(1u << (c % 8));
            if ((done.others_told[c / 8] & bit) != 0) {
                tell_skipped(done, mode);
                return kRepeat;
            }
            done.others_told[c / 8] |= bit;
            return read_now(done, mode);
        }
    }
}

}  // namespace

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
    SourcesRead done;
    if (acquisition_observer != nullptr) done.skipped = acquisition_observer->source_skipped;
    for (const char* m = mode; *m != '\0'; ++m) {
        int result = read_mode_character(done, *m);
        if (result < 0) return result;
        // The same character again, after one not read or held back, is a
        // repeat too (a read of the file may change KVL_OPT, hence only
        // after a repeat): the rest of a megabyte of one character is
        // passed over by a comparison a byte. (Not strspn: with strict
        // string checks the sanitizer's strspn measures the whole rest of
        // the text at each call.)
        if (result == kRepeat) {
            const char* last = m;
            while (last[1] == *m) ++last;
            tell_skipped(done, *m, static_cast<std::size_t>(last - m));
            m = last;
        }
    }
    read_held_back(done);
    return 0;
}
