// What acquisition tells an observer as it goes: which source set each
// value, what each source gave, and the row that ended it. The program has
// no observer and pays one null test per value set; the inspector has one.
#pragma once

// Where a value came from. The values no source set are the defaults, or
// the program's own for KVL_VERSION.
enum ValueSource : char {
    SOURCE_REQUEST = '1',    // the decoded CGI request
    SOURCE_ENV = '2',        // the environment
    SOURCE_FILE = '3',       // the parameter file; position: its line, from 1
    SOURCE_ARGUMENT = '4',   // the command line; position: the argument's number
};

struct AcquisitionObserver {
    // A source set the value of `row` (KVL_MODE included: the source of the
    // mode text). `position` is 0 for the request and the environment.
    void (*value_set)(int row, char source, int position);
    // One character of the mode text has been read, with read_source's
    // result (0 for a character that names no source).
    void (*source_read)(char mode, int result);
    // One character of the mode text was not read: a repeat that could
    // change nothing (see read_sources). Each character of the mode text,
    // up to the one whose source gave an error, is told once, by
    // source_read or by source_skipped; a repeat of the request or the
    // environment that is read is told when it is read, which may be after
    // the repeats that follow it.
    void (*source_skipped)(char mode);
    // The parameter file: the name opened or tried (nullptr when a name the
    // shopper chose was refused), the result, and the line of a -6 or -2.
    void (*file_read)(const char* name, int result, int line);
    // The row whose required test or check gave `code`, the one acquisition
    // returns; for -17 the identifier row given after a missing one.
    void (*row_failed)(int row, int code);
};

// nullptr in the program; each member may be nullptr too.
extern const AcquisitionObserver* acquisition_observer;
