/*
 * Checks the readers of 32-digit identifiers, 64-digit keys and JSON targets, each through its C
 * call and its internal C++ counterpart. Both get the same input and have to agree on the verdict,
 * though the internal one reports 0 or an error kind where the C call returns a status.
 * Identifiers take lower-case digits only, while keys take either case. A target is parsed JSON
 * whose host, session and incarnation members are themselves identifiers.
 */
#include "native/src/identifier_internal.h"
#include "native/tests/json_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/identifier.h>
#include <string>

namespace {

using pelko::test_support::bytesOf;
using pelko::test_support::lengthOf;
using pelko::test_support::ParsedJson;

TEST(Identifier, LowerCaseOnlyAndExactLength) {
    const struct {
        const char* name;
        std::string text;
        pelko_status status;
    } rows[] = {
        {"32 lower-case digits", "00112233445566778899aabbccddeeff", PELKO_OK},
        {"32 upper-case digits", std::string(32, 'A'), PELKO_MALFORMED},
        {"one upper-case digit", "00112233445566778899aabbccddeefF", PELKO_MALFORMED},
        {"31 digits", std::string(31, 'a'), PELKO_MALFORMED},
        {"33 digits", std::string(33, 'a'), PELKO_MALFORMED},
        {"not a digit", "00112233445566778899aabbccddeefg", PELKO_MALFORMED},
        {"empty", "", PELKO_MALFORMED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::uint8_t id[16] = {};
        EXPECT_EQ(pelko_identifier_parse(bytesOf(row.text), lengthOf(row.text), id), row.status);
        std::uint8_t internal[16];
        EXPECT_EQ(pelko::native::identifierParse(bytesOf(row.text), row.text.size(), internal),
                  row.status == PELKO_OK ? 0u : PELKO_ERROR_INVALID_IDENTIFIER);
        if (row.status == PELKO_OK) {
            // The text starts with 00 and ends with ff, so these two bytes show that digit pairs
            // are stored in reading order. The hex call then has to give back the same text.
            EXPECT_EQ(id[0], 0x00);
            EXPECT_EQ(id[15], 0xff);
            std::uint8_t hex[32];
            ASSERT_EQ(pelko_identifier_hex(id, hex), PELKO_OK);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex), 32), row.text);
        }
    }
    std::uint8_t in_place[32] = {};
    std::memset(in_place, 'a', 32);
    // The 16 output bytes would fall on offsets 8 to 23 of the 32 input digits, so the overlap is
    // refused although the digits are valid.
    EXPECT_EQ(pelko_identifier_parse(in_place, 32, in_place + 8), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_identifier_hex(in_place, in_place + 4), PELKO_BAD_ARGUMENT);
}

