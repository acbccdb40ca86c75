// DNS-SD TXT records seen on the local network.
#include <cstdlib>
#include <pelko/direct_wire.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t host_id[16] = {0x71, 0x72, 0x73};
    static const uint8_t host_key[32] = {0x91, 0x92};
    uint8_t verified = 9;
    if (pelko_discovery_txt_verify(data, static_cast<ptrdiff_t>(size), host_id, host_key,
                                   &verified) != PELKO_OK ||
        verified > 1) {
        std::abort();
    }
    return 0;
}
