/*
 * Parses short JSON texts into CoreVoiceJSON and checks how the values compare, encode and give
 * access to their members. Equality and the encoding with sorted keys must both ignore the order
 * in which an object's members were written.
 */
#include "core/json/json_reader.h"
#include "core/voice/voice_json.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

CoreVoiceJSON value(std::string_view text) {
    return CoreVoiceJSON(json::parse(text));
}

// Numbers are equal by value and not by spelling, so 2.50 is 2.5, and the largest unsigned 64-bit
// number must survive parsing. Kinds don't mix: 1 equals neither true nor "1", and {} isn't [].
// Member order is ignored, but array length and deeply nested values count.
TEST(CoreVoiceJSONTest, EqualityByValue) {
    struct Row {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Row rows[] = {
        {"2.5", "2.50", true},
        {"1", "1.0", true},
        {"1.10", "1.1", true},
        {"-3", "-3.0", true},
        {"18446744073709551615", "18446744073709551615", true},
        {"1", "true", false},
        {R"("1")", "1", false},
        {R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
        {"[1,2]", "[1,2,3]", false},
        {R"({"a":{"b":[{"c":null}]}})", R"({"a":{"b":[{"c":false}]}})", false},
        {"null", "null", true},
        {"{}", "[]", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(value(row.a) == value(row.b), row.equal) << row.a << " vs " << row.b;
    }
}

// Keys are sorted at each depth, also inside arrays, whose own order stays. The slash comes out
// escaped as \/, so the bytes differ from the input text even where the keys were sorted already.
TEST(CoreVoiceJSONTest, SortedKeysGiveOneEncoding) {
    auto a = value(R"({"b":"x/y","a":[0.1,{"d":1,"c":2}]})");
    auto b = value(R"({"a":[0.1,{"c":2,"d":1}],"b":"x/y"})");
    EXPECT_EQ(toString(a.encodedSortedKeys()), R"({"a":[0.1,{"c":2,"d":1}],"b":"x\/y"})");
    EXPECT_EQ(a.encodedSortedKeys(), b.encodedSortedKeys());
}

TEST(CoreVoiceJSONTest, MembersAndStrings) {
    auto object = value(R"({"name":"n","gone":null})");
    EXPECT_EQ(object["name"]->stringValue(), "n");
    // A member that is null is present and equals a default-made CoreVoiceJSON, whereas a missing
    // one gives an empty optional. Code that treats the two alike would lose that difference.
    ASSERT_TRUE(object["gone"].has_value());
    EXPECT_EQ(*object["gone"], CoreVoiceJSON());
    EXPECT_FALSE(object["missing"].has_value());
    // Looking up a name in an array, a string or a number gives nothing instead of throwing, so a
    // caller needn't test the kind first.
    EXPECT_FALSE(value("[1]")["name"].has_value());
    EXPECT_FALSE(value(R"("text")")["name"].has_value());
    EXPECT_FALSE(value("{}")["name"].has_value());
    EXPECT_FALSE(value("1")["x"].has_value());
    EXPECT_FALSE(value("1").stringValue().has_value());
}

} // namespace
} // namespace pelko
