/*
 * Checks how JSON text becomes a value, how typed reads take fields out of it, and what the
 * resulting errors say. Most tests parse a short document, open an ObjectReader on it and read
 * members by key, while failing reads go through errorOf so that the error's case, path and key
 * can be compared. The parsed value has to stay alive while readers use it, so it is usually held
 * in a local declared before them. Later tests hold other ways of parsing (taking texts out,
 * parsing into an arena, keeping number texts) against plain parse or against the source text.
 */
#include "core/base/enum_names.h"
#include "core/json/json_number_text.h"
#include "core/json/json_reader.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <charconv>
#include <cstddef>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelko::json {
namespace {

// Runs the body and hands back the JsonError it throws as a copy. Any other exception passes
// through to the test framework. If nothing is thrown, ADD_FAILURE marks the test failed without
// stopping it, and a placeholder error lets the caller's comparisons go on. The placeholder's case
// is malformed, so a test that expects malformed depends on the recorded failure rather than on
// its own comparison.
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
    EXPECT_EQ(missing.errorCase(), JsonErrorCase::missingKey);
    EXPECT_EQ(missing.path(), "absent");

    // A null member exists, so a required read reports its type instead of calling the key
    // missing.
    auto null = errorOf([&] { r.string("present"); });
    EXPECT_EQ(null.errorCase(), JsonErrorCase::wrongType);
    EXPECT_EQ(null.path(), "present");

    // Optional forms treat both as "no value", but the reader can still tell them apart.
    EXPECT_EQ(r.optionalString("absent"), std::nullopt);
    EXPECT_EQ(r.optionalString("present"), std::nullopt);
    // contains answers whether the key is there, whatever its value, so null counts as present. It
    // is what separates the two nullopt results above.
    EXPECT_TRUE(r.contains("present"));
    EXPECT_FALSE(r.contains("absent"));

    // Both outer objects exist, so the failure belongs to the last step. Each object call extends
    // the path by a dot and its key, giving "record.inner.count", while key() holds the last part
    // alone.
    auto nested = errorOf([&] { r.object("record").object("inner").integer<int>("count"); });
    EXPECT_EQ(nested.errorCase(), JsonErrorCase::missingKey);
    EXPECT_EQ(nested.path(), "record.inner.count");
    EXPECT_EQ(nested.key(), "count");
}

// One number as JSON text, and whether each of four integer types should take it. For example 255
// fits uint8_t, exceeds the int8_t maximum of 127, and fits both 64-bit types.
struct IntegerCase {
    const char* json;
    bool accepted_u8, accepted_i8, accepted_u64, accepted_i64;
};

TEST(JsonReader, IntegersAreRangeCheckedExactly) {
    // The rows sit on the limits of the types. 9223372036854775808 is 2^63, one past int64_t but
    // fine for uint64_t, and 18446744073709551616 is 2^64, one past both. 1e2 equals 100 yet is
    // refused like 1.0, because the way a number is written decides whether it counts as an
    // integer.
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
        // Takes the read as auto because each lambda below has its own type. A refused number must
        // give outOfRange, even when it is a fraction; wrongType is kept for values that are not
        // numbers at all.
        auto check = [&](bool accepted, auto read) {
            if (accepted) {
                EXPECT_NO_THROW(read()) << c.json;
            } else {
                auto e = errorOf(read);
                EXPECT_EQ(e.errorCase(), JsonErrorCase::outOfRange) << c.json;
                EXPECT_EQ(e.key(), "n") << c.json;
            }
        };
        check(c.accepted_u8, [&] { r.integer<std::uint8_t>("n"); });
        check(c.accepted_i8, [&] { r.integer<std::int8_t>("n"); });
        check(c.accepted_u64, [&] { r.integer<std::uint64_t>("n"); });
        check(c.accepted_i64, [&] { r.integer<std::int64_t>("n"); });
    }
    // The largest uint64_t has to come back digit for digit; a detour through double would round
    // it to 2^64. The text "1" is not converted to a number, so it fails by type and not by range.
    auto root = parse(R"({"n":18446744073709551615,"s":"1"})");
    EXPECT_EQ(ObjectReader(root).integer<std::uint64_t>("n"), 18446744073709551615ull);
    EXPECT_EQ(errorOf([&] { ObjectReader(root).integer<int>("s"); }).errorCase(),
              JsonErrorCase::wrongType);
}

