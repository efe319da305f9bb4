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
// Values are shown as the program's tools show bytes (shown_bytes): bytes
// outside printable ASCII as \xHH, the backslash as \\, so that every
// shown text reads back to the exact bytes.
//
// No client holds the others back or takes the memory: the head and the
// body of a request must arrive within 10 s of the connect, with no pause
// of 2 s; a body beyond 8 MB is refused with status 413; 64 connections
// are read at a time, each on a thread of its own, and further ones wait
// to be accepted. A large form costs about its answer and twice its size.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "payload/record_items.h"
#include "payload/shown_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

// The largest request body read. A payment form is a few kilobytes
// (KVL_DATA has at most kMaxDataLength bytes); the tests post forms of
// some megabytes, and every connection may hold one while it is read.
constexpr std::size_t kMaxBody = std::size_t{8} << 20;

// The longest a read waits for the next bytes of a request: a client
// silent that long is gone (or never meant to send, as the probe).
constexpr int kSilenceMs = 2000;

// The head and the body of a request must have arrived within this time
// of the connect, however steadily they trickle in.
constexpr auto kRequestTime = std::chrono::seconds(10);

// The longest a write waits for the client to take more of the answer.
constexpr int kWriteWaitMs = 5000;

// Connections read and answered at a time, each on a thread of its own,
// so that silent or slow ones do not hold the others back; beyond them a
// connection waits in the listening queue, which holds kListenBacklog.
constexpr std::size_t kMaxConnections = 64;
constexpr int kListenBacklog = 128;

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

// Where an answer goes: counted only (text null), or also written.
struct Out {
    std::string* text = nullptr;
    std::size_t length = 0;
};

void put(Out& out, std::string_view s) {
    out.length += s.size();
    if (out.text != nullptr) out.text->append(s);
}

void put(Out& out, char c) {
    ++out.length;
    if (out.text != nullptr) out.text->push_back(c);
}

void put_char(Out& out, char c) { put(out, c); }

void put_html_char(Out& out, char c) {
    switch (c) {
        case '&': put(out, "&amp;"); break;
        case '<': put(out, "&lt;"); break;
        case '>': put(out, "&gt;"); break;
        case '"': put(out, "&quot;"); break;
        case '\'': put(out, "&#39;"); break;
        default: put(out, c);
    }
}

void put_json_char(Out& out, char c) {
    if (c == '"' || c == '\\') put(out, '\\');
    put(out, c);
}

// Writes the shown form of `bytes` (show_byte), each of its characters
// through `printable`: as it is, or escaped for HTML or for a JSON string.
// Byte by byte, since a value may be megabytes long.
void put_shown(Out& out, std::string_view bytes, void (*printable)(Out&, char)) {
    char piece[kMaxShownByte];
    for (unsigned char c : bytes) {
        std::size_t n = show_byte(c, piece);
        for (std::size_t i = 0; i < n; ++i) printable(out, piece[i]);
    }
}

void put_text(Out& out, std::string_view bytes) { put_shown(out, bytes, put_char); }

void put_html(Out& out, std::string_view bytes) { put_shown(out, bytes, put_html_char); }

// A text of this server's own (a step, a reason), pure printable ASCII.
void put_html_ascii(Out& out, std::string_view ascii) {
    for (char c : ascii) put_html_char(out, c);
}

// A JSON string of the shown form of `bytes`.
void put_json(Out& out, std::string_view bytes) {
    put(out, '"');
    put_shown(out, bytes, put_json_char);
    put(out, '"');
}

// A name of this server's own (a record item), as it is.
void put_ascii(Out& out, std::string_view ascii) { put(out, ascii); }

// How an answer writes a list of named values: each row is `before`, the
// name, `between`, the value and `after`; rows are parted by `separator`.
struct RowForm {
    const char* before;
    const char* between;
    const char* after;
    const char* separator;
    void (*put_name)(Out&, std::string_view);
    void (*put_value)(Out&, std::string_view);
};

