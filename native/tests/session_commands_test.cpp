/*
 * Checks where pelko_session_commands_parse finds a command list in a JSON text, which names,
 * descriptions, hints and list sizes it accepts, and what it leaves in its outputs when it
 * refuses. All tests but the last hand a text to parse, which supplies the buffers, calls the
 * entry once and copies the results into an Outcome to compare. The last test calls the entry
 * directly, because parse has no way to pass a null output or a scratch buffer that is too short.
 */
#include "native/tests/json_test_support.h"

#include <gtest/gtest.h>
#include <pelko/session_commands.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::bytesOf;
using pelko::test_support::lengthOf;

// Owns copies of the texts, so it stays usable after the buffers local to parse are gone. The
// three lists run in parallel: index i in each belongs to the same command.
struct Outcome {
    pelko_status status = 0;
    uint32_t source = 0;
    uint32_t count = 0;
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    std::vector<std::string> hints;
};

// Copies by length and does not rely on a terminator. A zero length returns early without looking
// at the pointer.
std::string textOf(const pelko_native_bytes& bytes) {
    return bytes.length == 0 ? std::string()
                             : std::string(reinterpret_cast<const char*>(bytes.data),
                                           static_cast<size_t>(bytes.length));
}

Outcome parse(const std::string& text, uint32_t room = PELKO_SESSION_COMMANDS_MAX) {
    std::vector<uint8_t> scratch(pelko_json_scratch_bound(text.size()) + 8192, 0);
    std::vector<pelko_session_command> records(room);
    Outcome out;
    // No test here expects 7, so a source or count that the entry fails to write shows up as a
    // mismatch.
    out.source = 7;
    out.count = 7;
    out.status =
        pelko_session_commands_parse(bytesOf(text), lengthOf(text), scratch.data(), scratch.size(),
                                     &out.source, records.data(), room, &out.count);
    // The second bound keeps the loop inside records if the entry reports more commands than it
    // had room for: a count left at 7 with room for 2 stops after two.
    for (uint32_t i = 0; i < out.count && i < room; ++i) {
        // A missing description or hint must still come back with a non-null pointer. textOf would
        // hide a null, since it skips the pointer of an empty text.
        EXPECT_NE(records[i].description.data, nullptr);
        EXPECT_NE(records[i].hint.data, nullptr);
        out.names.push_back(textOf(records[i].name));
        out.descriptions.push_back(textOf(records[i].description));
        out.hints.push_back(textOf(records[i].hint));
    }
    return out;
}

// Numbers the names so that they all differ: 2 gives c0 and c1 with one comma between them, and 0
// gives an empty list.
std::string commandsOf(int n) {
    std::string list;
    for (int i = 0; i < n; ++i)
        list += (i ? "," : "") + std::string("{\"name\":\"c") + std::to_string(i) + "\"}";
    return R"({"pelkoCommands":{"source":"acp","commands":[)" + list + "]}}";
}

std::string oneCommand(const std::string& command) {
    return R"({"pelkoCommands":{"source":"acp","commands":[)" + command + "]}}";
}

// The source reported when a text parses but carries no list. An empty list is a different result:
// it keeps its own source, 0 for acp.
constexpr uint32_t kNoList = PELKO_SESSION_COMMANDS_NO_LIST;

