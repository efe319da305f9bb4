// The plain payment record: the amount, currency, merchant numbers, e-mail
// address, order reference and the optional payment items, in the fixed
// layout that the payment server splits by widths and length prefixes.
#pragma once

#include <cstddef>
#include <string>

// Constants of the payment data format, shared with the payment server.
inline constexpr int DIGIT_SHIFT = 23;               // "0".."9" -> "G".."P"
inline constexpr char TOTAL_FILLER[] = "QRSTUVWXYZ"; // ten characters

// A length prefix has four digits.
inline constexpr std::size_t kMaxItemLength = 9999;

// The parameter values the record is made of; nullptr means absent.
struct RecordValues {
    const char* total;
    const char* devise;
    const char* site;
    const char* rang;
    const char* porteur;
    const char* cmd;
    const char* repondre_a;
    const char* retour;
    const char* paiement;
    const char* codefamille;
    const char* identifiant;
    const char* mont[3];     // KVL_2MONT1 to KVL_2MONT3
    const char* date[3];     // KVL_DATE1 to KVL_DATE3
    const char* diff;
};

// The values of the catalogue rows that make up the record.
RecordValues record_values_from_catalogue();

// The record of these values. A missing site gives "0000000" and a missing
// rang "00" (the reader relies on their widths). Cannot fail; the values
// are not checked here.
std::string build_payment_record(const RecordValues& values);

// The record of the current catalogue values.
std::string build_payment_record();

// The length in bytes of the longest length-prefixed item of the record.
// Acquisition refuses a record whose longest item exceeds kMaxItemLength.
std::size_t longest_record_item(const RecordValues& values);
