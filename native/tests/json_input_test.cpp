/*
 * Checks which JSON texts, UTF-8 bytes and identifiers are accepted, and with which code the
 * others are refused. The fixture's parse() builds a value tree in scratch memory that the fixture
 * owns, and the tests read the tree through its root, so a tree must be used before the next
 * parse(). Fixed tables pin single rules, with the order in which faults are reported. Two tests
 * compare answers instead: the UTF-8 validators against a model on generated sequences, and the
 * line parse against a plain parse followed by a separate check for repeated names, over a range
 * of scratch sizes.
 */
#include "native/src/json_input_internal.h"
#include "native/src/utf8_state.h"
#include "native/testing/utf8_model.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/identifier.h>
#include <pelko/json_input.h>
#include <string>
#include <vector>

namespace {

// Outcome of one parse. Look at error before following root: the pointer starts as null and is
// whatever the call left in it. It refers to memory of the fixture, not to anything owned here, so
// copying a Parsed does not copy the tree.
struct Parsed {
    uint32_t error;
    const pelko_json_value* root;
};

class JsonInput : public testing::Test {
  protected:
    // Sizes the scratch from the length of the text, so that running out of memory does not hide
    // the code a test is after. assign() rewrites the buffer and may move it, which ends the life
    // of the tree from an earlier call.
    Parsed parse(const std::string& text) {
        scratch.assign(pelko_json_scratch_bound(text.size()) + 64, 0);
        const pelko_json_value* root = nullptr;
        const uint32_t error = pelko_json_parse(scratch.data(), scratch.size(),
                                                reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<ptrdiff_t>(text.size()), &root);
        return {error, root};
    }
    // A member and not a local of parse(), because the returned root is used after parse() has
    // ended.
    std::vector<uint8_t> scratch;
};

// The object counts as the first level, so nested(3) gives {"a":[[]]}: one object and two arrays.
// Use a depth of 2 or more for valid JSON; 1 leaves the member without a value, and 0 would turn
// into a huge string length.
std::string nested(int depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Besides the single rules, the rows fix which fault is reported when a text has several: nesting
// comes before syntax, and so does bad UTF-8, as the truncated row shows, whose string and object
// are also never closed.
TEST_F(JsonInput, SizeDepthAndShapeRules) {
    struct Row {
        const char* name;
        std::string text;
        uint32_t error;
    };
    // The cut positions follow from nested(): its first five characters are {"a": and are replaced
    // by a prefix holding the bad number 01. For nested(33), the first 40 characters are those
    // five, all 32 opening brackets and three closing ones, so the full depth is reached although
    // the text stops early.
    const Row rows[] = {
        {"empty", "", PELKO_JSON_BAD_SIZE},
        {"object", R"({"a":1})", 0},
        {"32 levels", nested(32), 0},
        {"33 levels", nested(33), PELKO_JSON_TOO_DEEP},
        {"close first", "]{}", PELKO_JSON_UNBALANCED},
        // The nesting is reported before a fault the parser meets first.
        {"33 levels after a syntax fault", "{\"b\":01,\"a\":" + nested(33).substr(5),
         PELKO_JSON_TOO_DEEP},
        {"close after a syntax fault", R"({"a":01}])", PELKO_JSON_UNBALANCED},
        {"33 levels unterminated", nested(33).substr(0, 40), PELKO_JSON_TOO_DEEP},
        {"brackets in strings", R"({"a":"[[[[\"]]]]}}}"})", 0},
        {"escaped backslash ends string", R"({"a":"\\"})", 0},
        {"top-level array", "[1]", PELKO_JSON_NOT_OBJECT},
        {"top-level string", "\"x\"", PELKO_JSON_NOT_OBJECT},
        {"not utf8", "{\"a\":\"\xff\"}", PELKO_JSON_NOT_UTF8},
        {"overlong utf8", "{\"a\":\"\xc0\xaf\"}", PELKO_JSON_NOT_UTF8},
        {"surrogate in utf8", "{\"a\":\"\xed\xa0\x80\"}", PELKO_JSON_NOT_UTF8},
        {"truncated utf8", "{\"a\":\"\xe2\x82", PELKO_JSON_NOT_UTF8},
        {"trailing comma", R"({"a":1,})", PELKO_JSON_SYNTAX},
        {"unterminated", R"({"a":1)", PELKO_JSON_SYNTAX},
        {"trailing text", R"({} x)", PELKO_JSON_SYNTAX},
        {"leading zero", R"({"a":01})", PELKO_JSON_SYNTAX},
        {"bare word", R"({"a":nul})", PELKO_JSON_SYNTAX},
        {"control char", "{\"a\":\"\x01\"}", PELKO_JSON_SYNTAX},
        {"lone low surrogate", R"({"a":"\udc00"})", PELKO_JSON_SYNTAX},
        {"high surrogate alone", R"({"a":"\ud800x"})", PELKO_JSON_SYNTAX},
        {"bad escape", R"({"a":"\q"})", PELKO_JSON_SYNTAX},
        {"single quotes", R"({'a':1})", PELKO_JSON_SYNTAX},
        {"white space", " \t\r\n{ \"a\" : [ 1 , 2 ] } \n", 0},
    };
    for (const auto& row : rows) {
        // Many rows expect the same code, so a failure has to carry the row's name to be found.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text).error, row.error);
    }
}

TEST_F(JsonInput, OneMebibyteExactly) {
    // The wrapping takes 8 bytes, six before the string's content and two after it, so this text
    // fills the limit to the byte.
    std::string text = "{\"a\":\"" + std::string(PELKO_JSON_MAX_INPUT - 8, 'x') + "\"}";
    ASSERT_EQ(text.size(), PELKO_JSON_MAX_INPUT);
    EXPECT_EQ(parse(text).error, 0u);
    // Position 6 is the first byte inside the string. The text stays well formed and is one byte
    // too long, which leaves its size as the sole reason for refusal.
    text.insert(6, "y");
    EXPECT_EQ(parse(text).error, PELKO_JSON_BAD_SIZE);
}

TEST_F(JsonInput, MembersAndValues) {
    const auto parsed =
        parse(R"({"s":"a\u00e9\ud83d\ude00\n","n":-12,"big":18446744073709551616,"f":1.5e3,)"
              R"("t":true,"z":null,"arr":[1,"x",{}],"s":"second"})");
    ASSERT_EQ(parsed.error, 0u);
    const uint8_t* text = nullptr;
    ptrdiff_t length = 0;
    ASSERT_EQ(pelko_json_string_member(parsed.root, reinterpret_cast<const uint8_t*>("s"), 1, &text,
                                       &length),
              0u);
    // The first of two equal names wins; escapes are decoded to UTF-8.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), length),
              "a\xc3\xa9\xf0\x9f\x98\x80\n");
    // A member that exists with another type gets a different code from one that is absent. The
    // next lookup, with a capital S, is absent because names are compared with regard to case.
    EXPECT_EQ(pelko_json_string_member(parsed.root, reinterpret_cast<const uint8_t*>("n"), 1, &text,
                                       &length),
              PELKO_JSON_NOT_STRING);
    EXPECT_EQ(pelko_json_string_member(parsed.root, reinterpret_cast<const uint8_t*>("S"), 1, &text,
                                       &length),
              PELKO_JSON_MISSING);
    const pelko_json_value* member = nullptr;
    ASSERT_EQ(
        pelko_json_object_member(parsed.root, reinterpret_cast<const uint8_t*>("n"), 1, &member),
        0u);
    EXPECT_EQ(pelko_json_kind(member), PELKO_JSON_INTEGER);
    EXPECT_EQ(pelko_json_integer(member), -12);
    ASSERT_EQ(
        pelko_json_object_member(parsed.root, reinterpret_cast<const uint8_t*>("big"), 3, &member),
        0u);
    // A number too large for 64 bits is still valid JSON, so it gets a kind of its own and does
    // not fail the parse.
    EXPECT_EQ(pelko_json_kind(member), PELKO_JSON_BIG_INTEGER);
    ASSERT_EQ(
        pelko_json_object_member(parsed.root, reinterpret_cast<const uint8_t*>("f"), 1, &member),
        0u);
    // The spelling decides the kind, not the value: 1.5e3 equals 1500 and is still a float.
    EXPECT_EQ(pelko_json_kind(member), PELKO_JSON_FLOAT);
    ASSERT_EQ(
        pelko_json_object_member(parsed.root, reinterpret_cast<const uint8_t*>("arr"), 3, &member),
        0u);
    EXPECT_EQ(pelko_json_count(member), 3u);
    // Elements are reached by stepping from one to the next, so reading the second one goes
    // through the first.
    const pelko_json_value* element = pelko_json_first(member);
    EXPECT_EQ(pelko_json_integer(element), 1);
    element = pelko_json_next(element);
    EXPECT_EQ(pelko_json_kind(element), PELKO_JSON_STRING);
    // Asking a member of an array value.
    EXPECT_EQ(pelko_json_object_member(member, reinterpret_cast<const uint8_t*>("x"), 1, &element),
              PELKO_JSON_NOT_OBJECT);
    // Both members named "s" are counted, although a lookup by name finds just the first: s, n,
    // big, f, t, z, arr and s make 8.
    EXPECT_EQ(pelko_json_count(parsed.root), 8u);
}

TEST_F(JsonInput, IntegerLimits) {
    // The two ends of the signed range are not symmetric. 9223372036854775808 fits with a minus
    // sign and is one too large without it, so the range check has to take the sign into account.
    const auto parsed = parse(R"({"max":9223372036854775807,"min":-9223372036854775808,)"
                              R"("over":9223372036854775808,"negzero":-0})");
    ASSERT_EQ(parsed.error, 0u);
    const pelko_json_value* v = nullptr;
    pelko_json_object_member(parsed.root, reinterpret_cast<const uint8_t*>("max"), 3, &v);
    EXPECT_EQ(pelko_json_integer(v), INT64_MAX);
    pelko_json_object_member(parsed.root, reinterpret_cast<const uint8_t*>("min"), 3, &v);
    EXPECT_EQ(pelko_json_integer(v), INT64_MIN);
    pelko_json_object_member(parsed.root, reinterpret_cast<const uint8_t*>("over"), 4, &v);
    EXPECT_EQ(pelko_json_kind(v), PELKO_JSON_BIG_INTEGER);
    pelko_json_object_member(parsed.root, reinterpret_cast<const uint8_t*>("negzero"), 7, &v);
    EXPECT_EQ(pelko_json_kind(v), PELKO_JSON_INTEGER);
    // Minus zero stays an integer and loses its sign, since a 64-bit integer has one zero.
    EXPECT_EQ(pelko_json_integer(v), 0);
}

TEST_F(JsonInput, ArgumentsAndScratch) {
    const std::string text = R"({"a":[1,2,3,4,5,6,7,8]})";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const pelko_json_value* root = nullptr;
    // The text is short, but its tree has ten values: the object, the array and eight numbers.
    // They do not fit in 64 bytes, and the call must say so without writing past the end.
    uint8_t small[64];
    EXPECT_EQ(
        pelko_json_parse(small, sizeof small, bytes, static_cast<ptrdiff_t>(text.size()), &root),
        PELKO_JSON_SCRATCH_FULL);
    // A null pointer is refused when the length beside it is not zero. This call and the next two
    // put the null in the text, the result and the scratch in turn.
    EXPECT_EQ(pelko_json_parse(small, sizeof small, nullptr, 5, &root), PELKO_JSON_BAD_ARGUMENT);
    EXPECT_EQ(pelko_json_parse(small, sizeof small, bytes, 5, nullptr), PELKO_JSON_BAD_ARGUMENT);
    EXPECT_EQ(pelko_json_parse(nullptr, 10, bytes, 5, &root), PELKO_JSON_BAD_ARGUMENT);
    // (null, 0) is an empty text, refused for its size, not as a bad argument.
    EXPECT_EQ(pelko_json_parse(small, sizeof small, nullptr, 0, &root), PELKO_JSON_BAD_SIZE);
    // The text may not lie inside the scratch.
    std::vector<uint8_t> shared(4096);
    // Places the text at the very start of the scratch. A tree built there could overwrite bytes
    // that are still to be read, so the overlap is refused as a bad argument.
    std::memcpy(shared.data(), text.data(), text.size());
    EXPECT_EQ(pelko_json_parse(shared.data(), shared.size(), shared.data(),
                               static_cast<ptrdiff_t>(text.size()), &root),
              PELKO_JSON_BAD_ARGUMENT);
}

// A valid identifier has 1 to 64 bytes, taken from ASCII letters, digits, '-' and '_'. The status
// only tells whether the call was well formed: a refused text still returns PELKO_OK and reports
// its verdict through the output.
TEST(IdentifierValid, Cases) {
    struct Row {
        std::string text;
        uint8_t valid;
    };
    const Row rows[] = {{"-", 1},
                        {"abc_DEF-09", 1},
                        {"", 0},
                        {std::string(64, 'a'), 1},
                        {std::string(65, 'a'), 0},
                        {"a b", 0},
                        {"a.b", 0},
                        {"\xc3\xa9", 0}};
    for (const auto& row : rows) {
        // 9 is neither verdict, so a call that returned without writing its output would fail the
        // comparison below.
        uint8_t valid = 9;
        EXPECT_EQ(pelko_identifier_valid(reinterpret_cast<const uint8_t*>(row.text.data()),
                                         static_cast<ptrdiff_t>(row.text.size()), &valid),
                  PELKO_OK);
        EXPECT_EQ(valid, row.valid) << row.text;
    }
    uint8_t valid = 0;
    EXPECT_EQ(pelko_identifier_valid(nullptr, 5, &valid), PELKO_BAD_ARGUMENT);
    // Null with length 0 stands for the empty text. The call succeeds and the verdict is 0, as for
    // the "" row.
    EXPECT_EQ(pelko_identifier_valid(nullptr, 0, &valid), PELKO_OK);
    EXPECT_EQ(valid, 0);
}

TEST(Utf8Valid, Cases) {
    struct Row {
        std::string text;
        uint8_t valid;
    };
    // The last six rows place their bytes around groups of eight. Seven letters before a
    // three-byte character make it start on the last byte of one group and end in the next, and
    // the final row has 23 bytes, which leaves a tail of seven that ends in a cut character.
    const Row rows[] = {{"", 1},
                        {"plain", 1},
                        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 1},
                        {"\xf4\x8f\xbf\xbf", 1}, // U+10FFFF
                        {"\xc0\xaf", 0},         // overlong '/'
                        {"\xe0\x80\xaf", 0},     // overlong three-byte form
                        {"\xed\xa0\x80", 0},     // surrogate
                        {"\xf4\x90\x80\x80", 0}, // past U+10FFFF
                        {"\xe2\x82", 0},         // cut short
                        {"\x80", 0},             // lone continuation
                        {"a\xc3(", 0},           // bad continuation
                        {"\xff", 0},
                        // Long ASCII runs are checked a word at a time: faults right after
                        // one, across a word's end, and in the tail shorter than a word.
                        {std::string(64, 'a') + "\xc3\xa9" + std::string(13, 'b'), 1},
                        {std::string(64, 'a') + "\x80", 0},
                        {std::string(7, 'a') + "\xe2\x82\xac" + std::string(30, 'c'), 1},
                        {std::string(7, 'a') + "\xe2\x82" + std::string(30, 'c'), 0},
                        {std::string(16, 'a') + "abcdefg\xff", 0},
                        {std::string(16, 'a') + "abcdef\xc3", 0}};
    for (const auto& row : rows) {
        uint8_t valid = 9;
        EXPECT_EQ(pelko_utf8_valid(reinterpret_cast<const uint8_t*>(row.text.data()),
                                   static_cast<ptrdiff_t>(row.text.size()), &valid),
                  PELKO_OK);
        EXPECT_EQ(valid, row.valid) << testing::PrintToString(row.text);
    }
    uint8_t valid = 9;
    EXPECT_EQ(pelko_utf8_valid(nullptr, 3, &valid), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_utf8_valid(reinterpret_cast<const uint8_t*>("ab"), 2, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_utf8_valid(reinterpret_cast<const uint8_t*>("ab"), -1, &valid),
              PELKO_BAD_ARGUMENT);
    // The value set before the three refused calls is still there, so a bad argument leaves the
    // output alone.
    EXPECT_EQ(valid, 9);
}

// Every sequence of up to three bytes, and every four-byte one whose lead could start one, alone
// and between ASCII runs that send the check through its word-at-a-time paths; the long-text
// validator and the one for a cell's few bytes alike.
TEST(Utf8Valid, AgreesWithTheModelOnEveryShortSequence) {
    std::size_t checked = 0, mismatches = 0;
    // Runs one input through both validators and compares each answer with the model's. The
    // counter goes up on the left of its comparison with 5, so each mismatch is counted while just
    // the first four are printed; a broken validator would otherwise flood the log.
    auto check = [&](const std::vector<uint8_t>& bytes) {
        ++checked;
        const bool expected = pelko::test_support::modelUtf8(bytes);
        if (pelko::native::utf8_valid(bytes.data(), bytes.size()) != expected && ++mismatches < 5)
            ADD_FAILURE() << testing::PrintToString(bytes);
        if (pelko::native::utf8_valid_short(bytes.data(), bytes.size()) != expected &&
            ++mismatches < 5)
            ADD_FAILURE() << "short form: " << testing::PrintToString(bytes);
    };
    for (unsigned a = 0; a < 256; ++a) {
        check({uint8_t(a)});
        for (unsigned b = 0; b < 256; ++b) {
            check({uint8_t(a), uint8_t(b)});
            // After an ASCII byte the rest is judged as a shorter sequence of its own, and a
            // leading continuation byte is already invalid, so a third byte adds no new case.
            // Skipping both saves three quarters of the 256 * 256 * 256 combinations.
            if (a < 0xc0)
                continue; // a continuation or ASCII first byte is settled by the two-byte rows
            for (unsigned c = 0; c < 256; ++c)
                check({uint8_t(a), uint8_t(b), uint8_t(c)});
        }
    }
    // The leads go on past 0xf4, the last valid one, to 0xf7. The other bytes run from 0x70 to
    // 0xcf, which covers the continuation range 0x80 to 0xbf with a margin on both sides. The last
    // byte moves in steps of three to keep the count down and still lands on both sides of each
    // edge: 0x7f and 0x82, then 0xbe and 0xc1.
    for (unsigned a = 0xf0; a < 0xf8; ++a)
        for (unsigned b = 0x70; b < 0xd0; ++b)
            for (unsigned c = 0x70; c < 0xd0; ++c)
                for (unsigned d = 0x70; d < 0xd0; d += 3)
                    check({uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)});
    // The first three are valid characters of two, three and four bytes. The rest are a surrogate,
    // two characters cut short, a lone continuation byte and a value past U+10FFFF.
    const std::vector<std::vector<uint8_t>> middles = {{0xc3, 0xa9},
                                                       {0xe2, 0x82, 0xac},
                                                       {0xf0, 0x9f, 0x98, 0x80},
                                                       {0xed, 0xa0, 0x80},
                                                       {0xe2, 0x82},
                                                       {0xc3},
                                                       {0x80},
                                                       {0xf4, 0x90, 0x80, 0x80}};
    // The lengths lie on and next to multiples of eight, so the sequence starts at, just before
    // and just after a word's edge, and is followed by nothing, by less than a word or by whole
    // words.
    for (std::size_t before : {0, 1, 7, 8, 9, 63, 64, 65})
        for (const auto& middle : middles)
            for (std::size_t after : {0, 1, 7, 8, 64}) {
                std::vector<uint8_t> text(before, 'a');
                text.insert(text.end(), middle.begin(), middle.end());
                // For a sequence cut short, these letters stand where its continuation bytes
                // should be, so it is tested both at the end of the text and in front of ASCII.
                text.insert(text.end(), after, 'b');
                check(text);
                // Two characters back to back, with no ASCII byte between them.
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(before), middle.begin(),
                            middle.end());
                check(text);
            }
    // The single check on the total: it also fails for mismatches beyond the few printed above,
    // and shows how many inputs were tried.
    EXPECT_EQ(mismatches, 0u) << "of " << checked;
}

TEST_F(JsonInput, ParseTarget) {
    // Each of the three members is 32 hex digits for 16 bytes. The values differ so that a mix-up
    // between fields would show: host bytes are 0xaa, the session ends in 0xff and the incarnation
    // is zero.
    const std::string host(32, 'a'), session = "00112233445566778899aabbccddeeff",
                                     incarnation(32, '0');
    struct Row {
        const char* name;
        std::string text;
        pelko_status status;
    };
    const Row rows[] = {
        {"valid",
         "{\"host\":\"" + host + "\",\"session\":\"" + session + "\",\"incarnation\":\"" +
             incarnation + "\"}",
         PELKO_OK},
        {"session a number",
         "{\"host\":\"" + host + "\",\"session\":5,\"incarnation\":\"" + incarnation + "\"}",
         PELKO_MALFORMED},
        {"incarnation missing", "{\"host\":\"" + host + "\",\"session\":\"" + session + "\"}",
         PELKO_MALFORMED},
        {"upper case digits",
         "{\"host\":\"" + std::string(32, 'A') + "\",\"session\":\"" + session +
             "\",\"incarnation\":\"" + incarnation + "\"}",
         PELKO_MALFORMED},
        {"31 digits",
         "{\"host\":\"" + std::string(31, 'a') + "\",\"session\":\"" + session +
             "\",\"incarnation\":\"" + incarnation + "\"}",
         PELKO_MALFORMED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse(row.text);
        // All rows are well-formed JSON, so a refusal further down comes from pelko_parse_target
        // and not from the parser.
        ASSERT_EQ(parsed.error, 0u);
        pelko_target target{};
        EXPECT_EQ(pelko_parse_target(parsed.root, &target), row.status);
        if (row.status == PELKO_OK) {
            EXPECT_EQ(target.host[0], 0xaa);
            EXPECT_EQ(target.session[15], 0xff);
            EXPECT_EQ(target.incarnation[0], 0);
            pelko_target copy = target;
            EXPECT_EQ(pelko_equal_values(&target, &copy), 1);
            // Flips one bit in the last byte of the incarnation, so a comparison that stopped
            // early would still call the two equal.
            copy.incarnation[15] ^= 1;
            EXPECT_EQ(pelko_equal_values(&target, &copy), 0);
        }
    }
    pelko_target target{};
    // A missing root counts as malformed input, while a missing place for the result is the
    // caller's mistake. The {} in the next call lacks all members too, so its code shows that the
    // null target is the fault that gets reported.
    EXPECT_EQ(pelko_parse_target(nullptr, &target), PELKO_MALFORMED);
    EXPECT_EQ(pelko_parse_target(parse("{}").root, nullptr), PELKO_BAD_ARGUMENT);
}

TEST(IdentifierParse, LowerCaseOnlyAndHexBack) {
    uint8_t id[16];
    const std::string lower = "00112233445566778899aabbccddeeff";
    ASSERT_EQ(pelko_identifier_parse(reinterpret_cast<const uint8_t*>(lower.data()), 32, id),
              PELKO_OK);
    uint8_t hex[32];
    ASSERT_EQ(pelko_identifier_hex(id, hex), PELKO_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex), 32), lower);
    // One text with upper-case digits, one of 31 digits and one of 33: the length must be exactly
    // 32, and a longer text is not cut to fit.
    for (const std::string& bad :
         {std::string("00112233445566778899AABBCCDDEEFF"), lower.substr(1), lower + "0"}) {
        EXPECT_EQ(pelko_identifier_parse(reinterpret_cast<const uint8_t*>(bad.data()),
                                         static_cast<ptrdiff_t>(bad.size()), id),
                  PELKO_MALFORMED)
            << bad;
    }
    // The output needs 32 bytes and would be written over the 16 being read, in an array that
    // holds just 16. The call must therefore refuse before it writes anything.
    EXPECT_EQ(pelko_identifier_hex(id, id), PELKO_BAD_ARGUMENT);
}

} // namespace

