// Building the plain payment record from the catalogue values, and splitting
// it back into its items. The server reads items 1 to 7 by their widths and
// the others by their four-digit length prefixes, so nothing is escaped.
#include "payload/record.h"

#include <array>
#include <cstring>

#include "params/catalogue.h"

namespace {

// The length-prefixed items in record order.
std::array<const char*, kRecordItemCount> prefixed_items(const RecordValues& v) {
    return {v.porteur,  v.cmd,     v.repondre_a, v.retour,  v.paiement,
            v.codefamille, v.identifiant,
            v.mont[0],  v.date[0], v.mont[1],    v.date[1], v.mont[2], v.date[2],
            v.diff};
}

std::array<std::string*, kRecordItemCount> prefixed_items(RecordItems& r) {
    return {&r.porteur,  &r.cmd,     &r.repondre_a, &r.retour,  &r.paiement,
            &r.codefamille, &r.identifiant,
            &r.mont[0],  &r.date[0], &r.mont[1],    &r.date[1], &r.mont[2], &r.date[2],
            &r.diff};
}

std::size_t text_length(const char* value) { return value ? std::strlen(value) : 0; }

bool missing(const char* value) { return value == nullptr || value[0] == '\0'; }

const char* site_text(const RecordValues& v) { return missing(v.site) ? kMissingSite : v.site; }
const char* rang_text(const RecordValues& v) { return missing(v.rang) ? kMissingRang : v.rang; }

// The ten-character amount field: the value right-aligned, each byte raised
// by DIGIT_SHIFT, the free positions on the left holding the filler
// character of their own position. Only the last ten bytes of a longer
// value fit.
void append_amount_field(std::string& record, const char* total) {
    std::size_t n = text_length(total);
    char field[10];
    for (int pos = 9; pos >= 0; --pos) {
        if (n > 0) {
            --n;
            field[pos] = static_cast<char>(static_cast<unsigned char>(total[n]) + DIGIT_SHIFT);
        } else {
            field[pos] = TOTAL_FILLER[pos];
        }
    }
    record.append(field, 10);
}

// The value's length as "%04d" writes it, then the value's bytes.
void append_prefixed(std::string& record, const char* value) {
    std::size_t n = text_length(value);
    char digits[24];  // lowest digit first
    int count = 0;
    std::size_t rest = n;
    while (rest > 0 || count < 4) {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    while (count > 0) record.push_back(digits[--count]);
    if (n > 0) record.append(value, n);
}

}  // namespace

RecordValues record_values_from_catalogue() {
    RecordValues v{};
    v.total = param_value(P_TOTAL);
    v.devise = param_value(P_DEVISE);
    v.site = param_value(P_SITE);
    v.rang = param_value(P_RANG);
    v.porteur = param_value(P_PORTEUR);
    v.cmd = param_value(P_CMD);
    v.repondre_a = param_value(P_REPONDRE_A);
    v.retour = param_value(P_RETOUR);
    v.paiement = param_value(P_PAIEMENT);
    v.codefamille = param_value(P_CODEFAMILLE);
    v.identifiant = param_value(P_IDENTIFIANT);
    v.mont[0] = param_value(P_2MONT1);
    v.mont[1] = param_value(P_2MONT2);
    v.mont[2] = param_value(P_2MONT3);
    v.date[0] = param_value(P_DATE1);
    v.date[1] = param_value(P_DATE2);
    v.date[2] = param_value(P_DATE3);
    v.diff = param_value(P_DIFF);
    return v;
}

std::string build_payment_record(const RecordValues& values) {
    const char* devise = values.devise ? values.devise : "";
    const char* site = site_text(values);
    const char* rang = rang_text(values);
    auto items = prefixed_items(values);

    std::size_t length = 10 + 3 + std::strlen(devise) + std::strlen(site) + std::strlen(rang);
    for (const char* item : items) length += 4 + text_length(item);
    std::string record;
    record.reserve(length);

    append_amount_field(record, values.total);
    record.push_back('=');
    record.append(devise);
    record.push_back('=');
    record.append(site);
    record.push_back('=');
    record.append(rang);
    for (const char* item : items) append_prefixed(record, item);
    return record;
}

std::string build_payment_record() { return build_payment_record(record_values_from_catalogue()); }

std::size_t longest_record_item(const RecordValues& values) {
    std::size_t longest = 0;
    for (const char* item : prefixed_items(values)) {
        std::size_t n = text_length(item);
        if (n > longest) longest = n;
    }
    return longest;
}

std::string site_digits_of(const RecordValues& values) {
    return std::string(site_text(values)) + rang_text(values);
}

int split_payment_record(std::string_view record, RecordItems& items) {
    if (record.size() < kFixedRecordLength) return RECORD_BAD_LAYOUT;

    // Filler first, then shifted digits: the filler letters lie above the
    // shifted digits, so the first position that holds no filler is where
    // the amount begins.
    std::size_t pos = 0;
    while (pos < 10 && record[pos] == TOTAL_FILLER[pos]) ++pos;
    items.total.clear();
    for (; pos < 10; ++pos) {
        int digit = static_cast<unsigned char>(record[pos]) - DIGIT_SHIFT;
        if (digit < '0' || digit > '9') return RECORD_BAD_AMOUNT;
        items.total.push_back(static_cast<char>(digit));
    }

    if (record[10] != '=' || record[14] != '=' || record[22] != '=') return RECORD_BAD_LAYOUT;
    items.devise.assign(record.substr(11, 3));
    items.site.assign(record.substr(15, 7));
    items.rang.assign(record.substr(23, 2));

    pos = kFixedRecordLength;
    for (std::string* item : prefixed_items(items)) {
        if (record.size() - pos < 4) return RECORD_BAD_LENGTH;
        std::size_t n = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            char c = record[pos + i];
            if (c < '0' || c > '9') return RECORD_BAD_LENGTH;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        pos += 4;
        if (record.size() - pos < n) return RECORD_BAD_LENGTH;
        item->assign(record.substr(pos, n));
        pos += n;
    }
    return pos == record.size() ? RECORD_OK : RECORD_TRAILING;
}
