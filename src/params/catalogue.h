// The parameter catalogue: one row per parameter the program knows, with its
// two names, its current value and its flags. Every source fills it, the
// checks read it, and every later stage reads its values from here only.
#pragma once

#include <string_view>

#include "params/release.h"

// A check reads the value of one row (non-empty when it runs) and returns 0
// or a negative error code; it prints nothing.
using CheckFn = int (*)(int row);

struct ParamEntry {
    const char* name;    // primary name, "KVL_..." or "KVLMULTI_..."
    const char* alias;   // "ZEM_..." for rows 0 to 24, else the same as name
    const char* value;   // nullptr: absent; "" is a present, empty value
    int required;        // 1: acquisition fails with -7 when missing
    int forward;         // 1: the payment page repeats a non-empty value
    CheckFn check;       // run on a non-empty value, or nullptr
};

// The Windows C library's <process.h> defines P_WAIT for its spawn calls,
// which the program never makes; the row of KVL_WAIT keeps the name.
#ifdef P_WAIT
#undef P_WAIT
#endif

// Row identifiers, in table order.
enum Param : int {
    P_MODE,              // order of the sources
    P_OPT,               // parameter file name
    P_SITE,
    P_RANG,
    P_TOTAL,             // amount, 3 to 10 digits
    P_DEVISE,            // currency, 3 characters
    P_LANGUE,
    P_CMD,               // order reference
    P_PORTEUR,           // shopper's e-mail address
    P_ANNULE,
    P_EFFECTUE,
    P_REFUSE,
    P_RETOUR,
    P_KORVEL,            // primary server URL
    P_REPONDRE_A,
    P_OUTPUT,            // page variant letter
    P_BOUTON,
    P_BKGD,
    P_ERREUR,            // merchant's error URL
    P_IDENTIFIANT,
    P_PAIEMENT,
    P_CODEFAMILLE,
    P_WAIT,
    P_TXT,
    P_BOUTPI,
    P_SOURCE,            // output kind
    P_BACKUP1,
    P_BACKUP2,
    P_BACKUP3,
    P_BACKUP4,
    P_VERSION,           // always the program's own value
    P_PING,
    P_PATH_RW,
    P_PORT,
    P_TOTAL_MAJORE,
    P_RUF1,
    P_RUF2,
    P_DEMO,
    P_TYPEPAIEMENT,
    P_TYPECARTE,
    P_TRAITEMENT,
    P_BANQUE,
    P_AUTOSEULE,
    P_TRACE,
    P_TIMEOUT,
    P_TIMEOUT1,
    P_TIMEOUT2,
    P_TIMEOUT3,
    P_TIMEOUT4,
    P_ENTITE,
    P_2MONT1,
    P_2MONT2,
    P_2MONT3,
    P_DATE1,
    P_DATE2,
    P_DATE3,
    P_DIFF,
#if MODULE_MULTI_PAYMENT
    P_MULTI_SITE,
    P_MULTI_ID1,         // P_MULTI_ID1 + k is item k + 1, likewise below
    P_MULTI_ID2,
    P_MULTI_ID3,
    P_MULTI_ID4,
    P_MULTI_ID5,
    P_MULTI_ID6,
    P_MULTI_ID7,
    P_MULTI_ID8,
    P_MULTI_TOTAL1,
    P_MULTI_TOTAL2,
    P_MULTI_TOTAL3,
    P_MULTI_TOTAL4,
    P_MULTI_TOTAL5,
    P_MULTI_TOTAL6,
    P_MULTI_TOTAL7,
    P_MULTI_TOTAL8,
    P_MULTI_DEVISE1,
    P_MULTI_DEVISE2,
    P_MULTI_DEVISE3,
    P_MULTI_DEVISE4,
    P_MULTI_DEVISE5,
    P_MULTI_DEVISE6,
    P_MULTI_DEVISE7,
    P_MULTI_DEVISE8,
    P_MULTI_CMD1,
    P_MULTI_CMD2,
    P_MULTI_CMD3,
    P_MULTI_CMD4,
    P_MULTI_CMD5,
    P_MULTI_CMD6,
    P_MULTI_CMD7,
    P_MULTI_CMD8,
    P_MULTI_DIFF1,
    P_MULTI_DIFF2,
    P_MULTI_DIFF3,
    P_MULTI_DIFF4,
    P_MULTI_DIFF5,
    P_MULTI_DIFF6,
    P_MULTI_DIFF7,
    P_MULTI_DIFF8,
    P_TYPESEC,           // secure type: lifts KVL_SITE and KVL_RANG
    P_PANIER,
    P_1EURO_CODEEXTERNE,
    P_1EURO_DATA,
#endif
    PARAM_COUNT          // 102 rows in release 5.01, 57 in release 4.01
};

// The catalogue of this process, PARAM_COUNT rows and an end row whose names
// are nullptr. Walks go from row 0 in table order.
extern ParamEntry (&param_table)[PARAM_COUNT + 1];

// Puts every value back to absent and every flag to its start value.
// The program starts that way; tests call it between cases.
void reset_param_table();

// The value of a row, nullptr when absent.
inline const char* param_value(int row) { return param_table[row].value; }

// True when the value is absent or empty.
inline bool param_missing(int row) {
    const char* v = param_table[row].value;
    return v == nullptr || v[0] == '\0';
}

inline bool param_nonempty(int row) { return !param_missing(row); }

// The first row in table order whose name or alias equals `name` exactly,
// or -1.
int find_param_row(std::string_view name);

// Name codes number the distinct names of the catalogue: 2 * row for the
// name of a row, 2 * row + 1 for an alias that differs from it.
constexpr int NAME_CODE_COUNT = 2 * PARAM_COUNT;

// The code of `name` (compared exactly), or -1 when no row has it. A name
// that two rows carry belongs to the first in table order. One look-up in a
// table that the compiler fills, whatever the number of rows.
int param_name_code(std::string_view name);
