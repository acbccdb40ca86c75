#include "core/json/json_decimal.h"
#include "core/json/json_number_text.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <boost/json/parse.hpp>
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
        // The power of ten the parser multiplies by is exact up to 10^22 only.
        {R"([1e22,-2E-22,12e21,0.5e23,1.5e-21])", false},
        {R"([1e23])", true},
        {R"([1e99])", true},
        {R"([-2E-99])", true},
        {R"([1.5e-22])", true},
        {R"([0.00000000000000000000001])", true},
        {R"([12e+0021])", false},
        {R"([1e00023])", true},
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

// What the scan relies on: Boost.JSON reads a decimal the scan lets through as the nearest double
// of its text, and that double's shortest text reads back as the same decimal.
TEST(MayRoundNumbersTest, NumbersLetThroughReadAsTheirNearestDouble) {
    std::mt19937_64 random(12);
    int letThrough = 0;
    for (int round = 0; round < 40000; ++round) {
        const int digits = 1 + static_cast<int>(random() % 15);
        std::string text = random() % 2 ? "-" : "";
        text += static_cast<char>('1' + random() % 9);
        for (int i = 1; i < digits; ++i)
            text += static_cast<char>('0' + random() % 10);
        if (digits > 1 && random() % 2)
            text.insert(text.size() - static_cast<std::size_t>(random() % (digits - 1)) - 1, ".");
        text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        if (mayRoundNumbers(text))
            continue;
        ++letThrough;
        const double nearest = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(boost::json::parse(text).as_double(), nearest) << text;
        auto exact = Decimal::fromText(text);
        auto viaDouble = Decimal::fromDouble(nearest);
        ASSERT_TRUE(exact && viaDouble) << text;
        ASSERT_EQ(*exact, *viaDouble) << text;
    }
    EXPECT_GT(letThrough, 10000);
}

// A number the parser would round twice is corrected from its text, and the shortest text the
// writer gives for it reads back as the identical value.
TEST(MayRoundNumbersTest, WrittenDoublesReadBackIdentically) {
    const char* texts[] = {
        "7844444440000000000000000000000000000000000000000000000000000000000000000000000007173"
        "733806444840384.25",
        "7.84444444e99",
        "12e30",
        "1.7976931348623157e308",
        "4.9e-324",
        "2.2250738585072014e-308",
        "0.1e-30",
        "123456789012345678901234567890",
    };
    for (const char* text : texts) {
        const double read = parse(std::string_view(text)).as_double();
        EXPECT_EQ(read, std::strtod(text, nullptr)) << text;
        const std::string written = write(boost::json::value(read));
        EXPECT_EQ(parse(std::string_view(written)).as_double(), read) << text << " as " << written;
    }
}

} // namespace
} // namespace pelko::json
