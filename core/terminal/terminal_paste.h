#pragma once

#include "core/base/bytes.h"

#include <cstdint>
#include <string_view>

namespace pelko {

// Pasted text made safe to send to a terminal: control characters removed, every line break one
// carriage return, optionally bracketed.
struct CoreTerminalPaste {
    enum class Kind : std::uint32_t {
        plain = 0,
        multiline = 1,
        controls = 2,
        multilineControls = 3
    };

    struct Result {
        Bytes bytes;
        Kind kind = Kind::plain;
        // Line breaks plus 1.
        int lines = 1;
        // Characters removed.
        int removed = 0;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Throws NoiseError when the native preparation refuses the text (too long, not UTF-8) and
    // CoreSyncError (invalidTransition) for a kind it does not know.
    static Result prepare(std::string_view text, bool bracketed);
};

} // namespace pelko
