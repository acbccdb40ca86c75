// Arbitrary text as unpadded base64url: refused or decoded within the scratch, never a read or
// write outside it, and a decoded text always has the length its characters promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pelko/base64.h>
#include <pelko/json_input.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the scratch size, from none to ample.
    const size_t length = size - 1;
    const size_t needed = 3 * (length / 4) + (3 * (length % 4)) / 4;
    const size_t scratch_size = needed * data[0] / 200;
    std::vector<uint8_t> text(data + 1, data + size);
    std::vector<uint8_t> scratch(scratch_size);
    const uint8_t* bytes = nullptr;
    ptrdiff_t count = -1;
    const uint32_t error =
        pelko_base64url_decode_alloc(scratch.data(), scratch.size(), text.data(),
                                     static_cast<ptrdiff_t>(length), &bytes, &count);
    if (error == 0) {
        if (static_cast<size_t>(count) != needed || needed > scratch_size)
            std::abort();
        if (count > 0 && (bytes < scratch.data() || bytes + count > scratch.data() + scratch_size))
            std::abort();
        return 0;
    }
    if (error != PELKO_ERROR_INVALID_VALUE && error != PELKO_JSON_SCRATCH_FULL)
        std::abort();
    if (error == PELKO_JSON_SCRATCH_FULL && needed <= scratch_size)
        std::abort();
    return 0;
}
