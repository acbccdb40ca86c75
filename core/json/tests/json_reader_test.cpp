#include "core/json/json_number_text.h"
#include "core/json/json_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelko::json {
namespace {

JsonError errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const JsonError& e) {
        return e;
    }
    ADD_FAILURE() << "no JsonError thrown";
    return JsonError(JsonErrorCase::malformed, "<none>");
}

TEST(JsonReader, MissingKeyIsNotNull) {
    auto root = parse(R"({"present":null,"record":{"inner":{}}})");
    ObjectReader r(root);

    auto missing = errorOf([&] { r.string("absent"); });
    EXPECT_EQ(missing.error_case(), JsonErrorCase::missingKey);
    EXPECT_EQ(missing.path(), "absent");

    auto null = errorOf([&] { r.string("present"); });
    EXPECT_EQ(null.error_case(), JsonErrorCase::wrongType);
    EXPECT_EQ(null.path(), "present");

    // Optional forms treat both as "no value", but the reader can still tell them apart.
    EXPECT_EQ(r.optional_string("absent"), std::nullopt);
    EXPECT_EQ(r.optional_string("present"), std::nullopt);
    EXPECT_TRUE(r.contains("present"));
    EXPECT_FALSE(r.contains("absent"));

    auto nested = errorOf([&] { r.object("record").object("inner").integer<int>("count"); });
    EXPECT_EQ(nested.error_case(), JsonErrorCase::missingKey);
    EXPECT_EQ(nested.path(), "record.inner.count");
    EXPECT_EQ(nested.key(), "count");
}

struct IntegerCase {
    const char* json;
    bool accepted_u8, accepted_i8, accepted_u64, accepted_i64;
};

TEST(JsonReader, IntegersAreRangeCheckedExactly) {
    const IntegerCase cases[] = {
        {"0", true, true, true, true},
        {"255", true, false, true, true},
        {"256", false, false, true, true},
        {"-1", false, true, false, true},
        {"-128", false, true, false, true},
        {"-129", false, false, false, true},
        {"127", true, true, true, true},
        {"9223372036854775807", false, false, true, true},
        {"9223372036854775808", false, false, true, false},
        {"18446744073709551615", false, false, true, false},
        {"18446744073709551616", false, false, false, false}, // beyond 64 bits
        {"-9223372036854775808", false, false, false, true},
        {"1.0", false, false, false, false}, // a fraction is never an integer
        {"1e2", false, false, false, false},
    };
    for (const auto& c : cases) {
        auto root = parse(std::string(R"({"n":)") + c.json + "}");
        ObjectReader r(root);
        auto check = [&](bool accepted, auto read) {
            if (accepted) {
                EXPECT_NO_THROW(read()) << c.json;
            } else {
                auto e = errorOf(read);
                EXPECT_EQ(e.error_case(), JsonErrorCase::outOfRange) << c.json;
                EXPECT_EQ(e.key(), "n") << c.json;
            }
        };
        check(c.accepted_u8, [&] { r.integer<std::uint8_t>("n"); });
        check(c.accepted_i8, [&] { r.integer<std::int8_t>("n"); });
        check(c.accepted_u64, [&] { r.integer<std::uint64_t>("n"); });
        check(c.accepted_i64, [&] { r.integer<std::int64_t>("n"); });
    }
    auto root = parse(R"({"n":18446744073709551615,"s":"1"})");
    EXPECT_EQ(ObjectReader(root).integer<std::uint64_t>("n"), 18446744073709551615ull);
    EXPECT_EQ(errorOf([&] { ObjectReader(root).integer<int>("s"); }).error_case(),
              JsonErrorCase::wrongType);
}

TEST(JsonReader, ListsNameTheElement) {
    auto root = parse(R"({"items":[{"id":1},{"id":2},{"id":"x"}]})");
    auto e = errorOf([&] {
        ObjectReader(root).list("items", [](const boost::json::value& v, const std::string& p) {
            return ObjectReader(v, p).integer<int>("id");
        });
    });
    EXPECT_EQ(e.path(), "items[2].id");
    EXPECT_EQ(e.error_case(), JsonErrorCase::wrongType);

    auto ok = parse(R"({"items":[3,4]})");
    auto values =
        ObjectReader(ok).list("items", [](const boost::json::value& v, const std::string& p) {
            return read_integer<int>(v, p);
        });
    EXPECT_THAT(values, ::testing::ElementsAre(3, 4));
}

TEST(JsonReader, ValueForms) {
    auto root = parse(R"({"b":"AAEC/w==","u":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                          "d":1.5,"bad_b":"AAEC/w=","bad_u":"nope","kind":"steer"})");
    ObjectReader r(root);
    EXPECT_EQ(r.bytes("b"), (Bytes{0, 1, 2, 0xFF}));
    EXPECT_EQ(r.uuid("u").string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(r.date("d").secondsSinceReference, 1.5);
    EXPECT_EQ(errorOf([&] { r.bytes("bad_b"); }).error_case(), JsonErrorCase::invalidValue);
    EXPECT_EQ(errorOf([&] { r.uuid("bad_u"); }).error_case(), JsonErrorCase::invalidValue);

    enum class Kind { view, steer };
    constexpr RawTable<Kind, 2> kinds{{{Kind::view, "view"}, {Kind::steer, "steer"}}};
    EXPECT_EQ(r.raw("kind", kinds), Kind::steer);
    EXPECT_EQ(raw_of(Kind::view, kinds), "view");
    EXPECT_EQ(errorOf([&] { r.raw("bad_u", kinds); }).path(), "bad_u");
}

TEST(JsonReader, MalformedTextIsRefused) {
    const char* bad[] = {"", "{", "{\"a\":1,}", "[1 2]", "{'a':1}", "// c\n{}", "\"\xff\""};
    for (const char* text : bad)
        EXPECT_EQ(errorOf([&] { parse(std::string_view(text)); }).error_case(),
                  JsonErrorCase::malformed)
            << text;
}

TEST(JsonReader, TranslatingTurnsJsonErrorIntoTheAreaError) {
    struct AreaError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    auto root = parse("{}");
    EXPECT_THROW(translating([&] { return ObjectReader(root).string("x"); },
                             [](const JsonError& e) { return AreaError(e.path()); }),
                 AreaError);
    EXPECT_EQ(translating([] { return 7; }, [](const JsonError& e) { return AreaError(e.path()); }),
              7);
}

TEST(JsonNumberText, KeepsTheTextAsWritten) {
    auto doc = parseKeepingNumberText(
        R"({"a":[1.50,2,{"b/c":-0.0e0}],"big":123456789012345678901234567890,"s":"7","t~":3})");
    EXPECT_EQ(doc.numberText("/a/0"), "1.50");
    EXPECT_EQ(doc.numberText("/a/1"), "2");
    EXPECT_EQ(doc.numberText("/a/2/b~1c"), "-0.0e0");
    EXPECT_EQ(doc.numberText("/big"), "123456789012345678901234567890");
    EXPECT_EQ(doc.numberText("/t~0"), "3");
    EXPECT_EQ(doc.numberText("/s"), std::nullopt);
    EXPECT_TRUE(doc.value.at_pointer("/a/1").is_int64());
}

} // namespace
} // namespace pelko::json
