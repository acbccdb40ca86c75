#include "common.h"

#include <pelko/replica.h>

namespace {

using namespace pelko::native;

constexpr std::uint64_t kMagic = magic_of("pelkoRP1");

// The replica's own fields grow here; the block keeps its size.
struct ReplicaBlock {
    BlockHeader header;
    std::uint8_t fields[PELKO_REPLICA_SIZE - sizeof(BlockHeader)];
};
static_assert(sizeof(ReplicaBlock) == PELKO_REPLICA_SIZE);
static_assert(alignof(ReplicaBlock) <= kStateAlign);

} // namespace

extern "C" size_t pelko_replica_size(void) {
    return PELKO_REPLICA_SIZE;
}

extern "C" pelko_status pelko_replica_init(void* block, size_t size) {
    if (!block_init_ok(block, size, PELKO_REPLICA_SIZE))
        return PELKO_BAD_ARGUMENT;
    auto* replica = static_cast<ReplicaBlock*>(block);
    replica->header.magic = 0; // a failed or repeated init never leaves a valid magic behind
    for (auto& byte : replica->fields)
        byte = 0;
    block_seal(block, kMagic);
    return PELKO_OK;
}

extern "C" pelko_status pelko_replica_check(const void* block) {
    return block_check(block, kMagic);
}

extern "C" void pelko_replica_wipe(void* block) {
    if (block_check(block, kMagic) != PELKO_OK)
        return;
    wipe(block, PELKO_REPLICA_SIZE);
}