TEST(JsonReader, ListsNameTheElement) {
    auto root = parse(R"({"items":[{"id":1},{"id":2},{"id":"x"}]})");
    auto e = errorOf([&] {
        // The callback gets the element together with its path, here "items[2]" for the third one.
        // Opening a reader with that path is what makes the error read "items[2].id"; without it
        // the error would name "id" alone. The exception leaves list, so no partial result is
        // returned.
        ObjectReader(root).list("items", [](const boost::json::value& v, const std::string& p) {
            return ObjectReader(v, p).integer<int>("id");
        });
    });
    EXPECT_EQ(e.path(), "items[2].id");
    EXPECT_EQ(e.errorCase(), JsonErrorCase::wrongType);

    auto ok = parse(R"({"items":[3,4]})");
    // The result is a vector of whatever the callback returns, in array order.
    auto values =
        ObjectReader(ok).list("items", [](const boost::json::value& v, const std::string& p) {
            return readInteger<int>(v, p);
        });
    EXPECT_THAT(values, ::testing::ElementsAre(3, 4));
}

TEST(JsonReader, ValueForms) {
    auto root = parse(R"({"b":"AAEC/w==","u":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                          "d":1.5,"bad_b":"AAEC/w=","bad_u":"nope","kind":"steer"})");
    ObjectReader r(root);
    // The Base64 group "AAEC" gives the bytes 0, 1, 2 and "/w==" gives 0xFF. The bad variant has
    // one padding sign too few, seven characters where the length must be a multiple of four. It
    // is still a string, so the error is invalidValue and not wrongType.
    EXPECT_EQ(r.bytes("b"), (Bytes{0, 1, 2, 0xFF}));
    // Lower-case hex digits are accepted on reading, and string() gives them back in upper case.
    EXPECT_EQ(r.uuid("u").string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(r.date("d").secondsSinceReference, 1.5);
    EXPECT_EQ(errorOf([&] { r.bytes("bad_b"); }).errorCase(), JsonErrorCase::invalidValue);
    EXPECT_EQ(errorOf([&] { r.uuid("bad_u"); }).errorCase(), JsonErrorCase::invalidValue);

    enum class Kind { view, steer };
    // The table pairs each enumerator with its JSON text and serves both directions: raw looks up
    // the text, enumName the enumerator. Its size is a template argument, so adding an enumerator
    // here means changing the 2 as well. Text that matches no entry is an error that carries the
    // member's path.
    constexpr EnumNames<Kind, 2> kinds{{{Kind::view, "view"}, {Kind::steer, "steer"}}};
    EXPECT_EQ(r.raw("kind", kinds), Kind::steer);
    EXPECT_EQ(enumName(Kind::view, kinds), "view");
    EXPECT_EQ(errorOf([&] { r.raw("bad_u", kinds); }).path(), "bad_u");
}

// Every form names the offending value exactly; the path text is only built for the error, so
// each branch that builds it is pinned here, including paths too long to keep inline.
TEST(JsonReader, ErrorsNameTheValueExactly) {
    const std::string longBase(70, 'p');
    const std::string edge(63, 'e'); // "e...e.k" is 65 characters: one past the inline room
    // The members are chosen to be wrong for particular forms: "s" is a number, "n" a word, "big"
    // too large for one byte, "b" not Base64. The empty key inside an empty key lets paths with
    // empty parts be checked.
    auto root = parse(R"({"s":1,"n":"x","big":300,"f":1.5,"b":"%%","u":"nope","k":"other",
                          "o":{"inner":{"deep":{}}},"a":[{"id":1},{"id":"x"}],"nul":null,
                          "":{"":1}})");
    enum class Kind { view };
    constexpr EnumNames<Kind, 1> kinds{{{Kind::view, "view"}}};

    struct Case {
        const char* name;
        std::string base; // path the outer reader is opened with
        // The lambdas in the table take auto&, which becomes const ObjectReader& through this
        // signature, so they can call const methods only. Since the type of r is then dependent,
        // calls such as r.template integer<int> need the template keyword to compile.
        std::function<void(const ObjectReader&)> read;
        JsonErrorCase expected;
        std::string path;
        std::string key;
    };
    // An empty base adds no leading dot, so the path is "absent" and not ".absent". An error on an
    // array element itself has an empty key, as in "a[0]", whereas one on a member of an element
    // has that member's key, as in "rec.a[1].id" with "id". Empty keys still add their dots under
    // a base: "rec" followed by two empty keys gives "rec..".
    const Case cases[] = {
        {"missing at root", "", [](auto& r) { r.string("absent"); }, JsonErrorCase::missingKey,
         "absent", "absent"},
        {"missing under base", "rec", [](auto& r) { r.value("absent"); }, JsonErrorCase::missingKey,
         "rec.absent", "absent"},
        {"string", "rec", [](auto& r) { r.string("s"); }, JsonErrorCase::wrongType, "rec.s", "s"},
        {"null string", "", [](auto& r) { r.string("nul"); }, JsonErrorCase::wrongType, "nul",
         "nul"},
        {"boolean", "", [](auto& r) { r.boolean("s"); }, JsonErrorCase::wrongType, "s", "s"},
        {"number", "", [](auto& r) { r.number("n"); }, JsonErrorCase::wrongType, "n", "n"},
        {"date", "", [](auto& r) { r.date("n"); }, JsonErrorCase::wrongType, "n", "n"},
        {"bytes", "", [](auto& r) { r.bytes("b"); }, JsonErrorCase::invalidValue, "b", "b"},
        {"uuid", "", [](auto& r) { r.uuid("u"); }, JsonErrorCase::invalidValue, "u", "u"},
        {"uuid of a number", "", [](auto& r) { r.uuid("s"); }, JsonErrorCase::wrongType, "s", "s"},
        {"integer range", "", [](auto& r) { r.template integer<std::uint8_t>("big"); },
         JsonErrorCase::outOfRange, "big", "big"},
        {"integer fraction", "", [](auto& r) { r.template integer<int>("f"); },
         JsonErrorCase::outOfRange, "f", "f"},
        {"integer type", "", [](auto& r) { r.template integer<int>("n"); },
         JsonErrorCase::wrongType, "n", "n"},
        {"raw", "", [&](auto& r) { r.raw("k", kinds); }, JsonErrorCase::invalidValue, "k", "k"},
        {"array", "", [](auto& r) { r.array("o"); }, JsonErrorCase::wrongType, "o", "o"},
        {"object", "", [](auto& r) { r.object("s"); }, JsonErrorCase::wrongType, "s", "s"},
        {"optional string", "", [](auto& r) { r.optionalString("s"); }, JsonErrorCase::wrongType,
         "s", "s"},
        {"optional boolean", "", [](auto& r) { r.optionalBoolean("s"); }, JsonErrorCase::wrongType,
         "s", "s"},
        {"optional number", "", [](auto& r) { r.optionalNumber("n"); }, JsonErrorCase::wrongType,
         "n", "n"},
        {"optional bytes", "", [](auto& r) { r.optionalBytes("b"); }, JsonErrorCase::invalidValue,
         "b", "b"},
        {"optional uuid", "", [](auto& r) { r.optionalUuid("u"); }, JsonErrorCase::invalidValue,
         "u", "u"},
        {"optional date", "", [](auto& r) { r.optionalDate("n"); }, JsonErrorCase::wrongType, "n",
         "n"},
        {"optional integer", "", [](auto& r) { r.template optionalInteger<std::int8_t>("big"); },
         JsonErrorCase::outOfRange, "big", "big"},
        {"optional raw", "", [&](auto& r) { r.optionalRaw("k", kinds); },
         JsonErrorCase::invalidValue, "k", "k"},
        {"optional object", "", [](auto& r) { r.optionalObject("s"); }, JsonErrorCase::wrongType,
         "s", "s"},
        {"nested objects", "rec",
         [](auto& r) { r.object("o").object("inner").object("deep").boolean("x"); },
         JsonErrorCase::missingKey, "rec.o.inner.deep.x", "x"},
        {"nested optional object", "",
         [](auto& r) { r.optionalObject("o")->optionalObject("inner")->string("x"); },
         JsonErrorCase::missingKey, "o.inner.x", "x"},
        {"list element", "rec",
         [](auto& r) {
             r.list("a", [](const boost::json::value& v, const std::string& p) {
                 return ObjectReader(v, p).template integer<int>("id");
             });
         },
         JsonErrorCase::wrongType, "rec.a[1].id", "id"},
        {"list of another type", "", [](auto& r) { r.list("a", readString); },
         JsonErrorCase::wrongType, "a[0]", ""},
        {"list that is no array", "", [](auto& r) { r.list("o", readString); },
         JsonErrorCase::wrongType, "o", "o"},
        {"strings of another type", "rec", [](auto& r) { r.strings("a"); },
         JsonErrorCase::wrongType, "rec.a[0]", ""},
        {"optional strings of another type", "", [](auto& r) { r.optionalStrings("a"); },
         JsonErrorCase::wrongType, "a[0]", ""},
        {"strings that are no array", "", [](auto& r) { r.strings("o"); }, JsonErrorCase::wrongType,
         "o", "o"},
        {"long base", longBase, [](auto& r) { r.string("s"); }, JsonErrorCase::wrongType,
         longBase + ".s", "s"},
        {"long base, nested", longBase, [](auto& r) { r.object("o").object("inner").string("x"); },
         JsonErrorCase::missingKey, longBase + ".o.inner.x", "x"},
        {"nested past the inline room", edge, [](auto& r) { r.object("o").number("n"); },
         JsonErrorCase::missingKey, edge + ".o.n", "n"},
        {"empty keys", "", [](auto& r) { r.object("").string(""); }, JsonErrorCase::wrongType, "",
         ""},
        {"empty key under base", "rec", [](auto& r) { r.object("").object(""); },
         JsonErrorCase::wrongType, "rec..", ""},
        {"pathOf passed on", "rec", [](auto& r) { readBool(r.value("s"), r.pathOf("s")); },
         JsonErrorCase::wrongType, "rec.s", "s"},
    };
    // The base is only a prefix for error texts and need not exist in the document: the root here
    // has no member "rec", yet opening the reader as "rec" gives "rec.s".
    for (const auto& c : cases) {
        ObjectReader r(root, c.base);
        auto e = errorOf([&] { c.read(r); });
        EXPECT_EQ(e.errorCase(), c.expected) << c.name;
        EXPECT_EQ(e.path(), c.path) << c.name;
        EXPECT_EQ(e.key(), c.key) << c.name;
    }

    // The readable description carries the full path and the type that was asked for.
    auto e = errorOf([&] { ObjectReader(root, "rec").object("o").string("inner"); });
    EXPECT_EQ(e.description(),
              R"(The value of "rec.o.inner" has the wrong type: expected a string.)");
}

