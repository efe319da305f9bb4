// What the fuzz targets share: an environment of their own for the
// acquisition seams, and the test that every attribute value of a page is
// escaped. Each target drives the program's library in-process through the
// seams (environment lookup, input text, output sink) and the scripted
// platform, so that no run touches the network or starts a command.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The environment of the current input: "NAME=value" entries.
inline std::vector<std::string> environment;

inline const char* environment_lookup(const char* name) {
    std::size_t n = std::strlen(name);
    for (const std::string& entry : environment) {
        if (entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=') return entry.c_str() + n + 1;
    }
    return nullptr;
}

// Parameter files are looked up in the current folder: makes it an empty
// one of its own, /tmp/<target>.XXXXXX.
inline void enter_empty_folder(const char* target) {
    std::string folder = std::string("/tmp/") + target + ".XXXXXX";
    if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::abort();
}

// Stops the fuzzer with the input that broke a rule.
[[noreturn]] inline void fail(const char* rule, std::string_view detail) {
    std::fprintf(stderr, "rule broken: %s\n%.*s\n", rule, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Whether the text at `at` is a character reference: "&name;", "&#digits;".
inline bool reference_at(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    bool numeric = i < text.size() && text[i] == '#';
    if (numeric) ++i;
    std::size_t start = i;
    while (i < text.size() && (numeric ? (text[i] >= '0' && text[i] <= '9')
                                       : ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))))
        ++i;
    return i > start && i < text.size() && text[i] == ';';
}

// Checks every attribute value of the tags of `page`: a quoted value holds
// no "<", ">", quotation mark or apostrophe, and every "&" starts a
// character reference; in a WML deck "$" comes in pairs. A value that ends
// early at an unescaped quote shows as a tag that does not go on with a
// blank, "/" or ">". The page's own script attributes (onload, ONCLICK)
// are fixed texts and not values. Text between tags is free text.
inline void check_attributes(std::string_view page, bool wml) {
    std::size_t i = 0;
    while ((i = page.find('<', i)) != std::string_view::npos) {
        ++i;
        if (page.compare(i, 3, "!--") == 0 || page.compare(i, 1, "!") == 0 || page.compare(i, 1, "?") == 0) continue;
        while (i < page.size() && page[i] != '>') {
            if (page[i] != '=') {
                ++i;
                continue;
            }
            std::size_t name_end = i;
            std::size_t name_start = page.find_last_of(" \t\n", name_end);
            std::string_view name = page.substr(name_start + 1, name_end - name_start - 1);
            ++i;
            while (i < page.size() && page[i] == ' ') ++i;  // " BGCOLOR= \"...\""
            if (i >= page.size() || (page[i] != '\'' && page[i] != '"')) continue;  // unquoted: a field name
            char quote = page[i++];
            std::size_t end = page.find(quote, i);
            if (end == std::string_view::npos) fail("attribute value without its closing quote", page.substr(i));
            std::string_view value = page.substr(i, end - i);
            bool script = name == "onload" || name == "ONCLICK";
            for (std::size_t k = 0; k < value.size() && !script; ++k) {
                char c = value[k];
                if (c == '<' || c == '>' || c == '"' || c == '\'') fail("unescaped character in a value", value);
                if (c == '&' && !reference_at(value, k)) fail("& that starts no reference", value);
                if (wml && c == '$') {
                    if (k + 1 >= value.size() || value[k + 1] != '$') fail("single $ in a WML value", value);
                    ++k;
                }
            }
            i = end + 1;
            if (i < page.size() && page[i] != ' ' && page[i] != '>' && page[i] != '/' && page[i] != '\n')
                fail("value ended early by an unescaped quote", page.substr(i));
        }
    }
}

}  // namespace fuzz
