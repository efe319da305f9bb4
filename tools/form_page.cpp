#include "form_page.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The attributes of the tag whose name ends at `pos`, up to its ">".
std::vector<std::pair<std::string, std::string>> read_attributes(std::string_view page, std::size_t& pos) {
    std::vector<std::pair<std::string, std::string>> attrs;
    while (pos < page.size()) {
        while (pos < page.size() && is_space(page[pos])) ++pos;
        if (pos >= page.size()) break;
        if (page[pos] == '>') {
            ++pos;
            break;
        }
        if (page[pos] == '/') {
            ++pos;
            continue;
        }
        std::string name;
        while (pos < page.size() && !is_space(page[pos]) && page[pos] != '=' && page[pos] != '>' && page[pos] != '/')
            name.push_back(lower(page[pos++]));
        while (pos < page.size() && is_space(page[pos])) ++pos;
        std::string value;
        if (pos < page.size() && page[pos] == '=') {
            ++pos;
            while (pos < page.size() && is_space(page[pos])) ++pos;
            if (pos < page.size() && (page[pos] == '\'' || page[pos] == '"')) {
                char q = page[pos++];
                std::size_t end = page.find(q, pos);
                if (end == std::string_view::npos) end = page.size();
                value = decode_references(page.substr(pos, end - pos));
                pos = end < page.size() ? end + 1 : end;
            } else {
                std::size_t start = pos;
                while (pos < page.size() && !is_space(page[pos]) && page[pos] != '>') ++pos;
                value = decode_references(page.substr(start, pos - start));
            }
        }
        if (!name.empty()) attrs.emplace_back(name, value);
    }
    return attrs;
}

const std::string* attribute(const std::vector<std::pair<std::string, std::string>>& attrs, std::string_view name) {
    for (const auto& a : attrs)
        if (a.first == name) return &a.second;
    return nullptr;
}

void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string decode_references(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
            continue;
        }
        std::size_t semi = text.find(';', i);
        if (semi == std::string_view::npos || semi - i > 10) {
            out.push_back('&');
            continue;
        }
        std::string_view name = text.substr(i + 1, semi - i - 1);
        std::string decoded;
        if (name == "amp") decoded = "&";
        else if (name == "lt") decoded = "<";
        else if (name == "gt") decoded = ">";
        else if (name == "quot") decoded = "\"";
        else if (name == "apos") decoded = "'";
        else if (name.size() >= 2 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            if (!digits.empty() && end != nullptr && *end == '\0' && cp <= 0x10FFFF) {
                // Bytes 128..255 of a page in a single-byte encoding.
                if (cp < 256) decoded.push_back(static_cast<char>(cp));
                else append_utf8(decoded, cp);
            }
        }
        if (decoded.empty()) {
            out.push_back('&');
            continue;
        }
        out += decoded;
        i = semi;
    }
    return out;
}

PageForm read_page_form(std::string_view page) {
    PageForm form;
    std::size_t pos = 0;
    bool in_form = false;
    while ((pos = page.find('<', pos)) != std::string_view::npos) {
        ++pos;
        if (!in_form && starts_with_ci(page, pos, "form") && pos + 4 < page.size() && is_space(page[pos + 4])) {
            pos += 4;
            auto attrs = read_attributes(page, pos);
            const std::string* action = attribute(attrs, "action");
            if (action == nullptr) continue;
            form.found = true;
            in_form = true;
            form.action = *action;
            const std::string* method = attribute(attrs, "method");
            form.method = method ? *method : "GET";
            for (char& c : form.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (in_form && starts_with_ci(page, pos, "/form")) {
            break;
        } else if (in_form && starts_with_ci(page, pos, "input") && pos + 5 < page.size() && is_space(page[pos + 5])) {
            pos += 5;
            auto attrs = read_attributes(page, pos);
            const std::string* type = attribute(attrs, "type");
            const std::string* name = attribute(attrs, "name");
            if (type == nullptr || name == nullptr) continue;
            std::string t = *type;
            for (char& c : t) c = lower(c);
            if (t != "hidden") continue;
            const std::string* value = attribute(attrs, "value");
            form.fields.emplace_back(*name, value ? *value : "");
        }
    }
    return form;
}

std::string form_encode(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& f : fields) {
        if (!body.empty()) body.push_back('&');
        body += form_encode(f.first) + "=" + form_encode(f.second);
    }
    return body;
}

int read_post_target(std::string_view action, PostTarget* target, std::string* why) {
    std::size_t host_start = 0;
    if (starts_with_ci(action, 0, "http://")) {
        host_start = 7;
        target->https = false;
        target->port = 80;
    } else if (starts_with_ci(action, 0, "https://")) {
        host_start = 8;
        target->https = true;
        target->port = 443;
    } else {
        *why = std::string(action) + " is not an http:// or https:// URL";
        return 1;
    }
    std::size_t host_end = action.find_first_of(":/", host_start);
    target->host = std::string(action.substr(host_start, host_end - host_start));
    target->path.assign(1, '/');
    if (host_end != std::string_view::npos) {
        std::size_t path_start = action.find('/', host_end);
        if (action[host_end] == ':') {
            std::string digits(action.substr(host_end + 1, path_start - host_end - 1));
            char* end = nullptr;
            long port = std::strtol(digits.c_str(), &end, 10);
            if (digits.empty() || *end != '\0' || port <= 0 || port > 65535) {
                *why = "the port of " + std::string(action) + " is not 1 to 65535";
                return 1;
            }
            target->port = static_cast<int>(port);
        }
        if (path_start != std::string_view::npos) target->path = std::string(action.substr(path_start));
    }
    in_addr a{};
    if (inet_pton(AF_INET, target->host.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 24) != 127) {
        *why = target->host + " is not a loopback address: not posted";
        return 1;
    }
    return 0;
}
