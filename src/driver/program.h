// One run of the program, from the request to the exit status.
#pragma once

#include <string>

#include "params/cgi_request.h"

// Acquires the parameters, searches a server, writes exactly one ending
// (payment page, no-server page, ping line or error output) and returns the
// exit status: 0 when the run's result is 0, else 1.
int run_module(int argc, char** argv);

// Puts every state of a run back to its start (acquisition, the output's
// written flag), so that run_module can run again in the same process, as
// fuzz targets and tools do. The program itself runs once and never needs it.
void reset_run();

// One run as a FastCGI responder makes it, between reset_runs: `env` as the
// whole environment, the body read through `body`, no command-line words,
// the answer and the error stream appended to `out` and `err`. Every seam
// is back at its default afterwards. Returns the exit status.
int run_module_into(EnvLookup env, RequestReader body, std::string& out, std::string& err);

// Writes "<program>, release 5.01 (v501), default build" (or the 4.01
// profile, or the locked build) and a line feed to standard output.
void print_version(const char* program);
