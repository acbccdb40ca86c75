/*
 * Checks the lower-case hex test and the digit lookup, which differ on upper case: "A" counts as
 * non-hex in the first, while 'F' still has the value 15 in the second.
 */
#include "core/base/hex.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

// The row with a zero byte states its length, 4, since a plain literal would end at that byte and
// read as "ab".
TEST(HexTest, NonHexDigit) {
    const struct {
        std::string_view text;
        bool nonHex;
    } rows[] = {
        {"", false},
        {"0123456789abcdef", false},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
        {"A", true},
        {"0123456789ABCDEF", true},
        {"g", true},
        {"abc ", true},
        {"-1", true},
        {std::string_view("ab\0c", 4), true},
        {"\xc3\xa9", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(coreHasNonHexDigit(row.text), row.nonHex) << '"' << row.text << '"';
    static_assert(!coreHasNonHexDigit("00ff"));
}

TEST(HexTest, DigitValues) {
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('g'), -1);
}

} // namespace
} // namespace pelko
