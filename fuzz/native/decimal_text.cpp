// Decimal text, identifiers and version texts read from outside bytes.
#include <cstddef>
#include <cstdint>
#include <pelko/carrier_policy.h>
#include <pelko/decimal.h>
#include <pelko/identifier.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so any read past the end is caught.
    std::vector<uint8_t> copy(data, data + size);
    const auto length = static_cast<ptrdiff_t>(size);
    uint16_t small = 0;
    uint64_t big = 0;
    (void)pelko_parse_u16(copy.data(), length, &small);
    (void)pelko_parse_identifier(copy.data(), length, &big);
    uint8_t identifier[16];
    (void)pelko_identifier_parse(copy.data(), length, identifier);
    pelko_host_version_record record;
    (void)pelko_host_version(copy.data(), length, size > 0 ? data[0] % 3 : 1, &record);
    return 0;
}
