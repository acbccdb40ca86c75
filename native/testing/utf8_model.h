#pragma once

// The RFC 3629 rule decoded code point by code point, as a model for the UTF-8 checks: no
// overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelko::test_support {

inline bool modelUtf8(const std::vector<std::uint8_t>& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t c = text[i];
        std::size_t extra = 0;
        std::uint32_t cp = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xe0) == 0xc0)
            extra = 1, cp = c & 0x1f, least = 0x80;
        else if ((c & 0xf0) == 0xe0)
            extra = 2, cp = c & 0x0f, least = 0x800;
        else if ((c & 0xf8) == 0xf0)
            extra = 3, cp = c & 0x07, least = 0x10000;
        else
            return false;
        if (text.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            cp = cp << 6 | (text[i + k] & 0x3f);
        }
        if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace pelko::test_support