// A reader keeps its own copy of its path: it may outlive the string it was opened with and the
// reader it was opened from (returned from a function, kept in an optional).
TEST(JsonReader, ReadersOwnTheirPath) {
    auto root = parse(R"({"inner":{"leaf":{"x":1}},"items":[{"x":1}]})");
    const std::string longBase(80, 'q');
    // Both lengths are run because short paths are kept inline and long ones are not, so copying
    // and lifetime have to hold for either form.
    for (const std::string& base : {std::string("short"), longBase}) {
        // The string passed in is a temporary that is gone once the lambda returns, so the path
        // checks below would read dead memory if the reader kept a view of it.
        auto opened = [&] { return ObjectReader(root, std::string(base)); }();
        auto child = [&] {
            ObjectReader parent(root, std::string(base));
            return parent.object("inner");
        }();
        auto optional = [&] {
            ObjectReader parent(root, std::string(base));
            return parent.optionalObject("inner");
        }();
        // At the end of the block both leaf and its parent are destroyed, and the copy has to
        // carry on alone. The root outlives them all, which is why values can still be read
        // through the copy afterwards.
        std::optional<ObjectReader> copied;
        {
            ObjectReader parent(root, std::string(base));
            auto leaf = parent.object("inner").object("leaf");
            copied = leaf;
        }
        EXPECT_EQ(opened.path(), base);
        EXPECT_EQ(child.path(), base + ".inner");
        EXPECT_EQ(child.pathOf("leaf"), base + ".inner.leaf");
        EXPECT_EQ(errorOf([&] { opened.string("x"); }).path(), base + ".x");
        EXPECT_EQ(errorOf([&] { child.string("leaf"); }).path(), base + ".inner.leaf");
        ASSERT_TRUE(optional.has_value());
        EXPECT_EQ(errorOf([&] { optional->boolean("gone"); }).path(), base + ".inner.gone");
        EXPECT_EQ(errorOf([&] { copied->string("x"); }).path(), base + ".inner.leaf.x");
        EXPECT_EQ(copied->integer<int>("x"), 1);

        // Copies and assignments between short and long paths keep each their own text.
        ObjectReader assigned(root);
        // First a longer path replaces an empty one, then "other" replaces that. The last check
        // shows that overwriting the target left the source of the first assignment unchanged.
        assigned = *copied;
        EXPECT_EQ(assigned.path(), base + ".inner.leaf");
        assigned = ObjectReader(root, "other");
        EXPECT_EQ(assigned.path(), "other");
        EXPECT_EQ(copied->path(), base + ".inner.leaf");
    }
    EXPECT_EQ(ObjectReader(root).path(), "");
    EXPECT_EQ(ObjectReader(root).pathOf("inner"), "inner");
}

