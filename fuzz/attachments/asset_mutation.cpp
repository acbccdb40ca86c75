// The change digest with fuzzed fields and import sources: only 0 or 1 comes back, a refusal
// writes nothing, and an accepted import source that names a scheme is plain http.
#include "fuzz/attachments/asset_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelko::fuzz::Input in{data, size};
    pelko_asset_mutation m{};
    const uint8_t flags = in.byte();
    m.operation = flags % 6;
    m.has_descriptor_digest = (flags >> 3) % 3;
    in.fill(&m.target, sizeof m.target);
    in.fill(m.id, sizeof m.id);
    in.fill(m.descriptor_digest, sizeof m.descriptor_digest);
    m.offset = (flags & 0x40) != 0 ? in.number() : 0;
    m.data = in.range(255);
    m.source = in.rest();
    uint8_t out[32];
    std::memset(out, 0x5a, sizeof out);
    const pelko_status status = pelko_asset_mutation_digest(&m, out);
    pelko::fuzz::require(status == PELKO_OK || status == PELKO_BAD_ARGUMENT);
    if (status != PELKO_OK) {
        for (uint8_t b : out)
            pelko::fuzz::require(b == 0x5a);
        return 0;
    }
    if (m.operation == PELKO_ASSET_HOST_IMPORT) {
        for (size_t i = 0; i + 3 <= m.source.length; ++i) {
            if (std::memcmp(m.source.data + i, "://", 3) == 0) {
                pelko::fuzz::require(i == 4 && std::memcmp(m.source.data, "http", 4) == 0);
                break;
            }
        }
    }
    return 0;
}
