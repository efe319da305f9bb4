// The payment record: the amount field, the layout of the items, missing
// values, bytes copied unchanged, the catalogue wrapper, and splitting a
// record back into its items. Whole records were written out by
// tools/golden_data.py --show-record from the same values.
#include "payload/record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "params/catalogue.h"
#include "payload/record_values.h"

namespace {

using payload_fixtures::full_values;
using payload_fixtures::required_values;

// python3 tools/golden_data.py --show-record KVL_TOTAL=100 KVL_DEVISE=978
//   KVL_SITE=1999888 KVL_RANG=99 KVL_PORTEUR=jean@example.com KVL_CMD=ref-42
//   'KVL_RETOUR=ref:R;trans:T' KVL_IDENTIFIANT=2
const std::string kRequiredRecord =
    "QRSTUVWHGG=978=1999888=99"
    "0016jean@example.com0006ref-4200000013ref:R;trans:T00000000"
    "00012" "0000000000000000000000000000";


// python3 tools/golden_data.py --show-record with the values above.
const std::string kFullRecord =
    "HIJKLMNOPG=EUR=1234567=01"
    "0023Marie.Dupont@exemple.fr0008cmd=\xE9t\xE9\xFF"
    "0018http://a.example/r0007m:M;r:R0005CARTE000202000911064723300035000010"
    "01/02/20250003250001001/03/20250003125001001/04/202500013";

TEST(PaymentRecord, AmountField) {
    struct Case {
        const char* total;
        const char* field;
    };
    // Boundaries: no value, one digit, three (the shortest valid), ten (the
    // longest valid, no filler left) and eleven (only the last ten fit).
    const Case cases[] = {
        {nullptr, "QRSTUVWXYZ"},     {"", "QRSTUVWXYZ"},
        {"5", "QRSTUVWXYL"},         {"100", "QRSTUVWHGG"},
        {"1234567890", "HIJKLMNOPG"}, {"12345678901", "IJKLMNOPGH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total ? c.total : "(absent)");
        RecordValues v = required_values();
        v.total = c.total;
        std::string record = build_payment_record(v);
        EXPECT_EQ(record.substr(0, 10), c.field);
        EXPECT_EQ(record.substr(10), kRequiredRecord.substr(10));
    }
}

TEST(PaymentRecord, RequiredValuesOnly) {
    std::string record = build_payment_record(required_values());
    EXPECT_EQ(record, kRequiredRecord);
    // KVL_IDENTIFIANT, then the seven empty items 15 to 21: 28 zeros.
    const std::string tail = "00012" + std::string(28, '0');
    ASSERT_GE(record.size(), tail.size());
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail);
}

TEST(PaymentRecord, EveryItemInOrder) {
    EXPECT_EQ(build_payment_record(full_values()), kFullRecord);
}

// An optional value set to "" gives the same bytes as one that no source
// set; a one-byte value shows that each of them is written at all.
TEST(PaymentRecord, EmptyOptionalIsAbsent) {
    using Slot = std::function<const char*&(RecordValues&)>;
    const Slot slots[] = {
        [](RecordValues& v) -> const char*& { return v.repondre_a; },
        [](RecordValues& v) -> const char*& { return v.paiement; },
        [](RecordValues& v) -> const char*& { return v.codefamille; },
        [](RecordValues& v) -> const char*& { return v.mont[0]; },
        [](RecordValues& v) -> const char*& { return v.date[0]; },
        [](RecordValues& v) -> const char*& { return v.mont[1]; },
        [](RecordValues& v) -> const char*& { return v.date[1]; },
        [](RecordValues& v) -> const char*& { return v.mont[2]; },
        [](RecordValues& v) -> const char*& { return v.date[2]; },
        [](RecordValues& v) -> const char*& { return v.diff; },
    };
    int index = 0;
    for (const Slot& slot : slots) {
        SCOPED_TRACE(index++);
        RecordValues absent = required_values();
        RecordValues empty = required_values();
        RecordValues one = required_values();
        slot(absent) = nullptr;
        slot(empty) = "";
        slot(one) = "x";
        EXPECT_EQ(build_payment_record(empty), build_payment_record(absent));
        EXPECT_EQ(build_payment_record(absent), kRequiredRecord);
        EXPECT_EQ(build_payment_record(one).size(), kRequiredRecord.size() + 1);
        EXPECT_NE(build_payment_record(one).find("0001x"), std::string::npos);
    }
}

// The prefix counts bytes, not characters of a multi-byte encoding, and
// "=" inside a value is not escaped.
TEST(PaymentRecord, ValueBytesCopiedUnchanged) {
    RecordValues v = required_values();
    v.cmd = "a=b\xC3\xA9\x80\xFF=";
    std::string record = build_payment_record(v);
    const std::size_t at = 25 + 4 + 16;  // after the fixed items and KVL_PORTEUR
    EXPECT_EQ(record.substr(at, 4 + 8 + 4), "0008a=b\xC3\xA9\x80\xFF=0000");
}

TEST(PaymentRecord, LengthPrefixes) {
    struct Case {
        std::size_t length;
        const char* prefix;
    };
    // 2048 is the longest KVL_CMD; 9999 the longest item that acquisition
    // lets through; 10000 gets the five digits that "%04d" writes.
    const Case cases[] = {{1, "0001"}, {2048, "2048"}, {9999, "9999"}, {10000, "10000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string cmd(c.length, 'c');
        RecordValues v = required_values();
        v.cmd = cmd.c_str();
        std::string record = build_payment_record(v);
        const std::size_t at = 25 + 4 + 16;
        const std::string prefix = c.prefix;
        EXPECT_EQ(record.substr(at, prefix.size()), prefix);
        EXPECT_EQ(record.substr(at + prefix.size(), c.length), cmd);
        EXPECT_EQ(record.size(), kRequiredRecord.size() - 6 + c.length + prefix.size() - 4);
    }
}

// KVL_TYPESEC lifts KVL_SITE and KVL_RANG: the items keep their widths and
// the site digits come from the same texts.
TEST(PaymentRecord, MissingSiteAndRang) {
    struct Case {
        const char* site;
        const char* rang;
        const char* items;   // record bytes 15 to 24
        const char* digits;  // site_digits_of
    };
    const Case cases[] = {
        {nullptr, nullptr, "0000000=00", "000000000"},
        {"", "", "0000000=00", "000000000"},
        {"1234567", nullptr, "1234567=00", "123456700"},
        {nullptr, "42", "0000000=42", "000000042"},
        {"1234567", "42", "1234567=42", "123456742"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        RecordValues v = required_values();
        v.site = c.site;
        v.rang = c.rang;
        std::string record = build_payment_record(v);
        EXPECT_EQ(record.substr(15, 10), c.items);
        EXPECT_EQ(record.size(), kRequiredRecord.size());
        EXPECT_EQ(site_digits_of(v), c.digits);
    }
}

TEST(PaymentRecord, AbsentEverything) {
    EXPECT_EQ(build_payment_record(RecordValues{}),
              "QRSTUVWXYZ==0000000=00" + std::string(14 * 4, '0'));
}

TEST(PaymentRecord, LongestItem) {
    EXPECT_EQ(longest_record_item(RecordValues{}), 0u);
    EXPECT_EQ(longest_record_item(required_values()), 16u);  // KVL_PORTEUR
    EXPECT_EQ(longest_record_item(full_values()), 23u);
    // The fixed items have no prefix and do not count.
    RecordValues v = required_values();
    v.site = "12345678901234567890";
    v.total = "12345678901234567890";
    EXPECT_EQ(longest_record_item(v), 16u);
    // Either side of the limit that acquisition applies, in the last item.
    const std::string at_limit(kMaxItemLength, 'd');
    const std::string beyond(kMaxItemLength + 1, 'd');
    v.date[2] = at_limit.c_str();
    EXPECT_EQ(longest_record_item(v), kMaxItemLength);
    v.diff = beyond.c_str();
    EXPECT_EQ(longest_record_item(v), kMaxItemLength + 1);
}

void expect_items(const RecordItems& items, const RecordValues& v) {
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    EXPECT_EQ(items.total, text(v.total));
    EXPECT_EQ(items.devise, text(v.devise));
    EXPECT_EQ(items.site, text(v.site));
    EXPECT_EQ(items.rang, text(v.rang));
    EXPECT_EQ(items.porteur, text(v.porteur));
    EXPECT_EQ(items.cmd, text(v.cmd));
    EXPECT_EQ(items.repondre_a, text(v.repondre_a));
    EXPECT_EQ(items.retour, text(v.retour));
    EXPECT_EQ(items.paiement, text(v.paiement));
    EXPECT_EQ(items.codefamille, text(v.codefamille));
    EXPECT_EQ(items.identifiant, text(v.identifiant));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(items.mont[k], text(v.mont[k]));
        EXPECT_EQ(items.date[k], text(v.date[k]));
    }
    EXPECT_EQ(items.diff, text(v.diff));
}

TEST(PaymentRecordSplit, GivesBackTheValues) {
    for (const RecordValues& v : {required_values(), full_values()}) {
        RecordItems items;
        ASSERT_EQ(split_payment_record(build_payment_record(v), items), RECORD_OK);
        expect_items(items, v);
    }
    RecordValues typesec = required_values();
    typesec.site = nullptr;
    typesec.rang = "";
    RecordItems items;
    ASSERT_EQ(split_payment_record(build_payment_record(typesec), items), RECORD_OK);
    EXPECT_EQ(items.site, kMissingSite);
    EXPECT_EQ(items.rang, kMissingRang);
}

TEST(PaymentRecordSplit, RefusesMalformedRecords) {
    RecordItems items;
    // Every cut short record: within the fixed items the layout is missing,
    // after them a length prefix or the value it announces.
    for (std::size_t n = 0; n < kFullRecord.size(); ++n) {
        int expected = n < kFixedRecordLength ? RECORD_BAD_LAYOUT : RECORD_BAD_LENGTH;
        EXPECT_EQ(split_payment_record(kFullRecord.substr(0, n), items), expected) << "length " << n;
    }
    EXPECT_EQ(split_payment_record(kFullRecord + "0", items), RECORD_TRAILING);

    struct Case {
        std::string record;
        int result;
    };
    const std::string fixed = kRequiredRecord.substr(0, 25);
    const std::string rest = kRequiredRecord.substr(25);
    const Case cases[] = {
        {"QRSTUVWHGX" + kRequiredRecord.substr(10), RECORD_BAD_AMOUNT},  // "X" no shifted digit
        {"QRSTUVWHQG" + kRequiredRecord.substr(10), RECORD_BAD_AMOUNT},  // filler after the amount
        {"QRSTUVWHGG-978=1999888=99" + rest, RECORD_BAD_LAYOUT},
        {"QRSTUVWHGG=978-1999888=99" + rest, RECORD_BAD_LAYOUT},
        {"QRSTUVWHGG=978=1999888-99" + rest, RECORD_BAD_LAYOUT},
        {fixed + "001a" + rest.substr(4), RECORD_BAD_LENGTH},
        {fixed + "9999" + rest.substr(4), RECORD_BAD_LENGTH},
    };
    for (const Case& c : cases) EXPECT_EQ(split_payment_record(c.record, items), c.result) << c.record;
}

// The wrapper reads the rows of the catalogue; the same values give the
// same record on every call.
class PaymentRecordCatalogue : public ::testing::Test {
protected:
    void TearDown() override { reset_param_table(); }
};

TEST_F(PaymentRecordCatalogue, ReadsTheRows) {
    const RecordValues v = full_values();
    param_table[P_TOTAL].value = v.total;
    param_table[P_DEVISE].value = v.devise;
    param_table[P_SITE].value = v.site;
    param_table[P_RANG].value = v.rang;
    param_table[P_PORTEUR].value = v.porteur;
    param_table[P_CMD].value = v.cmd;
    param_table[P_REPONDRE_A].value = v.repondre_a;
    param_table[P_RETOUR].value = v.retour;
    param_table[P_PAIEMENT].value = v.paiement;
    param_table[P_CODEFAMILLE].value = v.codefamille;
    param_table[P_IDENTIFIANT].value = v.identifiant;
    param_table[P_2MONT1].value = v.mont[0];
    param_table[P_DATE1].value = v.date[0];
    param_table[P_2MONT2].value = v.mont[1];
    param_table[P_DATE2].value = v.date[1];
    param_table[P_2MONT3].value = v.mont[2];
    param_table[P_DATE3].value = v.date[2];
    param_table[P_DIFF].value = v.diff;
    EXPECT_EQ(build_payment_record(), kFullRecord);
    EXPECT_EQ(build_payment_record(), kFullRecord);
}

}  // namespace