// The element path handed to the callback is exact for each element, across index widths.
TEST(JsonReader, ListPathsFollowTheIndex) {
    boost::json::array items;
    // Twelve elements take the index from one digit to two, so the step from "[9]" to "[10]" is
    // covered.
    for (int i = 0; i < 12; ++i)
        items.emplace_back(i);
    boost::json::object holder;
    holder["items"] = items;
    boost::json::value root = {{"holder", holder}};
    const std::string longBase(90, 'l');
    for (const std::string& base : {std::string(), std::string("rec"), longBase}) {
        std::vector<std::string> seen;
        auto values = ObjectReader(root, base)
                          .object("holder")
                          .list("items", [&](const boost::json::value& v, std::string_view p) {
                              // Copies the path at once, because the view need not stay valid
                              // after the callback returns.
                              seen.emplace_back(p);
                              return readInteger<int>(v, p);
                          });
        ASSERT_EQ(values.size(), 12u);
        EXPECT_EQ(values[11], 11);
        // With an empty base joinKey puts no dot in front, so the stem is "holder.items"; with
        // "rec" it is "rec.holder.items".
        const std::string stem = joinKey(base, "holder.items");
        EXPECT_EQ(seen.front(), stem + "[0]");
        EXPECT_EQ(seen[9], stem + "[9]");
        EXPECT_EQ(seen[10], stem + "[10]");
        EXPECT_EQ(seen.back(), stem + "[11]");
        EXPECT_EQ(joinIndex(stem, 11), stem + "[11]");
    }
    // The parsed document is a temporary that lives to the end of the full expression, long enough
    // for this read. An empty array gives an empty list and does not call the callback.
    EXPECT_TRUE(ObjectReader(parse(R"({"e":[]})")).list("e", readString).empty());
}

