#include <gtest/gtest.h>
#include <pelko/decimal.h>
#include <string>

namespace {

TEST(ParseU16, Cases) {
    struct Row {
        std::string text;
        pelko_status status;
        uint16_t value;
    };
    const Row rows[] = {
        {"0", PELKO_OK, 0},           {"65535", PELKO_OK, 65535},
        {"+12", PELKO_OK, 12},        {"1_000", PELKO_OK, 1000},
        {"-0", PELKO_OK, 0},          {"-0_0", PELKO_OK, 0},
        {"0065535", PELKO_OK, 65535}, {"65536", PELKO_OVER_LIMIT, 0},
        {"-1", PELKO_OVER_LIMIT, 0},  {"", PELKO_MALFORMED, 0},
        {"+", PELKO_MALFORMED, 0},    {"-", PELKO_MALFORMED, 0},
        {"_1", PELKO_MALFORMED, 0},   {"1_", PELKO_MALFORMED, 0},
        {"1__0", PELKO_MALFORMED, 0}, {"+_1", PELKO_MALFORMED, 0},
        {" 1", PELKO_MALFORMED, 0},   {"1a", PELKO_MALFORMED, 0},
        {"++1", PELKO_MALFORMED, 0},  {"99999x", PELKO_MALFORMED, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        uint16_t value = 7;
        EXPECT_EQ(pelko_parse_u16(reinterpret_cast<const uint8_t*>(row.text.data()),
                                  static_cast<ptrdiff_t>(row.text.size()), &value),
                  row.status);
        EXPECT_EQ(value, row.status == PELKO_OK ? row.value : 7);
    }
    uint16_t value = 0;
    EXPECT_EQ(pelko_parse_u16(nullptr, 3, &value), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_parse_u16(reinterpret_cast<const uint8_t*>("1"), 1, nullptr),
              PELKO_BAD_ARGUMENT);
}

TEST(ParseIdentifier, SixtyFourBits) {
    struct Row {
        std::string text;
        pelko_status status;
        uint64_t value;
    };
    const Row rows[] = {
        {"18446744073709551615", PELKO_OK, UINT64_MAX},
        {"18446744073709551616", PELKO_OVER_LIMIT, 0},
        {"1_000_000", PELKO_OK, 1000000},
        {"-000", PELKO_OK, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        uint64_t value = 0;
        EXPECT_EQ(pelko_parse_identifier(reinterpret_cast<const uint8_t*>(row.text.data()),
                                         static_cast<ptrdiff_t>(row.text.size()), &value),
                  row.status);
        if (row.status == PELKO_OK) {
            EXPECT_EQ(value, row.value);
        }
    }
}

} // namespace
