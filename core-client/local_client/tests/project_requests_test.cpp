/*
 * Checks the project listing and reading requests from both sides: which keys go out to the host,
 * and what the client makes of the reply. SetUp puts a small fake tree behind the fake host, and
 * the helpers list and read run the client's coroutines to their end against it. Some tests use
 * that host as it is, others swap in a handler that damages a correct answer or answers under
 * another revision. Failures are compared as short strings, so a refusal by the host stays
 * distinct from a reply the client itself rejects.
 */
#include "core-client/local_client/local_core_project.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/local_client/testing/fake_project.h"

#include <functional>
#include <string>

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;
using test_support::FakeProject;
using Kind = CoreProjectEntry::Kind;
using Progress = CoreProjectBindings::Progress;
namespace project = local_client::project;

// Must stay equal to FakeHost::target("b", "c"), its JSON form, because the key test sends this
// one and compares the body with that one.
CoreSessionTarget sessionTarget() {
    return CoreSessionTarget{CoreIdentity::fromHex(FakeHost::hostIdentity()),
                             CoreIdentity::fromHex(std::string(32, 'b')),
                             CoreIdentity::fromHex(std::string(32, 'c'))};
}

class ProjectRequestsTest : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // Four entries at two to a page: the first page ends after src with next 2, the second
        // holds readme and ln and has no next. The listing tests rely on this split.
        project_.directories[""] = FakeProject::paged(
            {{"main.c", "file"}, {"src", "directory"}, {"readme", "file"}, {"ln", "symlink"}}, 2);
        // Both entries fit well within 128, so src is listed in a single page.
        project_.directories["src"] =
            FakeProject::paged({{"main.c", "file"}, {"macros", "directory"}}, 128);
        // Longer than one window of 4096 bytes, so a read from offset 0 leaves 904 bytes for a
        // second one.
        project_.files["src/main.c"] = std::string(5000, 'x');
        project_.serve(host_);
    }

    // `after` is 0 or the `next` of an earlier page, given along with that page's revision.
    // `search` shapes only the returned page and adds nothing to the request.
    CoreProjectPage list(std::string path, std::uint64_t after, std::optional<std::string> revision,
                         std::optional<CoreProjectSearch> search = std::nullopt) {
        return run([&] {
            return project::listProject(*client_, sessionTarget(), path, after, revision, search);
        });
    }
    // `offset` counts bytes; a later window passes the revision of the first, so that both are
    // read from the same state of the file.
    CoreProjectPreview read(std::string path, std::uint64_t offset,
                            std::optional<std::string> revision) {
        return run([&] {
            return project::readProject(*client_, sessionTarget(), path, offset, revision);
        });
    }
    // The body of the latest request of `op` without its id, which must be a fresh UUID.
    boost::json::object sent(const std::string& op) {
        // Only the latest request of the op is looked at, so call this right after the call under
        // test.
        FakeHost::Request r = host_.last(op);
        EXPECT_TRUE(Uuid::parse(r.id).has_value()) << r.id;
        // Compares with the id of the previous check only; lastID_ starts empty, so the first
        // check passes here.
        EXPECT_NE(r.id, lastID_);
        lastID_ = r.id;
        boost::json::object body = r.body;
        // The id is random. With it gone the rest can be compared as a whole object, where an
        // extra key fails just like a missing one.
        body.erase("id");
        return body;
    }

    FakeProject project_;
    std::string lastID_;
};

