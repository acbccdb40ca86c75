/*
 * Pins the exact text the JSON writer produces and the conversions that feed it, such as dates,
 * bytes, UUIDs, optional members and arrays. Writer tests compare the output with expected text,
 * and several also read it back through parse to show that the content survived. Text or numbers
 * that JSON cannot hold must raise JsonError instead of giving damaged output. Each test builds
 * its own values, so they can run in any order.
 */
#include "core/base/utf8.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace pelko::json {
namespace {

// Keys sort by byte value, and a key that is a prefix of another comes first: "unit" precedes
// "unit_sha256", and "state_dir" precedes "store_key_override" because a is below o.
TEST(JsonWriter, SortedKeysAtEveryLevel) {
    boost::json::object record;
    for (const char* key :
         {"unit_sha256", "state_dir", "binary_sha256", "unit", "relay", "name", "schema",
          "platform", "push_url", "ownership", "security", "store_key_override"})
        record[key] = 1;
    EXPECT_EQ(write(record, WriteOptions::sorted()),
              R"({"binary_sha256":1,"name":1,"ownership":1,"platform":1,"push_url":1,)"
              R"("relay":1,"schema":1,"security":1,"state_dir":1,"store_key_override":1,)"
              R"("unit":1,"unit_sha256":1})");

    // Upper case sorts before the underscore, and the underscore before lower case: B is 0x42, _
    // is 0x5f and a is 0x61. Objects inside arrays are sorted too, while array elements keep their
    // places.
    auto nested = parse(R"({"b":{"z":[{"y":1,"x":2}],"a":null},"a":true,"B":"","_":[]})");
    EXPECT_EQ(write(nested, WriteOptions::sorted()),
              R"({"B":"","_":[],"a":true,"b":{"a":null,"z":[{"x":2,"y":1}]}})");
    // Unsorted keeps insertion order.
    EXPECT_EQ(write(nested), R"({"b":{"z":[{"y":1,"x":2}],"a":null},"a":true,"B":"","_":[]})");
}

// Pretty output has a space on both sides of the colon and indents two spaces per level. Empty
// containers stay on one line, and no line break follows the last brace.
TEST(JsonWriter, PrettyLayout) {
    auto v = parse(R"({"b":[1,{"c":"d"}],"a":{},"e":[]})");
    EXPECT_EQ(write(v, WriteOptions::prettySorted()), "{\n"
                                                      "  \"a\" : {},\n"
                                                      "  \"b\" : [\n"
                                                      "    1,\n"
                                                      "    {\n"
                                                      "      \"c\" : \"d\"\n"
                                                      "    }\n"
                                                      "  ],\n"
                                                      "  \"e\" : []\n"
                                                      "}");
}

TEST(JsonWriter, StringEscaping) {
    boost::json::value v = "a/b \"q\" \\ \b\f\n\r\t \x01\x1f é";
    EXPECT_EQ(write(v), R"("a\/b \"q\" \\ \b\f\n\r\t \u0001\u001f é")");
    EXPECT_EQ(write(v, WriteOptions().withoutEscapingSlashes()),
              R"("a/b \"q\" \\ \b\f\n\r\t \u0001\u001f é")");
    boost::json::object o;
    o["https://x/y"] = "/";
    EXPECT_EQ(write(o), R"({"https:\/\/x\/y":"\/"})");
}

// Long texts are scanned in blocks of 16 and 8 bytes: every byte that needs an escape is found
// wherever it sits in a block, and bytes of 0x7f and above (UTF-8 included), spaces and the
// bytes next to those the scan compares with pass unchanged.
TEST(JsonWriter, EscapesAnywhereInALongText) {
    // Holds a byte, its default escaped form, and its form with slash escaping off. Only the slash
    // row differs between the two forms.
    const struct {
        char c;
        std::string_view escaped;
        std::string_view unescapedSlash;
    } rows[] = {
        {'"', R"(\")", R"(\")"},
        {'\\', R"(\\)", R"(\\)"},
        {'/', R"(\/)", "/"},
        {'\n', R"(\n)", R"(\n)"},
        {'\x1f', R"(\u001f)", R"(\u001f)"},
        {'\0', R"(\u0000)", R"(\u0000)"},
        {'\x7f', "\x7f", "\x7f"},
    };
    // 'é' and a no-break space (0xc2 0xa0) after every place tried.
    const std::string filler = "abc !#.0[]^_`{|}~ \x7e\x21"
                               "defghijklmnopqrstuvwxyzABCDEFGH\xc3\xa9\xc2\xa0";
    for (const auto& row : rows) {
        // Tries places 0 to 43 of the filler, then jumps to 980 and runs to 1043 in the long text,
        // 108 places in all. The first multi-byte character starts at offset 51 of the filler, so
        // an insertion never splits it.
        for (std::size_t at = 0; at < 44 + 1000; at = at == 43 ? 1000 - 20 : at + 1) {
            // Past the first 64 bytes too, where four blocks are tested at once.
            std::string text = at < 44 ? filler : std::string(1000, 'p') + filler;
            text.insert(at, 1, row.c);
            const std::string head = text.substr(0, at);
            const std::string tail = text.substr(at + 1);
            boost::json::value v(text);
            EXPECT_EQ(write(v), "\"" + head + std::string(row.escaped) + tail + "\"")
                << int(row.c) << " at " << at;
            EXPECT_EQ(write(v, WriteOptions().withoutEscapingSlashes()),
                      "\"" + head + std::string(row.unescapedSlash) + tail + "\"")
                << int(row.c) << " at " << at;
        }
    }
    std::string many(4096, 'q');
    // A step of 37 moves the quote 5 places on within a block of 16, so the 111 quotes reach all
    // 16 offsets.
    for (std::size_t i = 0; i < many.size(); i += 37)
        many[i] = '"';
    const std::string written = write(boost::json::value(many));
    EXPECT_EQ(parse(written).as_string(), many);
}

// The text is checked as UTF-8 while it is escaped: every sequence, good or bad, at every place
// of a long text (across 16- and 8-byte blocks, next to escapes) is judged as the UTF-8 check
// judges it alone, and a good one is written unchanged.
TEST(JsonWriter, ChecksUTF8AnywhereInALongText) {
    const std::string_view sequences[] = {
        "\xc3\xa9",
        "\xe2\x82\xac",
        "\xf0\x9f\x98\x80",
        "\xf4\x8f\xbf\xbf",
        "\xc2\xa0\xc3\xa9",
        // Refused: overlong, surrogate, beyond U+10FFFF, cut short, lone continuations, 0xff.
        "\xc0\x80",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "\xe2\x82",
        "\xf0\x9f\x98",
        "\x80",
        "\xbf\xbf",
        "\xff",
        "\xc3\xa9\x80",
        "\xc3",
    };
    const std::string filler = "abcdefghijklmnopqrstuvwxyz\"ABCDEFGHIJ\\KLMNOPQRSTUV";
    for (const auto sequence : sequences) {
        // Judging the sequence alone is enough for the whole text: its neighbours are ASCII and
        // cannot serve as continuation bytes, so a cut e2 82 stays cut wherever it is inserted.
        const bool valid = isValidUTF8(sequence);
        for (std::size_t at = 0; at <= 44; ++at) {
            std::string text = filler;
            text.insert(at, sequence);
            // The same, in one long text, and at its very end.
            for (const std::string& whole :
                 {text, std::string(1000, 'x') + text + std::string(sequence)}) {
                const boost::json::value v(boost::json::string_view(whole.data(), whole.size()));
                SCOPED_TRACE(::testing::Message() << "at " << at << " of " << whole.size());
                if (valid) {
                    // The filler's quote and backslash need escapes, so the expected text comes
                    // from appendString; reading it back then checks the content independently.
                    std::string expected;
                    appendString(expected, whole);
                    EXPECT_EQ(write(v), expected);
                    EXPECT_EQ(parse(write(v)).as_string(), v.as_string());
                } else {
                    try {
                        write(v);
                        ADD_FAILURE() << "written";
                    } catch (const JsonError& e) {
                        EXPECT_EQ(e.errorCase(), JsonErrorCase::unencodable);
                    }
                    // A refusal must leave earlier output alone, so the buffer starts with text
                    // that has to survive the call.
                    std::string out = "kept";
                    EXPECT_FALSE(appendValidString(out, whole));
                    EXPECT_EQ(out, "kept");
                }
            }
        }
    }
}

TEST(JsonWriter, NumbersReadBackIdentically) {
    struct Case {
        double value;
        const char* text;
    };
    // The last literal has more digits than a double can hold, so the shorter 788918400.1234568
    // already names the same value.
    const Case cases[] = {{1.0, "1"},
                          {0.1, "0.1"},
                          {-2.5, "-2.5"},
                          {1e20, "1e+20"},
                          {788918400.123456789, "788918400.1234568"}};
    for (const auto& c : cases) {
        EXPECT_EQ(write(boost::json::value(c.value)), c.text);
        // Reading "1" gives an integer value, and to_number converts it; as_double would accept
        // only a value stored as a double.
        EXPECT_EQ(parse(std::string_view(c.text)).to_number<double>(), c.value);
    }
    // Integers must not pass through a double, where 18446744073709551615 would round up to
    // 18446744073709551616.
    EXPECT_EQ(write(boost::json::value(std::numeric_limits<std::uint64_t>::max())),
              "18446744073709551615");
    EXPECT_EQ(write(boost::json::value(std::numeric_limits<std::int64_t>::min())),
              "-9223372036854775808");
}

TEST(JsonWriter, RefusesWhatCannotBeWritten) {
    boost::json::object o;
    o["x"] = std::nan("");
    try {
        write(o);
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.errorCase(), JsonErrorCase::unencodable);
        EXPECT_EQ(e.path(), "x");
    }
    // In order: a byte UTF-8 never uses, an overlong slash, a cut three-byte sequence, the
    // surrogate U+D800, and U+110000, one past the last code point.
    const char* badUtf8[] = {"\xff", "\xc0\xaf", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
    for (const char* s : badUtf8)
        EXPECT_THROW(write(boost::json::value(s)), JsonError) << s;
    EXPECT_EQ(write(boost::json::value("\xf0\x9f\x98\x80")), "\"\xf0\x9f\x98\x80\"");
}

TEST(JsonWriter, TextsInPlaceWriteWhatTheTreeWouldHold) {
    const std::string slashes = "a/b \"q\" \\ \n" + std::string(20, 'x');
    const std::string cases[] = {"", "plain", slashes, std::string(4096, '"')};
    for (const auto& text : cases) {
        for (const auto& options : {WriteOptions::compact(), WriteOptions::prettySorted(),
                                    WriteOptions::compact().withoutEscapingSlashes()}) {
            boost::json::value whole = {{"z", 1}, {"data", text}, {"list", {text, 2}}};
            // Neither "unread" nor the empty text of this tree may reach the output. The entries
            // below point at its nodes, so the tree must not change before writeTo has run.
            boost::json::value stands = {{"z", 1}, {"data", "unread"}, {"list", {"", 2}}};
            const TextInPlace inPlace[] = {{&stands.at("data"), text},
                                           {&stands.at("list").at(0), text}};
            std::string out = "head";
            writeTo(out, stands, options, inPlace);
            EXPECT_EQ(out, "head" + write(whole, options)) << text.substr(0, 20);
        }
    }
    // A text that cannot be written fails with its place, as it would in the tree.
    boost::json::value stands = {{"outer", {{"data", ""}}}};
    const TextInPlace bad{&stands.at("outer").at("data"), "\xff"};
    std::string out;
    try {
        writeTo(out, stands, {}, std::span(&bad, 1));
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.errorCase(), JsonErrorCase::unencodable);
        EXPECT_EQ(e.path(), "outer.data");
    }
}

