/*
 * Prepares pasted text for a terminal in one pass: line breaks become carriage returns, control
 * characters are dropped, and the result can be wrapped in the bracketed paste markers. All
 * refusals happen before the first write, so a failed call leaves the output and both results
 * untouched.
 */
#include "common.h"
#include "json_input_internal.h"

#include <pelko/terminal.h>

namespace {

using namespace pelko::native;

constexpr std::uint8_t kOpen[6] = {0x1B, '[', '2', '0', '0', '~'};
constexpr std::uint8_t kClose[6] = {0x1B, '[', '2', '0', '1', '~'};
static_assert(sizeof(kOpen) + sizeof(kClose) == PELKO_TERMINAL_PASTE_MARKERS);

// C0 controls but tab, line feed and carriage return, and DEL; C1 controls are two bytes.
bool removedASCII(std::uint8_t c) {
    // ESC is among the removed bytes, so pasted text cannot carry kClose and end the bracket
    // early.
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

std::size_t sequenceLength(std::uint8_t lead) {
    // Holds only for the lead byte of valid UTF-8; a continuation byte would be taken for a lead
    // of two.
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace

extern "C" pelko_status pelko_terminal_paste(const uint8_t* text, ptrdiff_t text_length,
                                             uint32_t bracketed, uint8_t* output, size_t capacity,
                                             size_t* output_length,
                                             pelko_terminal_paste_result* result) {
    if (!range_ok(text, text_length) || !range_ok(output, capacity) || output_length == nullptr ||
        result == nullptr || bracketed > 1 ||
        overlaps(text, usize(text_length), output, capacity) ||
        overlaps(output_length, sizeof(*output_length), output, capacity) ||
        overlaps(result, sizeof(*result), output, capacity)) {
        return PELKO_BAD_ARGUMENT;
    }
    const std::size_t length = usize(text_length);
    if (length > PELKO_TERMINAL_PASTE_MAX)
        return PELKO_OVER_LIMIT;
    if (!utf8_valid(text, length))
        return PELKO_MALFORMED;
    // The loop writes at most one byte per input byte, so this single check covers every later
    // write. Ten bytes of bracketed text need 22.
    if (capacity < length + (bracketed == 1 ? PELKO_TERMINAL_PASTE_MARKERS : 0))
        return PELKO_OUTPUT_TOO_SMALL;
    std::size_t at = 0;
    auto put = [&](const std::uint8_t* bytes, std::size_t n) {
        std::memcpy(output + at, bytes, n);
        at += n;
    };
    if (bracketed == 1)
        put(kOpen, sizeof(kOpen));
    std::uint32_t breaks = 0, removed = 0;
    bool afterCR = false;
    for (std::size_t i = 0; i < length;) {
        const std::uint8_t c = text[i];
        if (c < 0x80) {
            ++i;
            const bool cr = c == '\r';
            // A line feed right after a carriage return is neither written nor counted: "a\r\nb"
            // becomes "a\rb" with one break and two lines, while "\n\n" keeps both breaks.
            if (cr || (c == '\n' && !afterCR)) {
                output[at++] = '\r';
                ++breaks;
            } else if (removedASCII(c)) {
                ++removed;
            } else if (c != '\n') {
                output[at++] = c;
            }
            afterCR = cr;
            continue;
        }
        afterCR = false;
        const std::size_t n = sequenceLength(c);
        // U+0080 to U+009F are C2 80 to C2 9F.
        if (c == 0xC2 && text[i + 1] <= 0x9F) {
            ++removed;
        } else {
            put(text + i, n);
        }
        i += n;
    }
    if (bracketed == 1)
        put(kClose, sizeof(kClose));
    *output_length = at;
    result->kind = (breaks > 0 ? PELKO_TERMINAL_PASTE_MULTILINE : 0) |
                   (removed > 0 ? PELKO_TERMINAL_PASTE_CONTROLS : 0);
    // Counts lines, not breaks, so empty text reports 1.
    result->lines = breaks + 1;
    result->removed = removed;
    result->reserved = 0;
    return PELKO_OK;
}
