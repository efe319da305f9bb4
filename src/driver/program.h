// One run of the program, from the request to the exit status.
#pragma once

// Acquires the parameters, searches a server, writes exactly one ending
// (payment page, no-server page, ping line or error output) and returns the
// exit status: 0 when the run's result is 0, else 1.
int run_module(int argc, char** argv);

// Puts every state of a run back to its start (acquisition, the output's
// written flag), so that run_module can run again in the same process, as
// fuzz targets and tools do. The program itself runs once and never needs it.
void reset_run();
