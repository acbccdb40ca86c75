// Strings are read and written a block at a time; these cases put the byte that ends a plain run
// at every position of strings around the block sizes, so a mask off by one shows.
#include "native/src/json_string_run.h"
#include "native/src/json_writer.h"

#include <gtest/gtest.h>
#include <pelko/json_input.h>
#include <string>
#include <vector>

namespace {

struct Special {
    const char* name;
    std::string raw;     // the byte in the decoded string
    std::string escaped; // how the writer spells it
};

const Special kSpecials[] = {
    {"quote", "\"", "\\\""},
    {"backslash", "\\", "\\\\"},
    {"line feed", "\n", "\\n"},
    {"control", "\x01", "\\u0001"},
};

std::uint32_t parseString(const std::string& document, std::string& decoded) {
    std::vector<std::uint8_t> scratch(pelko_json_scratch_bound(document.size()) + 64);
    const pelko_json_value* root = nullptr;
    const std::uint32_t error = pelko_json_parse(
        scratch.data(), scratch.size(), reinterpret_cast<const std::uint8_t*>(document.data()),
        static_cast<std::ptrdiff_t>(document.size()), &root);
    if (error != 0)
        return error;
    const std::uint8_t* text = nullptr;
    std::ptrdiff_t length = 0;
    const std::uint32_t found = pelko_json_string_member(
        root, reinterpret_cast<const std::uint8_t*>("s"), 1, &text, &length);
    decoded.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    return found;
}

TEST(JsonStringRun, EveryPositionAroundTheBlockSizes) {
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& special : kSpecials) {
                SCOPED_TRACE(std::string(special.name) + " at " + std::to_string(at) + " of " +
                             std::to_string(length));
                std::string raw(length, 'a');
                raw.replace(at, 1, special.raw);
                std::string expected(length, 'a');
                expected.replace(at, 1, special.escaped);

                const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw.data());
                EXPECT_EQ(pelko::native::json_string_run(bytes, bytes + raw.size(), true), at);

                std::uint8_t out[128];
                pelko::native::JsonWriter writer(out, sizeof out);
                writer.string(bytes, raw.size());
                ASSERT_FALSE(writer.failed());
                const std::string written(reinterpret_cast<const char*>(out), writer.length());
                EXPECT_EQ(written, "\"" + expected + "\"");

                std::string decoded;
                EXPECT_EQ(parseString("{\"s\":" + written + "}", decoded), 0u);
                EXPECT_EQ(decoded, raw);
                // A control byte written as it is, unescaped, is not JSON.
                if (special.raw[0] < 0x20) {
                    EXPECT_EQ(parseString("{\"s\":\"" + raw + "\"}", decoded), PELKO_JSON_SYNTAX);
                }
            }
        }
    }
}

TEST(JsonStringRun, BracketsInsideStringsNeverCountTowardsDepth) {
    // Forty open brackets would pass the depth limit; inside a string they are text, also after
    // an escaped quote or backslash and at offsets that cross a block boundary.
    for (const std::string prefix : {"", "x\\\"", "abcdefghijklmno\\\\", "abcdefghijklmnop\\\""}) {
        SCOPED_TRACE(prefix);
        std::string decoded;
        EXPECT_EQ(parseString("{\"s\":\"" + prefix + std::string(40, '[') + "\"}", decoded), 0u);
    }
    const std::string deep =
        "{\"s\":\"abcdefghijklmnop\\\\\"" + std::string(40, '[') + std::string(40, ']') + "}";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(deep.data());
    EXPECT_EQ(pelko_json_depth_ok(bytes, deep.size()), PELKO_JSON_TOO_DEEP);
}

TEST(JsonStringRun, AWriterThatFillsUpFailsAndKeepsWhatFit) {
    const std::string raw(40, 'b');
    std::uint8_t out[20];
    pelko::native::JsonWriter writer(out, sizeof out);
    writer.string(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.length(), sizeof out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), sizeof out),
              "\"" + std::string(19, 'b'));
}

// Runs are copied and names compared in words for the short lengths; every length around the
// word sizes, and for the comparison a difference at every position, with the bytes around the
// run left alone.
TEST(JsonStringRun, CopiesAndComparesEveryShortLength) {
    for (std::size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        std::string from;
        for (std::size_t i = 0; i < length; ++i)
            from += static_cast<char>('a' + i % 26);
        std::string to(length + 2, '#');
        pelko::native::json_copy_run(reinterpret_cast<std::uint8_t*>(to.data()) + 1,
                                     reinterpret_cast<const std::uint8_t*>(from.data()), length);
        EXPECT_EQ(to, "#" + from + "#");
        EXPECT_TRUE(pelko::native::json_bytes_equal(from.data(), to.data() + 1, length));
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = from;
            other[at] = '!';
            EXPECT_FALSE(pelko::native::json_bytes_equal(from.data(), other.data(), length)) << at;
        }
    }
}

} // namespace
