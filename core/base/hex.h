#pragma once

// Hexadecimal digits, shared by every reader and writer of hex text: a digit of either case is
// read, and a value is written as a lower-case (or, where a format asks for it, upper-case)
// digit.

#include <string_view>

namespace pelko {

// The digit that writes a value 0 to 15.
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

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
