// The merchant's words for what each parameter is for, the column of
// docs/parameters.md that the catalogue cannot give. Only the test that
// writes that document links this file: the program never reads it.
#include "params/merchant_wording.h"

#include "params/catalogue.h"

namespace {

// The rows from first_row to last_row (one row, or the items of one kind
// of a multi-payment) share the text.
struct MerchantWording {
    // Lower bound of the range, included in it. The bounds are the catalogue's row numbers, so a
    // range relies on the rows of one kind being numbered without a gap: a row added between
    // P_DATE1 and P_DATE3 would take their text without any change here.
    int first_row;
    // Upper bound, included as well. A single row repeats its number in both bounds, as P_SITE
    // does; a bound below first_row would make an entry that no row can match.
    int last_row;
    // A string literal, so the pointer stays valid for the whole run and nobody frees it. The
    // backticks are markup for the document. The figures are typed into the text, not built from
    // the constants of checks.h: a change of kMaxUrlLength from 150, for instance, has to be
    // repeated in each URL entry that states it.
    const char* purpose;
};

//   first_row        last_row         purpose, in catalogue order
constexpr MerchantWording kWording[] = {
    {P_MODE,          P_MODE,          "the order of the sources: \"1\" request, \"2\" environment, \"3\" parameter file, \"4\" command line (default \"1\")"},
    {P_OPT,           P_OPT,           "the name of the parameter file (default `kvlinfos.txt`)"},
    {P_SITE,          P_SITE,          "the merchant's site number, 7 digits"},
    {P_RANG,          P_RANG,          "the merchant's rank number, 2 digits"},
    {P_TOTAL,         P_TOTAL,         "the amount, 3 to 10 digits"},
    {P_DEVISE,        P_DEVISE,        "the currency, a code of 3 characters (for example `978`)"},
    {P_LANGUE,        P_LANGUE,        "a language code of 3 characters, passed on"},
    {P_CMD,           P_CMD,           "the merchant's order reference, 1 to 2048 bytes"},
    {P_PORTEUR,       P_PORTEUR,       "the shopper's e-mail address, 6 to 80 bytes"},
    {P_ANNULE,        P_ANNULE,        "a URL of at most 150 bytes, passed on (the page after a cancelled payment)"},
    {P_EFFECTUE,      P_EFFECTUE,      "a URL of at most 150 bytes, passed on (the page after a payment)"},
    {P_REFUSE,        P_REFUSE,        "a URL of at most 150 bytes, passed on (the page after a refusal)"},
    {P_RETOUR,        P_RETOUR,        "in the payment record, at most 150 bytes (for example `montant:M;ref:R`)"},
    {P_KORVEL,        P_KORVEL,        "server slot 1: the primary payment server's URL"},
    {P_REPONDRE_A,    P_REPONDRE_A,    "in the payment record, a URL of at most 150 bytes"},
    {P_OUTPUT,        P_OUTPUT,        "the page variant letter `A` to `E` (default `E`); `C` also gives the bare error redirect URL"},
    {P_BOUTON,        P_BOUTON,        "the label of the submit button"},
    {P_BKGD,          P_BKGD,          "the page background: an image when it holds a \".\", else a colour"},
    {P_ERREUR,        P_ERREUR,        "the merchant's error URL: errors redirect there with `?NUMERR=` and the code"},
    {P_IDENTIFIANT,   P_IDENTIFIANT,   "in the payment record, digits"},
    {P_PAIEMENT,      P_PAIEMENT,      "in the payment record"},
    {P_CODEFAMILLE,   P_CODEFAMILLE,   "in the payment record"},
    {P_WAIT,          P_WAIT,          "milliseconds before the HTML page submits itself"},
    {P_TXT,           P_TXT,           "the waiting text of the pages, written as markup"},
    {P_BOUTPI,        P_BOUTPI,        "`nul` removes the submit button; else the button label when `KVL_BOUTON` is empty"},
    {P_SOURCE,        P_SOURCE,        "the output kind: `HTML` (default), `IMODE` or `WAP`"},
    {P_BACKUP1,       P_BACKUP1,       "server slot 2: the first backup server's URL"},
    {P_BACKUP2,       P_BACKUP2,       "server slot 3: the second backup server's URL"},
    {P_BACKUP3,       P_BACKUP3,       "server slot 4: the third backup server's URL"},
    {P_BACKUP4,       P_BACKUP4,       "server slot 5: a fourth backup URL, no default"},
    {P_VERSION,       P_VERSION,       "always the program's own version value, whatever a source says"},
    {P_PING,          P_PING,          "a number above 0: only report the first server that answers"},
    {P_PATH_RW,       P_PATH_RW,       "required with `KVL_TYPESEC`"},
    {P_PORT,          P_PORT,          "the TCP port of every server probe (default `443`)"},
    {P_BANQUE,        P_BANQUE,        "a bank code of 5 digits, passed on"},
    {P_TRACE,         P_TRACE,         "any non-empty value: write the server search's diagnostics into the page"},
    {P_TIMEOUT,       P_TIMEOUT,       "slot 1's time-out in seconds (default `8`)"},
    {P_TIMEOUT1,      P_TIMEOUT1,      "slot 2's time-out in seconds (default `10`)"},
    {P_TIMEOUT2,      P_TIMEOUT2,      "slot 3's time-out in seconds (default `20`)"},
    {P_TIMEOUT3,      P_TIMEOUT3,      "slot 4's time-out in seconds (default `20`)"},
    {P_TIMEOUT4,      P_TIMEOUT4,      "slot 5's time-out in seconds (default `20`)"},
    {P_2MONT1,        P_2MONT3,        "in the payment record"},
    {P_DATE1,         P_DATE3,         "in the payment record"},
    {P_DIFF,          P_DIFF,          "in the payment record"},
#if MODULE_MULTI_PAYMENT
    {P_MULTI_SITE,    P_MULTI_SITE,    "turns multi-payment mode on; digits"},
    {P_MULTI_ID1,     P_MULTI_ID8,     "the identifier of a multi-payment item"},
    {P_MULTI_TOTAL1,  P_MULTI_TOTAL8,  "the amount of that item, digits"},
    {P_MULTI_DEVISE1, P_MULTI_DEVISE8, "the currency of that item, 3 characters"},
    {P_MULTI_CMD1,    P_MULTI_CMD8,    "the order reference of that item, 1 to 2048 bytes"},
    {P_MULTI_DIFF1,   P_MULTI_DIFF8,   "digits, passed on"},
    {P_TYPESEC,       P_TYPESEC,       "the secure type: lifts `KVL_SITE` and `KVL_RANG`, requires `KVL_PATH_RW`"},
    {P_PANIER,        P_PANIER,        "required in a multi-payment, passed on"},
#endif
};

}  // namespace

// Finds the text by a linear search of kWording, where the first entry whose range holds the row
// wins. The result is never nullptr, so a caller can print it untested. The row is not checked
// against the catalogue: a negative number, such as find_param_row gives for an unknown name, lies
// in no range and gets the general text.
const char* merchant_purpose(int row) {
    // The order of the entries affects the result only if two ranges overlap; the earlier one
    // would then hide the later one for the rows they share. With MODULE_MULTI_PAYMENT at 0 the
    // last group of entries is not compiled, and the search ends at P_DIFF.
    for (const MerchantWording& w : kWording) {
        // Both ends count. P_DATE2, which no entry names, is found because it lies between P_DATE1
        // and P_DATE3, and P_DATE3 itself still matches. For an entry with equal bounds the two
        // comparisons amount to a test for equality.
        if (row >= w.first_row && row <= w.last_row) return w.purpose;
    }
    // Reached when no range holds the row. A catalogue row whose entry was forgotten ends here
    // too, and its text reads like any other, so nothing in the result shows the omission.
    return "passed on to the payment server";
}
