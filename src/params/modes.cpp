// Ping mode and trace mode, read from the catalogue at each question.
#include "params/modes.h"

#include "params/catalogue.h"
#include "params/numbers.h"

bool ping_mode() { return param_nonempty(P_PING) && leading_integer(param_value(P_PING)) > 0; }

bool trace_mode() { return param_nonempty(P_TRACE); }
