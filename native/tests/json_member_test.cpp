/*
 * Checks how three kinds of lookup treat the same JSON members: a required integer, an optional
 * string or integer, and a plain field lookup. Each test parses kDocument into its own ParsedJson,
 * stops if that fails, then looks names up from parsed.root. The lookups differ chiefly in what
 * they make of null, absent and wrongly typed members, so the tables are best read side by side.
 */
#include "native/tests/json_test_support.h"

#include <gtest/gtest.h>
#include <pelko/json_input.h>
#include <string>

namespace {

using pelko::test_support::bytesOf;
using pelko::test_support::lengthOf;
using pelko::test_support::ParsedJson;

// big is 2^64 and nbig is -2^63 - 1, so both are valid JSON numbers that no int64_t can hold. text
// has the digit 5 as a string and float is integral in value, which shows that neither is
// converted to an integer.
const std::string kDocument = R"({"int":5,"neg":-3,"float":1.0,"text":"5","null":null,)"
                              R"("big":18446744073709551616,"nbig":-9223372036854775809,)"
                              R"("empty":"","obj":{"int":1},"list":[1]})";

TEST(JsonMembers, IntegerMember) {
    const ParsedJson parsed(kDocument);
    ASSERT_EQ(parsed.error, 0u);
    const struct {
        std::string name;
        std::uint32_t error;
        int64_t value;
    } rows[] = {
        {"int", 0, 5},
        {"neg", 0, -3},
        {"float", PELKO_ERROR_INVALID_VALUE, 0},
        {"text", PELKO_ERROR_INVALID_VALUE, 0},
        {"null", PELKO_ERROR_INVALID_VALUE, 0},
        {"big", PELKO_ERROR_INVALID_VALUE, 0},
        {"obj", PELKO_ERROR_INVALID_VALUE, 0},
        {"absent", PELKO_JSON_MISSING, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 99 matches no row, so the last check tells an untouched output from a written one: a
        // refused member has to leave 99 in place, where a start of 0 would hide a stray write of
        // 0.
        int64_t value = 99;
        EXPECT_EQ(
            pelko_json_integer_member(parsed.root, bytesOf(row.name), lengthOf(row.name), &value),
            row.error);
        EXPECT_EQ(value, row.error == 0 ? row.value : 99);
    }
    int64_t value = 0;
    const pelko_json_value* list = pelko_json_string_field(parsed.root, bytesOf("list"), 4);
    EXPECT_EQ(pelko_json_integer_member(list, bytesOf("int"), 3, &value), PELKO_JSON_NOT_OBJECT);
    EXPECT_EQ(pelko_json_integer_member(parsed.root, bytesOf("int"), 3, nullptr),
              PELKO_JSON_BAD_ARGUMENT);
}

TEST(JsonMembers, OptionalMembers) {
    const ParsedJson parsed(kDocument);
    ASSERT_EQ(parsed.error, 0u);
    // A wrong type is an error here, but null counts as absent: both give error 0 with present 0,
    // where the required reader reports PELKO_ERROR_INVALID_VALUE and PELKO_JSON_MISSING.
    const struct {
        std::string name;
        std::uint32_t string_error;
        std::uint32_t string_present;
        std::uint32_t integer_error;
        std::uint32_t integer_present;
    } rows[] = {
        {"text", 0, 1, PELKO_JSON_WRONG_TYPE, 0},
        {"empty", 0, 1, PELKO_JSON_WRONG_TYPE, 0},
        {"int", PELKO_JSON_WRONG_TYPE, 0, 0, 1},
        {"null", 0, 0, 0, 0},
        {"absent", 0, 0, 0, 0},
        {"float", PELKO_JSON_WRONG_TYPE, 0, PELKO_JSON_WRONG_TYPE, 0},
        {"big", PELKO_JSON_WRONG_TYPE, 0, PELKO_JSON_WRONG_TYPE, 0},
        {"nbig", PELKO_JSON_WRONG_TYPE, 0, PELKO_JSON_WRONG_TYPE, 0},
        {"obj", PELKO_JSON_WRONG_TYPE, 0, PELKO_JSON_WRONG_TYPE, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::uint8_t* text = nullptr;
        ptrdiff_t length = -1;
        // 7 is neither 0 nor 1, so a successful call that leaves present unset is caught.
        uint32_t present = 7;
        EXPECT_EQ(pelko_json_optional_string_member(parsed.root, bytesOf(row.name),
                                                    lengthOf(row.name), &text, &length, &present),
                  row.string_error);
        if (row.string_error == 0) {
            EXPECT_EQ(present, row.string_present);
        }
        int64_t value = 0;
        present = 7;
        EXPECT_EQ(pelko_json_optional_integer_member(parsed.root, bytesOf(row.name),
                                                     lengthOf(row.name), &value, &present),
                  row.integer_error);
        if (row.integer_error == 0) {
            EXPECT_EQ(present, row.integer_present);
        }
    }
    // A container that is not an object gives none rather than an error.
    const pelko_json_value* list = pelko_json_string_field(parsed.root, bytesOf("list"), 4);
    int64_t value = 0;
    uint32_t present = 7;
    EXPECT_EQ(pelko_json_optional_integer_member(list, bytesOf("int"), 3, &value, &present), 0u);
    EXPECT_EQ(present, 0u);
}

// The lookup has no error code: a null member, an absent one, a null or non-object parent and a
// null name all give nullptr, so a caller can't tell these apart. Integer nodes come back as
// readily as strings.
TEST(JsonMembers, FieldNeverRefuses) {
    const ParsedJson parsed(kDocument);
    ASSERT_EQ(parsed.error, 0u);
    EXPECT_EQ(pelko_json_kind(pelko_json_string_field(parsed.root, bytesOf("int"), 3)),
              PELKO_JSON_INTEGER);
    EXPECT_EQ(pelko_json_kind(pelko_json_string_field(parsed.root, bytesOf("text"), 4)),
              PELKO_JSON_STRING);
    EXPECT_EQ(pelko_json_string_field(parsed.root, bytesOf("null"), 4), nullptr);
    EXPECT_EQ(pelko_json_string_field(parsed.root, bytesOf("absent"), 6), nullptr);
    EXPECT_EQ(pelko_json_string_field(nullptr, bytesOf("int"), 3), nullptr);
    const pelko_json_value* list = pelko_json_string_field(parsed.root, bytesOf("list"), 4);
    EXPECT_EQ(pelko_json_string_field(list, bytesOf("int"), 3), nullptr);
    EXPECT_EQ(pelko_json_string_field(parsed.root, nullptr, 3), nullptr);
}

} // namespace
