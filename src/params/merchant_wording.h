// What each parameter is for, in the merchant's words: the last column of
// docs/parameters.md. A new row of the catalogue gets its line in the table
// of merchant_wording.cpp.
#pragma once

// The text of `row`; a row the table leaves out is "passed on to the
// payment server".
const char* merchant_purpose(int row);
