// One run of the program, from the request to the exit status.
#pragma once

// Acquires the parameters, searches a server, writes exactly one ending
// (payment page, no-server page, ping line or error output) and returns the
// exit status: 0 when the run's result is 0, else 1.
int run_module(int argc, char** argv);