namespace {

// Line readers tell text that ran out from a character out of place; the shared parse keeps
// answering one syntax error for both.
TEST(JsonParseLine, TellsIncompleteFromMisplaced) {
    struct Row {
        std::string text;
        std::uint32_t line_error;
    };
    // A text is incomplete when more characters could still make it valid, and misplaced when none
    // could. {"a":nu may yet become null, while in {"a":nul, the comma has already ruled that out.
    // A name counts as repeated only within one object, so "a" in an outer object and again in an
    // inner one is accepted.
    const Row rows[] = {
        {"{", PELKO_JSON_INCOMPLETE},
        {"   ", PELKO_JSON_INCOMPLETE},
        {R"({"a")", PELKO_JSON_INCOMPLETE},
        {R"({"a":)", PELKO_JSON_INCOMPLETE},
        {R"({"a":[1,)", PELKO_JSON_INCOMPLETE},
        {R"({"a":"x)", PELKO_JSON_INCOMPLETE},
        {R"({"a":"x\)", PELKO_JSON_INCOMPLETE},
        {R"({"a":-)", PELKO_JSON_INCOMPLETE},
        {R"({"a":1.)", PELKO_JSON_INCOMPLETE},
        {R"({"a":1e)", PELKO_JSON_INCOMPLETE},
        {R"({"a":nu)", PELKO_JSON_INCOMPLETE},
        {R"({"a":fals)", PELKO_JSON_INCOMPLETE},
        {"{} a", PELKO_JSON_SYNTAX_AT},
        {"{}{}", PELKO_JSON_SYNTAX_AT},
        {R"({"a":nul,"b":1})", PELKO_JSON_SYNTAX_AT},
        {R"({"a" 1})", PELKO_JSON_SYNTAX_AT},
        {R"({"a":01})", PELKO_JSON_SYNTAX_AT},
        {R"({"a":1,})", PELKO_JSON_SYNTAX_AT},
        {R"({"a":"\q"})", PELKO_JSON_SYNTAX_AT},
        {R"({"a":1,"a":2})", PELKO_JSON_REPEATED_MEMBER},
        {R"({"a":[{"b":{"c":1,"c":1}}]})", PELKO_JSON_REPEATED_MEMBER},
        {R"({"a":1,"b":{"a":2}})", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<std::uint8_t> memory(4096);
        pelko::native::Arena arena{memory.data(), memory.size()};
        const pelko_json_value* root = nullptr;
        EXPECT_EQ(pelko::native::json_parse_line(
                      arena, reinterpret_cast<const std::uint8_t*>(row.text.data()),
                      row.text.size(), 1u << 21, &root),
                  row.line_error);
        // Limited to the two codes that the plain parse merges into one. Rows with repeated names
        // are left out, since the plain parse does not look for them.
        if (row.line_error == PELKO_JSON_INCOMPLETE || row.line_error == PELKO_JSON_SYNTAX_AT) {
            // A new arena over the same memory starts again at its beginning and overwrites what
            // the line parse built, which is no longer needed.
            pelko::native::Arena shared{memory.data(), memory.size()};
            EXPECT_EQ(pelko::native::json_parse_value(
                          shared, reinterpret_cast<const std::uint8_t*>(row.text.data()),
                          row.text.size(), 1u << 21, &root),
                      PELKO_JSON_SYNTAX);
        }
    }
}

// An object of `count` members named by `name(i)`, each holding `value`.
template <typename Name> std::string objectOf(std::size_t count, Name name, const char* value) {
    // Two members named by plain, with the value 1, give {"m0":1,"m1":1}, and a count of 0 gives
    // {}. Names and value go in as they are, so a name must need no escaping and the value must
    // itself be JSON.
    std::string out = "{";
    for (std::size_t i = 0; i < count; ++i)
        out += (i == 0 ? "\"" : ",\"") + name(i) + "\":" + value;
    return out + "}";
}

// The repeat check of a whole tree after a plain parse: what the line parse must answer.
std::uint32_t walkedRepeats(const std::string& text, std::size_t scratch) {
    std::vector<std::uint8_t> memory(scratch);
    // The parse and the check share this arena, so the check gets only the room that the tree has
    // left over.
    pelko::native::Arena arena{memory.data(), memory.size()};
    const pelko_json_value* root = nullptr;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (const std::uint32_t error =
            pelko::native::json_parse_value(arena, bytes, text.size(), 1u << 21, &root);
        error != 0) {
        // A failed parse ends here with its own code; there is no finished tree to search for
        // repeats.
        return error;
    }
    // The check has three outcomes, none, a repeat and no room to decide, and they are mapped to
    // the codes of the line parse so that the two can be compared directly.
    switch (pelko::native::json_repeated_member(arena, root)) {
    case 0:
        return 0;
    case 1:
        return PELKO_JSON_REPEATED_MEMBER;
    default:
        return PELKO_JSON_SCRATCH_FULL;
    }
}

// Returns the code alone. The tree goes away with the local memory, so root must not leave this
// function.
std::uint32_t lineParse(const std::string& text, std::size_t scratch) {
    std::vector<std::uint8_t> memory(scratch);
    pelko::native::Arena arena{memory.data(), memory.size()};
    const pelko_json_value* root = nullptr;
    return pelko::native::json_parse_line(arena, reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size(), 1u << 21, &root);
}

// Names are checked as each object closes; the answer is the one a check of the finished tree
// gives, for small objects, for large ones sorted in scratch, and for every scratch size, where
// the check after the parse has less room than the one at the object's close.
TEST(JsonParseLine, RepeatedNamesAsTheTreeCheckFindsThem) {
    const auto plain = [](std::size_t i) { return "m" + std::to_string(i); };
    // Member 39, the last of 40, takes the name m3 again, so the two equal names stand 36 places
    // apart.
    const auto twice = [](std::size_t i) { return "m" + std::to_string(i == 39 ? 3 : i); };
    // The names are 71 bytes long and differ only in the last one, so comparing their beginnings
    // or lengths cannot tell them apart. The letter comes round again after 26 members, so larger
    // objects would repeat names by themselves.
    const auto longNames = [](std::size_t i) { return std::string(70, 'x') + char('a' + i % 26); };
    const std::string large = objectOf(40, plain, "1");
    const std::string largeTwice = objectOf(40, twice, "1");
    // One row has an array at the top, which the line parse accepts, unlike pelko_json_parse. In
    // the row with long repeated names, the extra member goes in at position 1, just after the
    // brace, so the repeat is between the first member and the third.
    const struct {
        const char* name;
        std::string text;
        std::uint32_t expected;
    } rows[] = {
        {"small, names of one length", R"({"ab":1,"cd":2,"ef":3})", 0},
        {"small, a repeat among one length", R"({"ab":1,"cd":2,"x":0,"ab":3})",
         PELKO_JSON_REPEATED_MEMBER},
        {"small, long names sharing one mark", objectOf(5, longNames, "1"), 0},
        {"small, long names repeated",
         objectOf(3, longNames, "1").insert(1, "\"" + longNames(1) + "\":0,"),
         PELKO_JSON_REPEATED_MEMBER},
        {"sixteen members", objectOf(16, plain, "1"), 0},
        {"sixteen members, the last twice",
         objectOf(
             16, [](std::size_t i) { return "m" + std::to_string(i == 15 ? 9 : i); }, "1"),
         PELKO_JSON_REPEATED_MEMBER},
        {"large", large, 0},
        {"large, a repeat", largeTwice, PELKO_JSON_REPEATED_MEMBER},
        {"large inside a list of small", "[" + large + R"(,{"a":1},{"b":[{"c":1,"c":2}]}])",
         PELKO_JSON_REPEATED_MEMBER},
        {"a repeat inside a large object's value", objectOf(20, plain, R"({"k":1,"k":1})"),
         PELKO_JSON_REPEATED_MEMBER},
        {"large objects nested", objectOf(20, plain, large.c_str()), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // With ample scratch the tree check is held to the expected code first. This makes it a
        // sound reference for the smaller sizes, where no expected code is written down.
        EXPECT_EQ(walkedRepeats(row.text, 1u << 20), row.expected);
        EXPECT_EQ(lineParse(row.text, 1u << 20), row.expected);
        // The step grows with the size, 64, 69, 74 and so on, by about a sixteenth each time.
        // Small sizes are tried closely and the large ones still take few rounds.
        for (std::size_t scratch = 64; scratch < 200000; scratch += scratch / 16 + 1) {
            SCOPED_TRACE(scratch);
            // Stops at the first difference, as neighbouring sizes would mostly repeat the same
            // failure.
            ASSERT_EQ(lineParse(row.text, scratch), walkedRepeats(row.text, scratch));
        }
    }
}

// Space may stand between any two tokens; compact text and spaced text read alike, and a
// token missing after space is refused as where none stood.
TEST(JsonParseLine, SpaceBetweenEveryToken) {
    for (const char* space : {" ", "\t", "\n", "\r", " \r\n\t "}) {
        // White space would not show in a message, so the trace prints the number of its first
        // character: 32 for a space, 9 for a tab.
        SCOPED_TRACE(testing::Message() << static_cast<int>(space[0]));
        const std::string w = space;
        // The space also stands before the first token, after the last one and inside the empty
        // object, places that a reader skipping space only after commas and colons would miss.
        const std::string text = w + "{" + w + "\"a\"" + w + ":" + w + "1" + w + "," + w + "\"b\"" +
                                 w + ":" + w + "[" + w + "true" + w + "," + w + "{" + w + "}" + w +
                                 "]" + w + "}" + w;
        std::vector<std::uint8_t> memory(4096);
        pelko::native::Arena arena{memory.data(), memory.size()};
        const pelko_json_value* root = nullptr;
        ASSERT_EQ(pelko::native::json_parse_line(arena,
                                                 reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size(), 1u << 21, &root),
                  0u);
        const pelko_json_value* a = pelko::native::json_member(root, "a");
        const pelko_json_value* b = pelko::native::json_member(root, "b");
        // Stops here if a name was not found, because the lines below read through both pointers.
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->integer, 1);
        EXPECT_EQ(b->count, 2u);
        // White space does not replace a comma or a colon, so the first three texts stay wrong
        // however wide the gap is. The fourth lacks its closing brace.
        for (const std::string& bad :
             {"{\"a\":1" + w + "\"b\":2}", "[1" + w + "2]", "{\"a\"" + w + "1}", "{\"a\":1" + w}) {
            SCOPED_TRACE(bad);
            EXPECT_NE(lineParse(bad, 4096), 0u);
        }
        // Trailing space must not change which code is given: the text that merely ends is
        // incomplete, while in the array the 2 stands where a comma or bracket belongs.
        EXPECT_EQ(lineParse("{\"a\":1" + w, 4096), PELKO_JSON_INCOMPLETE);
        EXPECT_EQ(lineParse("[1" + w + "2]", 4096), PELKO_JSON_SYNTAX_AT);
    }
}

} // namespace
