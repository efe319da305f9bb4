// Posts the payment form of a page of `module` as a browser would, and
// prints what the stand-in payment server read:
//
//   form_submit [--port PORT] < page
//
// The page (CGI header lines included) comes on standard input. Its form's
// action must be an http:// URL of a loopback host; PORT, when given,
// replaces the URL's port, since the demo's stand-in server listens on a
// free port while the URL names the default one. Prints the POST line, the
// status, then the server's reading (GET /last.txt). Exit status 0 when
// the server answered 200, 1 otherwise.
#include <arpa/inet.h>

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "form_page.h"

int main(int argc, char** argv) {
    long port_override = 0;
    if (argc == 3 && std::strcmp(argv[1], "--port") == 0) {
        port_override = std::strtol(argv[2], nullptr, 10);
        if (port_override <= 0 || port_override > 65535) argc = 0;
    }
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: form_submit [--port PORT] < page\n");
        return 2;
    }
    std::string page((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    PageForm form = read_page_form(page);
    if (!form.found) {
        std::fprintf(stderr, "form_submit: the page has no form with an action\n");
        return 1;
    }
    const std::string& url = form.action;
    if (url.rfind("http://", 0) != 0) {
        std::fprintf(stderr, "form_submit: %s is not an http:// URL\n", url.c_str());
        return 1;
    }
    std::size_t host_end = url.find_first_of(":/", 7);
    std::string host = url.substr(7, host_end == std::string::npos ? std::string::npos : host_end - 7);
    int port = 80;
    std::string path = "/";
    if (host_end != std::string::npos) {
        std::size_t path_start = url.find('/', host_end);
        if (url[host_end] == ':') port = std::atoi(url.substr(host_end + 1, path_start - host_end - 1).c_str());
        if (path_start != std::string::npos) path = url.substr(path_start);
    }
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "form_submit: %s is not a loopback address: not posted\n", host.c_str());
        return 1;
    }
    if (port_override != 0) port = static_cast<int>(port_override);

    std::string body = form_body(form.fields);
    std::printf("%s http://%s:%d%s (%zu fields, %zu bytes)\n", form.method.c_str(), host.c_str(), port, path.c_str(),
                form.fields.size(), body.size());
    httplib::Client client(host, port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    auto res = client.Post(path, body, "application/x-www-form-urlencoded");
    if (!res) {
        std::fprintf(stderr, "form_submit: no answer from %s:%d (%s)\n", host.c_str(), port,
                     httplib::to_string(res.error()).c_str());
        return 1;
    }
    std::printf("status %d\n", res->status);
    auto reading = client.Get("/last.txt");
    if (reading && reading->status == 200) std::fputs(reading->body.c_str(), stdout);
    return res->status == 200 ? 0 : 1;
}
