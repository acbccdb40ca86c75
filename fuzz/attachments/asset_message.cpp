// The message digest over fuzzed descriptors and text: it agrees with the list check, and a
// refusal leaves the output untouched.
#include "fuzz/attachments/asset_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelko::fuzz::Input in{data, size};
    const size_t count = in.byte() % 12;
    pelko_asset_descriptor list[12];
    for (size_t i = 0; i < count; ++i)
        list[i] = pelko::fuzz::descriptorFrom(in);
    pelko_target target;
    if (count > 0 && (in.byte() & 1) == 0)
        target = list[0].target;
    else
        in.fill(&target, sizeof target);
    const pelko_asset_bytes text = in.rest();
    const pelko_status checked = pelko_message_assets_check(&target, list, count);
    uint8_t out[32];
    std::memset(out, 0x5a, sizeof out);
    const pelko_status status =
        pelko_message_assets_digest(&target, text.data, text.length, list, count, out);
    // The digest refuses everything the check refuses, and adds only its text rules.
    if (checked != PELKO_OK)
        pelko::fuzz::require(status == checked);
    else
        pelko::fuzz::require(status == PELKO_OK || status == PELKO_OVER_LIMIT ||
                             status == PELKO_BAD_ARGUMENT);
    if (status != PELKO_OK) {
        for (uint8_t b : out)
            pelko::fuzz::require(b == 0x5a);
    }
    return 0;
}