TEST(JsonReader, LooksUpKeysInObjectsOfEverySize) {
    // Boost.JSON searches small objects one member after another and larger ones through a hash
    // table, so lookups are tried across many sizes. The member "n" is added on top of the count.
    for (int members : {3, 18, 19, 40, 64, 65, 200}) {
        boost::json::object o;
        for (int i = 0; i < members; ++i)
            o["k" + std::to_string(i)] = i;
        o["n"] = nullptr;
        const ObjectReader r(o);
        for (int i = 0; i < members; ++i)
            ASSERT_EQ(r.integer<int>("k" + std::to_string(i)), i) << members;
        // Near misses must not match: the number just past the last key, the bare prefix "k", and
        // "k00" beside "k0". find reports a miss with a null pointer instead of throwing.
        EXPECT_EQ(r.find("k" + std::to_string(members)), nullptr) << members;
        EXPECT_EQ(r.find("k"), nullptr);
        EXPECT_FALSE(r.contains("k00"));
        EXPECT_TRUE(r.contains("n"));
        EXPECT_EQ(r.optionalValue("n"), nullptr); // null reads as absent
        EXPECT_EQ(r.optionalList("absent", readString), std::nullopt);
        EXPECT_EQ(r.optionalList("n", readString), std::nullopt);
        EXPECT_EQ(r.optionalStrings("absent"), std::nullopt);
        EXPECT_EQ(r.optionalStrings("n"), std::nullopt);
    }
    const auto lists = parse(R"({"a":["x","y"],"b":[1]})");
    EXPECT_EQ(ObjectReader(lists).optionalList("a", readString),
              (std::vector<std::string>{"x", "y"}));
    // The optional part covers the list as a whole, absent or null. Once an array is there, a bad
    // element throws just as it does in list.
    EXPECT_EQ(errorOf([&] { ObjectReader(lists).optionalList("b", readString); }).path(), "b[0]");
    const auto strings = parse(R"({"a":["x","y"],"e":[],"m":["x",2]})");
    EXPECT_EQ(ObjectReader(strings).strings("a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(ObjectReader(strings).optionalStrings("a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(ObjectReader(strings).strings("e").empty());
    EXPECT_EQ(errorOf([&] { ObjectReader(strings).strings("m"); }).path(), "m[1]");
}

TEST(JsonReader, MalformedTextIsRefused) {
    // Parsing is strict JSON: trailing commas, single quotes and comments are refused although
    // some parsers allow them. The last entry holds a byte that cannot occur in UTF-8.
    const char* bad[] = {"", "{", "{\"a\":1,}", "[1 2]", "{'a':1}", "// c\n{}", "\"\xff\""};
    for (const char* text : bad)
        EXPECT_EQ(errorOf([&] { parse(std::string_view(text)); }).errorCase(),
                  JsonErrorCase::malformed)
            << text;
}

TEST(JsonReader, NumbersBeyondTheDoubleRangeAreRefusedWithTheirPath) {
    // Read as infinities they could never be written back.
    const std::pair<const char*, const char*> refused[] = {
        {"1e400", ""},
        {R"({"a":[1,-1e400]})", "a[1]"},
        {R"({"a":{"b":1E+999}})", "a.b"},
        {R"([[0,{"x":2e308}]])", "[0][1].x"},
    };
    for (const auto& [text, path] : refused) {
        // The unary plus turns each lambda into a plain function pointer. The braced list needs
        // elements of one type, and two lambdas never share theirs.
        for (auto read : {+[](std::string_view t) { parse(t); },
                          +[](std::string_view t) { parseKeepingNumberText(t); }}) {
            const JsonError error = errorOf([&] { read(text); });
            EXPECT_EQ(error.errorCase(), JsonErrorCase::outOfRange) << text;
            EXPECT_EQ(error.path(), path) << text;
        }
    }
    // The largest finite double must still be accepted, so the limit lies between it and the 2e308
    // refused above.
    EXPECT_EQ(parse("1.7976931348623157e308").get_double(), 1.7976931348623157e308);
    EXPECT_EQ(parse("1e-400").get_double(), 0.0); // underflow is a representable zero
}

TEST(JsonReader, DoublesAreTheNearestToTheirText) {
    // Each of these read one step off with the library's own fast parsing; a saved date has to
    // read back as the value that was written.
    const double exact[] = {902429807.6890763, 1579303939.0129673, 7.889184333333333e62};
    for (double d : exact) {
        char text[32];
        // to_chars writes the shortest text that reads back as the same double and adds no
        // terminating zero, so the string is built from the two ends.
        auto end = std::to_chars(text, text + sizeof text, d).ptr;
        const std::string written(text, end);
        EXPECT_EQ(parse(written).get_double(), d) << written;
        // Places the number inside an array within an object and again later at the top level,
        // under the same key "at". The outer key contains "/" and "~", which JSON Pointer has to
        // escape, so a place looked up by pointer is tested too.
        auto nested = parse(R"({"a/b~":[true,{"at":)" + written + R"(}],"at":)" + written + "}");
        EXPECT_EQ(nested.at("a/b~").at(1).at("at").get_double(), d) << written;
        EXPECT_EQ(nested.at("at").get_double(), d) << written;
    }
    // A repeated key keeps the value the parser kept, rounded from its own text.
    EXPECT_EQ(parse(R"({"a":1579303939.0129673,"a":902429807.6890763})").at("a").get_double(),
              902429807.6890763);
    // An integer too large for 64 bits is read as a double, and it too must be the nearest one.
    // The element before it checks that the right array position is corrected.
    EXPECT_EQ(parse("[1,12345678901234567890123]").at(1).get_double(), 1.2345678901234568e22);
}

// A text that needs escapes all through it, of about `size` bytes, and the same text written as
// JSON.
std::pair<std::string, std::string> escapedText(std::size_t size) {
    std::string text;
    std::string json = "\"";
    const std::pair<std::string_view, std::string_view> pieces[] = {
        {"plain words ", "plain words "},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\n\t", "\\n\\t"},
        {"\xc3\xa9", "\\u00e9"},
        {"\xf0\x9f\x98\x80", "\\ud83d\\ude00"},
        {"/", "\\/"},
        {"\x01", "\\u0001"},
        {"\xe2\x82\xac", "\xe2\x82\xac"}};
    // Goes round the pieces, adding to both strings in step so that they stay the same text.
    // Pieces are added whole, so the result can pass the requested size by a few bytes.
    for (std::size_t i = 0; text.size() < size; ++i) {
        const auto& [raw, written] = pieces[i % std::size(pieces)];
        text += raw;
        json += written;
    }
    return {text, json + "\""};
}

// What `parse` makes of a document: its value, or the error it refused it with.
struct ParseOutcome {
    // Exactly one of the two is set, so a test may read the error once it knows there is no value.
    std::optional<boost::json::value> value;
    std::optional<JsonError> error;
};
ParseOutcome parseOutcome(const std::string& document) {
    try {
        return {parse(document), std::nullopt};
    } catch (const JsonError& e) {
        return {std::nullopt, e};
    }
}

TEST(JsonReader, TakingTextsReadsEveryDocumentAsParseDoes) {
    const auto [longText, longJson] = escapedText(20000);
    const std::string plain(100000, 'p');
    // The order matters: texts[i] in the result belongs to kKeys[i].
    constexpr std::string_view kKeys[] = {"text", "data", "the key"};
    const std::string documents[] = {
        R"({"text":"abc","other":"kept"})",
        R"({"text":"","data":"","n":1})",
        "{\"text\":" + longJson + ",\"data\":\"" + plain + "\"}",
        "{\"the key\":" + longJson + "}",
        // A key written with escapes is the same key.
        R"({"te\u0078t":"escaped key","th\u0065 key":"x"})",
        // The last of a repeated key counts, taken or not.
        R"({"text":"first","text":1})",
        R"({"text":1,"text":"second"})",
        R"({"text":"first","text":"second"})",
        R"({"text":"first","text":{"text":"inner"}})",
        R"({"text":"first","text":null})",
        R"({"text":["a"],"data":true,"the key":false})",
        // Only the top level's own members.
        R"({"inner":{"text":"nested","data":["text"]},"list":[{"text":"x"}]})",
        R"([{"text":"in an array"},"text"])",
        R"("text")",
        "null",
        // Doubles are rounded from the text as parse rounds them.
        R"({"text":"1579303939.0129673","n":1579303939.0129673,"m":[0.1,2e-3]})",
        // Refused alike.
        "",
        R"({"text":"abc)",
        R"({"text":"a\x"})",
        "{\"text\":\"\xff\"}",
        "{\"text\":\"a\x01\"}",
        R"({"text":"a"} x)",
        R"({"text":"a"}})",
        R"({"text" "a"})",
        R"({"text":"a",})",
        R"({"text":"a","n":[1,-1e400]})",
        R"({"n":{"m":1E+999},"text":"a"})",
        std::string(70, '[') + std::string(70, ']'),
        "{\"text\":\"" + std::string(10000, 'x') + "\\u12\"}",
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document.substr(0, 80));
        // Computed before the try block, and parseOutcome catches its own JsonError, so one caught
        // below comes from parseTakingTexts.
        const auto [expected, expectedError] = parseOutcome(document);
        try {
            auto taken = parseTakingTexts(document, kKeys);
            ASSERT_TRUE(expected) << "refused only when taking: " << expectedError->what();
            ASSERT_EQ(taken.texts.size(), std::size(kKeys));
            // Each taken text stands where the value holds an empty string; put back, the value
            // is the parsed one.
            for (std::size_t i = 0; i < std::size(kKeys); ++i) {
                // A key without a taken text needs no repair, but its value must have been left in
                // place, since the whole document is compared below. In {"text":"first","text":1}
                // nothing is taken and the member stays 1.
                if (!taken.texts[i])
                    continue;
                auto& place = taken.value.as_object().at(kKeys[i]);
                EXPECT_EQ(place, boost::json::value(""));
                place = boost::json::string(*taken.texts[i]);
            }
            EXPECT_EQ(taken.value, *expected);
            // Boost's own parser reads the same value where no double is rounded.
            if (document.find('.') == std::string::npos) {
                EXPECT_EQ(taken.value, boost::json::parse(document));
            }
        } catch (const JsonError& e) {
            ASSERT_TRUE(expectedError) << "refused only when taking: " << e.what();
            EXPECT_EQ(e.errorCase(), expectedError->errorCase());
            EXPECT_EQ(e.path(), expectedError->path());
            EXPECT_EQ(e.detail(), expectedError->detail());
        }
    }
    // The texts themselves, and a depth limit kept as parse keeps it.
    auto taken = parseTakingTexts("{\"text\":" + longJson + ",\"data\":\"" + plain + "\"}", kKeys);
    EXPECT_EQ(taken.take("text"), longText);
    // take moves the text out, so a second call for the same key finds nothing. A requested key
    // that the document lacks and a key never requested give the same nullopt.
    EXPECT_EQ(taken.take("text"), std::nullopt);
    EXPECT_EQ(taken.take("data"), plain);
    EXPECT_EQ(taken.take("the key"), std::nullopt);
    EXPECT_EQ(taken.take("unasked"), std::nullopt);
    // The object and three arrays make four levels, so a limit of 3 refuses the document and a
    // limit of 4 accepts it.
    const std::string deep = R"({"text":"t","a":[[[1]]]})";
    EXPECT_EQ(errorOf([&] { parseTakingTexts(deep, kKeys, {.maxDepth = 3}); }).detail(),
              errorOf([&] { parse(deep, {.maxDepth = 3}); }).detail());
    EXPECT_EQ(parseTakingTexts(deep, kKeys, {.maxDepth = 4}).take("text"), "t");
}

