// Key presses from arbitrary bytes: the first five bytes pick the key, modifiers, modes, the
// meta flag and the key code, the rest is the text. An accepted press fits in 33 bytes; a
// refused one leaves the length and the output as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/terminal.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    std::vector<uint8_t> text(data + 5, data + size);
    uint8_t output[PELKO_TERMINAL_KEY_OUTPUT_SIZE];
    std::memset(output, 0xA5, sizeof(output));
    size_t length = 0xA5A5;
    const pelko_status status = pelko_terminal_key_encode(
        data[0] % 48, text.data(), static_cast<ptrdiff_t>(text.size()), data[1] % 10, data[2] % 10,
        data[3] % 3, data[4], output, &length);
    if (status != PELKO_OK) {
        if (status != PELKO_BAD_ARGUMENT || length != 0xA5A5 || output[0] != 0xA5)
            std::abort();
        return 0;
    }
    if (length < 1 || length > 33)
        std::abort();
    return 0;
}
