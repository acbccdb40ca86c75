#include "core/json/json_decimal.h"
#include "core/json/json_number_text.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace pelko::json {
namespace {

TEST(MayRoundNumbersTest, LongSignificandsAndExponents) {
    const struct {
        std::string_view text;
        bool may;
    } rows[] = {
        {R"({"a":1.5,"b":[123456789012345,-0.25e10]})", false},
        {R"({"a":1234567890123456})", true},
        {R"({"a":0.10000000000000000001})", true},
        {R"([1e100])", true},
        {R"([1e99,-2E-99])", false},
        {R"({"a":"1234567890123456789 in a string","b":"\"9999999999999999\""})", false},
        {R"({"12345678901234567":1})", false},
        // A quote after an odd run of backslashes is inside the string, after an even run it
        // ends it.
        {R"(["\\",1234567890123456])", true},
        {R"(["\\\",1234567890123456"])", false},
        {R"(["a\\\\\"b",1234567890123456])", true},
        {R"(["a\\\\\\",1234567890123456])", true},
        {R"(["unterminated 1234567890123456)", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mayRoundNumbers(row.text), row.may) << row.text;
}

// What the scan relies on: a decimal of at most 15 digits and a small exponent comes back exactly
// from the shortest text of its double.
TEST(MayRoundNumbersTest, ShortDecimalsSurviveTheirDouble) {
    std::mt19937_64 random(12);
    for (int round = 0; round < 20000; ++round) {
        const int digits = 1 + static_cast<int>(random() % 15);
        std::string text = random() % 2 ? "-" : "";
        text += static_cast<char>('1' + random() % 9);
        for (int i = 1; i < digits; ++i)
            text += static_cast<char>('0' + random() % 10);
        text += "e" + std::to_string(static_cast<int>(random() % 199) - 99);
        ASSERT_FALSE(mayRoundNumbers(text)) << text;
        auto exact = Decimal::fromText(text);
        auto viaDouble = Decimal::fromDouble(std::strtod(text.c_str(), nullptr));
        ASSERT_TRUE(exact && viaDouble) << text;
        ASSERT_EQ(*exact, *viaDouble) << text;
    }
}

} // namespace
} // namespace pelko::json
