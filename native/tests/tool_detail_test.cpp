/*
 * Checks how command text, tool output and edit diffs are drawn from a tool call's JSON. The
 * extract helper parses the data, runs one of the three projections with a counting allocator,
 * copies the text and releases it, so each call also checks ownership. The tables cover which
 * member wins and how diffs are built, and separate tests cover the length bounds. The last two
 * tests call the library directly, to fail allocations one by one and to search for members.
 */
#include "native/tests/event_line_test_support.h"
#include "native/tests/json_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/event_item.h>
#include <string>

namespace {

using pelko::test_support::CountingAllocator;
using pelko::test_support::ParsedJson;
using pelko::test_support::textOf;

enum class Text { command, output, diff };

// One extraction over a parsed "data", with its owned text handed back afterwards.
std::string extract(Text which, const std::string& data, const char* name = nullptr,
                    std::uint32_t kind = PELKO_KIND_TOOL_CALL) {
    const ParsedJson parsed(data);
    EXPECT_EQ(parsed.error, 0u) << data;
    CountingAllocator allocator;
    // Stays zeroed when no name is given, so the projections receive an empty event name and not a
    // null pointer.
    pelko_event_text event_name{};
    if (name != nullptr) {
        event_name =
            pelko_event_text{reinterpret_cast<const std::uint8_t*>(name), std::strlen(name), 1};
    }
    pelko_bounded_text text{};
    switch (which) {
    case Text::command:
        text = pelko_projection_command_text(allocator.get(), kind, &event_name, parsed.root);
        break;
    case Text::output:
        text = pelko_projection_tool_output(allocator.get(), parsed.root);
        break;
    case Text::diff:
        text = pelko_projection_edit_diff(allocator.get(), &event_name, parsed.root);
        break;
    }
    EXPECT_EQ(text.reason, 0u);
    // A non-empty text owns exactly one block and an empty one owns none. More live blocks would
    // mean that a projection kept some of its working memory.
    EXPECT_EQ(allocator.live(), text.length == 0 ? 0u : 1u);
    // The copy has to come before the release, which gives the bytes back to the allocator.
    std::string out = textOf(text);
    pelko_bounded_text_release(allocator.get(), &text);
    EXPECT_EQ(allocator.live(), 0u);
    EXPECT_FALSE(allocator.misuse());
    return out;
}

// Adds quotes but escapes nothing, so callers pass text that is already escaped: a newline goes in
// as a backslash and an n, and a raw one would make the JSON invalid.
std::string jsonString(const std::string& text) {
    return "\"" + text + "\"";
}

TEST(ToolDetail, Commands) {
    struct Row {
        const char* what;
        std::string data;
        std::string command;
        const char* name = nullptr;
        std::uint32_t kind = PELKO_KIND_TOOL_CALL;
    };
    // A direct member beats a nested one, command beats cmd, and null counts as absent. The search
    // goes down two objects but not three. In an array, elements that are not strings become empty
    // strings before the join with spaces, so [1,"git",null,"log"] gives " git log" with its first
    // space and two spaces in the middle.
    const Row rows[] = {
        {"an array", R"({"command":["git","status"]})", "git status"},
        {"an array with other elements", R"({"command":[1,"git",null,"log"]})", " git log"},
        {"a string under cmd", R"({"cmd":"  ls -la "})", "  ls -la "},
        {"command before cmd", R"({"cmd":"b","command":"a"})", "a"},
        {"a null command passes to cmd", R"({"command":null,"cmd":"b"})", "b"},
        {"a number", R"({"command":5})", ""},
        {"two levels deep", R"({"input":{"args":{"command":"deep"}}})", "deep"},
        {"direct before nested", R"({"a":{"command":"nested"},"cmd":"direct"})", "direct"},
        {"three levels deep", R"({"a":{"b":{"c":{"command":"deeper"}}}})", ""},
        {"inside pelkoReview", R"({"pelkoReview":{"command":"review"}})", ""},
        {"the name of a command", R"({"other":1})", "make", "make", PELKO_KIND_COMMAND},
        {"no name for a tool call", R"({"other":1})", "", "make", PELKO_KIND_TOOL_CALL},
        {"a NUL becomes a space", R"({"command":"a\u0000b"})", "a b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(extract(Text::command, row.data, row.name, row.kind), row.command);
    }
}

TEST(ToolDetail, BoundsKeepWholeCharacters) {
    // 5,000 bytes with a newline at byte 3,000: cut right after it.
    const std::string lined = std::string(2999, 'a') + "\\n" + std::string(2000, 'b');
    EXPECT_EQ(extract(Text::command, R"({"command":)" + jsonString(lined) + "}"),
              std::string(2999, 'a') + "\n");
    // No newline: 4,096 bytes, or fewer when byte 4,096 is inside a character.
    EXPECT_EQ(extract(Text::command, R"({"command":)" + jsonString(std::string(5000, 'c')) + "}"),
              std::string(4096, 'c'));
    // The two-byte character fills bytes 4,096 and 4,097, so a cut at 4,096 would split it. It is
    // dropped whole and 4,095 bytes remain.
    const std::string split = std::string(4095, 'c') + "\xc3\xa9" + std::string(10, 'c');
    EXPECT_EQ(extract(Text::command, R"({"command":)" + jsonString(split) + "}"),
              std::string(4095, 'c'));

    // 20,000 bytes of output keep the last 16,384, from a character boundary.
    std::string output;
    // Ends at 6,667 characters, or 20,001 bytes. The last 16,384 bytes would start at offset
    // 3,617, inside a character, so the kept text starts at 3,618 and has 16,383 bytes.
    while (output.size() < 20000)
        output += "\xe2\x82\xac"; // three bytes each
    const std::string kept =
        extract(Text::output, R"({"aggregatedOutput":)" + jsonString(output) + "}");
    EXPECT_LE(kept.size(), 16384u);
    EXPECT_GE(kept.size(), 16382u);
    EXPECT_EQ(kept.substr(0, 3), "\xe2\x82\xac");
    // Shows that the end of the output is kept, not its beginning.
    EXPECT_EQ(kept, output.substr(output.size() - kept.size()));
    // A number under output gives no text, although stdout beside it holds a string.
    EXPECT_EQ(extract(Text::output, R"({"stdout":"x\u0000y","output":7})"), "");
    EXPECT_EQ(extract(Text::output, R"({"result":{"stdout":"x\u0000y"}})"), "x y");
}

std::string diffOf(const std::string& data, const char* name = nullptr) {
    return extract(Text::diff, data, name);
}

TEST(ToolDetail, Diffs) {
    struct Row {
        const char* what;
        std::string data;
        std::string diff;
        const char* name = nullptr;
    };
    const Row rows[] = {
        {"one changed line", R"({"old_string":"a\nb\nc","new_string":"a\nB\nc"})",
         "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        {"camel case strings", R"({"oldString":"x","newString":"y"})", "@@ -1,1 +1,1 @@\n-x\n+y\n"},
        {"equal strings", R"({"old_string":"a\nb\n","new_string":"a\nb"})", ""},
        {"context of three lines",
         R"({"old_string":"1\n2\n3\n4\n5\n6\n7\n8\n9","new_string":"1\n2\n3\n4\nV\n6\n7\n8\n9"})",
         "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n"},
        {"a line added at the end", R"({"old_string":"a","new_string":"a\nb"})",
         "@@ -1,1 +1,2 @@\n a\n+b\n"},
        {"carriage returns stay", R"({"old_string":"a\r\n","new_string":"b\r\n"})",
         "@@ -1,1 +1,1 @@\n-a\r\n+b\r\n"},
        {"only newlines are one empty line", R"({"old_string":"\n\n","new_string":"x"})",
         "@@ -1,1 +1,1 @@\n-\n+x\n"},
        {"edits",
         R"({"edits":[{"old_string":"a","new_string":"b"},{"x":1},)"
         R"({"oldString":"c","newString":"d"}]})",
         "@@ -1,1 +1,1 @@\n-a\n+b\n@@ -1,1 +1,1 @@\n-c\n+d\n"},
        {"edits of another form stop the search", R"({"edits":{},"diff":"@@ x"})", ""},
        {"a Write of two lines", R"({"content":"one\ntwo\n"})", "@@ -0,0 +1,2 @@\n+one\n+two\n",
         "Write"},
        {"a notebook source", R"({"new_source":"x"})", "@@ -0,0 +1,1 @@\n+x\n", "NotebookEdit"},
        {"content of another tool", R"({"content":"one"})", "", "Read"},
        {"one change has no header",
         R"({"changes":[{"path":"a.txt","diff":"@@ -1 +1 @@\n-a\n+b"}]})", "@@ -1 +1 @@\n-a\n+b\n"},
        {"two changes get headers",
         R"({"changes":[{"path":"a.txt","diff":"@@ -1 +1 @@\n"},{"path":"b.txt",)"
         R"("kind":{"type":"add"},"diff":"new"},{"diff":"@@ -9 +9 @@\n"}]})",
         "--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n--- a/b.txt\n+++ b/b.txt\n@@ -0,0 +1,1 @@\n"
         "+new\n@@ -9 +9 @@\n"},
        {"an add that is already a hunk",
         R"({"changes":[{"kind":{"type":"add"},"diff":"@@ -0,0 +1 @@\n+n\n"}]})",
         "@@ -0,0 +1 @@\n+n\n"},
        {"a delete", R"({"item":{"changes":[{"kind":{"type":"delete"},"diff":"gone"}]}})",
         "@@ -1,1 +0,0 @@\n-gone\n"},
        {"changes of another form", R"({"changes":"x","diff":"@@ y"})", ""},
        {"content diffs",
         R"({"content":[{"type":"diff","path":"p","oldText":"a","newText":"b"},{"type":"text"},)"
         R"({"type":"diff","path":"q","newText":"c"}]})",
         "--- a/p\n+++ b/p\n@@ -1,1 +1,1 @@\n-a\n+b\n--- a/q\n+++ b/q\n@@ -0,0 +1,1 @@\n+c\n"},
        {"a diff text", R"({"result":{"diff":"@@ -1 +1 @@"}})", "@@ -1 +1 @@\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(diffOf(row.data, row.name), row.diff);
    }
}

TEST(ToolDetail, ALongDiffIsCutAtALine) {
    std::string diff;
    // The escaped newline takes two bytes here, so a line adds 101 bytes and the loop ends after
    // 694 lines, which decode to 69,400 bytes.
    while (diff.size() < 70000)
        diff += "+" + std::string(98, 'x') + "\\n"; // 100 bytes once decoded
    const std::string kept = diffOf(R"({"diff":)" + jsonString(diff) + "}");
    // 655 whole lines of 100 bytes. One more line would make 65,600, so the bound lies below that
    // and the partial line is dropped.
    EXPECT_EQ(kept.size(), 65500u);
    EXPECT_EQ(kept.back(), '\n');
}

TEST(ToolDetail, AnExhaustedAllocatorGivesOutOfMemoryAndLeaksNothing) {
    const ParsedJson parsed(R"({"edits":[{"old_string":"a\nb","new_string":"a\nc"},)"
                            R"({"old_string":")" +
                            std::string(500, 'o') + R"(","new_string":"n"}]})");
    CountingAllocator allocator;
    // A first run without failures counts the allocations that this input needs.
    pelko_bounded_text whole = pelko_projection_edit_diff(allocator.get(), nullptr, parsed.root);
    ASSERT_EQ(whole.reason, 0u);
    pelko_bounded_text_release(allocator.get(), &whole);
    const std::size_t needed = allocator.allocations();
    // With a single allocation the loop would not reach a failure that happens while another block
    // is already held.
    ASSERT_GT(needed, 1u);
    // Fails each allocation in turn, from the first to the last. Whatever the position, the result
    // must carry no data and the blocks obtained before the failure must be back.
    for (std::size_t n = 0; n < needed; ++n) {
        SCOPED_TRACE(n);
        allocator.failAt(static_cast<long>(n));
        pelko_bounded_text text = pelko_projection_edit_diff(allocator.get(), nullptr, parsed.root);
        EXPECT_EQ(text.reason, PELKO_LINE_OUT_OF_MEMORY);
        // With no data there is nothing to release, so the loop can reuse the allocator without a
        // release call.
        EXPECT_EQ(text.data, nullptr);
        EXPECT_EQ(allocator.live(), 0u);
    }
    EXPECT_FALSE(allocator.misuse());
}