TEST_F(ProjectRequestsTest, EachCallSendsExactlyItsKeys) {
    const boost::json::object target = FakeHost::target("b", "c");
    // A preview as read() would return it: size 5000, offset 0, next 4096. The reference takes its
    // path and revision from here but leaves the offset out of the request.
    const CoreProjectPreview shown{sessionTarget(), "src/main.c", "rev-1", 5000, 0, 4096,
                                   false,           "x"};
    const struct {
        const char* name;
        std::function<void()> call;
        const char* op;
        boost::json::object body;
    } rows[] = {
        {"a first page of the root",
         [&] { list("", 0, std::nullopt); },
         "project.list",
         {{"op", "project.list"}, {"target", target}, {"path", ""}, {"after", 0}}},
        {"a further page of the root",
         [&] { list("", 2, "rev-1"); },
         "project.list",
         {{"op", "project.list"},
          {"target", target},
          {"path", ""},
          {"after", 2},
          {"revision", "rev-1"}}},
        {"a search page sends what a listing sends",
         [&] {
             // Neither the query "ma" nor the counters may show up in the expected body below.
             list("src", 0, std::nullopt, CoreProjectSearch{"ma", {4, 1, 1}});
         },
         "project.list",
         {{"op", "project.list"}, {"target", target}, {"path", "src"}, {"after", 0}}},
        {"the start of a file",
         [&] { read("src/main.c", 0, std::nullopt); },
         "project.read",
         {{"op", "project.read"}, {"target", target}, {"path", "src/main.c"}, {"offset", 0}}},
        {"a later window",
         [&] { read("src/main.c", 4096, "rev-1"); },
         "project.read",
         {{"op", "project.read"},
          {"target", target},
          {"path", "src/main.c"},
          {"offset", 4096},
          {"revision", "rev-1"}}},
        {"a reference's read has no offset",
         [&] { run([&] { return project::appendReference(*client_, shown, "Look"); }); },
         "project.read",
         {{"op", "project.read"},
          {"target", target},
          {"path", "src/main.c"},
          {"revision", "rev-1"}}},
    };
    for (const auto& row : rows) {
        row.call();
        EXPECT_EQ(sent(row.op), row.body) << row.name;
    }
}

// The two calls walk the root to its end: after 0 gives next 2, after 2 gives no next.
TEST_F(ProjectRequestsTest, APlainListingKeepsTheHostsPageAndNoSearchFields) {
    const CoreProjectPage first = list("", 0, std::nullopt);
    EXPECT_EQ(first.target, sessionTarget());
    EXPECT_EQ(first.path, "");
    EXPECT_EQ(first.revision, "rev-1");
    EXPECT_EQ(first.entries,
              (std::vector<CoreProjectEntry>{{"main.c", Kind::file}, {"src", Kind::directory}}));
    EXPECT_EQ(first.next, 2u);
    // The reader flags src to be walked, but nothing searches here.
    EXPECT_TRUE(first.matched.empty());
    EXPECT_TRUE(first.descend.empty());
    EXPECT_FALSE(first.search);
    EXPECT_FALSE(first.partial);

    // Passing on the first page's revision ties both pages to one state of the directory.
    const CoreProjectPage last = list("", *first.next, first.revision);
    EXPECT_EQ(last.entries,
              (std::vector<CoreProjectEntry>{{"readme", Kind::file}, {"ln", Kind::symlink}}));
    EXPECT_FALSE(last.next);
}

// The host sends bare names; `matched` and `descend` hold paths from the project's root. In src,
// main.c becomes "src/main.c", while at the root no slash is put in front.
TEST_F(ProjectRequestsTest, ASearchJoinsItsPathsWithTheListedDirectory) {
    const struct {
        const char* directory;
        std::vector<std::string> matched;
        std::vector<std::string> descend;
        // The counters start at {4, 1, 0}. Either page has two entries and one match, so they end
        // at {6, 2, 1}.
        Progress progress;
    } rows[] = {
        {"", {"main.c"}, {"src"}, {6, 2, 1}},
        {"src", {"src/main.c"}, {"src/macros"}, {6, 2, 1}},
    };
    for (const auto& row : rows) {
        // The upper-case query finds main.c, so case does not count. macros contains it too but,
        // being a directory, lands in `descend` and not in `matched`.
        const CoreProjectSearch search{"MA", {4, 1, 0}};
        const CoreProjectPage page = list(row.directory, 0, std::nullopt, search);
        EXPECT_EQ(page.path, row.directory);
        EXPECT_EQ(page.matched, row.matched) << row.directory;
        EXPECT_EQ(page.descend, row.descend) << row.directory;
        // The query goes on as it was; only the counters come from the reply.
        EXPECT_EQ(page.search, (CoreProjectSearch{"MA", row.progress})) << row.directory;
        EXPECT_FALSE(page.partial);
    }
}

