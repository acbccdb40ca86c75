// Any generation description verified against a fixed grant and host key.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/preview.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> json(data, data + size);
    std::vector<uint8_t> scratch(16384);
    // Each identifier gets its own fill byte, so one field taken for another would not compare
    // equal.
    pelko_preview_access access{};
    std::memset(access.host, 0x11, 16);
    std::memset(access.session, 0x12, 16);
    std::memset(access.incarnation, 0x13, 16);
    std::memset(access.id, 0x14, 16);
    std::memset(access.browser_key, 0x15, 32);
    access.issued_at = 1700000000;
    // The grant's times are constants and not read from a clock, so an input gives the same result
    // on each run.
    access.expires_at = access.issued_at + 300;
    access.port = 3000;
    uint8_t host_key[32];
    std::memset(host_key, 0x66, 32);
    // Both outputs start from a known pattern, so the checks after a refusal can tell whether the
    // verifier wrote to them before it gave up.
    uint8_t id[16];
    std::memset(id, 0xee, 16);
    uint32_t serial = 0xeeeeeeee;
    const pelko_status status = pelko_preview_generation_verify(
        json.data(), static_cast<ptrdiff_t>(json.size()), scratch.data(), scratch.size(), &access,
        host_key, id, &serial);
    if (status != PELKO_OK) {
        for (uint8_t b : id) {
            if (b != 0xee)
                __builtin_trap();
        }
        if (serial != 0xeeeeeeee)
            __builtin_trap();
    }
    return 0;
}
