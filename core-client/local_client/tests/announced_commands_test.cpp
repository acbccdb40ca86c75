/*
 * Runs newestAnnouncedCommands over hand-made session events and checks which announced command
 * list it picks and what it logs. Each case turns strings into events numbered from 1, captures
 * the log in a memory sink of its own, and compares the names found and the number of records. No
 * host, client or database takes part.
 */
#include "core-client/local_client/local_core_announced_commands.h"
#include "core/platform/logger.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

using Commands = CoreSessionCommands;

const CoreSessionTarget kTarget{CoreIdentity::fromHex(std::string(32, 'a')),
                                CoreIdentity::fromHex(std::string(32, 'b')),
                                CoreIdentity::fromHex(std::string(32, 'c'))};

storage::CoreSessionEvent event(std::uint64_t sequence, const std::string& data) {
    return {kTarget, sequence, CoreIdentity::fromHex(std::string(32, 'd')), 1,
            Bytes(data.begin(), data.end())};
}

// Makes a single line without a line break, so cases can join several into one event with "\n".
std::string announcing(const std::string& name) {
    return R"({"pelkoCommands":{"source":"claude","commands":[{"name":")" + name + R"("}]}})";
}

// No list and a list without commands both come out empty, which is why the test checks
// has_value() separately.
std::vector<std::string> names(const std::optional<Commands::List>& list) {
    std::vector<std::string> out;
    if (list)
        for (const auto& command : list->commands)
            out.push_back(command.name);
    return out;
}

TEST(AnnouncedCommands, TheNewestListThatParsesWinsAndOnlyRefusedListsAreLogged) {
    // Contains the marker but stops inside the array, so it cannot be parsed: the older list is
    // used and one record is logged. `mention` below is valid JSON with the marker inside a text;
    // it is passed over without a record.
    const std::string broken = R"({"pelkoCommands":{"source":"claude","commands":[)";
    const std::string mention = R"({"text":"type pelkoCommands to list them"})";
    struct Case {
        const char* name;
        std::vector<std::string> data;
        std::vector<std::string> expected; // none: no list
        std::size_t logged;
    } cases[] = {
        {"no marker", {R"({"text":"hello"})", "plain\nlines"}, {}, 0},
        {"two events, the later wins", {announcing("old"), announcing("new")}, {"new"}, 0},
        {"two lines of one event, the later wins",
         {announcing("old") + "\n" + announcing("new")},
         {"new"},
         0},
        {"a newest list that fails to parse falls back to the older",
         {announcing("old"), broken},
         {"old"},
         1},
        {"a mention that parses to no list is skipped",
         {announcing("old") + "\n" + mention},
         {"old"},
         0},
        {"empty lines and lines without the marker are ignored",
         {"\n\n" + announcing("only") + "\n\nplain text\n\n"},
         {"only"},
         0},
        {"only a mention", {mention}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<platform::MemoryLogSink>();
        // A new sink for each case keeps the records of one from counting in the next.
        platform::ScopedLogSink scoped(sink);
        std::vector<storage::CoreSessionEvent> events;
        for (const auto& data : c.data)
            events.push_back(event(events.size() + 1, data));
        const auto found = local_client::newestAnnouncedCommands(events);
        EXPECT_EQ(found.has_value(), !c.expected.empty());
        EXPECT_EQ(names(found), c.expected);
        const auto records = sink->records();
        ASSERT_EQ(records.size(), c.logged);
        for (const auto& record : records) {
            EXPECT_EQ(record.category, "host");
            EXPECT_NE(record.message.find("Read announced slash commands"), std::string::npos);
        }
    }
}

} // namespace
} // namespace pelko