TEST_F(ProjectRequestsTest, AWindowKeepsTheRequestsPathAndTheHostsNumbers) {
    const CoreProjectPreview first = read("src/main.c", 0, std::nullopt);
    EXPECT_EQ(first, (CoreProjectPreview{sessionTarget(), "src/main.c", "rev-1", 5000, 0, 4096,
                                         false, std::string(4096, 'x')}));
    const CoreProjectPreview last = read("src/main.c", 4096, "rev-1");
    EXPECT_EQ(last.offset, 4096u);
    // 5000 - 4096 = 904 bytes are left, less than a window, so nothing follows.
    EXPECT_FALSE(last.next);
    EXPECT_EQ(last.text, std::string(904, 'x'));
}

TEST_F(ProjectRequestsTest, AReplyTheReaderRefusesIsAWrongResponse) {
    using Change = std::function<void(boost::json::object&)>;
    // Each change spoils one thing in a correct reply. Two entries from 0 must lead to cursor 2,
    // so 5 would skip three; size 3 cannot hold 4096 bytes of text; and without next_offset the
    // remaining 904 bytes would go unmentioned.
    const struct {
        const char* name;
        const char* op;
        Change change;
    } rows[] = {
        {"another directory", "project.list", [](auto& o) { o["path"] = "src"; }},
        {"another session", "project.list",
         [](auto& o) { o["target"] = FakeHost::target("d", "c"); }},
        {"a name with a slash", "project.list",
         [](auto& o) { o["entries"].as_array()[0].as_object()["name"] = "a/b"; }},
        {"a name twice in a page", "project.list",
         [](auto& o) { o["entries"].as_array()[1].as_object()["name"] = "main.c"; }},
        {"a cursor that skips entries", "project.list", [](auto& o) { o["next_after"] = 5; }},
        {"an empty revision", "project.list", [](auto& o) { o["revision"] = ""; }},
        {"a text longer than its file", "project.read", [](auto& o) { o["size"] = 3; }},
        {"a window that stops short", "project.read", [](auto& o) { o.erase("next_offset"); }},
        {"a binary file with text", "project.read", [](auto& o) { o["binary"] = true; }},
    };
    for (const auto& row : rows) {
        // The project is copied but `row` is held by reference, so this handler must not be called
        // once `rows` is gone.
        auto changed = [project = project_, &row](const FakeHost::Request& r) {
            FakeHost::Action answer =
                std::string(row.op) == "project.list" ? project.list(r) : project.read(r);
            // The fake's answer is already encoded, so it is parsed back, changed and wrapped
            // again as a successful reply to the same request.
            auto body =
                json::parse(std::string(answer.reply->body.begin(), answer.reply->body.end()))
                    .as_object();
            row.change(body);
            return FakeHost::ok(r, std::move(body));
        };
        host_.on(row.op, changed);
        const std::string outcome = failureOf([&] {
            if (std::string(row.op) == "project.list")
                list("", 0, std::nullopt);
            else
                read("src/main.c", 0, std::nullopt);
        });
        EXPECT_EQ(outcome, "wrongResponse") << row.name;
    }
}

TEST_F(ProjectRequestsTest, AReplyOfAnotherRevisionThanAskedForIsAWrongResponse) {
    // A host that pages on under its new revision instead of refusing.
    project_.revision = "rev-2";
    host_.on("project.list", [project = project_](const FakeHost::Request& r) {
        // Without a revision in the request the fake has nothing to refuse, so it serves the page
        // under rev-2 although rev-1 was asked for.
        FakeHost::Request unrevised = r;
        unrevised.body.erase("revision");
        return project.list(unrevised);
    });
    EXPECT_EQ(failureOf([&] { list("", 2, "rev-1"); }), "wrongResponse");
}

TEST_F(ProjectRequestsTest, TheHostsRefusalAndAnUnknownKindReachTheCallerAsTheyAre) {
    // The "host:" prefix marks a code that came from the host, unlike "wrongResponse", which is
    // the client's own verdict.
    EXPECT_EQ(failureOf([&] { list("", 2, "rev-0"); }), "host:ProjectChanged");
    EXPECT_EQ(failureOf([&] { read("gone.c", 0, std::nullopt); }), "host:NotFound");

    // "socket" is no known entry kind. The JSON decoder's error must come through under its own
    // name and not be turned into "wrongResponse".
    project_.directories[""] = FakeProject::Directory{{{{"pipe", "socket"}}}};
    project_.serve(host_);
    EXPECT_EQ(failureOf([&] { list("", 0, std::nullopt); }), "pelko.json");
}

} // namespace
} // namespace pelko
