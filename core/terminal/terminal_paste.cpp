/*
 * Hands pasted text to the native preparation with an oversized buffer, then trims that buffer to
 * what was written and returns it with the kind and the counts.
 */
#include "core/terminal/terminal_paste.h"

#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"

#include <pelko/terminal.h>

namespace pelko {

CoreTerminalPaste::Result CoreTerminalPaste::prepare(std::string_view text, bool bracketed) {
    const ByteView bytes = asBytes(text);
    // Room for the text and both markers, so the capacity is never what refuses a paste.
    Bytes output(bytes.size() + 16);
    std::size_t length = 0;
    pelko_terminal_paste_result result{};
    NoiseError::check(pelko_terminal_paste(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()),
                                           bracketed ? 1 : 0, output.data(), output.size(), &length,
                                           &result));
    // Checked before the cast below, which would turn an unknown number into a Kind without
    // complaint.
    if (result.kind > PELKO_TERMINAL_PASTE_MULTILINE_CONTROLS)
        throw CoreSyncError(CoreSyncError::Case::invalidTransition);
    // Drops the unused tail; length was set by the native call.
    output.resize(length);
    return {std::move(output), static_cast<Kind>(result.kind), static_cast<int>(result.lines),
            static_cast<int>(result.removed)};
}

} // namespace pelko