// Dates are written as seconds since 2001-01-01T00:00:00Z, which is 978307200 in Unix time, so
// 978307200.25 becomes 0.25. The UUID is read in lower case but written in upper case.
TEST(JsonValues, DateBytesUuid) {
    boost::json::object o;
    auto id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    o["id"] = fromUuid(id);
    o["data"] = fromBytes(Bytes{0, 1, 2, 0xFF});
    o["one"] = fromBytes(Bytes{'f'});
    o["at"] = fromDate(Date::fromUnixSeconds(978307200.0 + 0.25));
    EXPECT_EQ(write(o, WriteOptions::sorted()),
              R"({"at":0.25,"data":"AAEC\/w==","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
              R"("one":"Zg=="})");

    using namespace std::chrono;
    auto point = system_clock::time_point(seconds(978307200 + 86400) + milliseconds(500));
    EXPECT_EQ(Date::fromTimePoint(point).secondsSinceReference, 86400.5);
    EXPECT_EQ(Date{86400.5}.timePoint(), point);
}

// Converting a double outside an integer's range is undefined in C++, so timePoint has to settle
// these cases before it converts. NaN is neither too large nor too small and goes to the lower
// end. The last check stays in range: 4000000000 + 978307200 = 4978307200 Unix seconds.
TEST(JsonValues, DatesBeyondTheClockArePinnedToItsEnds) {
    using Clock = std::chrono::system_clock;
    struct Case {
        double seconds;
        Clock::time_point expected;
    } cases[] = {
        {1e300, Clock::time_point::max()},
        {-1e300, Clock::time_point::min()},
        {std::numeric_limits<double>::infinity(), Clock::time_point::max()},
        {std::numeric_limits<double>::quiet_NaN(), Clock::time_point::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Date{c.seconds}.timePoint(), c.expected) << c.seconds;
    // Far but reachable dates still convert exactly.
    EXPECT_EQ(Date{4'000'000'000.0}.timePoint().time_since_epoch(),
              std::chrono::seconds(4'978'307'200LL));
}

// The offset is subtracted from the local time: 14:30:05+02:00 and 10:00:05-02:30 are both
// 12:30:05Z, hence the shared 1709209805. Month 13, hour 24 and an offset without its colon are
// refused, not normalized.
TEST(JsonValues, InternetDateTime) {
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 978307200.0},
        {"1970-01-01T00:00:00Z", 0.0},
        {"2024-02-29T12:30:05Z", 1709209805.0},
        {"2024-02-29T14:30:05+02:00", 1709209805.0},
        {"2024-02-29T10:00:05-02:30", 1709209805.0},
        {"2023-02-29T12:30:05Z", std::nullopt}, // not a leap year
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-01-01T24:00:00Z", std::nullopt},
        {"2024-01-01T00:00:00", std::nullopt},    // no zone
        {"2024-01-01T00:00:00.5Z", std::nullopt}, // no fractions
        {"2024-01-01 00:00:00Z", std::nullopt},
        {"2024-01-01T00:00:00+0200", std::nullopt},
    };
    for (const auto& c : cases) {
        auto date = parseInternetDateTime(c.text);
        ASSERT_EQ(date.has_value(), c.unix.has_value()) << c.text;
        if (date) {
            EXPECT_EQ(date->unixSeconds(), *c.unix) << c.text;
        }
    }
    EXPECT_EQ(formatInternetDateTime(Date{0}), "2001-01-01T00:00:00Z");
    // The fraction is dropped, not rounded: 0.75 past second 05 still prints 05.
    EXPECT_EQ(formatInternetDateTime(Date::fromUnixSeconds(1709209805.75)), "2024-02-29T12:30:05Z");
    EXPECT_EQ(formatInternetDateTime(Date::fromUnixSeconds(-1)), "1969-12-31T23:59:59Z");
}

TEST(JsonValues, OptionalMembersAreLeftOut) {
    boost::json::object o;
    setIfPresent(o, "a", std::optional<int>(3));
    setIfPresent(o, "b", std::optional<int>());
    // Presence alone decides: this optional holds an all-zero Uuid, so the member is written,
    // converted by the function passed last.
    setIfPresent(o, "c", std::optional<Uuid>(Uuid()), fromUuid);
    EXPECT_EQ(write(o), R"({"a":3,"c":"00000000-0000-0000-0000-000000000000"})");
}

struct Point {
    int x = 0;
    boost::json::object toJSON() const { return {{"x", x}}; }
};

TEST(JsonValues, RecordsAndArraysAreWrittenThroughTheirOwnCoding) {
    boost::json::object o;
    setIfPresent(o, "point", std::optional<Point>(Point{2}));
    setIfPresent(o, "none", std::optional<Point>());
    o["points"] = toJSONArray(std::vector<Point>{{1}, {3}});
    o["names"] = arrayOf(std::vector<std::string>{"a", "b"});
    o["doubled"] = arrayOf(std::vector<int>{1, 2}, [](int n) { return 2 * n; });
    // An empty list is still written, as [], while an empty optional leaves its key out.
    o["empty"] = toJSONArray(std::vector<Point>{});
    EXPECT_EQ(write(o), R"({"point":{"x":2},"points":[{"x":1},{"x":3}],"names":["a","b"],)"
                        R"("doubled":[2,4],"empty":[]})");
}

// Only the canonical spelling is accepted. In "Zg==" the g is 100000, and its last four bits,
// which belong to no byte, are zero; h is 100001, so "Zh==" is refused. Likewise 8 ends in 00 but
// 9 in 01, which rules out "Zm9=". Padding must be complete and come last.
TEST(JsonValues, Base64IsStrict) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"", Bytes{}},
        {"Zg==", Bytes{'f'}},
        {"Zm8=", Bytes{'f', 'o'}},
        {"Zm9v", toBytes("foo")},
        {"Zg", std::nullopt},
        {"Zg=", std::nullopt},
        {"Zh==", std::nullopt},
        {"Zm9=", std::nullopt},
        {"Z===", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Zm 9", std::nullopt},
        {"Zm9-", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
    EXPECT_EQ(base64Encode(toBytes("foobar")), "Zm9vYmFy");
}

} // namespace
} // namespace pelko::json
