#include "common.h"

#include <pelko/egress.h>
#include <sodium.h>

namespace {

using namespace pelko::native;

constexpr std::uint64_t kMagic = magic_of("plkegrs1");

struct EgressBlock {
    BlockHeader header;
    std::uint64_t start_time;
    std::uint32_t mode;
    std::uint32_t reserved;
    std::uint8_t fields[PELKO_EGRESS_SIZE - sizeof(BlockHeader) - 16];
};
static_assert(sizeof(EgressBlock) == PELKO_EGRESS_SIZE);
static_assert(offsetof(EgressBlock, start_time) == 16);

} // namespace

extern "C" size_t pelko_egress_size(void) {
    return PELKO_EGRESS_SIZE;
}

extern "C" pelko_status pelko_egress_init(void* block, size_t size, uint64_t start_time,
                                          uint32_t mode) {
    if (!block_init_ok(block, size, PELKO_EGRESS_SIZE))
        return PELKO_BAD_ARGUMENT;
    if (mode != 1 && mode != 2)
        return PELKO_BAD_ARGUMENT;
    auto* egress = static_cast<EgressBlock*>(block);
    egress->header.magic = 0; // a failed or repeated init never leaves a valid magic behind
    egress->start_time = start_time;
    egress->mode = mode;
    egress->reserved = 0;
    for (auto& byte : egress->fields)
        byte = 0;
    block_seal(block, kMagic);
    return PELKO_OK;
}

extern "C" pelko_status pelko_egress_mode(const void* block, uint32_t* mode) {
    if (mode == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (auto status = block_check(block, kMagic); status != PELKO_OK)
        return status;
    if (overlaps(block, PELKO_EGRESS_SIZE, mode, sizeof *mode))
        return PELKO_BAD_ARGUMENT;
    *mode = static_cast<const EgressBlock*>(block)->mode;
    return PELKO_OK;
}

extern "C" pelko_status pelko_egress_wipe(void* block, size_t size) {
    if (!block_init_ok(block, size, PELKO_EGRESS_SIZE))
        return PELKO_BAD_ARGUMENT;
    if (block_check(block, kMagic) != PELKO_OK)
        return PELKO_BAD_ARGUMENT;
    wipe(block, PELKO_EGRESS_SIZE);
    return PELKO_OK;
}

extern "C" pelko_status pelko_relay_route_v2(const uint8_t* key, uint32_t epoch, uint8_t* route) {
    if (key == nullptr || route == nullptr || overlaps(key, 32, route, 16))
        return PELKO_BAD_ARGUMENT;
    static constexpr char kLabel[] = "pelko-relay-route-v2";
    std::uint8_t input[sizeof kLabel - 1 + 1 + 4 + 32];
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < sizeof kLabel; ++i)
        input[at++] = static_cast<std::uint8_t>(kLabel[i]);
    input[at++] = 2;
    for (int shift = 24; shift >= 0; shift -= 8)
        input[at++] = static_cast<std::uint8_t>(epoch >> shift);
    for (std::size_t i = 0; i < 32; ++i)
        input[at++] = key[i];
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, input, sizeof input);
    for (std::size_t i = 0; i < 16; ++i)
        route[i] = digest[i];
    wipe(digest, sizeof digest);
    return PELKO_OK;
}