TEST(ToolDetail, FindMemberSearchesThreeLevels) {
    const ParsedJson parsed(R"({"a":{"x":null,"b":{"y":2}},"pelkoReview":{"x":3},"z":{"x":1}})");
    const auto name = [](const char* text) {
        return pelko_native_bytes{reinterpret_cast<const std::uint8_t*>(text),
                                  static_cast<ptrdiff_t>(std::strlen(text))};
    };
    const pelko_native_bytes x[] = {name("x")};
    const pelko_json_value* found = pelko_json_find_member(parsed.root, x, 1, 0);
    // The null x inside a and the x inside pelkoReview are both passed over, which leaves the 1
    // inside z.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(pelko_json_integer(found), 1);
    // q does not occur in the data, so the search has to fall through to the second name. y lies
    // in the third object level: root, a, b.
    const pelko_native_bytes y[] = {name("q"), name("y")};
    EXPECT_EQ(pelko_json_integer(pelko_json_find_member(parsed.root, y, 2, 0)), 2);
    EXPECT_EQ(pelko_json_find_member(parsed.root, y, 2, 2), nullptr);
    // With a count of 0 there are no names to look for, so the array is not consulted.
    EXPECT_EQ(pelko_json_find_member(parsed.root, y, 0, 0), nullptr);
}

} // namespace