TEST(JsonReader, ParsingIntoAGivenStorageReadsAsParseDoes) {
    // A small arena, so that the longer documents also go past its first block.
    alignas(std::max_align_t) unsigned char buffer[256];
    const std::string documents[] = {
        R"({"target":{"host":"aGk="},"first":{"sequence":10,"line":0},"pending":false})",
        R"({"n":1579303939.0129673,"list":[0.1,2e-3,"x"]})",
        "{\"long\":\"" + std::string(5000, 'x') + "\"}",
        R"({"a":[1,-1e400]})",
        "{",
        std::string(70, '[') + std::string(70, ']'),
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document.substr(0, 80));
        // A new arena over the same buffer for each document. The value is declared in the inner
        // scope and so is destroyed first, as it must be, because its memory belongs to the arena.
        boost::json::monotonic_resource arena(buffer, sizeof buffer);
        const auto [expected, expectedError] = parseOutcome(document);
        try {
            // The json:: qualifier is needed: the arena pointer's type belongs to boost::json, so
            // an unqualified call would also bring in Boost's own parse through argument-dependent
            // lookup.
            const boost::json::value value = json::parse(document, &arena);
            ASSERT_TRUE(expected) << "refused only in the arena: " << expectedError->what();
            EXPECT_EQ(value, *expected);
            // Equality ignores where a value is stored, so this separately checks that the result
            // was built in the arena and not in default storage.
            EXPECT_EQ(value.storage().get(), &arena);
        } catch (const JsonError& e) {
            ASSERT_TRUE(expectedError) << "refused only in the arena: " << e.what();
            EXPECT_EQ(e.errorCase(), expectedError->errorCase());
            EXPECT_EQ(e.path(), expectedError->path());
        }
    }
}

