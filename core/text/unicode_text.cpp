/*
 * Normalizes, compares, splits, trims and escapes UTF-8 text with ICU. Normalization and splitting
 * convert to UTF-16, then back to UTF-8 to find out whether ICU had to replace ill-formed input.
 * Trimming and escaping walk the bytes in place with ICU's UTF-8 macros, which give a negative
 * code point for an ill-formed sequence. The functions that return a string_view return a part of
 * the caller's text, so that text must outlive the result. The ASCII helpers look at single bytes
 * and need no ICU.
 */
#include "core/text/unicode_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace pelko::text {
namespace {

// The lookup runs once, on the first call, and a failure is kept as null, so later calls do not
// try again. ICU owns the instance; it must not be deleted.
const icu::Normalizer2* composition() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? nfc : nullptr;
    }();
    return instance;
}

// The NFC form in UTF-16, or false when the bytes are not UTF-8 or ICU cannot be used.
bool composed(std::string_view utf8, icu::UnicodeString& out) {
    const icu::Normalizer2* nfc = composition();
    if (nfc == nullptr)
        return false;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    if (text.isBogus())
        return false;
    // ICU replaces ill-formed sequences with U+FFFD; such text is not text we compare by meaning.
    std::string back;
    // For example "a\xff" comes back as "a" and the three bytes of U+FFFD, which differ from the
    // input. A U+FFFD that was really in the input comes back the same and is accepted.
    text.toUTF8String(back);
    if (back != utf8)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    out = nfc->normalize(text, status);
    return U_SUCCESS(status);
}

} // namespace

bool isASCII(std::string_view utf8) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // pass as ASCII. Empty text counts as ASCII.
    for (unsigned char c : utf8) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

std::string toNFC(std::string_view utf8) {
    // NFC leaves ASCII as it is, so this shortcut saves the conversion and also works when the
    // normalizer cannot be had.
    if (isASCII(utf8))
        return std::string(utf8);
    icu::UnicodeString nfc;
    if (!composed(utf8, nfc))
        return std::string(utf8);
    std::string out;
    nfc.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Equal bytes must be settled first, because composed refuses text that is not UTF-8 and such
    // a text would otherwise not equal itself.
    if (a == b)
        return true;
    // ASCII is its own composition, so two different ASCII texts are never equivalent.
    if (isASCII(a) && isASCII(b))
        return false;
    icu::UnicodeString x;
    icu::UnicodeString y;
    if (!composed(a, x) || !composed(b, y))
        return false;
    return x == y;
}

std::vector<std::size_t> characterBoundaries(std::string_view utf8) {
    // The iterator's next() reports only boundaries after the start, so 0 is put in by hand. For
    // empty text it is the only entry.
    std::vector<std::size_t> out{0};
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    std::string back;
    text.toUTF8String(back);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The fallback treats the whole text as one character. Empty text gets no second entry, so the
    // offsets stay strictly increasing.
    if (back != utf8 || U_FAILURE(status) || !characters) {
        if (!utf8.empty())
            out.push_back(utf8.size());
        return out;
    }
    characters->setText(text);
    // Boundaries come in UTF-16 units; walk the text once to turn them into UTF-8 offsets.
    std::size_t bytes = 0;
    int32_t unit = 0;
    for (int32_t next = characters->next(); next != icu::BreakIterator::DONE;
         next = characters->next()) {
        while (unit < next) {
            UChar32 c = text.char32At(unit);
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            unit += U16_LENGTH(c);
        }
        out.push_back(bytes);
    }
    return out;
}

std::string_view characterPrefix(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes)
        return utf8;
    auto boundaries = characterBoundaries(utf8);
    // The first boundary above the limit is found and the one before it is the cut. Because 0 is
    // always in the list, there is one before it. With {0, 3, 4}, a limit of 3 cuts at 3 and a
    // limit of 2 cuts at 0, leaving an empty view.
    auto past = std::upper_bound(boundaries.begin(), boundaries.end(), maxBytes);
    return utf8.substr(0, *std::prev(past));
}

namespace {

// The text without the code points `trimmed` names at either end; text that is not UTF-8 comes
// back unchanged.
template <class Trimmed> std::string_view trimmingWhere(std::string_view utf8, Trimmed trimmed) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    auto length = static_cast<int32_t>(utf8.size());
    // The whole text is checked before anything is trimmed, so an ill-formed byte in the middle
    // also leaves the ends alone, and the loops below never see a negative code point.
    for (int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0)
            return utf8;
    }
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!trimmed(c))
            break;
        start = next;
    }
    int32_t end = length;
    // `start` is the lower limit, so text made only of trimmed characters ends with both offsets
    // equal and gives an empty view.
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (!trimmed(c))
            break;
        end = previous;
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace

std::string_view trimmingSpaces(std::string_view utf8) {
    // Tab is a control character, not a space separator, so it has to be named by itself.
    return trimmingWhere(utf8,
                         [](UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; });
}

std::string_view trimmingWhiteSpace(std::string_view utf8) {
    return trimmingWhere(utf8, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string escapingCodePoints(std::string_view utf8, bool (*escaped)(char32_t)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    std::string out;
    out.reserve(utf8.size());
    auto writeEscape = [&out](UChar32 c) {
        // The longest escape, for U+10FFFF, is ten characters and a terminator, so it fits.
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, "\\u{%04X}", static_cast<unsigned>(c));
        out.append(digits, static_cast<std::size_t>(n));
    };
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT has already moved `at` past the bad sequence, so the loop goes on behind it. The
        // predicate is not asked about such a sequence.
        if (c < 0)
            writeEscape(0xFFFD);
        else if (escaped(static_cast<char32_t>(c)))
            writeEscape(c);
        else
            out.append(
                utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return out;
}

bool isASCIISpace(char c) {
    // Unlike std::isspace this does not depend on the locale and is defined for negative char
    // values.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmingASCIISpace(std::string_view text) {
    while (!text.empty() && isASCIISpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isASCIISpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so none is taken for a capital
    // and the text stays valid.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace pelko::text

namespace pelko::text {

std::string repairingUTF8(std::string_view bytes) {
    std::string out;
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
        .toUTF8String(out);
    return out;
}

} // namespace pelko::text
