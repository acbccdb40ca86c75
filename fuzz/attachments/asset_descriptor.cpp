// The descriptor check and digest on descriptors whose name and media type are fuzzed bytes: the
// digest is written exactly when the check passes, and is the same for the same descriptor.
#include "fuzz/attachments/asset_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelko::fuzz::Input in{data, size};
    const pelko_asset_descriptor d = pelko::fuzz::descriptorFrom(in);
    const pelko_status checked = pelko_asset_descriptor_check(&d);
    pelko::fuzz::require(checked == PELKO_OK || checked == PELKO_BAD_ARGUMENT ||
                         checked == PELKO_OVER_LIMIT || checked == PELKO_UNSUPPORTED_VERSION);
    uint8_t first[32], second[32];
    std::memset(first, 0x5a, sizeof first);
    const pelko_status digested = pelko_asset_descriptor_digest(&d, first);
    pelko::fuzz::require(digested == checked);
    if (digested != PELKO_OK) {
        for (uint8_t b : first)
            pelko::fuzz::require(b == 0x5a);
        return 0;
    }
    pelko::fuzz::require(pelko_asset_descriptor_digest(&d, second) == PELKO_OK);
    pelko::fuzz::require(std::memcmp(first, second, 32) == 0);
    // An accepted name and media type hold no separator, control byte or upper-case letter.
    for (size_t i = 0; i < d.name.length; ++i)
        pelko::fuzz::require(d.name.data[i] >= 0x20 && d.name.data[i] != '/' &&
                             d.name.data[i] != '\\' && d.name.data[i] != 0x7f);
    for (size_t i = 0; i < d.mime.length; ++i)
        pelko::fuzz::require(d.mime.data[i] < 'A' || d.mime.data[i] > 'Z');
    return 0;
}
