/*
 * Checks a session's project reads against a fake project served by the fake host. One test counts
 * the analytics events that reads leave behind, the other checks that listings, searches and file
 * windows carry the session's target. Both rely on the sizes set up in the fixture: three entries
 * in pages of two, and a file longer than one window.
 */
#include "core-client/local_client/testing/fake_project.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/session_actor/core_session.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::FakeProject;
using test_support::ReservedCommandFixture;
namespace analytics = analytics_contract;

class SessionProjectTest : public ReservedCommandFixture {
  protected:
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        session_ = std::make_shared<CoreSession>(target(), client_);
        FakeProject project;
        // Three entries in pages of two: a listing from 0 returns two of them and one from 2
        // starts at the last, m2.
        project.directories["src"] = FakeProject::paged(FakeProject::numbered("m", 3), 2);
        // At 5000 bytes the file does not fit in one window: the first ends at 4096 and leaves 904
        // bytes.
        project.files["src/a.c"] = std::string(5000, 'x');
        project.serve(host_);
    }
    void TearDown() override {
        session_.reset();
        ReservedCommandFixture::TearDown();
    }

    std::shared_ptr<CoreSession> session_;
};

TEST_F(SessionProjectTest, OnlyAReadFromTheStartOfAFileCountsAsOpeningIt) {
    const struct {
        const char* name;
        const char* path;
        std::uint64_t offset;
        std::optional<std::string> revision;
        // Starting at offset 0 is not enough: the missing file and the old revision rev-0 both
        // start there and count nothing.
        std::size_t events;
    } rows[] = {
        {"the start", "src/a.c", 0, std::nullopt, 1},
        {"a later window", "src/a.c", 4096, "rev-1", 0},
        {"a failed read of the start", "src/gone.c", 0, std::nullopt, 0},
        {"a read of the start under an old revision", "src/a.c", 0, "rev-0", 0},
    };
    for (const auto& row : rows) {
        // Without this the event of the first row would be counted again in the rows after it.
        clearEvents();
        // Some rows are meant to fail. failureOf catches that, so the events can still be counted.
        failureOf([&] { run([&] { return session_->read(row.path, row.offset, row.revision); }); });
        const auto counted = events();
        ASSERT_EQ(counted.size(), row.events) << row.name;
        for (const auto& e : counted) {
            EXPECT_EQ(e.kind, analytics::Event::fileOpened);
            EXPECT_EQ(e.outcome, analytics::Outcome::succeeded);
            EXPECT_EQ(e.connection, analytics::Connection::local);
            EXPECT_EQ(e.provider, analytics::Provider::unknown);
            EXPECT_EQ(e.hostBuild, 0u);
            EXPECT_EQ(e.durationMilliseconds, 0u);
            EXPECT_EQ(e.value, 1u);
        }
    }
}

TEST_F(SessionProjectTest, PagesAndWindowsAreOfTheSessionsOwnTarget) {
    // The session is also used through its CoreProjectReading base, which must give the same
    // target.
    const CoreProjectReading& reading = *session_;
    EXPECT_EQ(reading.target(), target());
    const CoreProjectPage page = run([&] { return session_->list("src", 0, std::nullopt); });
    EXPECT_EQ(page.target, target());
    EXPECT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(FakeHost::targetOf(host_.last("project.list")),
              boost::json::value(FakeHost::target("b", "c")));

    const CoreProjectSearch search{"m", {}};
    // Offset 2 is the second page, so of the three names that contain m only src/m2 is matched.
    const CoreProjectPage searched = run([&] { return session_->list("src", 2, "rev-1", search); });
    EXPECT_EQ(searched.matched, std::vector<std::string>{"src/m2"});
    EXPECT_EQ(searched.search, (CoreProjectSearch{"m", {1, 0, 1}}));

    const CoreProjectPreview window = run([&] { return session_->read("src/a.c", 0, {}); });
    EXPECT_EQ(window.target, target());
    // The next window starts where this one ended, short of the file's 5000 bytes.
    EXPECT_EQ(window.next, 4096u);
}

} // namespace
} // namespace pelko
