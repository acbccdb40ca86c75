// What arrives on a direct connection before a record is read: its 4-byte length, and the PLKD
// records that open a channel.
#include "native/src/envelope_internal.h"

#include <cstdlib>
#include <cstring>
#include <pelko/direct_wire.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4) {
        uint32_t length = 0;
        if (pelko_direct_record_length(data, &length) == PELKO_OK &&
            (length < 33 || length > 262144)) {
            std::abort();
        }
    }
    static const uint8_t host_id[16] = {1};
    static const uint8_t host_key[32] = {2};
    uint8_t payload[104];
    if (size >= 32 && pelko::native::direct_record_read(data, host_id, payload) == PELKO_OK &&
        (std::memcmp(payload, data, 32) != 0 || data[4] != 1)) {
        std::abort();
    }
    if (size >= 56 &&
        pelko::native::direct_generation_read(data, host_id, host_key, payload) == PELKO_OK &&
        (std::memcmp(payload, data, 56) != 0 || data[4] != 2)) {
        std::abort();
    }
    return 0;
}
