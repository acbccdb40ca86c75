#include "native/src/unicode_internal.h"

#include <gtest/gtest.h>

namespace {

using namespace pelko::native;

TEST(UnicodeTables, HoldEveryFoldingAndWordRangeOfTheData) {
    // Statuses C and F of the 17.0 case-folding data, and L, M and N merged into ranges.
    EXPECT_EQ(kUnicodeFoldCount, 1585u);
    std::size_t full = 0;
    for (std::size_t i = 0; i < kUnicodeFoldCount; ++i) {
        full += kUnicodeFolds[i].length > 1 ? 1 : 0;
        EXPECT_GE(kUnicodeFolds[i].length, 1u);
        EXPECT_LE(kUnicodeFolds[i].length, 3u);
        if (i > 0) {
            EXPECT_LT(kUnicodeFolds[i - 1].from, kUnicodeFolds[i].from) << i;
        }
    }
    EXPECT_EQ(full, 104u);
    EXPECT_EQ(kUnicodeWordRangeCount, 825u);
    for (std::size_t i = 1; i < kUnicodeWordRangeCount; ++i) {
        EXPECT_LE(kUnicodeWordRanges[i - 1].first, kUnicodeWordRanges[i - 1].last);
        // Disjoint and not touching, or the generator failed to merge them.
        EXPECT_LT(kUnicodeWordRanges[i - 1].last + 1, kUnicodeWordRanges[i].first) << i;
    }
    EXPECT_EQ(kUnicodeWordRanges[0].first, 0x30u);
    EXPECT_EQ(kUnicodeWordRanges[0].last, 0x39u);
}

TEST(UnicodeTables, FoldAndClassify) {
    struct Row {
        std::uint32_t cp;
        std::size_t length;
        std::uint32_t folded[3];
    };
    const Row rows[] = {
        {'A', 1, {'a'}},
        {'a', 1, {'a'}},
        {'/', 1, {'/'}},
        {0xdf, 2, {'s', 's'}},   // sharp s, status F
        {0x1e9e, 2, {'s', 's'}}, // capital sharp s
        {0x390, 3, {0x3b9, 0x308, 0x301}},
        {0x130, 2, {'i', 0x307}}, // dotted capital I, full folding
        {0x10400, 1, {0x10428}},  // Deseret, beyond the basic plane
        {0xa7ce, 1, {0xa7cf}},    // a letter pair the platform's ICU 72 does not know
        {0x4e2d, 1, {0x4e2d}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cp);
        std::uint32_t out[3] = {};
        ASSERT_EQ(unicodeFold(row.cp, out), row.length);
        for (std::size_t i = 0; i < row.length; ++i)
            EXPECT_EQ(out[i], row.folded[i]);
    }
    for (std::uint32_t cp : {0x30u, 0x7au, 0x5au, 0xe9u, 0x301u, 0x4e2du, 0x661u, 0x10400u})
        EXPECT_TRUE(unicodeWordCharacter(cp)) << cp;
    for (std::uint32_t cp : {0x5fu, 0x2du, 0x2eu, 0x20u, 0x2fu, 0xa0u, 0x1f600u, 0x2014u})
        EXPECT_FALSE(unicodeWordCharacter(cp)) << cp;
}

} // namespace