// before                between                     after                      separator  name        value
constexpr RowForm kJsonItems  = {"",               ":",                        "",                          ",", put_json,  put_json};
constexpr RowForm kJsonFields = {"[",              ",",                        "]",                         ",", put_json,  put_json};
constexpr RowForm kTextItems  = {"  ",             " = ",                      "\n",                        "",  put_ascii, put_text};
constexpr RowForm kTextFields = {"  ",             " = ",                      "\n",                        "",  put_text,  put_text};
constexpr RowForm kHtmlItems  = {"<tr><td>",       "</td><td><code>",          "</code></td></tr>\n",       "",  put_ascii, put_html};
constexpr RowForm kHtmlFields = {"<tr><td><code>", "</code></td><td><code>",   "</code></td></tr>\n",       "",  put_html,  put_html};

// Texts of the answer's own, each followed by a value through `put_value`.
void put_labelled(Out& out, std::initializer_list<std::pair<std::string_view, std::string_view>> parts,
                  void (*put_value)(Out&, std::string_view)) {
    for (const auto& [label, value] : parts) {
        put(out, label);
        put_value(out, value);
    }
}

void put_rows(Out& out, const std::vector<std::pair<std::string, std::string>>& rows, const RowForm& form) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) put(out, form.separator);
        put(out, form.before);
        form.put_name(out, rows[i].first);
        put(out, form.between);
        form.put_value(out, rows[i].second);
        put(out, form.after);
    }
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

// The last form read, which GET /last.json and /last.txt show.
struct Posted {
    std::string path;
    Fields fields;
    Reading reading;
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
    DecodeReport d = decode_value(*value);
    r.record = std::move(d.record);
    r.tag = std::move(d.tag);
    r.marker = std::move(d.marker);
    r.site_digits = std::move(d.site_digits);
    if (!d.step.empty()) {
        r.state = Reading::State::bad;
        r.code = d.result;
        r.step = std::move(d.step);
        r.reason = std::move(d.reason);
        return r;
    }
    // The inserted letters show the digits of KVL_SITE then KVL_RANG, the
    // first nine of them at most: they must agree with the record's.
    std::string digits = d.items[kSiteItem].value + d.items[kRangItem].value;
    if (digits.compare(0, r.site_digits.size(), r.site_digits) != 0) {
        r.state = Reading::State::bad;
        r.code = 0;
        r.step = "8: comparing the inserted site digits with KVL_SITE and KVL_RANG of the record";
        r.reason = "the inserted site digits differ from those of the record";
        return r;
    }
    r.state = Reading::State::ok;
    for (RecordItem& item : d.items) r.items.emplace_back(std::move(item.name), std::move(item.value));
    return r;
}

void write_json_answer(Out& out, const Posted& p) {
    const Reading& r = p.reading;
    put(out, "{\"path\":");
    put_json(out, p.path);
    put(out, ",\"kvl_data\":{");
    switch (r.state) {
        case Reading::State::absent: put(out, "\"status\":\"absent\""); break;
        case Reading::State::bad:
            put_labelled(out,
                         {{"\"status\":\"error\",\"code\":" + std::to_string(r.code) + ",\"step\":", r.step},
                          {",\"reason\":", r.reason}},
                         put_json);
            break;
        case Reading::State::ok:
            put_labelled(out,
                         {{"\"status\":\"ok\",\"tag\":", r.tag},
                          {",\"marker\":", r.marker},
                          {",\"site_digits\":", r.site_digits},
                          {",\"record\":", r.record}},
                         put_json);
            put(out, ",\"items\":{");
            put_rows(out, r.items, kJsonItems);
            put(out, '}');
            break;
    }
    put(out, "},\"fields\":[");
    put_rows(out, p.fields, kJsonFields);
    put(out, "]}\n");
}

// The answer as plain text, one item or field a line.
void write_text_answer(Out& out, const Posted& p) {
    const Reading& r = p.reading;
    put(out, "posted to ");
    put_text(out, p.path);
    put(out, '\n');
    switch (r.state) {
        case Reading::State::absent: put(out, "KVL_DATA: absent\n"); break;
        case Reading::State::bad:
            put(out, "KVL_DATA: error at step " + r.step + ": " + r.reason + " (code " + std::to_string(r.code) + ")\n");
            break;
        case Reading::State::ok:
            put_labelled(out,
                         {{"KVL_DATA: read, check values verified; tag ", r.tag},
                          {", marker ", r.marker},
                          {", site digits ", r.site_digits}},
                         put_text);
            put(out, "\nrecord items:\n");
            put_rows(out, r.items, kTextItems);
            break;
    }
    put(out, "fields as received:\n");
    put_rows(out, p.fields, kTextFields);
}

