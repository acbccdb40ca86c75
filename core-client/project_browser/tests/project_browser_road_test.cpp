// The browser over a real session of the fake host: every page and window goes through the
// native project reader on the way.
#include "core-client/local_client/testing/fake_project.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/project_browser/core_project_controller.h"
#include "core-client/session_actor/core_session.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::FakeProject;
using test_support::ReservedCommandFixture;
using Match = CoreProjectController::Match;
namespace texts = project_browser_texts;

// The controller sees the CoreSession only as its CoreProjectReading, so these tests cover the
// path from browser call to host request and back.
class ProjectBrowserRoadTest : public ReservedCommandFixture {
  protected:
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        session_ = std::make_shared<CoreSession>(target(), client_);
        browser_ = std::make_unique<CoreProjectController>(session_);
    }
    void TearDown() override {
        // The browser shares ownership of the session through its reader, so it goes first;
        // resetting session_ then drops the fixture's own hold before the base fixture is torn
        // down.
        browser_.reset();
        session_.reset();
        ReservedCommandFixture::TearDown();
    }
    template <class Operation> void await(Operation operation) {
        run([&] { return operation(); });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : browser_->state().entries)
            out.push_back(entry.name);
        return out;
    }

    std::shared_ptr<CoreSession> session_;
    std::unique_ptr<CoreProjectController> browser_;
};

TEST_F(ProjectBrowserRoadTest, TheRootIsListedPageByPageUnderItsRevision) {
    FakeProject project;
    // 300 names in pages of 128 make three pages of 128, 128 and 44 entries, starting at 0, 128
    // and 256. One open and two more() calls therefore complete the listing.
    project.directories[""] = FakeProject::paged(FakeProject::numbered("f", 300), 128);
    project.serve(host_);

    await([&] { return browser_->open(""); });
    EXPECT_EQ(browser_->state().entries.size(), 128u);
    await([&] { return browser_->more(); });
    await([&] { return browser_->more(); });
    EXPECT_EQ(browser_->state().entries.size(), 300u);
    EXPECT_EQ(names().back(), "f299");
    EXPECT_FALSE(browser_->state().next);
    EXPECT_FALSE(browser_->state().failure);

    const auto sent = host_.requestsOf("project.list");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].body.at("after"), 0);
    EXPECT_FALSE(sent[0].body.contains("revision"));
    EXPECT_EQ(sent[2].body.at("after"), 256);
    EXPECT_EQ(sent[2].body.at("revision"), "rev-1");
}

TEST_F(ProjectBrowserRoadTest, ASearchWalksTheDirectoriesTheReaderDescendsInto) {
    FakeProject project;
    // Two entries a page gives the root two pages, and src and src/lib one each, hence the four
    // requests counted below. Matching ignores case, as "ma" finds Makefile and MAIN.h, and the
    // matches come out level by level.
    project.directories[""] = FakeProject::paged(
        {{"src", "directory"}, {"main.c", "file"}, {"notes.txt", "file"}, {"Makefile", "file"}}, 2);
    project.directories["src"] = FakeProject::paged({{"lib", "directory"}, {"MAIN.h", "file"}}, 2);
    project.directories["src/lib"] = FakeProject::paged({{"mapping.c", "file"}}, 2);
    project.serve(host_);

    await([&] { return browser_->search("ma"); });
    EXPECT_EQ(
        browser_->state().matches,
        (std::vector<Match>{{"main.c"}, {"Makefile"}, {"src/MAIN.h"}, {"src/lib/mapping.c"}}));
    EXPECT_FALSE(browser_->state().notice);
    EXPECT_FALSE(browser_->state().busy);
    EXPECT_EQ(host_.requestsOf("project.list").size(), 4u);
}

TEST_F(ProjectBrowserRoadTest, ASearchEndsAtTheReadersMatchLimit) {
    FakeProject project;
    project.directories[""] = FakeProject::paged(FakeProject::numbered("m", 300), 128);
    project.serve(host_);

    await([&] { return browser_->search("m"); });
    // Two pages of 128 names that all match reach 256 exactly, so the third page, with the
    // remaining 44, is never requested.
    EXPECT_EQ(browser_->state().matches.size(), 256u);
    EXPECT_EQ(browser_->state().notice, platform::localized(texts::kSearchLimit));
    EXPECT_EQ(host_.requestsOf("project.list").size(), 2u);
}

TEST_F(ProjectBrowserRoadTest, AFileIsShownOneWindowAtATime) {
    FakeProject project;
    // The file is 4,100 bytes long: the first window takes the 4,096 x's and points to offset
    // 4096, and the second holds just "tail" and has no following one.
    project.files["src/a.c"] = std::string(4096, 'x') + "tail";
    project.serve(host_);

    await([&] { return browser_->preview("src/a.c", false); });
    ASSERT_TRUE(browser_->state().preview);
    EXPECT_EQ(browser_->state().preview->next, 4096u);
    await([&] { return browser_->preview("src/a.c", true); });
    EXPECT_EQ(browser_->state().preview->text, "tail");
    EXPECT_FALSE(browser_->state().preview->next);
    EXPECT_EQ(host_.requestsOf("project.read").back().body.at("revision"), "rev-1");
    // Two windows were read, yet there is one event: continuing within a file does not count as
    // opening it again.
    EXPECT_EQ(events().size(), 1u) << "one file opened";
}

} // namespace
} // namespace pelko
