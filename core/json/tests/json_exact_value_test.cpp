/*
 * Exercises a JSON value whose numbers are decimals, so equality and encoding do not depend on
 * what a double can hold. Text is decoded to a value, compared or looked into, and encoded again
 * with sorted keys. Strings and keys compare by Unicode equivalence but keep their own bytes, so
 * two equal values may still encode differently. The tests also cover refused text, repeated keys,
 * and the way to and from boost values, where exactness depends on the number texts being passed
 * along.
 */
#include "core/base/testing/error_case.h"
#include "core/json/json_error.h"
#include "core/json/json_exact_value.h"
#include "core/json/json_number_text.h"

#include <gtest/gtest.h>

namespace pelko::json {
namespace {

ExactValue value(std::string_view text) {
    return ExactValue::decode(text);
}

// Turns the encoded bytes into a string so that rows can be compared with literals and failures
// print readably.
std::string sorted(const ExactValue& v) {
    auto bytes = v.encodedSortedKeys();
    return std::string(bytes.begin(), bytes.end());
}

TEST(ExactValueTest, Equality) {
    const struct {
        std::string_view a, b;
        bool equal;
    } rows[] = {
        {"1.10", "1.1", true},
        {"2.50", "2.5", true},
        {"1", "1.0", true},
        {"-0", "0", true},
        {"1e2", "100", true},
        {"0.1", "0.10000000000000001", false}, // the same double, not the same decimal
        {"18446744073709551616", "18446744073709551617", false},
        {"1", "true", false},
        {R"("1")", "1", false},
        {"null", "false", false},
        {R"("\u00e9")", R"("e\u0301")", true},
        {R"({"\u00e9":1})", R"({"e\u0301":1})", true},
        {R"("\u00e9")", R"("e")", false},
        {R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
        {"[1,2]", "[1,2,3]", false},
        {"[1,2,3]", "[1,2]", false},
        {"[1,2]", "[2,1]", false},
        {R"({"a":{"b":[{"c":null}]}})", R"({"a":{"b":[{"c":false}]}})", false},
        {R"({"a":{"b":[{"c":1.50}]}})", R"({"a":{"b":[{"c":1.5}]}})", true},
        {"null", "null", true},
        {"{}", "[]", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(value(row.a) == value(row.b), row.equal) << row.a << " vs " << row.b;
        // The swapped comparison catches a check that walks only the left side's members: {"a":1}
        // would then equal {"a":1,"b":2} in one direction but not in the other.
        EXPECT_EQ(value(row.b) == value(row.a), row.equal) << row.b << " vs " << row.a;
    }
}

TEST(ExactValueTest, NumbersKeepTheirDecimalValue) {
    const struct {
        std::string_view in, out;
    } rows[] = {
        {"0.1", "0.1"},
        {"1.10", "1.1"},
        {"2.50", "2.5"},
        {"-0.0", "0"},
        {"18446744073709551616", "18446744073709551616"},
        {"123456789012345678901234567890.5", "123456789012345678901234567890.5"},
        {"1.5e-30", "1.5e-30"},
        {"1e100", "1e100"},
        {"12E3", "12000"},
        {"0.000001", "0.000001"},
    };
    for (const auto& row : rows) {
        auto decoded = value(row.in);
        EXPECT_EQ(sorted(decoded), row.out) << row.in;
        // The expected text is decoded as well, so the normal form must stand for the same value
        // as the original spelling.
        EXPECT_EQ(value(row.out), decoded) << row.in;
    }
    // The value taken from a parsed document is exact only with the document's number texts.
    auto doc = parseKeepingNumberText(R"({"n":[18446744073709551616,0.10000000000000000001]})");
    // Passing the whole document along with its value gives access to the number texts; the call
    // below has only the boost value.
    auto exact = ExactValue::fromJSON(doc, doc.value, "");
    EXPECT_EQ(sorted(exact), R"({"n":[18446744073709551616,0.10000000000000000001]})");
    // Here the numbers have already become doubles: 18446744073709551616 comes out as
    // 18446744073709552000, the shortest digits that identify that double padded with zeros, and
    // 0.10000000000000000001 collapses to 0.1.
    auto rounded = ExactValue::fromJSON(doc.value);
    EXPECT_NE(rounded, exact);
    EXPECT_EQ(sorted(rounded), R"({"n":[18446744073709552000,0.1]})");
}

TEST(ExactValueTest, SortedKeysGiveOneEncoding) {
    auto a = value(R"({"b":"x/y","a":[0.1,{"d":1,"c":2}],"\u00e9":true})");
    auto b = value(R"({"\u00e9":true,"a":[0.1,{"c":2,"d":1}],"b":"x/y"})");
    EXPECT_EQ(a, b);
    // Sorting reaches the object inside the array too. The slash is escaped, while the accented
    // key is written as plain UTF-8 and follows the ASCII keys.
    EXPECT_EQ(sorted(a), "{\"a\":[0.1,{\"c\":2,\"d\":1}],\"b\":\"x\\/y\",\"\u00e9\":true}");
    EXPECT_EQ(a.encodedSortedKeys(), b.encodedSortedKeys());
    // Strings keep their bytes: equivalent spellings are equal but encode as written.
    auto composed = value(R"("\u00e9")");
    auto decomposed = value(R"("e\u0301")");
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed.encodedSortedKeys(), decomposed.encodedSortedKeys());
}

TEST(ExactValueTest, Subscript) {
    auto object = value(R"({"name":"n","gone":null,"\u00e9":1})");
    ASSERT_NE(object["name"], nullptr);
    EXPECT_EQ(object["name"]->stringValue(), "n");
    // A member holding null gives a pointer to a null value, and only an absent key gives nullptr,
    // so callers can tell the two apart.
    ASSERT_NE(object["gone"], nullptr);
    EXPECT_TRUE(object["gone"]->isNull());
    // The key was written composed and is looked up decomposed.
    EXPECT_NE(object["e\u0301"], nullptr);
    EXPECT_EQ(object["missing"], nullptr);
    // Subscripting something that is not an object is no error; it answers like a missing key.
    for (auto text : {"[1]", R"("text")", "null", "1", "true", "{}"})
        EXPECT_EQ(value(text)["name"], nullptr) << text;
    EXPECT_FALSE(value("1").stringValue().has_value());
}

TEST(ExactValueTest, DecodeOrderAndRefusals) {
    EXPECT_EQ(value("null").kind(), ExactValue::Kind::null);
    EXPECT_EQ(value("true").kind(), ExactValue::Kind::boolean);
    EXPECT_EQ(value("3").kind(), ExactValue::Kind::number);
    EXPECT_EQ(value(R"("3")").kind(), ExactValue::Kind::string);
    EXPECT_EQ(value("[]").kind(), ExactValue::Kind::array);
    EXPECT_EQ(value("{}").kind(), ExactValue::Kind::object);
    // A repeated key keeps the last value, also when the spellings are only equivalent.
    EXPECT_EQ(value(R"({"a":1,"a":2})"), value(R"({"a":2})"));
    // The two spellings are one key, so one member is left, holding the later value 2.
    EXPECT_EQ(value(R"({"\u00e9":1,"e\u0301":2})").objectValue()->size(), 1u);
    EXPECT_EQ(value(R"({"\u00e9":1,"e\u0301":2})"), value(R"({"\u00e9":2})"));
    // Besides broken syntax this covers a well-formed number with too large an exponent and a
    // string whose byte 0xff is not valid UTF-8.
    for (auto bad : {"", "{", "[1,]", "01", "1e99999999999999999999", "\"\xff\""})
        EXPECT_THROW(value(bad), JsonError) << '"' << bad << '"';
}

// A text cut anywhere before its end is refused as malformed, whichever value the cut falls
// in; so is any text that holds more than one value.
TEST(ExactValueTest, UnfinishedAndTrailingTextsAreMalformed) {
    const std::string whole = R"({"a":[1.50,"x\u00e9y",true,null,-2e3],"b":{"c":{}}})";
    // Shows that the uncut text is accepted, so the refusals below come from the cut alone.
    ASSERT_EQ(value(whole).objectValue()->size(), 2u);
    // Starts with the empty text and stops one byte short of the whole. The outer value is an
    // object because a bare number could be cut and still be valid, as 12 cut to 1.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_EQ(test_support::errorCaseOf<JsonError>([&] { value(whole.substr(0, cut)); }),
                  JsonErrorCase::malformed)
            << whole.substr(0, cut);
    }
    for (std::string_view bad : {" ", "1 2", "{} {}", "[]]", "null,", "\"a\"b"})
        EXPECT_EQ(test_support::errorCaseOf<JsonError>([&] { value(bad); }),
                  JsonErrorCase::malformed)
            << bad;
}

// Small and large objects take different roads to their order; both give the same value.
TEST(ExactValueTest, ObjectsOfEverySizeAreOrdered) {
    for (int count : {3, 64, 65, 200}) {
        std::string text = "{";
        std::vector<std::pair<std::string, ExactValue>> members;
        for (int i = count - 1; i >= 0; --i) {
            // The modulus makes the first and last turns share a key. For a count of 3 the text is
            // {"k0":2,"k1":1,"k0":0}, which leaves two members.
            const std::string key = "k" + std::to_string(i % (count - 1));
            text += (text.size() > 1 ? "," : "") + ("\"" + key + "\":" + std::to_string(i));
            members.emplace_back(key, ExactValue::number(Decimal::fromUnsigned(i)));
        }
        text += "}";
        auto decoded = value(text);
        // The member list carries the same repeated key in the same order, so building an object
        // directly must resolve it as decoding does.
        EXPECT_EQ(decoded, ExactValue::object(members)) << count;
        EXPECT_EQ(decoded.objectValue()->size(), static_cast<std::size_t>(count - 1)) << count;
        // "k0" comes twice: first with count - 1, last with 0, which wins.
        EXPECT_EQ(*decoded["k0"], ExactValue::number(Decimal())) << count;
        const auto& object = *decoded.objectValue();
        // Strictly ascending neighbours prove the order and also that no key is left twice.
        for (std::size_t i = 1; i < object.size(); ++i)
            EXPECT_LT(object[i - 1].key, object[i].key);
    }
}

TEST(ExactValueTest, BoostValueForm) {
    // One number for each boost kind: a negative integer, 2^64 - 1, which fits only the unsigned
    // type, and 0.5, which a double holds exactly, so the way back loses nothing.
    auto v = value(R"({"i":-3,"u":18446744073709551615,"d":0.5,"s":"x","l":[null,true]})");
    auto back = ExactValue::fromJSON(v.toJSON());
    EXPECT_EQ(back, v);
    EXPECT_TRUE(v.toJSON().at("i").is_int64());
    EXPECT_TRUE(v.toJSON().at("u").is_uint64());
    EXPECT_TRUE(v.toJSON().at("d").is_double());
}

} // namespace
} // namespace pelko::json
