// Pasted text from arbitrary bytes, plain and bracketed. An accepted paste never carries a
// control character but tab and carriage return, so nothing in it can close the bracket early;
// its lines are its carriage returns plus one, and it is never longer than the text plus 12.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/terminal.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint32_t bracketed = data[0] & 1;
    std::vector<uint8_t> text(data + 1, data + size);
    std::vector<uint8_t> output(text.size() + PELKO_TERMINAL_PASTE_MARKERS);
    size_t length = 0;
    pelko_terminal_paste_result result;
    std::memset(&result, 0xA5, sizeof(result));
    const pelko_status status =
        pelko_terminal_paste(text.data(), static_cast<ptrdiff_t>(text.size()), bracketed,
                             output.data(), output.size(), &length, &result);
    if (status != PELKO_OK) {
        if (status != PELKO_MALFORMED && status != PELKO_OVER_LIMIT)
            std::abort();
        return 0;
    }
    const size_t markers = bracketed ? 6 : 0;
    if (length > output.size() || length < 2 * markers || result.reserved != 0 || result.kind > 3)
        std::abort();
    if (bracketed && (std::memcmp(output.data(), "\x1b[200~", 6) != 0 ||
                      std::memcmp(output.data() + length - 6, "\x1b[201~", 6) != 0))
        std::abort();
    uint32_t breaks = 0;
    for (size_t i = markers; i < length - markers; ++i) {
        const uint8_t c = output[i];
        if (c == '\r')
            ++breaks;
        else if ((c < 0x20 && c != '\t') || c == 0x7F)
            std::abort();
        // C1 controls are two bytes, C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < length && output[i + 1] >= 0x80 && output[i + 1] <= 0x9F)
            std::abort();
    }
    if (result.lines != breaks + 1 || ((result.kind & 1) != 0) != (breaks > 0) ||
        ((result.kind & 2) != 0) != (result.removed > 0))
        std::abort();
    return 0;
}
