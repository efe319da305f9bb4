// The order of a run: acquisition, then exactly one of the four endings,
// then the release of the decoded request and the exit status.
#include "driver/program.h"

#include <cstdio>
#include <new>
#include <string>

#include "params/acquire.h"
#include "params/cgi_request.h"
#include "params/errors.h"
#include "params/release.h"
#include "params/sources.h"
#include "render/output.h"
#include "render/pages.h"
#include "servers/server_list.h"

namespace {

constexpr char kNoServer[] = "Aucun serveur disponible\n";

// Acquisition and the one ending it calls for. Returns the run's result.
int run_request(int argc, char** argv) {
    std::string url;
    set_command_line(argc, argv);
    int result = acquire_parameters();
    if (result == kAcquireValid) {
        if (select_server(url) != 0)
            render_payment_page(url.c_str());
        else
            render_no_server_page();
    } else if (result == kAcquirePing) {
        if (select_server(url) == 1) {
            result = 0;
            emit_plain("Serveur: ", url, "\n");
        } else {
            emit_text(kNoServer);
            flush_output();
            emit_error_text(kNoServer);
        }
    } else {
        render_error_output(result);
    }
    return result;
}

}  // namespace

void reset_run() {
    reset_acquisition();
    reset_output();
}

int run_module(int argc, char** argv) {
    int result;
    // Every step that can run out of memory outside the ones that report -2
    // themselves ends here: the shopper gets the error output of -2 when
    // nothing of the answer is written yet, and a page cut short never ends
    // with status 0.
    try {
        result = run_request(argc, argv);
    } catch (const std::bad_alloc&) {
        result = E_NO_MEMORY;
        if (!output_written()) {
            try {
                choose_output_kind();
                render_error_output(E_NO_MEMORY);
            } catch (const std::bad_alloc&) {
            }
        }
    }
    // Catalogue values taken from the request live until the last output.
    flush_output();
    free_form_fields();
    if (output_failed()) result = 1;
    return result != 0 ? 1 : 0;
}

int run_module_into(EnvLookup env, RequestReader body, std::string& out, std::string& err) {
    set_env_lookup(env);
    set_request_reader(body);
    set_output_sink(&out);
    set_error_sink(&err);
    char name[] = "module-fcgi";
    char* argv[] = {name, nullptr};
    int status = run_module(1, argv);
    reset_run();
    set_output_sink(nullptr);
    set_error_sink(nullptr);
    set_request_reader(nullptr);
    set_env_lookup(nullptr);
    return status;
}

void print_version(const char* program) {
    std::printf("%s, release %s (%s), %s\n", program, MODULE_MULTI_PAYMENT ? "5.01" : "4.01", release_profile.tag,
                kLockedServerParameters ? "locked server parameters build" : "default build");
}
