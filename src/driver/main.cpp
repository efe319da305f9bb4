// The entry point of the CGI program.
#include "driver/program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    ignore_broken_pipe();
    return run_module(argc, argv);
}
