// Link reading on any bytes: an accepted link is exactly the one formatting writes for what was
// read, and a refused one leaves the outputs untouched.
#include "fuzz/attachments/asset_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelko_target target;
    uint8_t id[16];
    std::memset(&target, 0x5a, sizeof target);
    std::memset(id, 0x5a, sizeof id);
    const pelko_status status = pelko_asset_link_parse(data, size, &target, id);
    if (status != PELKO_OK) {
        pelko::fuzz::require(status == PELKO_BAD_ARGUMENT);
        for (size_t i = 0; i < sizeof target; ++i)
            pelko::fuzz::require(reinterpret_cast<const uint8_t*>(&target)[i] == 0x5a);
        return 0;
    }
    pelko::fuzz::require(size == PELKO_ASSET_LINK_LENGTH);
    uint8_t link[PELKO_ASSET_LINK_LENGTH];
    size_t written = 0;
    pelko::fuzz::require(pelko_asset_link_format(&target, id, link, sizeof link, &written) ==
                         PELKO_OK);
    pelko::fuzz::require(written == size && std::memcmp(link, data, size) == 0);
    return 0;
}
