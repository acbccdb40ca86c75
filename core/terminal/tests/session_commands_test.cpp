/*
 * Checks how a session's command list is read from JSON: where the list may sit in the document,
 * what is normalised, what is refused, and how the scratch memory for the parse is sized. The
 * helpers build documents as text and hand them to CoreSessionCommands::parse, which gives a list,
 * none when the document has no list, or a NoiseError. Limits are tested on both sides, with the
 * largest accepted list in one test and the smallest refused one in another.
 */
#include "core/errors/noise_error.h"
#include "core/terminal/session_commands.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace pelko {
namespace {

using Commands = CoreSessionCommands;

std::optional<Commands::List> parse(const std::string& text) {
    return Commands::parse(asBytes(text));
}

// The arguments are pasted in unescaped, so commands has to be finished JSON objects separated by
// commas, or empty for an empty list.
std::string listOf(const std::string& source, const std::string& commands) {
    return R"({"pelkoCommands":{"source":")" + source + R"(","commands":[)" + commands + "]}}";
}

// Names run from c0 to c(n-1), all distinct; the comma goes before each item but the first, so n =
// 0 gives an empty text.
std::string manyCommands(int n) {
    std::string list;
    for (int i = 0; i < n; ++i)
        list += (i ? "," : "") + std::string(R"({"name":"c)") + std::to_string(i) + "\"}";
    return list;
}

TEST(CoreSessionCommandsParse, ReadsListsOrNone) {
    struct Row {
        const char* name;
        std::string text;
        std::optional<Commands::List> expected;
    };
    // The last member, the announced JSON, stays empty here because this test compares only source
    // and commands.
    const Commands::List review{Commands::Source::claude, {{"review", "", ""}}, {}};
    const Commands::List empty{Commands::Source::acp, {}, {}};
    const Row rows[] = {
        {"no list", R"({"id":"r1","ok":true})", std::nullopt},
        {"an empty list", listOf("acp", ""), empty},
        {"a slash dropped", listOf("claude", R"({"name":"/review"})"), review},
        {"a status body",
         R"({"commands":{"source":"claude","commands":[{"name":"review","hint":null}]}})", review},
        {"texts kept",
         listOf("acp", R"({"name":"plan","description":"Make a plan","hint":"<goal>"})"),
         Commands::List{Commands::Source::acp, {{"plan", "Make a plan", "<goal>"}}, {}}},
        {"a null description is empty", listOf("acp", R"({"name":"x","description":null})"),
         Commands::List{Commands::Source::acp, {{"x", "", ""}}, {}}},
        {"a null data falls to the top level",
         R"({"data":null,"pelkoCommands":{"source":"claude","commands":[{"name":"/review"}]}})",
         review},
        {"commands win over data",
         R"({"data":{"pelkoCommands":{"source":"acp","commands":[]}},)"
         R"("commands":{"source":"claude","commands":[{"name":"review"}]}})",
         review},
    };
    for (const auto& row : rows) {
        auto got = parse(row.text);
        // Fatal on a mismatch, so the expected value below is read only when both sides have a
        // list.
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.name;
        if (!got)
            continue;
        EXPECT_EQ(got->source, row.expected->source) << row.name;
        EXPECT_EQ(got->commands, row.expected->commands) << row.name;
    }
}

TEST(CoreSessionCommandsParse, RefusedTextsThrow) {
    struct Row {
        const char* name;
        std::string text;
    };
    // The sizes are one past what is accepted: 129 commands against 128, a description of 513
    // bytes against 512. Only one leading slash is dropped, so "//review" keeps a slash and is
    // refused as a name.
    const Row rows[] = {
        {"empty", ""},
        {"not JSON", "{"},
        {"a name of 65 bytes after the slash",
         listOf("acp", R"({"name":"/)" + std::string(65, 'a') + "\"}")},
        {"a name with a space", listOf("acp", R"({"name":"a b"})")},
        {"a second slash stays", listOf("acp", R"({"name":"//review"})")},
        {"a description of 513 bytes",
         listOf("acp", R"({"name":"a","description":")" + std::string(513, 'd') + "\"}")},
        {"a hint that is not a string", listOf("acp", R"({"name":"a","hint":1})")},
        {"129 commands", listOf("acp", manyCommands(129))},
        {"an unknown source", listOf("codex", "")},
    };
    for (const auto& row : rows) {
        // Caught by hand rather than with EXPECT_THROW, since the error's case matters as well as
        // its type.
        try {
            (void)parse(row.text);
            ADD_FAILURE() << row.name << ": no error";
        } catch (const NoiseError& error) {
            EXPECT_EQ(error.errorCase(), NoiseErrorCase::malformed) << row.name;
        }
    }
}

// The scratch sized from the text holds the longest lists the reader accepts.
TEST(CoreSessionCommandsParse, LargeListsAreReadWhole) {
    auto list = parse(listOf("acp", manyCommands(128)));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->commands.size(), 128u);
    // Numbering starts at 0, so the 128th name is c127; a list cut short would end earlier.
    EXPECT_EQ(list->commands.back().name, "c127");
    const std::string description(512, 'd');
    std::string commands;
    // Each command carries a 512-byte description and a 256-byte hint, so these texts alone come
    // to 128 * 768 = 98304 bytes.
    for (int i = 0; i < 128; ++i) {
        commands += (i ? "," : "") + std::string(R"({"name":"c)") + std::to_string(i) +
                    R"(","description":")" + description + R"(","hint":")" + std::string(256, 'h') +
                    "\"}";
    }
    auto big = parse(listOf("claude", commands));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->commands.size(), 128u);
    EXPECT_EQ(big->commands[5].description, description);
}