// commands is tried before data, and data before a top-level pelkoCommands. A null member counts
// as missing and the search moves on, but a data object ends it even when empty: {"data":{}}
// beside a top-level list gives no list. Finding none is still PELKO_OK.
TEST(SessionCommandsParse, WhereTheListIsFound) {
    // This list and the next differ in both source and name, so picking the wrong one fails both
    // checks. The slash of /review must be gone from the parsed name.
    const std::string list = R"({"source":"claude","commands":[{"name":"/review"}]})";
    const std::string other = R"({"source":"acp","commands":[{"name":"other"}]})";
    struct Row {
        const char* name;
        std::string text;
        uint32_t source;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"top level", R"({"pelkoCommands":)" + list + "}", 1, {"review"}},
        {"status body", R"({"commands":)" + list + "}", 1, {"review"}},
        {"event data", R"({"data":{"pelkoCommands":)" + list + "}}", 1, {"review"}},
        {"commands wins over data",
         R"({"data":{"pelkoCommands":)" + other + R"(},"commands":)" + list + "}",
         1,
         {"review"}},
        {"null commands falls to data",
         R"({"commands":null,"data":{"pelkoCommands":)" + list + "}}",
         1,
         {"review"}},
        {"null data falls to top level",
         R"({"data":null,"pelkoCommands":)" + list + "}",
         1,
         {"review"}},
        {"data without a list", R"({"data":{},"pelkoCommands":)" + list + "}", kNoList, {}},
        {"data not an object", R"({"data":3})", kNoList, {}},
        {"null list", R"({"pelkoCommands":null})", kNoList, {}},
        {"nothing", R"({"id":"r"})", kNoList, {}},
        {"empty list", R"({"pelkoCommands":{"source":"acp","commands":[]}})", 0, {}},
    };
    for (const auto& row : rows) {
        const Outcome out = parse(row.text);
        EXPECT_EQ(out.status, PELKO_OK) << row.name;
        EXPECT_EQ(out.source, row.source) << row.name;
        EXPECT_EQ(out.names, row.names) << row.name;
    }
}

TEST(SessionCommandsParse, CommandRules) {
    // 64 bytes is the longest name accepted. One leading slash is not counted, so a slash plus 64
    // letters passes while 65 letters without a slash do not.
    const std::string name64(64, 'a');
    struct Row {
        const char* name;
        std::string command;
        pelko_status status;
    };
    const Row rows[] = {
        {"64 bytes after the slash", R"({"name":"/)" + name64 + R"("})", PELKO_OK},
        {"65 bytes", R"({"name":")" + name64 + R"(a"})", PELKO_MALFORMED},
        {"only a slash", R"({"name":"/"})", PELKO_MALFORMED},
        {"two slashes", R"({"name":"//x"})", PELKO_MALFORMED},
        {"empty", R"({"name":""})", PELKO_MALFORMED},
        {"a space", R"({"name":"a b"})", PELKO_MALFORMED},
        {"a plus", R"({"name":"a+b"})", PELKO_MALFORMED},
        {"a non-ASCII letter", R"({"name":"caf\u00e9"})", PELKO_MALFORMED},
        {"every mark", R"({"name":"a-b.c:d_9Z"})", PELKO_OK},
        {"name missing", R"({"description":"d"})", PELKO_MALFORMED},
        {"name a number", R"({"name":3})", PELKO_MALFORMED},
        {"not an object", R"("x")", PELKO_MALFORMED},
        {"512-byte description", R"({"name":"x","description":")" + std::string(512, 'd') + "\"}",
         PELKO_OK},
        {"513-byte description", R"({"name":"x","description":")" + std::string(513, 'd') + "\"}",
         PELKO_MALFORMED},
        {"256-byte hint", R"({"name":"x","hint":")" + std::string(256, 'h') + "\"}", PELKO_OK},
        {"257-byte hint", R"({"name":"x","hint":")" + std::string(257, 'h') + "\"}",
         PELKO_MALFORMED},
        {"description a number", R"({"name":"x","description":1})", PELKO_MALFORMED},
        {"null hint", R"({"name":"x","hint":null})", PELKO_OK},
        {"null description", R"({"name":"x","description":null})", PELKO_OK},
    };
    for (const auto& row : rows) {
        const Outcome out = parse(oneCommand(row.command));
        EXPECT_EQ(out.status, row.status) << row.name;
        // A refusal leaves the outputs as the entry set them first.
        if (row.status != PELKO_OK) {
            EXPECT_EQ(out.source, kNoList) << row.name;
            EXPECT_EQ(out.count, 0u) << row.name;
        }
    }
}