TEST(HexKey, SixtyFourDigitsOfEitherCase) {
    const struct {
        const char* name;
        std::string text;
        pelko_status status;
    } rows[] = {
        {"lower case", std::string(62, 'a') + "0f", PELKO_OK},
        {"upper case", std::string(62, 'A') + "0F", PELKO_OK},
        {"mixed case", std::string(31, 'a') + std::string(31, 'A') + "0f", PELKO_OK},
        {"63 digits", std::string(63, 'a'), PELKO_MALFORMED},
        {"65 digits", std::string(65, 'a'), PELKO_MALFORMED},
        {"not a digit", std::string(63, 'a') + "g", PELKO_MALFORMED},
        {"a space", " " + std::string(63, 'a'), PELKO_MALFORMED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Zeroed so that the failure branch can tell whether anything was written. In the row of
        // 63 a's and a g the fault comes last, so storing bytes while reading would already have
        // put 0xaa in key[0].
        std::uint8_t key[32] = {};
        EXPECT_EQ(pelko_hex_key_decode(bytesOf(row.text), lengthOf(row.text), key), row.status);
        std::uint8_t internal[32] = {};
        EXPECT_EQ(pelko::native::hexKeyDecode(bytesOf(row.text), row.text.size(), internal),
                  row.status == PELKO_OK ? 0u : PELKO_ERROR_INVALID_VALUE);
        if (row.status == PELKO_OK) {
            EXPECT_EQ(key[0], 0xaa);
            EXPECT_EQ(key[31], 0x0f);
        } else {
            EXPECT_EQ(key[0], 0) << "nothing written on failure";
        }
    }
    std::uint8_t key[32];
    EXPECT_EQ(pelko_hex_key_decode(nullptr, 64, key), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_hex_key_decode(bytesOf(std::string(64, 'a')), 64, nullptr), PELKO_BAD_ARGUMENT);
}

// With several faults the earlier member decides: a missing host beside a session of 5 gives
// PELKO_JSON_MISSING, not PELKO_JSON_WRONG_TYPE.
TEST(Target, MemberErrorsInOrder) {
    // The marked bytes sit at opposite ends, first in host and last in session, so swapped members
    // or reversed bytes would show.
    const std::string host = "aa" + std::string(30, '0');
    const std::string session = std::string(30, '0') + "ff";
    const std::string incarnation(32, '0');
    // The members given, in order, leaving out the empty ones.
    auto object = [](const std::string& a, const std::string& b, const std::string& c) {
        std::string text;
        for (const std::string* part : {&a, &b, &c}) {
            if (part->empty())
                continue;
            text += (text.empty() ? "" : ",") + *part;
        }
        return "{" + text + "}";
    };
    const std::string h = "\"host\":\"" + host + "\"";
    const std::string s = "\"session\":\"" + session + "\"";
    const std::string i = "\"incarnation\":\"" + incarnation + "\"";
    const struct {
        const char* name;
        std::string text;
        std::uint32_t kind;
    } rows[] = {
        {"valid", object(h, s, i), 0},
        {"session a number", object(h, "\"session\":5", i), PELKO_JSON_WRONG_TYPE},
        {"session null", object(h, "\"session\":null", i), PELKO_JSON_WRONG_TYPE},
        {"incarnation missing", object(h, s, ""), PELKO_JSON_MISSING},
        {"host upper case", object("\"host\":\"" + std::string(32, 'A') + "\"", s, i),
         PELKO_ERROR_INVALID_IDENTIFIER},
        {"host 31 digits", object("\"host\":\"" + std::string(31, 'a') + "\"", s, i),
         PELKO_ERROR_INVALID_IDENTIFIER},
        {"host missing before a bad session", object("", "\"session\":5", i), PELKO_JSON_MISSING},
        {"not an object", R"({"t":[1]})", PELKO_JSON_NOT_OBJECT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedJson parsed(row.text);
        // The text has to be valid JSON, so that an error further down comes from the target
        // reader and not from the parser.
        ASSERT_EQ(parsed.error, 0u) << row.text;
        const pelko_json_value* value = parsed.root;
        // The parsed text of this row is an object, so its first member, the array [1], is handed
        // over instead of the root.
        if (row.kind == PELKO_JSON_NOT_OBJECT)
            value = pelko_json_first(parsed.root);
        pelko_target target{};
        EXPECT_EQ(pelko::native::parseTarget(value, &target), row.kind);
        // The C call folds the different error kinds into PELKO_MALFORMED, so the precise reason
        // is visible through the internal call only.
        EXPECT_EQ(pelko_parse_target(value, &target), row.kind == 0 ? PELKO_OK : PELKO_MALFORMED);
        if (row.kind == 0) {
            EXPECT_EQ(target.host[0], 0xaa);
            EXPECT_EQ(target.session[15], 0xff);
            pelko_target copy = target;
            EXPECT_EQ(pelko_target_equal(&target, &copy), 1);
            // One flipped bit in the incarnation must be enough; a comparison of host and session
            // alone would miss it.
            copy.incarnation[15] ^= 1;
            EXPECT_EQ(pelko_target_equal(&target, &copy), 0);
        }
    }
    pelko_target target{};
    EXPECT_EQ(pelko::native::parseTarget(nullptr, &target), PELKO_JSON_NOT_OBJECT);
}

} // namespace
