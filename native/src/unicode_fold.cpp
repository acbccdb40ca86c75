/*
 * Maps a code point to its case fold and tests for word characters, by direct comparison for ASCII
 * and by binary search in tables for the rest.
 */
#include "unicode_internal.h"

namespace pelko::native {

std::size_t unicodeFold(std::uint32_t cp, std::uint32_t out[3]) {
    if (cp < 0x80) {
        out[0] = cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
        return 1;
    }
    // Needs kUnicodeFolds sorted by from, and no entry longer than the 3 places of out. A code
    // point without an entry folds to itself.
    std::size_t low = 0, high = kUnicodeFoldCount;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const UnicodeFold& entry = kUnicodeFolds[middle];
        if (entry.from == cp) {
            for (std::uint32_t i = 0; i < entry.length; ++i)
                out[i] = entry.to[i];
            return entry.length;
        }
        if (entry.from < cp)
            low = middle + 1;
        else
            high = middle;
    }
    out[0] = cp;
    return 1;
}

bool unicodeWordCharacter(std::uint32_t cp) {
    if (cp < 0x80)
        return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    // Needs the ranges sorted and not overlapping; both ends belong to a range.
    std::size_t low = 0, high = kUnicodeWordRangeCount;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const UnicodeRange& range = kUnicodeWordRanges[middle];
        if (cp < range.first)
            high = middle;
        else if (cp > range.last)
            low = middle + 1;
        else
            return true;
    }
    return false;
}

} // namespace pelko::native
