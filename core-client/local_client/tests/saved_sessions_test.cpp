#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/sqlite/core_database_error.h"

#include <algorithm>
#include <functional>

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;
using test_support::ReservedCommandFixture;

LocalCoreSession listed(std::uint8_t session, const std::string& state = "running") {
    LocalCoreSession entry;
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(0xaa);
    entry.target.host = CoreIdentity(bytes);
    bytes.fill(session);
    entry.target.session = CoreIdentity(bytes);
    bytes.fill(0xcc);
    entry.target.incarnation = CoreIdentity(bytes);
    entry.provider = "claude";
    entry.project = "/work/app";
    entry.state = state;
    return entry;
}

class SavedSessionsTest : public ClientFixture {
  protected:
    std::vector<Bytes> saved() {
        return turn([](storage::CoreConversationDatabase& d) {
            return storage::commands::savedSessions(d);
        });
    }
    std::string save(std::vector<LocalCoreSession> sessions) {
        return failureOf([&] {
            run([&] {
                return local_client::saved_sessions::saveListedSessions(*client_, sessions);
            });
        });
    }
};

TEST_F(SavedSessionsTest, EntriesAreSavedByTheirSortedJSONAndReplacedWhenTheyChange) {
    EXPECT_EQ(save({listed(1), listed(2)}), "ok");
    EXPECT_EQ(save({listed(2, "idle"), listed(3)}), "ok");
    auto records = saved();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], listed(1).savedRecord());
    EXPECT_EQ(records[1], listed(2, "idle").savedRecord());
    EXPECT_EQ(records[2], listed(3).savedRecord());
    EXPECT_EQ(save({}), "ok");
}

TEST_F(SavedSessionsTest, AListingOfMoreThan128IsRefusedWhole) {
    std::vector<LocalCoreSession> many;
    for (int i = 0; i < 129; ++i)
        many.push_back(listed(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(save(many), "CoreDatabaseError");
    EXPECT_TRUE(saved().empty());
    many.pop_back();
    EXPECT_EQ(save(many), "ok");
    EXPECT_EQ(saved().size(), 128u);
}

// The host's session list, saved as it is read, and the stored commands.
class SessionListingTest : public ReservedCommandFixture {
  protected:
    std::size_t savedCount() {
        return run([&] { return local_client::saved_sessions::sessionRecords(*client_); }).size();
    }
};

TEST_F(SessionListingTest, AListingIsSavedInBatchesAndReturnedWhole) {
    host_.on("session.list",
             [](const FakeHost::Request& r) { return FakeHost::sessionList(r, 300); });
    auto sessions = run([&] { return local_client::saved_sessions::listSessions(*client_); });
    ASSERT_EQ(sessions.size(), 300u);
    auto saved = run([&] { return local_client::saved_sessions::sessionRecords(*client_); });
    EXPECT_EQ(saved, sessions);
}

TEST_F(SessionListingTest, LaterListingsSaveWhatChanged) {
    // Each step lists the sessions of `entries` after `before` ran; afterwards every listed
    // session's saved record is the one of its listed value.
    auto entry = [](const char* session, const char* state) {
        auto e = FakeHost::sessionEntry(session);
        e["state"] = state;
        return e;
    };
    struct Step {
        const char* name;
        boost::json::array entries;
        std::function<void()> before;
    };
    const std::vector<Step> steps = {
        {"first listing", {entry("1", "running"), entry("2", "running"), entry("3", "idle")}, {}},
        {"unchanged", {entry("1", "running"), entry("2", "running"), entry("3", "idle")}, {}},
        {"one state changed", {entry("1", "running"), entry("2", "idle"), entry("3", "idle")}, {}},
        {"reordered, one gone, one new",
         {entry("4", "running"), entry("3", "idle"), entry("2", "idle"), entry("1", "running")},
         {}},
        {"changed back", {entry("1", "running"), entry("2", "running")}, {}},
        // Another writer changed a saved record: the listing restores the listed value even
        // though the entry itself did not change since the last listing.
        {"saved elsewhere in between",
         {entry("1", "running"), entry("2", "running")},
         [&] {
             auto other = LocalCoreSession::fromJSON(entry("1", "stopped"), {});
             run([&] {
                 return local_client::saved_sessions::saveListedSessions(*client_, {other});
             });
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before)
            step.before();
        host_.on("session.list", [entries = step.entries](const FakeHost::Request& r) {
            return FakeHost::ok(r, {{"sessions", entries}});
        });
        auto sessions = run([&] { return local_client::saved_sessions::listSessions(*client_); });
        ASSERT_EQ(sessions.size(), step.entries.size());
        auto saved = run([&] { return local_client::saved_sessions::sessionRecords(*client_); });
        for (const auto& session : sessions) {
            auto found = std::find_if(saved.begin(), saved.end(),
                                      [&](const auto& s) { return s.target == session.target; });
            ASSERT_NE(found, saved.end());
            EXPECT_EQ(*found, session);
        }
    }
}

TEST_F(SessionListingTest, AFailingBatchLeavesTheEarlierOnesSaved) {
    // A record too long for the store in the third batch fails the call after the first two
    // batches (256 sessions) were saved.
    host_.on("session.list", [](const FakeHost::Request& r) {
        auto action = FakeHost::sessionList(r, 300);
        auto body =
            boost::json::parse(std::string(action.reply->body.begin(), action.reply->body.end()))
                .as_object();
        body["sessions"].as_array()[260].as_object()["project"] = std::string(70'000, 'p');
        body.erase("id");
        body.erase("ok");
        return FakeHost::ok(r, body);
    });
    EXPECT_EQ(failureOf([&] {
                  run([&] { return local_client::saved_sessions::listSessions(*client_); });
              }),
              "CoreDatabaseError");
    EXPECT_EQ(savedCount(), 256u);
}

TEST_F(SessionListingTest, AListingWithASessionOfAnotherHostSavesNothing) {
    host_.on("session.list", [](const FakeHost::Request& r) {
        return FakeHost::ok(
            r, {{"sessions", boost::json::array{FakeHost::sessionEntry("1"),
                                                {{"target", FakeHost::target("2", "c", "e")},
                                                 {"provider", "codex"},
                                                 {"project", "/p"},
                                                 {"state", "running"},
                                                 {"cursor", 0}}}}});
    });
    EXPECT_EQ(failureOf([&] {
                  run([&] { return local_client::saved_sessions::listSessions(*client_); });
              }),
              "wrongResponse");
    EXPECT_EQ(savedCount(), 0u);
    host_.on("session.list", [](const FakeHost::Request& r) { return FakeHost::ok(r); });
    EXPECT_EQ(failureOf([&] {
                  run([&] { return local_client::saved_sessions::listSessions(*client_); });
              }),
              "wrongResponse");
}

TEST_F(SessionListingTest, StoredCommandLists) {
    EXPECT_TRUE(
        run([&] { return local_client::saved_sessions::hostPendingCommands(*client_); }).empty());
    host_.on("session.input",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 3); });
    auto first = run([&] {
        return local_client::sessions::sessionInput(*client_, Uuid::random(), target(), "ls\n");
    });
    auto second = run([&] {
        return local_client::sessions::sessionInput(*client_, Uuid::random(), target(), "pw\n");
    });
    auto mine = run([&] { return local_client::saved_sessions::hostPendingCommands(*client_); });
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].id, first.id);
    EXPECT_EQ(mine[1].id, second.id);
    EXPECT_EQ(
        run([&] { return local_client::saved_sessions::allPendingCommands(*client_); }).size(), 2u);
}

} // namespace
} // namespace pelko
