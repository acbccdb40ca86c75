#include "core/text/unicode_text.h"

#include <gtest/gtest.h>

namespace pelko::text {
namespace {

TEST(UnicodeTextTest, CanonicalEquivalence) {
    const struct {
        std::string_view a, b;
        bool equal;
    } rows[] = {
        {"\u00e9", "e\u0301", true},              // é composed and decomposed
        {"caf\u00e9", "cafe\u0301", true},        //
        {"\u212b", "\u00c5", true},               // ANGSTROM SIGN is A with ring above
        {"\u212a", "K", true},                    // KELVIN SIGN is a plain K
        {"q\u0323\u0307", "q\u0307\u0323", true}, // combining marks in canonical order
        {"e", "e\u0301", false},                  //
        {"\uFB01", "fi", false},                  // a compatibility ligature is not canonical
        {"abc", "abd", false},                    //
        {"", "", true},                           //
        {"\xff", "\xff", true},                   // not UTF-8: equal only byte for byte
        {"\xff", "\xfe", false},                  //
        {"\xc3", "\xc3\xa9", false},              // a cut sequence is not "é"
    };
    for (const auto& row : rows)
        EXPECT_EQ(canonicallyEqual(row.a, row.b), row.equal) << row.a << " / " << row.b;
}

TEST(UnicodeTextTest, Composition) {
    EXPECT_EQ(toNFC("e\u0301"), "\u00e9");
    EXPECT_EQ(toNFC("plain"), "plain");
    EXPECT_EQ(toNFC("\xff"), "\xff");
    EXPECT_TRUE(isASCII("abc"));
    EXPECT_FALSE(isASCII("\u00e9"));
}

TEST(UnicodeTextTest, CharacterBoundariesFallBetweenTheCharactersPeopleSee) {
    using Offsets = std::vector<std::size_t>;
    struct Row {
        std::string text;
        Offsets boundaries;
    } rows[] = {
        {"", Offsets{0}},
        {"ab", Offsets{0, 1, 2}},
        {"a\u00e9", Offsets{0, 1, 3}},
        {"e\u0301x", Offsets{0, 3, 4}},
        {"\U0001F600!", Offsets{0, 4, 5}},
        {"\U0001F1EB\U0001F1F7", Offsets{0, 8}},
        {"\r\n", Offsets{0, 2}},
        {"a\xff"
         "b",
         Offsets{0, 3}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(characterBoundaries(row.text), row.boundaries) << row.text;
}

TEST(UnicodeTextTest, PrefixesKeepWholeCharactersAndTrimmingTakesOnlySpaces) {
    struct Cut {
        std::string text;
        std::size_t limit;
        std::string prefix;
    } cuts[] = {
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a\u00e9", 2, "a"},                 // the limit falls inside a two-byte letter
        {"ab\U0001F44D\U0001F3FD", 9, "ab"}, // a skin-toned emoji goes as a whole
        {"e\u0301", 1, ""},
    };
    for (const auto& cut : cuts)
        EXPECT_EQ(characterPrefix(cut.text, cut.limit), cut.prefix) << cut.text;

    EXPECT_EQ(trimmingSpaces(" \t\u00a0Ana\u2003 Mac\u3000 \t"), "Ana\u2003 Mac");
    EXPECT_EQ(trimmingSpaces("\u0085Ana\n"), "\u0085Ana\n") << "no line breaks or controls";
    EXPECT_EQ(trimmingSpaces("   "), "");
    EXPECT_EQ(trimmingSpaces(" \xff "), " \xff ");
}

// The six ASCII white-space characters go from both ends; inner ones, other controls and
// non-ASCII spaces stay.
TEST(UnicodeTextTest, TrimmingASCIISpace) {
    const struct {
        std::string_view text, trimmed;
    } rows[] = {
        {" \t\n\r\v\fa b\f\v\r\n\t ", "a b"},
        {"\x01a\x1f", "\x01a\x1f"},
        {"\u00a0a\u3000", "\u00a0a\u3000"},
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(trimmingASCIISpace(row.text), row.trimmed) << row.text;
    EXPECT_FALSE(isASCIISpace('\0'));
    EXPECT_FALSE(isASCIISpace('\x85'));
}

// Each ill-formed sequence becomes one U+FFFD; well-formed text is unchanged.
TEST(UnicodeTextTest, RepairingUTF8) {
    const struct {
        std::string_view bytes, repaired;
    } rows[] = {
        {"ok\xff!", "ok\xef\xbf\xbd!"}, {"\xc3", "\xef\xbf\xbd"},
        {"\xe2\x82", "\xef\xbf\xbd"},   {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"caf\xc3\xa9", "caf\xc3\xa9"}, {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(repairingUTF8(row.bytes), row.repaired);
}

} // namespace
} // namespace pelko::text