TEST(JsonReader, TranslatingTurnsJsonErrorIntoTheAreaError) {
    struct AreaError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    auto root = parse("{}");
    // The second function maps the caught JsonError to the exception that is thrown in its place.
    // When the body succeeds, as below, its result passes straight through.
    EXPECT_THROW(translating([&] { return ObjectReader(root).string("x"); },
                             [](const JsonError& e) { return AreaError(e.path()); }),
                 AreaError);
    EXPECT_EQ(translating([] { return 7; }, [](const JsonError& e) { return AreaError(e.path()); }),
              7);
}

TEST(JsonNumberText, KeepsTheTextAsWritten) {
    auto doc = parseKeepingNumberText(
        R"({"a":[1.50,2,{"b/c":-0.0e0}],"big":123456789012345678901234567890,"s":"7","t~":3})");
    // Texts are looked up by JSON Pointer, where "/" inside a key is written "~1" and "~" is
    // written "~0". A double would lose the trailing zero of 1.50 and most digits of the big
    // number. The string "7" is no number and has no text, and keeping texts does not change the
    // values: 2 is still an int64.
    EXPECT_EQ(doc.numberText("/a/0"), "1.50");
    EXPECT_EQ(doc.numberText("/a/1"), "2");
    EXPECT_EQ(doc.numberText("/a/2/b~1c"), "-0.0e0");
    EXPECT_EQ(doc.numberText("/big"), "123456789012345678901234567890");
    EXPECT_EQ(doc.numberText("/t~0"), "3");
    EXPECT_EQ(doc.numberText("/s"), std::nullopt);
    EXPECT_TRUE(doc.value.at_pointer("/a/1").is_int64());
}

