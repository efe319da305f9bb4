// Reading numbers out of parameter texts the way the C library's atoi and
// atol read them (leading white space and a sign, digits up to the first
// other character, none giving 0), without their undefined overflow.
#pragma once

// The value, saturated at the bounds of long long. nullptr gives 0.
long long leading_integer(const char* text);

// The low 16 bits of the value, as the exact decimal number would give
// them: "65536" gives 0, "-1" gives 65535.
unsigned leading_integer_low16(const char* text);
