#pragma once

// One hexadecimal digit of either case, shared by every reader of hex text.

#include <string_view>

namespace pelko {

// The value 0 to 15 of a hex digit, or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// True when the text holds any byte other than "0" to "9" and "a" to "f"; false for the empty
// text. With a length check it is the whole syntax test of a lower-case hexadecimal identifier.
constexpr bool coreHasNonHexDigit(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return true;
    }
    return false;
}

} // namespace pelko