TEST(JsonNumberText, RepeatedKeyKeepsTheTextOfTheValueKept) {
    auto doc = parseKeepingNumberText(R"({"a":1.50,"a":2.0})");
    EXPECT_EQ(doc.value.at_pointer("/a").get_double(), 2.0);
    EXPECT_EQ(doc.numberText("/a"), "2.0");

    doc = parseKeepingNumberText(R"({"a":{"x":1},"a":3})");
    EXPECT_EQ(doc.numberText("/a"), "3");
    // When the later value replaces an object, the texts recorded beneath it have to go too, or a
    // pointer would answer for a member that no longer exists. The next document checks the
    // reverse, where a number gives way to an object.
    EXPECT_EQ(doc.numberText("/a/x"), std::nullopt);

    doc = parseKeepingNumberText(R"({"a":5,"a":{"x":1.0}})");
    EXPECT_EQ(doc.numberText("/a"), std::nullopt);
    EXPECT_EQ(doc.numberText("/a/x"), "1.0");

    // Keys that merely start alike keep their texts.
    doc = parseKeepingNumberText(R"({"a":[1],"a!":2,"ab":{"c":4},"a":[7]})");
    // Dropping the texts under "/a" has to stop at whole path parts: "/a!" and "/ab/c" begin with
    // the same characters but are not below it. In character order "!" comes before "/" and "b"
    // after it, so neighbours on both sides are covered.
    EXPECT_EQ(doc.numberText("/a/0"), "7");
    EXPECT_EQ(doc.numberText("/a!"), "2");
    EXPECT_EQ(doc.numberText("/ab/c"), "4");
}

} // namespace
} // namespace pelko::json
