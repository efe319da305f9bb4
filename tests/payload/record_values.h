// The record values that the payload tests share: the required values
// alone, and every item set with bytes above 127.
#pragma once

#include "payload/record.h"

namespace payload_fixtures {

// The required values only, as validation lets them through.
inline RecordValues required_values() {
    RecordValues v{};
    v.total = "100";
    v.devise = "978";
    v.site = "1999888";
    v.rang = "99";
    v.porteur = "jean@example.com";
    v.cmd = "ref-42";
    v.retour = "ref:R;trans:T";
    v.identifiant = "2";
    return v;
}

// Every item set, a ten-digit total, "=" and bytes above 127 in KVL_CMD.
inline RecordValues full_values() {
    RecordValues v{};
    v.total = "1234567890";
    v.devise = "EUR";
    v.site = "1234567";
    v.rang = "01";
    v.porteur = "Marie.Dupont@exemple.fr";
    v.cmd = "cmd=\xE9t\xE9\xFF";
    v.repondre_a = "http://a.example/r";
    v.retour = "m:M;r:R";
    v.paiement = "CARTE";
    v.codefamille = "02";
    v.identifiant = "110647233";
    v.mont[0] = "500";
    v.date[0] = "01/02/2025";
    v.mont[1] = "250";
    v.date[1] = "01/03/2025";
    v.mont[2] = "125";
    v.date[2] = "01/04/2025";
    v.diff = "3";
    return v;
}

}  // namespace payload_fixtures