void write_html_answer(Out& out, const Posted& p) {
    const Reading& r = p.reading;
    put(out,
        "<!DOCTYPE html>\n<html><head><meta charset=\"us-ascii\">"
        "<title>Stand-in payment server</title></head><body>\n"
        "<h1>Stand-in payment server</h1>\n<p>Posted to <code>");
    put_html(out, p.path);
    put(out, "</code></p>\n");
    switch (r.state) {
        case Reading::State::absent: put(out, "<p id=\"status\">No KVL_DATA field (multi-payment form?)</p>\n"); break;
        case Reading::State::bad:
            put_labelled(out,
                         {{"<h2 id=\"status\">Error: KVL_DATA could not be read</h2>\n<p>Failed at step ", r.step},
                          {": ", r.reason}},
                         put_html_ascii);
            put(out, " (code " + std::to_string(r.code) + ")</p>\n");
            break;
        case Reading::State::ok:
            put_labelled(out,
                         {{"<h2 id=\"status\">KVL_DATA read, check values verified</h2>\n<p>Release tag <code>", r.tag},
                          {"</code>, marker <code>", r.marker},
                          {"</code>, site digits <code>", r.site_digits}},
                         put_html);
            put(out, "</code></p>\n<table id=\"record\" border=\"1\">\n<tr><th>record item</th><th>value</th></tr>\n");
            put_rows(out, r.items, kHtmlItems);
            put(out, "</table>\n");
            break;
    }
    put(out, "<h2>Fields as received</h2>\n<table id=\"fields\" border=\"1\">\n<tr><th>name</th><th>value</th></tr>\n");
    put_rows(out, p.fields, kHtmlFields);
    put(out, "</table>\n</body></html>\n");
}

// An answer written twice, once to count its bytes and once into a text
// of exactly that size: a text that grows as it is written moves into one
// twice as large, holding both for a moment, three times a large answer.
std::string render(void (*write)(Out&, const Posted&), const Posted& posted) {
    Out count;
    write(count, posted);
    std::string text;
    text.reserve(count.length);
    Out into{&text, 0};
    write(into, posted);
    return text;
}

// Gives the response its body without a copy of it.
void set_answer(httplib::Response& res, std::string&& body, const char* type) {
    res.body = std::move(body);
    res.set_header("Content-Type", type);
}

bool is_form(const httplib::Request& req) {
    std::string type = req.get_header_value("Content-Type");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "application/x-www-form-urlencoded";
}

bool wants_json(const std::string& path) { return path == "/json" || path.rfind("/json/", 0) == 0; }

// A connection as the library reads and writes it. A read waits for bytes
// at most kSilenceMs and never past `read_deadline`, so that a client can
// neither sit silent nor trickle its request for ever; a write waits for
// room at most kWriteWaitMs.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int fd, Clock::time_point read_deadline) : fd_(fd), read_deadline_(read_deadline) {}

    bool is_readable() const override { return begin_ < end_ || wait_for(fd_, POLLIN, read_wait_ms()); }
    bool is_writable() const override { return wait_for(fd_, POLLOUT, kWriteWaitMs); }

    ssize_t read(char* ptr, size_t size) override {
        while (begin_ == end_) {
            int wait = read_wait_ms();
            if (wait <= 0 || !wait_for(fd_, POLLIN, wait)) return -1;
            // The library reads the head a byte at a time, from the buffer;
            // a body goes straight to the library's own buffer.
            bool direct = size >= sizeof buffer_;
            ssize_t n = recv(fd_, direct ? ptr : buffer_, direct ? size : sizeof buffer_, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0 || direct) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    using httplib::Stream::write;
    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!is_writable()) return -1;
            ssize_t n = send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { socket_address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { socket_address(false, ip, port); }
    int socket() const override { return fd_; }

private:
    static bool wait_for(int fd, short events, int ms) {
        pollfd p{fd, events, 0};
        int n;
        do n = poll(&p, 1, ms);
        while (n < 0 && errno == EINTR);
        return n > 0;
    }

    int read_wait_ms() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(read_deadline_ - Clock::now()).count();
        return static_cast<int>(std::min<long long>(left, kSilenceMs));
    }

    void socket_address(bool peer, std::string& ip, int& port) const {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        sockaddr* to = reinterpret_cast<sockaddr*>(&sa);
        if ((peer ? getpeername(fd_, to, &len) : getsockname(fd_, to, &len)) != 0 || sa.sin_family != AF_INET) return;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text) == nullptr) return;
        ip = text;
        port = ntohs(sa.sin_port);
    }

    int fd_;
    Clock::time_point read_deadline_;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The library's handling of one request (routing, the handlers, the