TEST(SessionCommandsParse, ListRulesAndRoom) {
    struct Row {
        const char* name;
        std::string text;
        // Number of records handed to the entry, separate from the list's own limit of 128.
        uint32_t room;
        pelko_status status;
        uint32_t count;
    };
    // 129 commands with room for 128 break both limits at once, and malformed wins over too small.
    // Three commands with room for 2 report a count of 0, not 2, so a short buffer does not pass
    // for a complete shorter list.
    const Row rows[] = {
        {"128 commands", commandsOf(128), 128, PELKO_OK, 128},
        {"129 commands", commandsOf(129), 128, PELKO_MALFORMED, 0},
        {"3 commands with room for 2", commandsOf(3), 2, PELKO_OUTPUT_TOO_SMALL, 0},
        {"capital source", R"({"pelkoCommands":{"source":"Claude","commands":[]}})", 128,
         PELKO_MALFORMED, 0},
        {"no source", R"({"pelkoCommands":{"commands":[]}})", 128, PELKO_MALFORMED, 0},
        {"commands an object", R"({"pelkoCommands":{"source":"acp","commands":{}}})", 128,
         PELKO_MALFORMED, 0},
        {"list not an object", R"({"commands":"acp"})", 128, PELKO_MALFORMED, 0},
        {"top level an array", "[]", 128, PELKO_MALFORMED, 0},
        {"not JSON", "{", 128, PELKO_MALFORMED, 0},
        {"empty", "", 128, PELKO_MALFORMED, 0},
    };
    for (const auto& row : rows) {
        const Outcome out = parse(row.text, row.room);
        EXPECT_EQ(out.status, row.status) << row.name;
        EXPECT_EQ(out.count, row.count) << row.name;
    }
}

TEST(SessionCommandsParse, RecordsKeepTheTexts) {
    // The two raw literals join into one text, so the description reads "Make a plan". The second
    // command has only a name and must yield empty texts for the rest.
    const Outcome out = parse(
        R"({"pelkoCommands":{"source":"acp","commands":[{"name":"/plan","description":"Make a )"
        R"(plan","hint":"<goal>"},{"name":"go"}]}})");
    ASSERT_EQ(out.status, PELKO_OK);
    EXPECT_EQ(out.source, PELKO_SESSION_COMMANDS_ACP);
    EXPECT_EQ(out.names, (std::vector<std::string>{"plan", "go"}));
    EXPECT_EQ(out.descriptions, (std::vector<std::string>{"Make a plan", ""}));
    EXPECT_EQ(out.hints, (std::vector<std::string>{"<goal>", ""}));
}

TEST(SessionCommandsParse, BadArgumentsAndShortScratch) {
    const std::string text = commandsOf(2);
    std::vector<uint8_t> scratch(pelko_json_scratch_bound(text.size()) + 8192, 0);
    pelko_session_command records[2];
    uint32_t source = 0;
    uint32_t count = 0;
    EXPECT_EQ(pelko_session_commands_parse(bytesOf(text), lengthOf(text), scratch.data(),
                                           scratch.size(), nullptr, records, 2, &count),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_session_commands_parse(nullptr, 3, scratch.data(), scratch.size(), &source,
                                           records, 2, &count),
              PELKO_BAD_ARGUMENT);
    // source began as 0 and the first call had no pointer to it, so the second call wrote this
    // value: the output is set even when the text pointer is bad.
    EXPECT_EQ(source, kNoList);
    // The text lies at the start of the scratch buffer here. Scratch is working memory, so input
    // that shares its bytes is refused.
    EXPECT_EQ(pelko_session_commands_parse(scratch.data(), 4, scratch.data(), scratch.size(),
                                           &source, records, 2, &count),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_session_commands_parse(bytesOf(text), lengthOf(text), scratch.data(),
                                           scratch.size(), &source, nullptr, 2, &count),
              PELKO_BAD_ARGUMENT);
    // Short scratch has its own status, so a caller can tell it from a wrong pointer and try again
    // with more.
    EXPECT_EQ(pelko_session_commands_parse(bytesOf(text), lengthOf(text), scratch.data(), 16,
                                           &source, records, 2, &count),
              PELKO_OUTPUT_TOO_SMALL);
}

} // namespace
