// Posts the payment form of a page of `module` as a browser would, and
// prints what the stand-in payment server read:
//
//   form_submit [--port PORT] < page
//
// The page (CGI header lines included) comes on standard input. Its form's
// action must be an http:// or https:// URL of a loopback host, posted to
// in plain HTTP (the stand-in server has no TLS); PORT, when given,
// replaces the URL's port, since the demo's stand-in server listens on a
// free port while the URL names the default one. Prints the POST line, the
// status, then the server's reading (GET /last.txt). Exit status 0 when
// the server answered 200, 1 otherwise.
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
    PostTarget target;
    std::string why;
    if (read_post_target(form.action, &target, &why) != 0) {
        std::fprintf(stderr, "form_submit: %s\n", why.c_str());
        return 1;
    }
    const std::string& host = target.host;
    const std::string& path = target.path;
    int port = target.port;
    if (port_override != 0) port = static_cast<int>(port_override);

    std::string body = form_body(form.fields);
    std::printf("%s http://%s:%d%s (%zu fields, %zu bytes%s)\n", form.method.c_str(), host.c_str(), port, path.c_str(),
                form.fields.size(), body.size(),
                target.https ? "; the page's https:// URL, posted in plain HTTP to the stand-in server" : "");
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
    if (reading && reading->status == 200) {
        std::fputs(reading->body.c_str(), stdout);
        if (!reading->body.empty() && reading->body.back() != '\n') std::fputc('\n', stdout);
    }
    return res->status == 200 ? 0 : 1;
}
