// The stand-in payment server: plays the payment server on a loopback
// address for the demo and the tests. It accepts the reachability probe of
// `module` (a connection that sends nothing), reads the posted payment
// form, decodes KVL_DATA with the program's own reader, and answers a page
// that lists the items of the record and every field exactly as received.
//
//   payment_standin ADDRESS PORT
//
// ADDRESS is an IPv4 address in 127.0.0.0/8; PORT 0 lets the system choose.
// Once listening it prints one line, "listening on http://ADDRESS:PORT/",
// to standard output. It ends with status 0 on SIGINT or SIGTERM.
//
//   POST any path          the HTML answer page (status 400 for a bad KVL_DATA)
//   POST /json or /json/…  the same answer as JSON
//   GET  /last.json        the JSON answer to the last POST (404 before one)
//   GET  /last.txt         the same as plain text, one item a line
//   GET  any other path    a short page saying what this is
//
// Bytes outside printable ASCII, and the backslash itself, are shown as
// \xHH, so that every shown text reads back to the exact bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "payload/data_reader.h"
#include "payload/record.h"
#include "payload/scrambler.h"

namespace {

// The largest request body read: far above what any payment form gives
// (KVL_DATA has at most kMaxDataLength bytes), small enough for memory.
constexpr std::size_t kMaxBody = 64u * 1024u * 1024u;

using Fields = std::vector<std::pair<std::string, std::string>>;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The URL decoding of a form as a browser encodes it: "+" is a space,
// "%HH" (either case) the byte HH; a "%" not followed by two hexadecimal
// digits stays as it is.
std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The fields of an application/x-www-form-urlencoded body, in order,
// duplicates kept. Empty pieces between "&" are skipped; a piece without
// "=" is a name with an empty value.
Fields parse_form(std::string_view body) {
    Fields fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view piece = body.substr(start, end - start);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                fields.emplace_back(form_decode(piece), std::string());
            else
                fields.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

// Printable ASCII but the backslash as it is, every other byte as \xHH.
std::string shown(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string html_text(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// A JSON string of the shown form of `bytes` (pure printable ASCII).
std::string json_string(std::string_view bytes) {
    std::string out = "\"";
    for (char c : shown(bytes)) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// What the payment server made of one posted form.
struct Reading {
    enum class State { absent, bad, ok } state = State::absent;
    std::string step;     // when bad
    std::string reason;   // when bad
    int code = 0;         // when bad: DataReadResult, RecordSplitResult of step 7, 0 for step 8
    std::string tag;
    std::string marker;
    std::string site_digits;
    std::string record;
    std::vector<std::pair<std::string, std::string>> items;  // when ok, record order
};

Reading read_kvl_data(const Fields& fields) {
    Reading r;
    const std::string* value = nullptr;
    for (const auto& f : fields) {
        if (f.first == "KVL_DATA") {
            value = &f.second;
            break;
        }
    }
    if (value == nullptr) return r;
    char marker = '\0';
    int rc = decode_payment_data(*value, r.record, r.tag, marker, r.site_digits);
    if (marker != '\0') r.marker.assign(1, marker);
    if (rc != DATA_OK) {
        r.state = Reading::State::bad;
        r.code = rc;
        r.step = data_read_step(rc, value->size());
        r.reason = data_read_text(rc);
        return r;
    }
    RecordItems it;
    rc = split_payment_record(r.record, it);
    if (rc != RECORD_OK) {
        r.state = Reading::State::bad;
        r.code = rc;
        r.step = "7: splitting the record into its items";
        r.reason = record_split_text(rc);
        return r;
    }
    // The inserted letters show the digits of KVL_SITE then KVL_RANG, the
    // first nine of them at most: they must agree with the record's.
    std::string digits = it.site + it.rang;
    if (digits.compare(0, r.site_digits.size(), r.site_digits) != 0) {
        r.state = Reading::State::bad;
        r.code = 0;
        r.step = "8: comparing the inserted site digits with KVL_SITE and KVL_RANG of the record";
        r.reason = "the inserted site digits differ from those of the record";
        return r;
    }
    r.state = Reading::State::ok;
    r.items = {{"KVL_TOTAL", it.total},           {"KVL_DEVISE", it.devise},
               {"KVL_SITE", it.site},             {"KVL_RANG", it.rang},
               {"KVL_PORTEUR", it.porteur},       {"KVL_CMD", it.cmd},
               {"KVL_REPONDRE_A", it.repondre_a}, {"KVL_RETOUR", it.retour},
               {"KVL_PAIEMENT", it.paiement},     {"KVL_CODEFAMILLE", it.codefamille},
               {"KVL_IDENTIFIANT", it.identifiant}, {"KVL_2MONT1", it.mont[0]},
               {"KVL_DATE1", it.date[0]},         {"KVL_2MONT2", it.mont[1]},
               {"KVL_DATE2", it.date[1]},         {"KVL_2MONT3", it.mont[2]},
               {"KVL_DATE3", it.date[2]},         {"KVL_DIFF", it.diff}};
    return r;
}

std::string json_answer(const std::string& path, const Fields& fields, const Reading& r) {
    std::string j = "{\"path\":" + json_string(path) + ",\"kvl_data\":{";
    switch (r.state) {
        case Reading::State::absent: j += "\"status\":\"absent\""; break;
        case Reading::State::bad:
            j += "\"status\":\"error\",\"code\":" + std::to_string(r.code) + ",\"step\":" + json_string(r.step) +
                 ",\"reason\":" + json_string(r.reason);
            break;
        case Reading::State::ok:
            j += "\"status\":\"ok\",\"tag\":" + json_string(r.tag) + ",\"marker\":" + json_string(r.marker) +
                 ",\"site_digits\":" + json_string(r.site_digits) + ",\"record\":" + json_string(r.record) +
                 ",\"items\":{";
            for (std::size_t i = 0; i < r.items.size(); ++i) {
                if (i > 0) j += ",";
                j += json_string(r.items[i].first) + ":" + json_string(r.items[i].second);
            }
            j += "}";
            break;
    }
    j += "},\"fields\":[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) j += ",";
        j += '[';
        j += json_string(fields[i].first);
        j += ',';
        j += json_string(fields[i].second);
        j += ']';
    }
    return j + "]}\n";
}

// The answer as plain text, one item or field a line.
std::string text_answer(const std::string& path, const Fields& fields, const Reading& r) {
    std::string t = "posted to " + shown(path) + "\n";
    switch (r.state) {
        case Reading::State::absent: t += "KVL_DATA: absent\n"; break;
        case Reading::State::bad:
            t += "KVL_DATA: error at step " + r.step + ": " + r.reason + " (code " + std::to_string(r.code) + ")\n";
            break;
        case Reading::State::ok:
            t += "KVL_DATA: read, check values verified; tag " + shown(r.tag) + ", marker " + shown(r.marker) +
                 ", site digits " + shown(r.site_digits) + "\nrecord items:\n";
            for (const auto& item : r.items) t += "  " + item.first + " = " + shown(item.second) + "\n";
            break;
    }
    t += "fields as received:\n";
    for (const auto& f : fields) t += "  " + shown(f.first) + " = " + shown(f.second) + "\n";
    return t;
}

std::string cell(std::string_view bytes) { return "<td><code>" + html_text(shown(bytes)) + "</code></td>"; }

std::string html_answer(const std::string& path, const Fields& fields, const Reading& r) {
    std::string h =
        "<!DOCTYPE html>\n<html><head><meta charset=\"us-ascii\">"
        "<title>Stand-in payment server</title></head><body>\n"
        "<h1>Stand-in payment server</h1>\n<p>Posted to <code>" +
        html_text(shown(path)) + "</code></p>\n";
    switch (r.state) {
        case Reading::State::absent: h += "<p id=\"status\">No KVL_DATA field (multi-payment form?)</p>\n"; break;
        case Reading::State::bad:
            h += "<h2 id=\"status\">Error: KVL_DATA could not be read</h2>\n<p>Failed at step " +
                 html_text(r.step) + ": " + html_text(r.reason) + " (code " + std::to_string(r.code) + ")</p>\n";
            break;
        case Reading::State::ok:
            h += "<h2 id=\"status\">KVL_DATA read, check values verified</h2>\n<p>Release tag <code>" +
                 html_text(shown(r.tag)) + "</code>, marker <code>" + html_text(shown(r.marker)) +
                 "</code>, site digits <code>" + html_text(shown(r.site_digits)) +
                 "</code></p>\n<table id=\"record\" border=\"1\">\n<tr><th>record item</th><th>value</th></tr>\n";
            for (const auto& item : r.items) h += "<tr><td>" + item.first + "</td>" + cell(item.second) + "</tr>\n";
            h += "</table>\n";
            break;
    }
    h += "<h2>Fields as received</h2>\n<table id=\"fields\" border=\"1\">\n<tr><th>name</th><th>value</th></tr>\n";
    for (const auto& f : fields) h += "<tr>" + cell(f.first) + cell(f.second) + "</tr>\n";
    return h + "</table>\n</body></html>\n";
}

bool is_form(const httplib::Request& req) {
    std::string type = req.get_header_value("Content-Type");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "application/x-www-form-urlencoded";
}

bool wants_json(const std::string& path) { return path == "/json" || path.rfind("/json/", 0) == 0; }

int usage() {
    std::fprintf(stderr, "usage: payment_standin ADDRESS PORT   (ADDRESS in 127.0.0.0/8, PORT 0..65535)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    std::string address = argv[1];
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) return usage();
    if ((ntohl(a.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "payment_standin: %s is not a loopback address (127.0.0.0/8): refused\n",
                     address.c_str());
        return 2;
    }
    char* end = nullptr;
    errno = 0;
    long port = std::strtol(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0' || port < 0 || port > 65535) return usage();

    // SIGINT and SIGTERM are taken by one thread with sigwait, which stops
    // the server; every other thread, started after this, has them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // A first bind of our own gives the reason when the port cannot be had.
    if (port != 0) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr = a;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            int e = errno;
            std::fprintf(stderr, "payment_standin: cannot listen on %s:%ld: %s%s\n", address.c_str(), port,
                         std::strerror(e),
                         e == EACCES ? " (ports below 1024 need root)"
                                     : e == EADDRINUSE ? " (another program listens there)" : "");
            return 1;
        }
        close(fd);
    }

    httplib::Server server;
    std::mutex one_at_a_time;  // one request is handled at a time
    std::string last_json, last_text;

    // SO_REUSEADDR alone, not the library's SO_REUSEPORT: a new server
    // may take the port over connections of an old one in TIME_WAIT, but
    // never share it with another one that still listens.
    server.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(2, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_max_count(1);
    server.new_task_queue = [] { return new httplib::ThreadPool(4); };

    server.Post(".*", [&](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& content) {
        // A body announced beyond the limit is refused unread.
        std::string length = req.get_header_value("Content-Length");
        if (!length.empty() && (length.size() > 12 || std::stoull("0" + length) > kMaxBody)) {
            res.status = 413;
            res.set_content("request body too large\n", "text/plain");
            return;
        }
        std::string body;
        bool too_long = false;
        bool complete = content([&](const char* data, std::size_t n) {
            if (body.size() + n > kMaxBody) {
                too_long = true;
                return false;
            }
            body.append(data, n);
            return true;
        });
        std::lock_guard<std::mutex> lock(one_at_a_time);
        if (too_long) {
            res.status = 413;
            res.set_content("request body too large\n", "text/plain");
            return;
        }
        if (!complete) {
            res.status = 400;
            res.set_content("incomplete request body\n", "text/plain");
            return;
        }
        if (!is_form(req)) {
            res.status = 415;
            res.set_content("expected application/x-www-form-urlencoded\n", "text/plain");
            return;
        }
        Fields fields = parse_form(body);
        Reading reading = read_kvl_data(fields);
        last_json = json_answer(req.path, fields, reading);
        last_text = text_answer(req.path, fields, reading);
        res.status = reading.state == Reading::State::bad ? 400 : 200;
        if (wants_json(req.path))
            res.set_content(last_json, "application/json");
        else
            res.set_content(html_answer(req.path, fields, reading), "text/html; charset=us-ascii");
        res.set_header("Cache-Control", "no-store");
    });
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(one_at_a_time);
        res.set_header("Cache-Control", "no-store");
        if (req.path == "/last.json" || req.path == "/last.txt") {
            bool json = req.path == "/last.json";
            if (last_json.empty()) {
                res.status = 404;
                res.set_content(json ? "{\"error\":\"nothing posted yet\"}\n" : "nothing posted yet\n",
                                json ? "application/json" : "text/plain");
            } else {
                res.set_content(json ? last_json : last_text, json ? "application/json" : "text/plain");
            }
            return;
        }
        res.set_content(
            "<!DOCTYPE html>\n<html><head><title>Stand-in payment server</title></head><body>\n"
            "<p>Stand-in payment server: post a payment form (KVL_DATA and the forwarded fields) to any "
            "path.</p>\n</body></html>\n",
            "text/html; charset=us-ascii");
    });

    int bound = static_cast<int>(port);
    if (port == 0) {
        bound = server.bind_to_any_port(address);
        if (bound < 0) {
            std::fprintf(stderr, "payment_standin: cannot listen on %s: no free port\n", address.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(address, bound)) {
        std::fprintf(stderr, "payment_standin: cannot listen on %s:%d\n", address.c_str(), bound);
        return 1;
    }

    std::atomic<bool> signalled{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        signalled = true;
        server.stop();
    });

    std::printf("listening on http://%s:%d/\n", address.c_str(), bound);
    std::fflush(stdout);
    bool ok = server.listen_after_bind();
    // A listen that ended without a signal (an error) wakes the stopper
    // with one; after a signal the new one stays pending, blocked.
    if (!signalled) kill(getpid(), SIGTERM);
    stopper.join();
    return ok ? 0 : 1;
}
