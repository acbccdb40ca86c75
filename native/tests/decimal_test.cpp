/*
 * Checks the C calls that turn decimal text into integers, and the one that reads an integer
 * member out of parsed JSON. Each test walks a table whose rows pair an input with its expected
 * status or error code and value, and SCOPED_TRACE names the row in a failure. The signed and
 * unsigned parsers take the same shape of text: an optional sign, then digits with single
 * underscores between them. Where a refusal must leave the output alone, the output starts from a
 * value that would show a write. Signed rows also run through the internal parser, whose error is
 * mapped to a second set of codes.
 */
#include "native/src/decimal_internal.h"
#include "native/tests/json_test_support.h"

#include <gtest/gtest.h>
#include <pelko/decimal.h>
#include <pelko/json_input.h>
#include <string>

namespace {

// A minus sign is legal for an unsigned parser as long as the number is zero: "-0_0" gives 0,
// while "-1" is well formed but out of range. Leading zeros do not count towards the range, so
// "0065535" is still 65535. An underscore needs a digit on both sides.
TEST(ParseU16, Cases) {
    struct Row {
        std::string text;
        pelko_status status;
        uint16_t value;
    };
    // Shape is judged over the whole text before range: 99999 is already past 65535, yet "99999x"
    // is malformed. A parser that returned at the first overflow would fail that row.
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
        // No accepted row expects 7, so a refused call that stored a zero or a partial number is
        // caught below.
        uint16_t value = 7;
        EXPECT_EQ(pelko_parse_u16(reinterpret_cast<const uint8_t*>(row.text.data()),
                                  static_cast<ptrdiff_t>(row.text.size()), &value),
                  row.status);
        EXPECT_EQ(value, row.status == PELKO_OK ? row.value : 7);
    }
    uint16_t value = 0;
    // A null text with a nonzero length and a null output are mistakes of the caller, and have a
    // status apart from malformed text.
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
    // The first two rows sit on either side of the largest uint64_t, so the overflow check has to
    // hold at the very last digit.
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
        // The value is compared only on success; this test makes no promise about the output after
        // a refusal.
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
    // The range is not symmetric: 9223372036854775808 is refused bare but accepted with a minus
    // sign. A parser that built the positive number in an int64_t and negated it at the end would
    // overflow on the INT64_MIN row.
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
        // The internal parser knows no separate status for empty text: it falls under
        // PELKO_ERROR_INVALID_CHARACTER like the other malformed rows, and only range gives
        // PELKO_ERROR_OVERFLOW.
        const uint32_t kind = row.status == PELKO_OK           ? 0u
                              : row.status == PELKO_OVER_LIMIT ? PELKO_ERROR_OVERFLOW
                                                               : PELKO_ERROR_INVALID_CHARACTER;
        EXPECT_EQ(pelko::native::decimalKind(error), kind);
    }
}

} // namespace

namespace {

TEST(ParseTwoDigits, Cases) {
    struct Row {
        std::string text;
        uint32_t radix;
        uint32_t error;
        uint8_t value;
    };
    // The text must be exactly two digits of the radix, with no sign or space, and the result must
    // fit in a byte. In radix 36, "73" is 7 * 36 + 3 = 255 and fits, while "74" is 256 and
    // overflows. Letters count in either case: "Fa" is 15 * 16 + 10 = 250.
    const Row rows[] = {
        {"00", 10, 0, 0},
        {"09", 10, 0, 9},
        {"99", 10, 0, 99},
        {"ff", 16, 0, 255},
        {"Fa", 16, 0, 250},
        {"73", 36, 0, 255},
        {"74", 36, PELKO_ERROR_OVERFLOW, 0},
        {"zz", 36, PELKO_ERROR_OVERFLOW, 0},
        {"0a", 10, PELKO_ERROR_INVALID_CHARACTER, 0},
        {"1g", 16, PELKO_ERROR_INVALID_CHARACTER, 0},
        {"-1", 10, PELKO_ERROR_INVALID_CHARACTER, 0},
        {" 1", 10, PELKO_ERROR_INVALID_CHARACTER, 0},
        {"1", 10, PELKO_ERROR_INVALID_CHARACTER, 0},
        {"123", 10, PELKO_ERROR_INVALID_CHARACTER, 0},
        {"12", 1, PELKO_JSON_BAD_ARGUMENT, 0},
        {"12", 37, PELKO_JSON_BAD_ARGUMENT, 0},
    };
    for (const auto& row : rows) {
        // The radix is part of the trace because "12" appears twice, with radix 1 and with radix
        // 37.
        SCOPED_TRACE(row.text + "/" + std::to_string(row.radix));
        uint8_t value = 7;
        EXPECT_EQ(pelko_parse_two_digits(reinterpret_cast<const uint8_t*>(row.text.data()),
                                         row.text.size(), row.radix, &value),
                  row.error);
        EXPECT_EQ(value, row.error == 0 ? row.value : 7);
    }
}

TEST(NoticeResetsAt, Cases) {
    struct Row {
        std::string json;
        uint32_t error;
        uint32_t present;
        int64_t value;
    };
    // There are three outcomes. An integer in range is present; a missing member and an explicit
    // null are both absent without error; any other row is PELKO_NOTICE_INVALID. Nothing is
    // converted, so 1.5, "5" and true are refused.
    const Row rows[] = {
        {R"({"r":5})", 0, 1, 5},
        {R"({"r":-9223372036854775808})", 0, 1, INT64_MIN},
        {R"({"r":9223372036854775807})", 0, 1, INT64_MAX},
        {R"({"r":9223372036854775808})", PELKO_NOTICE_INVALID, 0, 0},
        {R"({"r":-9223372036854775809})", PELKO_NOTICE_INVALID, 0, 0},
        {R"({"r":1.5})", PELKO_NOTICE_INVALID, 0, 0},
        {R"({"r":"5"})", PELKO_NOTICE_INVALID, 0, 0},
        {R"({"r":true})", PELKO_NOTICE_INVALID, 0, 0},
        {R"({"r":null})", 0, 0, 0},
        {R"({"other":1})", 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        const pelko::test_support::ParsedJson parsed(row.json);
        ASSERT_EQ(parsed.error, 0u);
        int64_t value = 0;
        // 9 is neither answer, so the check below shows that the flag is written on errors too.
        uint32_t present = 9;
        EXPECT_EQ(pelko_notice_resets_at(parsed.root, reinterpret_cast<const uint8_t*>("r"), 1,
                                         &value, &present),
                  row.error);
        EXPECT_EQ(present, row.present);
        if (row.present == 1) {
            EXPECT_EQ(value, row.value);
        }
    }
    // A value that is not an object has no member.
    const pelko::test_support::ParsedJson parsed(R"({"r":[1]})");
    int64_t value = 0;
    uint32_t present = 9;
    EXPECT_EQ(pelko_notice_resets_at(pelko_json_first(parsed.root),
                                     reinterpret_cast<const uint8_t*>("r"), 1, &value, &present),
              0u);
    EXPECT_EQ(present, 0u);
}

} // namespace
