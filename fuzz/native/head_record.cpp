// "PLKH" head records as a host sends them, decoded for the host the first 16 bytes name.
#include <cstdlib>
#include <cstring>
#include <pelko/fleet.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t host[16] = {0};
    if (size >= 22)
        std::memcpy(host, data + 6, 16);
    pelko_fleet_head heads[PELKO_FLEET_MAX_HEADS];
    size_t capacity = size == 0 ? 0 : data[0] % (PELKO_FLEET_MAX_HEADS + 1);
    size_t count = 999;
    pelko_status status = pelko_fleet_heads_read(data, size, host, heads, capacity, &count);
    if (status == PELKO_OK) {
        if (count == 0 || count > capacity || size != 22 + 40 * count)
            std::abort();
        for (size_t i = 0; i < count; ++i)
            if (std::memcmp(heads[i].target.host, host, 16) != 0)
                std::abort();
    } else if (count != 999) {
        std::abort();
    }
    return 0;
}
