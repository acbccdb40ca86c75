/*
 * Pins the one normal form that different spellings of a decimal are reduced to, the texts that
 * are refused, and when a decimal converts to a 64-bit integer or comes from a double. A
 * conversion with no exact result gives an empty optional, not a rounded or clipped number.
 */
#include "core/json/json_decimal.h"

#include <gtest/gtest.h>
#include <limits>

namespace pelko::json {
namespace {

TEST(DecimalTest, TextAndNormalForm) {
    const struct {
        std::string_view in, out;
    } rows[] = {
        {"0", "0"},
        {"-0", "0"},
        {"0.000", "0"},
        {"-0e5", "0"},
        {"1.10", "1.1"},
        {"2.50", "2.5"},
        {"100", "100"},
        {"1E2", "100"},
        {"1e+2", "100"},
        {"-12.5e-1", "-1.25"},
        {"0.001", "0.001"},
        {"1e20", "100000000000000000000"},
        {"1e21", "1e21"},
        {"1.5e-30", "1.5e-30"},
        {"123e-23", "0.00000000000000000000123"},
        {"123e-24", "1.23e-22"},
    };
    // Printed text must read back as an equal value. The rows also fix where exponents start:
    // 123e-23 (1.23e-21) and 1e20 print plainly, 123e-24 (1.23e-22) and 1e21 do not.
    for (const auto& row : rows) {
        auto d = Decimal::fromText(row.in);
        ASSERT_TRUE(d.has_value()) << row.in;
        EXPECT_EQ(d->text(), row.out) << row.in;
        EXPECT_EQ(Decimal::fromText(d->text()), d) << row.in;
    }
    // The last two are well formed and refused only for exponents beyond 10^15 in either
    // direction.
    for (auto bad : {"", "-", "01", "1.", ".5", "1e", "1e+", "+1", "0x10", "1 ", "NaN",
                     "1e1000000000000001", "1e-1000000000000001"})
        EXPECT_FALSE(Decimal::fromText(bad).has_value()) << bad;
}

TEST(DecimalTest, Integers) {
    constexpr auto kU = std::numeric_limits<std::uint64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(Decimal::fromUnsigned(kU).text(), "18446744073709551615");
    EXPECT_EQ(Decimal::fromUnsigned(kU).asUnsigned(), kU);
    EXPECT_EQ(Decimal::fromSigned(kMin).asSigned(), kMin);
    // One past each limit, 2^64, 2^63 and -2^63 - 1, gives nothing instead of wrapping.
    EXPECT_EQ(Decimal::fromText("18446744073709551616")->asUnsigned(), std::nullopt);
    EXPECT_EQ(Decimal::fromText("9223372036854775808")->asSigned(), std::nullopt);
    EXPECT_EQ(Decimal::fromText("-9223372036854775809")->asSigned(), std::nullopt);
    EXPECT_EQ(Decimal::fromText("1.5")->asSigned(), std::nullopt);
    // The value decides, not the spelling: 15e-1 is 1.5, while 2.0e3 is the integer 2000.
    EXPECT_EQ(Decimal::fromText("15e-1")->asSigned(), std::nullopt);
    EXPECT_EQ(Decimal::fromText("2.0e3")->asUnsigned(), 2000u);
    EXPECT_EQ(Decimal::fromText("-1")->asUnsigned(), std::nullopt);
    EXPECT_EQ(Decimal::fromText("0.25")->toDouble(), 0.25);
    EXPECT_EQ(Decimal::fromDouble(0.1)->text(), "0.1");
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()).has_value());
}

} // namespace
} // namespace pelko::json
