// The parameter file (source '3'): its lines, "name = value", fill the
// missing values of the catalogue.
#pragma once

#include <string>

// Reads the parameter file `name` (nullptr: a name the shopper chose was
// refused) into the missing values. Returns 0, -2, -5 or -6.
int read_parameter_file(const char* name);

// The lines of a parameter file's whole text, into the missing values of
// the catalogue (what read_parameter_file does once the file is read). The
// text is cut into lines in place. Returns 0, -6 or -2; *last_line, when
// given, is the number of the last line read (from 1).
int read_parameter_lines(std::string& text, int* last_line = nullptr);

// Forgets the values read from the parameter file.
void forget_file_values();
