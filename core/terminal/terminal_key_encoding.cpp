/*
 * Passes key presses to the native encoder through a fixed stack buffer and returns the written
 * part as owned bytes.
 */
#include "core/terminal/terminal_key_encoding.h"

#include "core/errors/noise_error.h"

#include <pelko/terminal.h>

namespace pelko {

std::optional<CoreTerminalKeyEncoding::Key> CoreTerminalKeyEncoding::keyFromRaw(std::uint32_t raw) {
    // Keys number from 0 without gaps, so one upper bound is enough: 43 is `keypadEqual`, 44 gives
    // none.
    if (raw > PELKO_TERMINAL_KEY_LAST)
        return std::nullopt;
    return static_cast<Key>(raw);
}

Bytes CoreTerminalKeyEncoding::encode(Key key, std::string_view text, Modifiers modifiers,
                                      Modes modes, bool optionAsMeta, std::uint32_t keyCode) {
    std::uint8_t output[PELKO_TERMINAL_KEY_OUTPUT_SIZE];
    std::size_t length = 0;
    const ByteView bytes = asBytes(text);
    // Checked before `length` is used, so a refused press returns no bytes.
    NoiseError::check(pelko_terminal_key_encode(
        static_cast<std::uint32_t>(key), bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()),
        modifiers.rawValue, modes.rawValue, optionAsMeta ? 1 : 0, keyCode, output, &length));
    return Bytes(output, output + length);
}

} // namespace pelko
