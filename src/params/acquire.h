// The whole of parameter acquisition: decoding, sources, the rules that make
// parameters required or forwarded, defaults, ping test, checks, and the
// choice of the output kind.
#pragma once

enum OutputKind : int { HTML = 0, IMODE = 1, WAP = 2 };

// The run's kind of page, HTML until acquisition sets it from KVL_SOURCE.
extern OutputKind output_kind;

// On when KVLMULTI_SITE is non-empty; always off in release 4.01.
extern bool multi_payment_mode;

// Returns 0 (valid), 2 (ping mode) or a negative error code.
int acquire_parameters();

// Sets output_kind from KVL_SOURCE: IMODE, WAP, or HTML for any other
// value or none. The last step of acquisition; also used when a run ran out
// of memory before it.
void choose_output_kind();

// The rules of the flags, each a step of acquisition.
void apply_secure_type_rule();
int check_multi_sequence();   // 0 or -17
void apply_multi_payment_rule();

// Puts the catalogue, the decoded request, the values read from the
// parameter file, the stored command line, the output kind and the
// multi-payment flag back to their start state, so that a second run in
// the same process starts as the first did.
void reset_acquisition();
