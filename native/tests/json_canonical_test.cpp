#include "native/src/json_canonical_internal.h"

#include <gtest/gtest.h>
#include <pelko/json_canonical.h>
#include <string>
#include <vector>

namespace {

using pelko::native::JsonWriter;

struct Read {
    std::uint16_t code;
    std::string written;
};

// Reads `text` canonically in `scratch` bytes and writes the value back compactly.
Read canonical(const std::string& text, std::size_t scratch = 1 << 20) {
    std::vector<std::uint8_t> memory(scratch);
    pelko_json_allocator allocator{memory.data(), memory.size(), 0};
    pelko_json_canonical result{};
    pelko_json_read_canonical(&result, &allocator,
                              reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (result.code != 0)
        return {result.code, {}};
    std::vector<std::uint8_t> out(1 << 20);
    JsonWriter writer(out.data(), out.size());
    EXPECT_EQ(pelko::native::pelko_projection_validate_item(writer, result.value), 0u);
    return {0, std::string(reinterpret_cast<const char*>(out.data()), writer.length())};
}

TEST(JsonCanonical, DepthIsCountedOnTheRawBytesBeforeParsing) {
    EXPECT_EQ(canonical(std::string(128, '[') + std::string(128, ']')).code, 0);
    // 129 levels are refused even with memory for nothing: the scan runs before the parser.
    EXPECT_EQ(canonical(std::string(129, '[') + std::string(129, ']'), 0).code, 189);
    EXPECT_EQ(canonical(std::string(129, '[')).code, 189);
    EXPECT_EQ(canonical(std::string(128, '[') + std::string(128, ']'), 0).code, 2);
}

TEST(JsonCanonical, BracketsInsideStringsDoNotCount) {
    const std::string deep = std::string(127, '[') + R"(["[[[[{{{\"]]]{"])" + std::string(127, ']');
    EXPECT_EQ(canonical(deep).code, 0);
    // An escaped quotation mark does not end the string, so the brackets after it stay inside.
    const std::string escaped = std::string(128, '[') + R"("\"[[[[")" + std::string(128, ']');
    EXPECT_EQ(canonical(escaped).code, 0);
}

TEST(JsonCanonical, ExtraClosersNeverTakeTheDepthBelowZero) {
    // Had the closers counted below zero, 129 openers after them would pass the scan; the
    // parser refuses the text either way, so the code is 189 also with no memory at all.
    const std::string text = "]]]" + std::string(129, '[');
    EXPECT_EQ(canonical(text, 0).code, 189);
    EXPECT_EQ(canonical("[]]").code, 189);
    EXPECT_EQ(canonical("]" + std::string(128, '[') + std::string(128, ']')).code, 189);
}

TEST(JsonCanonical, MembersAreOrderedByNameBytesAtEveryLevel) {
    EXPECT_EQ(canonical(R"({"b":1,"a":{"d":2,"c":3}})").written, R"({"a":{"c":3,"d":2},"b":1})");
    EXPECT_EQ(canonical(R"({"ab":1,"a":2})").written, R"({"a":2,"ab":1})");
    EXPECT_EQ(canonical(R"({"a":1,"Z":2})").written, R"({"Z":2,"a":1})");
    EXPECT_EQ(canonical(R"([{"y":[{"q":1,"p":2}],"x":null}, "s"])").written,
              R"([{"x":null,"y":[{"p":2,"q":1}]},"s"])");
    // Bytes compare unsigned: a name starting with a byte of 0xC3 comes after one with "z".
    EXPECT_EQ(canonical("{\"\xc3\xa9\":1,\"z\":2}").written, "{\"z\":2,\"\xc3\xa9\":1}");
    EXPECT_EQ(canonical(R"({"n":-1.50e3,"t":true,"u":"\u00e9\n"})").written,
              "{\"n\":-1.50e3,\"t\":true,\"u\":\"\xc3\xa9\\n\"}");
}

TEST(JsonCanonical, RefusedTextsAndTooLittleMemory) {
    for (const char* text : {"", "{", "{\"a\":1,}", "nul", "{\"a\":1,\"a\":2}", "\xff"})
        EXPECT_EQ(canonical(text).code, 189) << text;
    const std::string big = R"({"k":")" + std::string(500, 'v') + R"("})";
    EXPECT_EQ(canonical(big, 200).code, 2);
    EXPECT_EQ(canonical(big, 4096).code, 0);
}

TEST(JsonCanonical, ReadsFromWhereTheAllocatorStands) {
    std::vector<std::uint8_t> memory(4096);
    pelko_json_allocator allocator{memory.data(), memory.size(), 100};
    pelko_json_canonical result{};
    const std::string text = R"({"a":[1,2]})";
    pelko_json_read_canonical(&result, &allocator,
                              reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ASSERT_EQ(result.code, 0);
    EXPECT_GT(allocator.used, 100u);
    EXPECT_GE(reinterpret_cast<const std::uint8_t*>(result.value), memory.data() + 100);
    pelko_json_read_canonical(&result, nullptr, nullptr, 0);
    EXPECT_EQ(result.code, 189);
}

TEST(JsonCanonical, LeaveClosesTheObjectAndReportsAFullWriter) {
    std::uint8_t out[8];
    JsonWriter writer(out, sizeof out);
    writer.beginObject();
    writer.key("a");
    writer.unsignedInteger(1);
    EXPECT_EQ(pelko::native::pelko_json_leave(writer), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), writer.length()), R"({"a":1})");
    JsonWriter full(out, 6);
    full.beginObject();
    full.key("a");
    full.unsignedInteger(1);
    EXPECT_NE(pelko::native::pelko_json_leave(full), 0u);
}

} // namespace
