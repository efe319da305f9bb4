// The parameter file: the file read whole, then its lines, each "name =
// value", into the missing values of the catalogue.
#include "params/parameter_file.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "params/catalogue.h"
#include "params/errors.h"
#include "params/observer.h"
#include "params/sources.h"
#include "platform/platform.h"

namespace {

// Values read from the parameter file, owned here for the whole run; a
// list keeps their texts in place as it grows, and costs nothing at
// start-up while empty.
std::list<std::string> file_values;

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
        if (acquisition_observer != nullptr && acquisition_observer->value_set != nullptr)
            acquisition_observer->value_set(row, SOURCE_FILE, number);
    } catch (const std::bad_alloc&) {
        return E_NO_MEMORY;
    }
    return 0;
}

void note_file(const char* name, int result, int line) {
    if (acquisition_observer != nullptr && acquisition_observer->file_read != nullptr)
        acquisition_observer->file_read(name, result, line);
}

}  // namespace

int read_parameter_file(const char* name) {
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

void forget_file_values() { file_values.clear(); }
