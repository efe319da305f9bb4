// The two modes that a catalogue value turns on for the whole run: ping
// mode, which reports the first server that answers instead of a page,
// and trace mode, which writes the server search into the page.
#pragma once

// True when KVL_PING is non-empty and reads as an integer above 0.
bool ping_mode();

// True when KVL_TRACE is non-empty; tested afresh at each use.
bool trace_mode();
