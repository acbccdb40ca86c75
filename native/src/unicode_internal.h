// Unicode full case folding and word characters for the native matchers. The tables are
// generated from the Unicode data by tools/unicode/generate.js, so the native core ranks paths
// the same whatever ICU the platform carries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelko::native {

// One code point's folding: one to three code points (statuses C and F).
struct UnicodeFold {
    std::uint32_t from;
    std::uint32_t length;
    std::uint32_t to[3];
};

// An inclusive range of code points.
struct UnicodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

extern const UnicodeFold kUnicodeFolds[];
extern const std::size_t kUnicodeFoldCount;
extern const UnicodeRange kUnicodeWordRanges[];
extern const std::size_t kUnicodeWordRangeCount;

// Writes the folding of `cp` to `out` (room for 3) and answers its length; a code point without
// a folding stays as it is.
std::size_t unicodeFold(std::uint32_t cp, std::uint32_t out[3]);

// Whether `cp` is a letter, mark or number.
bool unicodeWordCharacter(std::uint32_t cp);

// Reads the code point at `text[*at]` of valid UTF-8 and advances `*at` past it.
inline std::uint32_t utf8Next(const std::uint8_t* text, std::size_t* at) {
    const std::uint8_t c = text[*at];
    if (c < 0x80) {
        *at += 1;
        return c;
    }
    if (c < 0xe0) {
        const std::uint32_t cp = (std::uint32_t{c} & 0x1f) << 6 | (text[*at + 1] & 0x3f);
        *at += 2;
        return cp;
    }
    if (c < 0xf0) {
        const std::uint32_t cp = (std::uint32_t{c} & 0x0f) << 12 |
                                 (std::uint32_t{text[*at + 1]} & 0x3f) << 6 |
                                 (text[*at + 2] & 0x3f);
        *at += 3;
        return cp;
    }
    const std::uint32_t cp = (std::uint32_t{c} & 0x07) << 18 |
                             (std::uint32_t{text[*at + 1]} & 0x3f) << 12 |
                             (std::uint32_t{text[*at + 2]} & 0x3f) << 6 | (text[*at + 3] & 0x3f);
    *at += 4;
    return cp;
}

} // namespace pelko::native
