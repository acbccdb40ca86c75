#include "common.h"

#include <pelko/fleet.h>

namespace {

using namespace pelko::native;

constexpr std::uint64_t kMagic = magic_of("plkfleet");

struct FleetBlock {
    BlockHeader header;
    std::uint64_t lifetime; // every ticket carries it
    std::uint8_t fields[PELKO_FLEET_SIZE - sizeof(BlockHeader) - 8];
};
static_assert(sizeof(FleetBlock) == PELKO_FLEET_SIZE);
static_assert(offsetof(FleetBlock, lifetime) == 16);

} // namespace

extern "C" size_t pelko_fleet_size(void) {
    return PELKO_FLEET_SIZE;
}

extern "C" pelko_status pelko_fleet_init(void* block, size_t size, uint64_t lifetime) {
    if (!block_init_ok(block, size, PELKO_FLEET_SIZE) || lifetime == 0)
        return PELKO_BAD_ARGUMENT;
    auto* fleet = static_cast<FleetBlock*>(block);
    fleet->header.magic = 0; // a failed or repeated init never leaves a valid magic behind
    fleet->lifetime = lifetime;
    for (auto& byte : fleet->fields)
        byte = 0;
    block_seal(block, kMagic);
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_lifetime(const void* block, uint64_t* lifetime) {
    if (lifetime == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (auto status = block_check(block, kMagic); status != PELKO_OK)
        return status;
    if (overlaps(block, PELKO_FLEET_SIZE, lifetime, sizeof *lifetime))
        return PELKO_BAD_ARGUMENT;
    *lifetime = static_cast<const FleetBlock*>(block)->lifetime;
    return PELKO_OK;
}