TEST(CoreSessionCommandsParse, EqualityAndAnnouncedJson) {
    auto forward = parse(listOf("acp", R"({"name":"a"},{"name":"b","hint":"h"})"));
    auto backward = parse(listOf("acp", R"({"name":"b","hint":"h"},{"name":"a"})"));
    // Differs from forward in ways that must not count: it sits under data, its first name has a
    // slash and its second command has an unknown key.
    auto again = parse(R"({"data":{"pelkoCommands":{"source":"acp","commands":[{"name":"/a"},)"
                       R"({"name":"b","hint":"h","extra":1}]}}})");
    ASSERT_TRUE(forward && backward && again);
    // The same two commands in another order make a different list.
    EXPECT_NE(*forward, *backward);
    EXPECT_EQ(*forward, *again);
    // The announced JSON is rebuilt from what was read, so a missing description or hint appears
    // as an empty string.
    EXPECT_EQ(forward->announced,
              boost::json::parse(R"({"source":"acp","commands":[{"name":"a","description":"",)"
                                 R"("hint":""},{"name":"b","description":"","hint":"h"}]})"));
}

TEST(CoreSessionCommandsParse, ScratchStartsFromTheLengthAndGrowsFourfoldTo64Times) {
    using Sizes = std::vector<std::size_t>;
    // The first size is four times the length, but at least 65536, and later ones stop at 64 times
    // the length. For 1000 bytes that limit is 64000, already below the first size, so there is a
    // single attempt.
    EXPECT_EQ(Commands::scratchSizes(0), Sizes{65536});
    EXPECT_EQ(Commands::scratchSizes(1000), Sizes{65536});
    // The smallest length whose fourfold reaches the minimum: 4 * 16384 = 65536, then 262144, then
    // 1048576, which is exactly 64 * 16384.
    EXPECT_EQ(Commands::scratchSizes(16384), (Sizes{65536, 262144, 1048576}));
    EXPECT_EQ(Commands::scratchSizes(20000), (Sizes{80000, 320000, 1280000}));
    EXPECT_EQ(Commands::scratchSizes(20001), (Sizes{80004, 320016, 1280064}));
}

// A document whose parse needs far more than four times its length is still read, from a
// grown scratch.
TEST(CoreSessionCommandsParse, ADenseDocumentIsReadFromAGrownScratch) {
    // Each further number costs two bytes of text yet is a JSON value of its own, so the parse
    // needs much memory for a short document.
    std::string numbers;
    for (int i = 0; i < 10000; ++i)
        numbers += i ? ",0" : "0";
    const std::string text = R"({"pelkoCommands":{"source":"claude","commands":[{"name":"a"}]},)"
                             R"("noise":[)" +
                             numbers + "]}";
    // 10000 digits and 9999 commas make 19999 bytes, and the surrounding object takes the text
    // past 20000.
    ASSERT_GT(text.size(), 20000u);
    auto list = parse(text);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->commands, (std::vector<Commands::Command>{{"a", "", ""}}));
}

TEST(CoreSessionCommandsParse, RecordTextsThatAreNotTextReadAsEmpty) {
    const std::uint8_t name[] = {'r', 'u', 'n'};
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one, so these bytes are not
    // valid text.
    const std::uint8_t bad[] = {0xC3, 0x28};
    const pelko_session_command record{{name, 3}, {nullptr, 5}, {bad, 2}};
    EXPECT_EQ(Commands::commandOf(record), (Commands::Command{"run", "", ""}));
    // A zero length, a negative length and a null pointer read as empty too, even where the
    // pointer leads to real bytes.
    const pelko_session_command empty{{name, 0}, {name, -1}, {nullptr, 0}};
    EXPECT_EQ(Commands::commandOf(empty), (Commands::Command{"", "", ""}));
}

TEST(CoreSessionCommandsParse, ListsCompareSourceAndCommandsOnly) {
    // a and b differ only in the announced JSON and are equal; c shares that JSON with a but has
    // another source and is not.
    const Commands::List a{Commands::Source::acp, {{"x", "", ""}}, boost::json::parse("1")};
    const Commands::List b{Commands::Source::acp, {{"x", "", ""}}, boost::json::parse("2")};
    const Commands::List c{Commands::Source::claude, {{"x", "", ""}}, boost::json::parse("1")};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

} // namespace
} // namespace pelko
