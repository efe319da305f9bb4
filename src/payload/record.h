// The plain payment record: the amount, currency, merchant numbers, e-mail
// address, order reference and the optional payment items, in the fixed
// layout that the payment server splits by widths and length prefixes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Constants of the payment data format, shared with the payment server.
inline constexpr int DIGIT_SHIFT = 23;               // "0".."9" -> "G".."P"
inline constexpr char TOTAL_FILLER[] = "QRSTUVWXYZ"; // ten characters

// A length prefix has four digits.
inline constexpr std::size_t kMaxItemLength = 9999;

// What the record holds for a missing (absent or empty) KVL_SITE or
// KVL_RANG, which KVL_TYPESEC allows: the server splits the record by the
// widths of these items, so they keep their widths, and the site digits
// that the scrambler inserts are taken from these same texts.
inline constexpr char kMissingSite[] = "0000000";
inline constexpr char kMissingRang[] = "00";

// The bytes before the first length prefix: amount field, "=", KVL_DEVISE
// (3), "=", KVL_SITE (7), "=", KVL_RANG (2), for validated values.
inline constexpr std::size_t kFixedRecordLength = 10 + 1 + 3 + 1 + 7 + 1 + 2;

// The number of length-prefixed items (KVL_PORTEUR to KVL_DIFF).
inline constexpr std::size_t kRecordItemCount = 14;

// The longest record that validated values with no item beyond
// kMaxItemLength can give; the reader of KVL_DATA refuses anything longer.
inline constexpr std::size_t kMaxRecordLength =
    kFixedRecordLength + kRecordItemCount * (4 + kMaxItemLength);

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

// The record of these values. A missing site gives kMissingSite and a
// missing rang kMissingRang; any other absent value counts as empty. Cannot
// fail; the values are not checked here (validation has done it), so an
// item longer than kMaxItemLength gets a prefix of more than four digits,
// as "%04d" writes it.
std::string build_payment_record(const RecordValues& values);

// The record of the current catalogue values.
std::string build_payment_record();

// The length in bytes of the longest length-prefixed item of the record
// (KVL_PORTEUR to KVL_DIFF), 0 when all are missing. Acquisition refuses a
// record whose longest item exceeds kMaxItemLength.
std::size_t longest_record_item(const RecordValues& values);

// The nine site digits that the scrambler inserts: those of KVL_SITE, then
// those of KVL_RANG, each replaced by its missing-value text when missing.
std::string site_digits_of(const RecordValues& values);

// The items of a record, as split back by the payment server.
struct RecordItems {
    std::string total;       // the digits of KVL_TOTAL, without filler
    std::string devise;
    std::string site;        // kMissingSite when KVL_SITE was missing
    std::string rang;        // kMissingRang when KVL_RANG was missing
    std::string porteur;
    std::string cmd;
    std::string repondre_a;
    std::string retour;
    std::string paiement;
    std::string codefamille;
    std::string identifiant;
    std::string mont[3];
    std::string date[3];
    std::string diff;
};

// Results of split_payment_record.
enum RecordSplitResult : int {
    RECORD_OK = 0,
    RECORD_BAD_AMOUNT = -1,   // the amount field is not filler then shifted digits
    RECORD_BAD_LAYOUT = -2,   // shorter than the fixed items, or a "=" missing
    RECORD_BAD_LENGTH = -3,   // a prefix not four digits, or past the end
    RECORD_TRAILING = -4,     // bytes left after KVL_DIFF
};

// Splits a record of validated values back into its items: the inverse of
// build_payment_record, for tools that read KVL_DATA. Returns a
// RecordSplitResult; `items` is complete only on RECORD_OK.
int split_payment_record(std::string_view record, RecordItems& items);
