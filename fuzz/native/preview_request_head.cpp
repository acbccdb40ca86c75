// Any request description written as a head, with the head's frame checked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/preview.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> json(data, data + size);
    std::vector<uint8_t> scratch(262144);
    std::vector<uint8_t> output(size % 2 == 0 ? 32768 : 256);
    uint64_t written = 0;
    const pelko_status status =
        pelko_preview_request_head(json.data(), static_cast<ptrdiff_t>(json.size()), 3000,
                                   static_cast<uint32_t>(size % 3 == 0), scratch.data(),
                                   scratch.size(), output.data(), output.size(), &written);
    if (status != PELKO_OK) {
        if (written != 0)
            __builtin_trap();
        return 0;
    }
    if (written < 4 || written > output.size() ||
        std::memcmp(output.data() + written - 4, "\r\n\r\n", 4) != 0) {
        __builtin_trap();
    }
    // Only the final empty line may end a line twice in a row, and no byte is a control byte.
    for (uint64_t i = 0; i + 4 < written; ++i) {
        if (std::memcmp(output.data() + i, "\r\n\r\n", 4) == 0)
            __builtin_trap();
        if (output[i] < 32 && output[i] != '\r' && output[i] != '\n')
            __builtin_trap();
    }
    return 0;
}