// response), on a connection of this server's own accept loop.
class StandinServer : public httplib::Server {
public:
    void answer(httplib::Stream& connection) {
        bool closed = false;
        process_request(connection, true, closed, nullptr);
    }
};

// A connection being read or answered, on a thread of its own.
struct Connection {
    int fd = -1;
    bool done = false;  // closed; its thread is ending
    std::thread thread;
};

struct Connections {
    std::mutex lock;
    std::condition_variable changed;  // a connection was closed, or stopping set
    std::list<Connection> open;
    bool stopping = false;
};

// Reads one request of `c` and answers it (the only one: the answer says
// "Connection: close"), then closes the connection.
void serve_connection(StandinServer& server, Connections& all, Connection& c, Clock::time_point accepted) {
    ConnectionStream stream(c.fd, accepted + kRequestTime);
    server.answer(stream);
    // What the client still sends (a body refused unread) is read and
    // dropped until it closes, within the same limits: closed with bytes
    // unread, the connection would be reset, and the client, still
    // sending, would get the reset instead of the answer.
    shutdown(c.fd, SHUT_WR);
    char dropped[65536];
    while (stream.read(dropped, sizeof dropped) > 0) {
    }
    std::lock_guard<std::mutex> hold(all.lock);
    close(c.fd);
    c.done = true;
    all.changed.notify_all();
}

// Joins the threads of closed connections and forgets them.
// REQUIRES: all.lock held.
void reap_closed(std::list<Connection>& open) {
    for (auto it = open.begin(); it != open.end();) {
        if (it->done) {
            it->thread.join();
            it = open.erase(it);
        } else {
            ++it;
        }
    }
}

// Accepts connections on `listener` until `wake` becomes readable, each
// served on a thread of its own, kMaxConnections at most at a time: beyond
// them a client waits in the listening queue until a connection closes.
// Then shuts down the open connections and waits for their threads.
// Returns 0, or the errno of a failed poll or accept.
int serve(StandinServer& server, int listener, int wake, Connections& all) {
    int failure = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(all.lock);
            for (;;) {
                reap_closed(all.open);
                if (all.stopping || all.open.size() < kMaxConnections) break;
                all.changed.wait(hold);
            }
            if (all.stopping) break;
        }
        pollfd p[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        if (p[1].revents != 0) break;
        if (p[0].revents == 0) continue;
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Gone before it was taken, or short of descriptors or memory
            // for a moment: the next connection may well be served.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            failure = errno;
            break;
        }
        Clock::time_point accepted = Clock::now();
        std::lock_guard<std::mutex> hold(all.lock);
        Connection& c = all.open.emplace_back();
        c.fd = fd;
        try {
            c.thread = std::thread(serve_connection, std::ref(server), std::ref(all), std::ref(c), accepted);
        } catch (const std::system_error&) {
            close(fd);  // no thread to be had: the client sees the connection closed
            all.open.pop_back();
        }
    }
    {
        std::lock_guard<std::mutex> hold(all.lock);
        for (const auto& c : all.open)
            if (!c.done) shutdown(c.fd, SHUT_RDWR);
    }
    for (auto& c : all.open) c.thread.join();
    all.open.clear();
    return failure;
}

