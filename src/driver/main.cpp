// The entry point of the CGI program.
#include "driver/program.h"

int main(int argc, char** argv) { return run_module(argc, argv); }
