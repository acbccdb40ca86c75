#include "core-client/local_client/testing/client_fixture.h"
#include "core-storage/sqlite/core_database_error.h"

namespace pelko {
namespace {

using test_support::ClientFixture;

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
        return run([&] {
            return database_->run(
                [](storage::CoreConversationDatabase& d) { return d.savedSessions(); });
        });
    }
    std::string save(std::vector<LocalCoreSession> sessions) {
        return failureOf([&] { run([&] { return client_->saveListedSessions(sessions); }); });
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

} // namespace
} // namespace pelko