// A listening socket on address:port (port 0: one the system chooses),
// non-blocking, its port in *bound. Returns the socket, or -1 with errno
// set.
int open_listener(in_addr address, int port, int* bound) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // SO_REUSEADDR alone, not SO_REUSEPORT: a new server may take the port
    // over connections of an old one in TIME_WAIT, but never share it with
    // another one that still listens.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof sa;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, kListenBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    *bound = ntohs(sa.sin_port);
    return fd;
}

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

    int bound = 0;
    int listener = open_listener(a, static_cast<int>(port), &bound);
    if (listener < 0) {
        int e = errno;
        if (port == 0) {
            std::fprintf(stderr, "payment_standin: cannot listen on %s: no free port\n", address.c_str());
        } else {
            std::fprintf(stderr, "payment_standin: cannot listen on %s:%ld: %s%s\n", address.c_str(), port,
                         std::strerror(e),
                         e == EACCES ? " (ports below 1024 need root)"
                                     : e == EADDRINUSE ? " (another program listens there)" : "");
        }
        return 1;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "payment_standin: pipe: %s\n", std::strerror(errno));
        return 1;
    }

    StandinServer server;
    std::mutex one_at_a_time;  // one request is handled at a time
    Posted last;
    bool posted = false;

    server.set_payload_max_length(kMaxBody);
    server.Post(".*", [&](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& content) {
        // A body announced beyond the limit is refused unread.
        std::string length = req.get_header_value("Content-Length");
        unsigned long long announced = length.empty() ? 0 : length.size() > 12 ? kMaxBody + 1 : std::stoull("0" + length);
        if (announced > kMaxBody) {
            res.status = 413;
            res.set_content("request body too large\n", "text/plain");
            return;
        }
        // Room for the announced body at once: a text that grows holds two
        // copies of itself for a moment.
        std::string body;
        body.reserve(static_cast<std::size_t>(announced));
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
        // The fields hold all that the answers show: the last form goes
        // before the new one is read, the body once it is.
        last = Posted{};
        last.path = req.path;
        last.fields = parse_form(body);
        std::string().swap(body);
        last.reading = read_kvl_data(last.fields);
        posted = true;
        res.status = last.reading.state == Reading::State::bad ? 400 : 200;
        if (wants_json(req.path))
            set_answer(res, render(write_json_answer, last), "application/json");
        else
            set_answer(res, render(write_html_answer, last), "text/html; charset=us-ascii");
        res.set_header("Cache-Control", "no-store");
    });
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(one_at_a_time);
        res.set_header("Cache-Control", "no-store");
        if (req.path == "/last.json" || req.path == "/last.txt") {
            bool json = req.path == "/last.json";
            if (!posted) {
                res.status = 404;
                res.set_content(json ? "{\"error\":\"nothing posted yet\"}\n" : "nothing posted yet\n",
                                json ? "application/json" : "text/plain");
            } else {
                set_answer(res, render(json ? write_json_answer : write_text_answer, last),
                           json ? "application/json" : "text/plain");
            }
            return;
        }
        res.set_content(
            "<!DOCTYPE html>\n<html><head><title>Stand-in payment server</title></head><body>\n"
            "<p>Stand-in payment server: post a payment form (KVL_DATA and the forwarded fields) to any "
            "path.</p>\n</body></html>\n",
            "text/html; charset=us-ascii");
    });

    Connections connections;
    std::atomic<bool> signalled{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        signalled = true;
        {
            std::lock_guard<std::mutex> hold(connections.lock);
            connections.stopping = true;
        }
        connections.changed.notify_all();
        char byte = 0;
        ssize_t ignored = write(wake[1], &byte, 1);
        (void)ignored;
    });

    std::printf("listening on http://%s:%d/\n", address.c_str(), bound);
    std::fflush(stdout);
    int failure = serve(server, listener, wake[0], connections);
    if (failure != 0) std::fprintf(stderr, "payment_standin: accepting connections: %s\n", std::strerror(failure));
    // A loop that ended without a signal (an error) wakes the stopper with
    // one; after a signal the new one stays pending, blocked.
    if (!signalled) kill(getpid(), SIGTERM);
    stopper.join();
    close(listener);
    return failure == 0 ? 0 : 1;
}
