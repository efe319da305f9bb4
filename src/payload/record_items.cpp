// The items of the payment record by name, and the reading of a KVL_DATA
// value down to them.
#include "payload/record_items.h"

#include "payload/data_reader.h"

std::vector<RecordItem> named_record_items(const RecordItems& it) {
    // In the order of record_item_names.
    const std::string* values[kRecordItemNameCount] = {
        &it.total,    &it.devise,      &it.site,        &it.rang,
        &it.porteur,  &it.cmd,         &it.repondre_a,  &it.retour,
        &it.paiement, &it.codefamille, &it.identifiant, &it.mont[0],
        &it.date[0],  &it.mont[1],     &it.date[1],     &it.mont[2],
        &it.date[2],  &it.diff,
    };
    std::vector<RecordItem> named;
    named.reserve(kRecordItemNameCount);
    for (std::size_t i = 0; i < kRecordItemNameCount; ++i) named.push_back({record_item_names[i], *values[i]});
    return named;
}

DecodeReport decode_value(std::string_view value) {
    DecodeReport d{};
    char marker = '\0';
    d.result = decode_payment_data(value, d.record, d.tag, marker, d.site_digits);
    // A marker read from a value that is not one is no marker letter.
    if (marker >= 'A' && marker <= 'Z') d.marker.assign(1, marker);
    if (d.result != DATA_OK) {
        d.step = data_read_step(d.result, value.size());
        d.reason = data_read_text(d.result);
        return d;
    }
    RecordItems items;
    d.result = split_payment_record(d.record, items);
    if (d.result != RECORD_OK) {
        d.step = kSplitStep;
        d.reason = record_split_text(d.result);
        return d;
    }
    d.items = named_record_items(items);
    return d;
}
