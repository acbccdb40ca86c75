#include "decimal_internal.h"

#include <gtest/gtest.h>
#include <pelko/decimal.h>
#include <pelko/json_input.h>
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

TEST(ParseI64, SignsUnderscoresAndRange) {
    struct Row {
        std::string text;
        pelko_status status;
        int64_t value;
    };
    const Row rows[] = {
        {"1_000", PELKO_OK, 1000},
        {"-1_000", PELKO_OK, -1000},
        {"+7", PELKO_OK, 7},
        {"-0", PELKO_OK, 0},
        {"9223372036854775807", PELKO_OK, INT64_MAX},
        {"-9223372036854775808", PELKO_OK, INT64_MIN},
        {"9223372036854775808", PELKO_OVER_LIMIT, 0},
        {"-9223372036854775809", PELKO_OVER_LIMIT, 0},
        {"-", PELKO_MALFORMED, 0},
        {"", PELKO_MALFORMED, 0},
        {"-_1", PELKO_MALFORMED, 0},
        {"1_", PELKO_MALFORMED, 0},
        {"1__0", PELKO_MALFORMED, 0},
        {"--1", PELKO_MALFORMED, 0},
        {"1 ", PELKO_MALFORMED, 0},
        {"99999999999999999999x", PELKO_MALFORMED, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        int64_t value = 7;
        EXPECT_EQ(pelko_parse_i64(reinterpret_cast<const uint8_t*>(row.text.data()),
                                  static_cast<ptrdiff_t>(row.text.size()), &value),
                  row.status);
        EXPECT_EQ(value, row.status == PELKO_OK ? row.value : 7);
        int64_t internal = 0;
        const auto error = pelko::native::parseSigned(
            reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size(), &internal);
        const uint32_t kind = row.status == PELKO_OK           ? 0u
                              : row.status == PELKO_OVER_LIMIT ? PELKO_ERROR_OVERFLOW
                                                               : PELKO_ERROR_INVALID_CHARACTER;
        EXPECT_EQ(pelko::native::decimalKind(error), kind);
    }
}

} // namespace
