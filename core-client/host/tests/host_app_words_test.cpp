/*
 * Checks that the button words are looked up once and kept, even across threads and a change of
 * the strings table, and that input availability follows a fixed table of provider, state and
 * agent state.
 */
#include "core-client/host/host_app_words.h"
#include "core/errors/noise_error.h"
#include "core/platform/strings_table.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace pelko {
namespace {

TEST(HostAppWordsTest, TheWordsAreBuiltOnceAndKept) {
    // Sized up front, so each thread writes an element of its own and the vector never reallocates
    // under them.
    std::vector<const std::string*> seen(8);
    {
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < seen.size(); ++i)
            readers.emplace_back([&, i] { seen[i] = &CoreHostAppWords::updateFromApp(); });
        // The slots may be read only after the join, which orders the writes before the checks.
        for (auto& reader : readers)
            reader.join();
    }
    for (const auto* words : seen)
        EXPECT_EQ(words, seen[0]);
    EXPECT_EQ(*seen[0], "Update from This App\u2026");
    EXPECT_EQ(CoreHostAppWords::updateAndRestart(), "Update and Restart");
    EXPECT_EQ(CoreHostAppWords::updateHost(), "Update Pelko Host\u2026");
    // The character U+2026 takes three bytes in UTF-8, E2 80 A6, hence the last three bytes.
    EXPECT_EQ(CoreHostAppWords::updateHost().substr(CoreHostAppWords::updateHost().size() - 3),
              "\xE2\x80\xA6")
        << "one ellipsis character, not three full stops";

    // Has to come after the reads of updateHost above: its words are already kept by then, so the
    // new table cannot reach them.
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.9034756b0b01c7d99842", "Mettre \u00e0 jour\u2026");
    platform::ScopedStringsTable scoped(table);
    EXPECT_EQ(CoreHostAppWords::updateHost(), "Update Pelko Host\u2026") << "kept after a change";
}

TEST(InputAvailabilityTest, TheNativeVerdictDecides) {
    enum Answer { yes, no, refused };
    // A terminal takes input while running with an absent or empty agent state, and answers no to
    // a word like dreaming. The other providers need running with interrupted, finished or failed;
    // for them dreaming is refused, and so is Finished, as case counts.
    struct Row {
        std::string provider, state;
        std::optional<std::string> agent;
        Answer answer;
    } rows[] = {
        {"terminal", "running", std::nullopt, yes}, {"terminal", "running", "", yes},
        {"terminal", "running", "working", no},     {"terminal", "running", "dreaming", no},
        {"terminal", "ended", std::nullopt, no},    {"claude", "running", "interrupted", yes},
        {"codex", "running", "finished", yes},      {"opencode", "running", "failed", yes},
        {"acp", "running", "finished", yes},        {"claude", "running", "waiting", no},
        {"claude", "running", "working", no},       {"claude", "running", "stopping", no},
        {"claude", "running", "uncertain", no},     {"claude", "running", std::nullopt, no},
        {"codex", "starting", "finished", no},      {"codex", "stopping", "finished", no},
        {"codex", "ended", "failed", no},           {"claude", "running", "dreaming", refused},
        {"claude", "running", "Finished", refused}, {"", "running", std::nullopt, refused},
        {"gemini", "running", "finished", refused}, {"Claude", "running", "finished", refused},
        {"claude", "paused", "finished", refused},  {"terminal", "", std::nullopt, refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.provider + "/" + row.state + "/" + row.agent.value_or("-"));
        if (row.answer == refused) {
            try {
                CoreInputAvailability::isAvailable(row.provider, row.state, row.agent);
                ADD_FAILURE() << "accepted";
            } catch (const NoiseError& e) {
                EXPECT_EQ(e.errorCase(), NoiseError::Case::malformed);
            }
            continue;
        }
        EXPECT_EQ(CoreInputAvailability::isAvailable(row.provider, row.state, row.agent),
                  row.answer == yes);
    }
}

} // namespace
} // namespace pelko
