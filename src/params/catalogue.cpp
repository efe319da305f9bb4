// The table of every parameter the program knows, in the fixed order that
// the sources, the checks and the page writers walk.
#include "params/catalogue.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "params/checks.h"

namespace {

// The forward flag of the rows that release 4.01 does not repeat in the page.
constexpr int F5 = MODULE_MULTI_PAYMENT ? 1 : 0;

// The array sits in a struct because a bare array cannot be copied by assignment. The wrapper lets
// the working table start as a copy of kInitial and lets a reset be one assignment.
struct Catalogue {
    // A row's index is its Param value, so the rows of kInitial must keep the order of the enum: a
    // parameter added to one goes in the same place in the other. The extra row is the end row
    // with nullptr names.
    ParamEntry rows[PARAM_COUNT + 1];
};

// The start state: every value absent, the flags of the catalogue.
constexpr Catalogue kInitial = {{
    // name                    alias                    value  req fwd check
    { "KVL_MODE",              "ZEM_MODE",              nullptr, 1, 0,  nullptr           },  // 0
    { "KVL_OPT",               "ZEM_OPT",               nullptr, 0, 0,  nullptr           },  // 1
    { "KVL_SITE",              "ZEM_SITE",              nullptr, 1, F5, check_digits      },  // 2
    { "KVL_RANG",              "ZEM_RANG",              nullptr, 1, F5, check_digits      },  // 3
    { "KVL_TOTAL",             "ZEM_TOTAL",             nullptr, 1, F5, check_digits      },  // 4
    { "KVL_DEVISE",            "ZEM_DEVISE",            nullptr, 1, F5, check_three_chars },  // 5
    { "KVL_LANGUE",            "ZEM_LANGUE",            nullptr, 0, 1,  check_three_chars },  // 6
    { "KVL_CMD",               "ZEM_CMD",               nullptr, 1, F5, check_cmd_length  },  // 7
    { "KVL_PORTEUR",           "ZEM_PORTEUR",           nullptr, 1, F5, check_email       },  // 8
    { "KVL_ANNULE",            "ZEM_ANNULE",            nullptr, 0, 1,  check_url_length  },  // 9
    { "KVL_EFFECTUE",          "ZEM_EFFECTUE",          nullptr, 0, 1,  check_url_length  },  // 10
    { "KVL_REFUSE",            "ZEM_REFUSE",            nullptr, 0, 1,  check_url_length  },  // 11
    { "KVL_RETOUR",            "ZEM_RETOUR",            nullptr, 1, F5, check_url_length  },  // 12
    { "KVL_KORVEL",            "ZEM_KORVEL",            nullptr, 0, F5, check_url_length  },  // 13
    { "KVL_REPONDRE_A",        "ZEM_REPONDRE_A",        nullptr, 0, F5, check_url_length  },  // 14
    { "KVL_OUTPUT",            "ZEM_OUTPUT",            nullptr, 0, 0,  nullptr           },  // 15
    { "KVL_BOUTON",            "ZEM_BOUTON",            nullptr, 0, 0,  nullptr           },  // 16
    { "KVL_BKGD",              "ZEM_BKGD",              nullptr, 0, 0,  nullptr           },  // 17
    { "KVL_ERREUR",            "ZEM_ERREUR",            nullptr, 0, 0,  check_url_length  },  // 18
    { "KVL_IDENTIFIANT",       "ZEM_IDENTIFIANT",       nullptr, 1, 0,  check_digits      },  // 19
    { "KVL_PAIEMENT",          "ZEM_PAIEMENT",          nullptr, 0, 1,  nullptr           },  // 20
    { "KVL_CODEFAMILLE",       "ZEM_CODEFAMILLE",       nullptr, 0, 1,  nullptr           },  // 21
    { "KVL_WAIT",              "ZEM_WAIT",              nullptr, 0, 0,  nullptr           },  // 22
    { "KVL_TXT",               "ZEM_TXT",               nullptr, 0, 0,  nullptr           },  // 23
    { "KVL_BOUTPI",            "ZEM_BOUTPI",            nullptr, 0, 0,  nullptr           },  // 24
    { "KVL_SOURCE",            "KVL_SOURCE",            nullptr, 0, 1,  nullptr           },  // 25
    { "KVL_BACKUP1",           "KVL_BACKUP1",           nullptr, 0, 0,  nullptr           },  // 26
    { "KVL_BACKUP2",           "KVL_BACKUP2",           nullptr, 0, 0,  nullptr           },  // 27
    { "KVL_BACKUP3",           "KVL_BACKUP3",           nullptr, 0, 0,  nullptr           },  // 28
    { "KVL_BACKUP4",           "KVL_BACKUP4",           nullptr, 0, 0,  nullptr           },  // 29
    { "KVL_VERSION",           "KVL_VERSION",           nullptr, 0, 1,  nullptr           },  // 30
    { "KVL_PING",              "KVL_PING",              nullptr, 0, 0,  nullptr           },  // 31
    { "KVL_PATH_RW",           "KVL_PATH_RW",           nullptr, 0, 0,  nullptr           },  // 32
    { "KVL_PORT",              "KVL_PORT",              nullptr, 0, 0,  nullptr           },  // 33
    { "KVL_TOTAL_MAJORE",      "KVL_TOTAL_MAJORE",      nullptr, 0, 1,  nullptr           },  // 34
    { "KVL_RUF1",              "KVL_RUF1",              nullptr, 0, 1,  nullptr           },  // 35
    { "KVL_RUF2",              "KVL_RUF2",              nullptr, 0, 1,  nullptr           },  // 36
    { "KVL_DEMO",              "KVL_DEMO",              nullptr, 0, 1,  nullptr           },  // 37
    { "KVL_TYPEPAIEMENT",      "KVL_TYPEPAIEMENT",      nullptr, 0, 1,  nullptr           },  // 38
    { "KVL_TYPECARTE",         "KVL_TYPECARTE",         nullptr, 0, 1,  nullptr           },  // 39
    { "KVL_TRAITEMENT",        "KVL_TRAITEMENT",        nullptr, 0, 1,  nullptr           },  // 40
    { "KVL_BANQUE",            "KVL_BANQUE",            nullptr, 0, 1,  check_digits      },  // 41
    { "KVL_AUTOSEULE",         "KVL_AUTOSEULE",         nullptr, 0, 1,  nullptr           },  // 42
    { "KVL_TRACE",             "KVL_TRACE",             nullptr, 0, 0,  nullptr           },  // 43
    { "KVL_TIMEOUT",           "KVL_TIMEOUT",           nullptr, 0, 0,  nullptr           },  // 44
    { "KVL_TIMEOUT1",          "KVL_TIMEOUT1",          nullptr, 0, 0,  nullptr           },  // 45
    { "KVL_TIMEOUT2",          "KVL_TIMEOUT2",          nullptr, 0, 0,  nullptr           },  // 46
    { "KVL_TIMEOUT3",          "KVL_TIMEOUT3",          nullptr, 0, 0,  nullptr           },  // 47
    { "KVL_TIMEOUT4",          "KVL_TIMEOUT4",          nullptr, 0, 0,  nullptr           },  // 48
    { "KVL_ENTITE",            "KVL_ENTITE",            nullptr, 0, 1,  nullptr           },  // 49
    { "KVL_2MONT1",            "KVL_2MONT1",            nullptr, 0, 0,  nullptr           },  // 50
    { "KVL_2MONT2",            "KVL_2MONT2",            nullptr, 0, 0,  nullptr           },  // 51
    { "KVL_2MONT3",            "KVL_2MONT3",            nullptr, 0, 0,  nullptr           },  // 52
    { "KVL_DATE1",             "KVL_DATE1",             nullptr, 0, 0,  nullptr           },  // 53
    { "KVL_DATE2",             "KVL_DATE2",             nullptr, 0, 0,  nullptr           },  // 54
    { "KVL_DATE3",             "KVL_DATE3",             nullptr, 0, 0,  nullptr           },  // 55
    { "KVL_DIFF",              "KVL_DIFF",              nullptr, 0, 0,  nullptr           },  // 56
#if MODULE_MULTI_PAYMENT
    { "KVLMULTI_SITE",         "KVLMULTI_SITE",         nullptr, 0, 1,  check_digits      },  // 57
    { "KVLMULTI_ID1",          "KVLMULTI_ID1",          nullptr, 0, 1,  nullptr           },  // 58
    { "KVLMULTI_ID2",          "KVLMULTI_ID2",          nullptr, 0, 1,  nullptr           },  // 59
    { "KVLMULTI_ID3",          "KVLMULTI_ID3",          nullptr, 0, 1,  nullptr           },  // 60
    { "KVLMULTI_ID4",          "KVLMULTI_ID4",          nullptr, 0, 1,  nullptr           },  // 61
    { "KVLMULTI_ID5",          "KVLMULTI_ID5",          nullptr, 0, 1,  nullptr           },  // 62
    { "KVLMULTI_ID6",          "KVLMULTI_ID6",          nullptr, 0, 1,  nullptr           },  // 63
    { "KVLMULTI_ID7",          "KVLMULTI_ID7",          nullptr, 0, 1,  nullptr           },  // 64
    { "KVLMULTI_ID8",          "KVLMULTI_ID8",          nullptr, 0, 1,  nullptr           },  // 65
    { "KVLMULTI_TOTAL1",       "KVLMULTI_TOTAL1",       nullptr, 0, 1,  check_digits      },  // 66
    { "KVLMULTI_TOTAL2",       "KVLMULTI_TOTAL2",       nullptr, 0, 1,  check_digits      },  // 67
    { "KVLMULTI_TOTAL3",       "KVLMULTI_TOTAL3",       nullptr, 0, 1,  check_digits      },  // 68
    { "KVLMULTI_TOTAL4",       "KVLMULTI_TOTAL4",       nullptr, 0, 1,  check_digits      },  // 69
    { "KVLMULTI_TOTAL5",       "KVLMULTI_TOTAL5",       nullptr, 0, 1,  check_digits      },  // 70
    { "KVLMULTI_TOTAL6",       "KVLMULTI_TOTAL6",       nullptr, 0, 1,  check_digits      },  // 71
    { "KVLMULTI_TOTAL7",       "KVLMULTI_TOTAL7",       nullptr, 0, 1,  check_digits      },  // 72
    { "KVLMULTI_TOTAL8",       "KVLMULTI_TOTAL8",       nullptr, 0, 1,  check_digits      },  // 73
    { "KVLMULTI_DEVISE1",      "KVLMULTI_DEVISE1",      nullptr, 0, 1,  check_three_chars },  // 74
    { "KVLMULTI_DEVISE2",      "KVLMULTI_DEVISE2",      nullptr, 0, 1,  check_three_chars },  // 75
    { "KVLMULTI_DEVISE3",      "KVLMULTI_DEVISE3",      nullptr, 0, 1,  check_three_chars },  // 76
    { "KVLMULTI_DEVISE4",      "KVLMULTI_DEVISE4",      nullptr, 0, 1,  check_three_chars },  // 77
    { "KVLMULTI_DEVISE5",      "KVLMULTI_DEVISE5",      nullptr, 0, 1,  check_three_chars },  // 78
    { "KVLMULTI_DEVISE6",      "KVLMULTI_DEVISE6",      nullptr, 0, 1,  check_three_chars },  // 79
    { "KVLMULTI_DEVISE7",      "KVLMULTI_DEVISE7",      nullptr, 0, 1,  check_three_chars },  // 80
    { "KVLMULTI_DEVISE8",      "KVLMULTI_DEVISE8",      nullptr, 0, 1,  check_three_chars },  // 81
    { "KVLMULTI_CMD1",         "KVLMULTI_CMD1",         nullptr, 0, 1,  check_cmd_length  },  // 82
    { "KVLMULTI_CMD2",         "KVLMULTI_CMD2",         nullptr, 0, 1,  check_cmd_length  },  // 83
    { "KVLMULTI_CMD3",         "KVLMULTI_CMD3",         nullptr, 0, 1,  check_cmd_length  },  // 84
    { "KVLMULTI_CMD4",         "KVLMULTI_CMD4",         nullptr, 0, 1,  check_cmd_length  },  // 85
    { "KVLMULTI_CMD5",         "KVLMULTI_CMD5",         nullptr, 0, 1,  check_cmd_length  },  // 86
    { "KVLMULTI_CMD6",         "KVLMULTI_CMD6",         nullptr, 0, 1,  check_cmd_length  },  // 87
    { "KVLMULTI_CMD7",         "KVLMULTI_CMD7",         nullptr, 0, 1,  check_cmd_length  },  // 88
    { "KVLMULTI_CMD8",         "KVLMULTI_CMD8",         nullptr, 0, 1,  check_cmd_length  },  // 89
    { "KVLMULTI_DIFF1",        "KVLMULTI_DIFF1",        nullptr, 0, 1,  check_digits      },  // 90
    { "KVLMULTI_DIFF2",        "KVLMULTI_DIFF2",        nullptr, 0, 1,  check_digits      },  // 91
    { "KVLMULTI_DIFF3",        "KVLMULTI_DIFF3",        nullptr, 0, 1,  check_digits      },  // 92
    { "KVLMULTI_DIFF4",        "KVLMULTI_DIFF4",        nullptr, 0, 1,  check_digits      },  // 93
    { "KVLMULTI_DIFF5",        "KVLMULTI_DIFF5",        nullptr, 0, 1,  check_digits      },  // 94
    { "KVLMULTI_DIFF6",        "KVLMULTI_DIFF6",        nullptr, 0, 1,  check_digits      },  // 95
    { "KVLMULTI_DIFF7",        "KVLMULTI_DIFF7",        nullptr, 0, 1,  check_digits      },  // 96
    { "KVLMULTI_DIFF8",        "KVLMULTI_DIFF8",        nullptr, 0, 1,  check_digits      },  // 97
    { "KVL_TYPESEC",           "KVL_TYPESEC",           nullptr, 0, 1,  nullptr           },  // 98
    { "KVL_PANIER",            "KVL_PANIER",            nullptr, 0, 1,  nullptr           },  // 99
    { "KVL_1EURO_CODEEXTERNE", "KVL_1EURO_CODEEXTERNE", nullptr, 0, 1,  nullptr           },  // 100
    { "KVL_1EURO_DATA",        "KVL_1EURO_DATA",        nullptr, 0, 1,  nullptr           },  // 101
#endif
    { nullptr,                 nullptr,                 nullptr, 0, 0,  nullptr           },  // end
}};

static_assert(std::size(kInitial.rows) == PARAM_COUNT + 1, "one row per Param");

// The name of a name code.
constexpr std::string_view code_name(int code) {
    // Half the code, rounded down, is the row: codes 6 and 7 both give row 3. The names come from
    // kInitial, not from the working table, because place_names runs at compile time and can read
    // constants only. It reads the names of every row before the end row, so a nullptr name there
    // stops the build.
    const ParamEntry& row = kInitial.rows[code / 2];
    // Even codes are names and odd ones aliases: 6 is "KVL_RANG", 7 is "ZEM_RANG".
    return code % 2 == 0 ? row.name : row.alias;
}

// FNV-1a, 32 bits: a few operations per byte, and good enough a spread
// for a table that stays less than half full.
constexpr std::uint32_t name_hash(std::string_view name) {
    // The offset basis of 32-bit FNV-1a. The same function places the names at compile time and
    // looks them up at run time, so any change to it moves both sides together.
    std::uint32_t h = 2166136261u;
    // The exclusive-or comes before the multiplication, which is what makes this the "1a" variant.
    // The cast keeps a byte above 127 from being sign-extended where char is signed, which would
    // disturb the upper bits of h. The product wraps modulo 2^32, as unsigned arithmetic defines.
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// The catalogue's names by open addressing: each slot holds a name code
// plus 1, or 0 when empty. The compiler places the names, so that a run
// starts with the table ready in read-only data, and every look-up of a
// request's name costs one hash and one comparison or a few; a search by
// name over the rows cost up to 204 comparisons each time.
constexpr std::size_t kNameSlots = 512;
// With 102 rows there are 204 codes, and 2 * 204 = 408 fits in 512. Fewer slots are really taken,
// 127 in that build, since only rows 0 to 24 have an alias of their own. The empty slots that
// remain are what ends the probing loops for a name that is not there.
static_assert(2 * NAME_CODE_COUNT <= kNameSlots, "the table stays at most half full");

// A struct again because a function cannot return a bare array, and place_names hands back the
// whole table by value.
struct NameSlots {
    // One byte per slot keeps the index at 512 bytes.
    unsigned char code_plus_one[kNameSlots];
};
// The highest code of 102 rows is 203, stored as 204. With 128 rows code 255 would be stored as
// 256, which a byte cuts to 0, the mark of an empty slot, and that name would be lost. The limit
// is therefore 127 rows unless the slot type grows.
static_assert(NAME_CODE_COUNT < 256, "a code plus one fits a slot");

// The mask replaces a remainder and works only while kNameSlots is a power of two: a hash of 1000
// gives 1000 & 511 = 488.
constexpr std::size_t first_slot(std::string_view name) { return name_hash(name) & (kNameSlots - 1); }
// Linear probing that wraps round: after slot 511 comes 512 & 511 = 0. Placing and looking up must
// take the same steps, or a name moved on by a collision would not be found.
constexpr std::size_t next_slot(std::size_t at) { return (at + 1) & (kNameSlots - 1); }

// Inserts the codes one by one, each at the first slot of its probe path that is empty or already
// holds the same name.
constexpr NameSlots place_names() {
    // The braces set every slot to 0, so that all of them start as empty.
    NameSlots slots{};
    // In table order, the name before the alias: the first row of a name
    // keeps it, and an alias equal to its row's name takes no slot.
    for (int code = 0; code < NAME_CODE_COUNT; ++code) {
        std::size_t at = first_slot(code_name(code));
        // The test for 0 must come first, since an empty slot minus 1 is no code. The names are
        // compared as text, not as pointers, so that equal names are recognised wherever their
        // literals are stored.
        while (slots.code_plus_one[at] != 0 && code_name(slots.code_plus_one[at] - 1) != code_name(code))
            at = next_slot(at);
        // A slot that is already filled here holds the same name and is left alone. For row 25,
        // code 50 places "KVL_SOURCE"; code 51, its equal alias, then stops at that slot and
        // writes nothing, so a look-up returns 50 and never 51.
        if (slots.code_plus_one[at] == 0) slots.code_plus_one[at] = static_cast<unsigned char>(code + 1);
    }
    return slots;
}

// The index depends on the names alone, so values and flags can change, and the table can be
// reset, without rebuilding it. A name or alias changed at run time would no longer be found.
constexpr NameSlots kNameIndex = place_names();

// Whether the C string `text` is `name`, byte for byte.
bool is_name(const char* text, std::string_view name) {
    // The length of `name` drives the loop because a string_view need not end in a NUL byte;
    // `text` does.
    for (char c : name) {
        // The separate test for the end of `text` matters when `name` itself contains a NUL byte:
        // the two would compare equal there and the loop would read past the end of `text`.
        if (*text == '\0' || *text != c) return false;
        ++text;
    }
    // Both must end together. Without this test the name "KVL_TIMEOUT" would match the row text
    // "KVL_TIMEOUT1".
    return *text == '\0';
}

// The working copy, which acquisition changes. Its initial value is a constant, so it is in place
// before any initialiser that runs code at start-up.
Catalogue catalogue = kInitial;

}  // namespace

// A reference to the array, not a pointer, so the number of rows stays part of the type while the
// Catalogue object itself remains private to this source.
ParamEntry (&param_table)[PARAM_COUNT + 1] = catalogue.rows;

// Copies every row, so flags altered by the secure-type and multi-payment rules return to their
// start values along with the values. Only pointers are overwritten: the texts they pointed to are
// not freed here.
void reset_param_table() { catalogue = kInitial; }

int find_param_row(std::string_view name) {
    int code = param_name_code(name);
    // The sign must be tested before the division, because -1 / 2 is 0 in C++ and an unknown name
    // would come back as row 0, KVL_MODE.
    return code < 0 ? -1 : code / 2;
}

// Follows the probe path that place_names used for the same name, so it meets the name before any
// empty slot if the catalogue has it.
int param_name_code(std::string_view name) {
    // An empty slot proves the name absent: placing it would have filled that slot, and no entry
    // is ever removed from the index.
    for (std::size_t at = first_slot(name); kNameIndex.code_plus_one[at] != 0; at = next_slot(at)) {
        // Undoes the plus 1 of the stored form; the loop condition has already ruled out 0.
        int code = kNameIndex.code_plus_one[at] - 1;
        // The names of the table in use: the one that placed them is
        // compile-time data only.
        const ParamEntry& row = catalogue.rows[code / 2];
        // The hash only chooses where to start, so the text decides. Different names can share a
        // slot path, and a request may carry any name at all; a mismatch moves on to the next
        // slot.
        if (is_name(code % 2 == 0 ? row.name : row.alias, name)) return code;
    }
    // A normal result, not an error: split_kept_text still keeps a field with such a name but
    // leaves it out of first_of_code, and first_field then finds it by a pass over the request.
    return -1;
}
