// The checks of the catalogue. Each reads the value of the row it is given,
// which is non-empty when a check runs, prints nothing and returns 0 or one
// error code. One check per kind of value; the length rule that depends on
// the row sits inside it.
#pragma once

// Every byte a decimal digit, else -8; then the row's length rule:
// KVL_SITE 7 digits (-9), KVL_RANG 2 (-10), KVL_TOTAL 3 to 10 (-11),
// KVL_BANQUE 5 (-19); any length for the other rows.
int check_digits(int row);

// Order references: 1 to 2048 bytes, else -13.
int check_cmd_length(int row);

// URLs: at most 150 bytes and no control byte (below 0x20, or 0x7F), else
// -4.
int check_url_length(int row);

// Currency and language codes: exactly 3 bytes, else -12.
int check_three_chars(int row);

// KVL_PORTEUR: 6 to 80 bytes, at least one "@" and one "." anywhere, no
// "=", else -16.
int check_email(int row);
