#pragma once

// Unicode rules for UTF-8 text, on ICU. Text that people or hosts write may spell the same
// characters in more than one way ("é" as one code point or as "e" and a combining accent);
// values that are compared as text compare by canonical equivalence, while stored and written
// text keeps the bytes it came with.
//
//   pelko::text::canonicallyEqual("\u00e9", "e\u0301")   // true
//   pelko::text::toNFC("e\u0301")                        // "\u00e9"

#include <string>
#include <string_view>
#include <vector>

namespace pelko::text {

bool isASCII(std::string_view utf8);

// The canonical composition (NFC) of the text. Bytes that are not UTF-8 come back unchanged.
std::string toNFC(std::string_view utf8);

// True when both texts have the same canonical composition; texts that are not UTF-8 are equal
// only byte for byte.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The byte offsets at which a character people see (an extended grapheme cluster) begins, and
// the text's length: 0 and the length are always among them. Text that is not UTF-8 has only
// those two.
std::vector<std::size_t> characterBoundaries(std::string_view utf8);

// The longest beginning of the text made of whole characters (grapheme clusters) that fits in
// `maxBytes`: a cut never splits a character, so the result may be shorter than the limit.
std::string_view characterPrefix(std::string_view utf8, std::size_t maxBytes);

// The text without the space separators (general category Zs: U+0020, U+00A0, U+3000, ...) and
// tabs at either end. Line breaks and other characters stay. Text that is not UTF-8 comes back
// unchanged.
std::string_view trimmingSpaces(std::string_view utf8);

// The text without Unicode white space (the White_Space property: spaces, tabs, line breaks,
// U+0085, U+2028, U+2029 and the like) at either end. Text that is not UTF-8 comes back
// unchanged.
std::string_view trimmingWhiteSpace(std::string_view utf8);

// The text with every code point that `escaped` names written as a backslash, "u{", its value in
// upper-case hexadecimal with at least four digits and "}"; an ill-formed byte is written so as
// U+FFFD. The rest is copied unchanged.
std::string escapingCodePoints(std::string_view utf8, bool (*escaped)(char32_t));

// White space of ASCII text, as C's isspace has it in the "C" locale: space, tab, line feed,
// carriage return, vertical tab and form feed. For formats that are ASCII at heart (command
// output, configuration lines, names typed on a command line).
bool isASCIISpace(char c);

// The text without ASCII white space at either end.
std::string_view trimmingASCIISpace(std::string_view text);

// The text with the ASCII capitals A to Z lower-cased and every other byte kept, for names that
// are ASCII at heart (providers, identifiers).
std::string asciiLowercased(std::string_view text);

} // namespace pelko::text

namespace pelko::text {

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string repairingUTF8(std::string_view bytes);

} // namespace pelko::text
