/*
 * Checks the exact provider values, the practice launch, the display names and the known ACP
 * arguments. The strict lookups and the lenient agentNamed are tested with overlapping texts, so a
 * change that loosens one or tightens the other shows up here. Expected wordings are the built-in
 * ones except in the test that installs a strings table.
 */
#include "core-client/catalog/session_launch.h"
#include "core/platform/strings_table.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Provider = CoreSessionLaunch::Provider;

// The raw texts are listed in the order of kAllProviders, so reordering that array fails the test
// even if the names still match.
TEST(SessionLaunchTest, ProvidersComeOnlyFromTheirExactRawValuesInTheirOrder) {
    const std::vector<std::string> raws{"claude", "codex", "opencode", "acp", "terminal"};
    ASSERT_EQ(CoreSessionLaunch::kAllProviders.size(), raws.size());
    for (std::size_t i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(CoreSessionLaunch::rawValue(CoreSessionLaunch::kAllProviders[i]), raws[i]);
        EXPECT_EQ(CoreSessionLaunch::providerFrom(raws[i]), CoreSessionLaunch::kAllProviders[i]);
    }
    // Case, a trailing space and the aliases that agentNamed accepts are all refused by the exact
    // lookup.
    for (std::string_view other : {"Claude", "CODEX", "terminal ", "", "acp:agy", "claude-native"})
        EXPECT_FALSE(CoreSessionLaunch::providerFrom(other)) << other;
    EXPECT_THROW(CoreSessionLaunch::providerFromJSON(boost::json::value("Terminal"), "provider"),
                 std::exception);
}

TEST(SessionLaunchTest, APracticeLaunchIsTheDefaultAgentWithAPromptOnly) {
    auto launch = CoreSessionLaunch::practiceLaunch("hello");
    EXPECT_EQ(launch.provider, Provider::claude);
    EXPECT_EQ(launch.prompt, "hello");
    EXPECT_TRUE(launch.practice);
    EXPECT_FALSE(launch.startDefaults);
    // Members that practiceLaunch does not set must still have their empty defaults.
    EXPECT_TRUE(launch.executable.empty() && launch.project.empty() && launch.arguments.empty());
    EXPECT_FALSE(launch.requestedTarget || launch.settings || launch.accountSelection ||
                 launch.confirmed);
}

TEST(SessionLaunchTest, AgentWordsOfProvidersAndFreeFormTexts) {
    EXPECT_EQ(CoreGlanceRequest::agent(Provider::claude), "Claude Code");
    EXPECT_EQ(CoreGlanceRequest::agent(Provider::acp), "ACP agent");
    EXPECT_EQ(CoreGlanceRequest::agent(Provider::terminal), "Terminal");
    // The rows cover trimming, case, aliases and the prefix. "acp:KIMI " gives "KIMI" with its
    // case kept, while "acp:AGY" matches an alias before the prefix is cut; "acp:" alone leaves an
    // empty name.
    struct Row {
        std::string text;
        std::string words;
    } rows[] = {
        {" \tCODEX\n", "Codex"},
        {"claude-native", "Claude Code"},
        {"Claude", "Claude Code"},
        {"opencode", "OpenCode"},
        {"acp:Gemini", "Gemini"},
        {"acp:KIMI ", "KIMI"},
        {"acp:AGY", "Antigravity"},
        {"agy", "Antigravity"},
        {"AntiGravity", "Antigravity"},
        {"acp:", ""},
        {"ACP", "ACP agent"},
        {" terminal", "Terminal"},
        {"  My Agent ", "My Agent"},
        {"", ""},
        // White space beyond ASCII goes too: no-break, ideographic and line separators.
        {"\u00A0codex\u2028", "Codex"},
        {"\u3000acp:Gemini\u0085", "Gemini"},
        {"\u2003My Agent\u00A0", "My Agent"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CoreGlanceRequest::agentNamed(row.text), row.words) << row.text;
}

// Replaces the wording under the two keys, which shows that the lookup goes by key and that
// agentNamed passes through the same lookup.
TEST(SessionLaunchTest, LookedUpAgentWordsGoByKey) {
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.78b8e14db48ee94867a1", "Agent ACP");
    table->set("g.c58b7bb38905038141f8", "Terminal (fr)");
    // The table is in force for the lifetime of this object, so the expectations must stay within
    // its scope.
    platform::ScopedStringsTable scoped(table);
    EXPECT_EQ(CoreGlanceRequest::agent(Provider::acp), "Agent ACP");
    EXPECT_EQ(CoreGlanceRequest::agentNamed("terminal"), "Terminal (fr)");
    // This name is a fixed text, so an installed table does not change it.
    EXPECT_EQ(CoreGlanceRequest::agent(Provider::codex), "Codex");
}

TEST(SessionLaunchTest, KnownACPAgentArgumentsByExactName) {
    using Args = std::vector<std::string>;
    struct Row {
        std::string executable;
        // An empty list stands for a known agent without arguments, nullopt for an unknown
        // executable; the lookup must keep the two apart.
        std::optional<Args> arguments;
    } rows[] = {
        {"muse", Args{}},
        {"openclaw", Args{"acp"}},
        {"gemini", Args{"--acp"}},
        {"claude-agent-acp", Args{}},
        {"codex-acp", Args{}},
        {"goose", Args{"acp"}},
        {"kimi", Args{"acp"}},
        {"qwen-code", Args{"--acp", "--experimental-skills"}},
        {"agy", Args{"acp"}},
        {"opencode-acp", Args{"acp"}},
        {"fake-acp", Args{"serve"}},
        {"Gemini", std::nullopt},
        {"gemini ", std::nullopt},
        {"/usr/bin/gemini", std::nullopt},
        {"", std::nullopt},
    };
    // "Gemini", "gemini " and a full path are all unknown, as the lookup neither folds case,
    // trims, nor strips folders.
    for (const auto& row : rows) {
        const auto* found = knownACPAgentArguments(row.executable);
        // Asserted, not merely expected, so that a mismatch ends the test before row.arguments is
        // dereferenced while empty.
        ASSERT_EQ(found != nullptr, row.arguments.has_value()) << row.executable;
        if (found) {
            EXPECT_EQ(*found, *row.arguments) << row.executable;
        }
    }
}

} // namespace
} // namespace pelko
