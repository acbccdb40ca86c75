/*
 * Checks that white space is trimmed from both ends only and that chosen code points are escaped.
 * Ill-formed input is handled differently by the two functions: trimming hands the whole text
 * back, while escaping replaces the bad byte and goes on.
 */
#include "core/text/unicode_text.h"

#include <gtest/gtest.h>

namespace pelko::text {
namespace {

TEST(UnicodeWhiteSpaceTest, TrimsEveryWhiteSpaceCharacterAtBothEnds) {
    const struct {
        std::string_view text, trimmed;
    } rows[] = {
        {"  make\n", "make"},
        {"\t\r\n\v\f x \u0085", "x"},
        {"\u00a0\u2003\u3000x\u2028\u2029", "x"},
        {"a \n b", "a \n b"},               // inside stays
        {"\u200bx\u200b", "\u200bx\u200b"}, // a zero width space is not white space
        {"   ", ""},
        {"", ""},
        {" \xff ", " \xff "}, // not UTF-8: unchanged
    };
    for (const auto& row : rows)
        EXPECT_EQ(trimmingWhiteSpace(row.text), row.trimmed) << row.text;
}

TEST(UnicodeWhiteSpaceTest, EscapesTheNamedCodePointsAndIllFormedBytes) {
    // The lambda captures nothing, so it converts to the plain function pointer escapingCodePoints
    // takes.
    auto escapeWideAndTab = [](char32_t c) { return c == U'\t' || c >= 0x10000; };
    // U+0009 is padded to four digits, U+1F600 keeps its five, and U+00E9 is below 0x10000, so it
    // is copied.
    EXPECT_EQ(escapingCodePoints("a\tb\U0001F600\u00e9", escapeWideAndTab),
              "a\\u{0009}b\\u{1F600}\u00e9");
    EXPECT_EQ(escapingCodePoints("x\xffy", escapeWideAndTab), "x\\u{FFFD}y");
    EXPECT_EQ(escapingCodePoints("", escapeWideAndTab), "");
}

} // namespace
} // namespace pelko::text
