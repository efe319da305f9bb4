// The four parameter sources (CGI request, environment, parameter file,
// command line), read in the order of the mode text into the catalogue.
#pragma once

// The command line, stored by main before acquisition. Argument 0 is never
// read; argument texts are trimmed in place.
void set_command_line(int argc, char** argv);

// Forgets the values read from the parameter file and the command line.
void reset_sources();

// Finds the mode text, stores it as KVL_MODE and reads the sources in its
// order. A repeat that can change nothing is not read again: the command
// line, the parameter file while its name is one already read, the
// request or the environment after the same one (see SourcesRead in
// sources.cpp). The catalogue ends as if every character had been read.
// Returns 0, or the first error of a source: -2, -5 or -6.
int read_sources();

// Fills the missing values of the catalogue from one source ('1' to '4');
// any other character reads nothing. Returns 0, or for '3' -2, -5 or -6.
int read_source(char mode);

// True when a web server started the program: REQUEST_METHOD is set.
bool cgi_run();

// The environment variable `name` if set (even empty), else `alias`, else
// nullptr.
const char* find_env_value(const char* name, const char* alias);

// Skips blanks and tabs at the start; removes blanks, tabs, line feeds and
// carriage returns at the end, in place. Returns the trimmed text; nullptr
// and "" are returned unchanged.
char* trim_blanks(char* text);

// Whether a parameter file name that the shopper chose (in the CGI
// request, or in a CGI run on the command line) may be opened: a plain
// name in the current directory, not "." or "..", with no "/" or "\\",
// and none that the system reserves (reserved_file_name).
bool plain_file_name(const char* name);

// The locked build (MODULE_LOCKED_SERVER_PARAMETERS): the shopper's request
// never sets the mode text, the parameter file name, the server URLs,
// KVL_PORT, the time-outs, KVL_ERREUR, KVL_TRACE, KVL_PING or KVL_TXT; they
// come from the other sources or their defaults. Off by default, since
// order forms pass them.
#if defined(MODULE_LOCKED_SERVER_PARAMETERS)
inline constexpr bool kLockedServerParameters = true;
#else
inline constexpr bool kLockedServerParameters = false;
#endif

// True for the rows that the locked build keeps from the shopper.
bool merchant_parameter(int row);
