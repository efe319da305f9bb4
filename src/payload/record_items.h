// The items of the payment record by name, and the reading of a KVL_DATA
// value down to them: the reader, the split of its record, and the step
// and reason of the first fault. The inspector and the stand-in payment
// server both report a value this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "payload/record.h"

// The items of a record: the four fixed ones, then the length-prefixed.
inline constexpr std::size_t kRecordItemNameCount = 4 + kRecordItemCount;

// The parameter names of the items, in record order.
inline constexpr const char* record_item_names[kRecordItemNameCount] = {
    "KVL_TOTAL",      "KVL_DEVISE",      "KVL_SITE",        "KVL_RANG",
    "KVL_PORTEUR",    "KVL_CMD",         "KVL_REPONDRE_A",  "KVL_RETOUR",
    "KVL_PAIEMENT",   "KVL_CODEFAMILLE", "KVL_IDENTIFIANT", "KVL_2MONT1",
    "KVL_DATE1",      "KVL_2MONT2",      "KVL_DATE2",       "KVL_2MONT3",
    "KVL_DATE3",      "KVL_DIFF",
};

// The places of KVL_SITE and KVL_RANG among them.
inline constexpr std::size_t kSiteItem = 2;
inline constexpr std::size_t kRangItem = 3;
static_assert(std::string_view(record_item_names[kSiteItem]) == "KVL_SITE");
static_assert(std::string_view(record_item_names[kRangItem]) == "KVL_RANG");

// One item of the payment record: its parameter name, its bytes.
struct RecordItem {
    std::string name;
    std::string value;
};

// The items of a split record, named, in record order.
std::vector<RecordItem> named_record_items(const RecordItems& items);

// What reading a KVL_DATA value gave.
struct DecodeReport {
    int result;                  // DataReadResult, or a RecordSplitResult
    std::string step;            // where reading stopped; empty when it read
    std::string reason;          // the result in words, when it failed
    std::string tag;
    std::string marker;          // the marker letter, when one was read
    std::string site_digits;
    std::string record;
    std::vector<RecordItem> items;   // when it read
};

// Reads a KVL_DATA value with the program's reader and splits its record.
// Any input; throws nothing but std::bad_alloc.
DecodeReport decode_value(std::string_view value);
