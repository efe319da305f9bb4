// The KVL_DATA round trip: the reader gives back every record that the
// encoder writes (nine site digits, any marker, either tag), and any text
// given to the reader is refused or read, never a crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "payload/record.h"
#include "payload/scrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string back, tag, site;
    char marker = 0;
    const std::string raw(reinterpret_cast<const char*>(data), size);
    int read = decode_payment_data(raw, back, tag, marker, site);
    if (read > 0 || read < DATA_NO_MEMORY) fuzz::fail("reader result", raw);

    FuzzedDataProvider input(data, size);
    std::string digits;
    for (std::size_t i = 0; i < kSiteDigitCount; ++i) digits.push_back(static_cast<char>('0' + input.ConsumeIntegralInRange(0, 9)));
    const std::string porteur = input.ConsumeRandomLengthString(40);
    const char* release = input.ConsumeBool() ? "v501" : "v401";
    const std::string record = input.ConsumeRemainingBytesAsString();
    const std::string value = encode_payment_data(record, porteur.c_str(), digits, release);
    if (record.size() > kMaxRecordLength) return 0;  // longer than any record of valid values
    int result = decode_payment_data(value, back, tag, marker, site);
    if (result != DATA_OK) fuzz::fail(data_read_text(result), value);
    if (back != record || tag != release || marker != marker_letter(porteur.c_str()) ||
        site != digits.substr(0, site.size()) || site.empty())
        fuzz::fail("the record read back differs", value);
    return 0;
}
