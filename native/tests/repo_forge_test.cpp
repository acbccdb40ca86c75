// The forge status reply: the pull request of the session's branch and its checks.
#include "native/tests/repo_reader_support.h"

#include <gtest/gtest.h>
#include <pelko/repo.h>
#include <string>

namespace {

using namespace pelko::test_support;

// The result owns the record, so a test must keep it in a variable for as long as it holds a
// reference to the record. The scratch size matters only to tests that want less or more than the
// default.
std::unique_ptr<RepoRead<pelko_repo_forge_reply>> readForge(const std::string& reply,
                                                            std::size_t scratch = kReaderScratch) {
    return readRepoReply<pelko_repo_forge_reply>(pelko_repo_forge_read, reply, scratch);
}

TEST(RepoForge, PullRequest) {
    RepoForgeReplyBuilder builder;
    // The value is put in as raw JSON, so objects, arrays and numbers are written as they are,
    // while plain strings elsewhere go through quotedText first.
    builder.pr.set("merge_risk",
                   R"({"level":"destructive","action":"Merge into main","reason":"Protected"})");
    const auto read = readForge(builder.json());
    // Stops the test here on a failed read, since the fields below mean something only after
    // PELKO_OK.
    ASSERT_EQ(read->status, PELKO_OK);
    const pelko_repo_forge_reply& r = read->record;
    // Kind 0 marks a reply that carries an answer; a refusal puts its own kind here, as the
    // ForgeAuthMissing case below shows.
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.has_pull_request, 1u);
    EXPECT_EQ(r.number, 42u);
    EXPECT_EQ(textOf(r.url), "https://forge.example.com/team/app/pull/42");
    EXPECT_EQ(textOf(r.title), "Review the session list");
    EXPECT_EQ(textOf(r.state), "OPEN");
    EXPECT_EQ(r.draft, 0u);
    EXPECT_EQ(textOf(r.base), "main");
    EXPECT_EQ(textOf(r.head), "feature/review");
    EXPECT_EQ(textOf(r.mergeable), "MERGEABLE");
    EXPECT_EQ(textOf(r.review), "APPROVED");
    // Asserted, not just expected, because the lines below index checks[0] and checks[1].
    ASSERT_EQ(r.check_count, 2u);
    EXPECT_EQ(textOf(r.checks[0].name), "build");
    EXPECT_EQ(textOf(r.checks[0].workflow), "ci");
    EXPECT_EQ(r.checks[0].state, PELKO_REPO_CHECK_PASSED);
    EXPECT_EQ(textOf(r.checks[0].url), "https://ci.example.com/runs/1");
    EXPECT_EQ(r.checks[0].run, 1u);
    // The flag is what tells a missing run from a run numbered 0, as both leave the number at 0.
    EXPECT_EQ(r.checks[0].has_run, 1u);
    // A text that the reply leaves out has a null pointer, which is how a reader tells it from one
    // that is there but empty.
    EXPECT_EQ(r.checks[0].log.data, nullptr);
    EXPECT_EQ(r.checks[1].state, PELKO_REPO_CHECK_RUNNING);
    EXPECT_EQ(r.passed, 1u);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_EQ(r.running, 1u);
    // The level arrives as a word and leaves as a flag: "destructive" gives 1, and a pull request
    // without a merge risk gives 0.
    EXPECT_EQ(r.merge_risk.destructive, 1u);
    EXPECT_EQ(textOf(r.merge_risk.action), "Merge into main");
    EXPECT_EQ(textOf(r.merge_risk.reason), "Protected");
}

// Covers replies that are good although much is missing: no pull request, a pull request with the
// fewest members, counts that disagree with the checks, and a refusal.
TEST(RepoForge, NoPullRequestAndDefaults) {
    RepoForgeReplyBuilder none;
    none.has_pr = false;
    const auto read = readForge(none.json());
    ASSERT_EQ(read->status, PELKO_OK);
    // Having no pull request is an answer and not an error, so the status stays PELKO_OK and the
    // flag carries the news. Writing "pr":null instead is refused, as the table below shows.
    EXPECT_EQ(read->record.has_pull_request, 0u);
    EXPECT_EQ(read->record.check_count, 0u);
    EXPECT_EQ(read->record.url.data, nullptr);

    // Only what must be there: no mergeable gives "UNKNOWN", no review is absent, no title
    // empty, the counts 0, a check without a run has none.
    RepoForgeReplyBuilder least;
    // Replaces the builder's whole pull request, so none of its usual members can hide a missing
    // default.
    least.pr = JsonMembers{}
                   .set("number", "7")
                   .set("url", quotedText("https://f.example/7"))
                   .set("state", quotedText("OPEN"))
                   .set("checks", R"([{"name":"build","state":"queued"}])");
    const auto defaults = readForge(least.json());
    ASSERT_EQ(defaults->status, PELKO_OK);
    const pelko_repo_forge_reply& r = defaults->record;
    EXPECT_EQ(textOf(r.mergeable), "UNKNOWN");
    EXPECT_EQ(r.review.data, nullptr);
    // A missing title differs from a missing review: it gives a pointer that is not null and a
    // length of 0, so a caller can use it as an empty text.
    EXPECT_NE(r.title.data, nullptr);
    EXPECT_EQ(r.title.length, 0);
    EXPECT_EQ(r.base.length, 0);
    EXPECT_EQ(r.passed + r.failed + r.running, 0u);
    EXPECT_EQ(r.checks[0].has_run, 0u);
    EXPECT_EQ(r.checks[0].run, 0u);
    EXPECT_EQ(r.checks[0].workflow.data, nullptr);
    EXPECT_EQ(r.merge_risk.destructive, 0u);
    EXPECT_EQ(r.merge_risk.action.length, 0);
    EXPECT_EQ(r.draft, 0u);

    // The counts are read as given, not counted from the checks.
    RepoForgeReplyBuilder counted;
    counted.pr.set("checks", "[]").set("passed", "3");
    const auto as_given = readForge(counted.json());
    ASSERT_EQ(as_given->status, PELKO_OK);
    EXPECT_EQ(as_given->record.check_count, 0u);
    EXPECT_EQ(as_given->record.passed, 3u);

    // A refusal from the other side is still a reply that reads well: the status is PELKO_OK and
    // the reason is in the kind and the message. A caller that looks at the status alone would
    // miss it.
    const auto refused = readForge(repoRefusal("ForgeAuthMissing"));
    ASSERT_EQ(refused->status, PELKO_OK);
    EXPECT_EQ(refused->record.kind, PELKO_REPO_FORGE_AUTH_MISSING);
    EXPECT_EQ(textOf(refused->record.message), "ForgeAuthMissing");
    EXPECT_EQ(refused->record.has_pull_request, 0u);
    // The "UNKNOWN" default belongs to a pull request that was read; in a refusal the text stays
    // absent.
    EXPECT_EQ(refused->record.mergeable.data, nullptr);
}

// Each row makes one change to a reply that is otherwise good, so the status can be put down to
// that change. Limits are tested in pairs where both sides matter, such as 64 and 65 checks.
TEST(RepoForge, Cases) {
    using Change = void (*)(RepoForgeReplyBuilder&);
    const struct {
        const char* name;
        // A plain function pointer, which the lambdas convert to because they capture nothing. A
        // row that needed a captured value would not compile.
        Change change;
        pelko_status status;
    } rows[] = {
        {"pr null", [](RepoForgeReplyBuilder& b) { b.root.set("forge", R"({"pr":null})"); },
         PELKO_BAD_ARGUMENT},
        {"no forge", [](RepoForgeReplyBuilder& b) { b.has_forge = false; }, PELKO_BAD_ARGUMENT},
        {"forge null", [](RepoForgeReplyBuilder& b) { b.root.set("forge", "null"); },
         PELKO_BAD_ARGUMENT},
        {"checks empty", [](RepoForgeReplyBuilder& b) { b.pr.set("checks", "[]"); }, PELKO_OK},
        {"no checks", [](RepoForgeReplyBuilder& b) { b.pr.erase("checks"); }, PELKO_BAD_ARGUMENT},
        {"checks null", [](RepoForgeReplyBuilder& b) { b.pr.set("checks", "null"); },
         PELKO_BAD_ARGUMENT},
        {"64 checks",
         [](RepoForgeReplyBuilder& b) {
             b.pr.set("checks", repoArray(64, [](std::size_t) { return repoCheck("c"); }));
         },
         PELKO_OK},
        {"65 checks",
         [](RepoForgeReplyBuilder& b) {
             b.pr.set("checks", repoArray(65, [](std::size_t) { return repoCheck("c"); }));
         },
         PELKO_BAD_ARGUMENT},
        {"every check state",
         [](RepoForgeReplyBuilder& b) {
             // Every check is followed by a comma, and the last comma is then overwritten by the
             // closing bracket. This works only because the list is not empty; otherwise the
             // opening bracket would be replaced.
             std::string checks = "[";
             for (const char* s : {"queued", "running", "passed", "failed", "skipped", "cancelled"})
                 checks += repoCheck(s, s) + ",";
             checks.back() = ']';
             b.pr.set("checks", checks);
         },
         PELKO_OK},
        {"unknown check state",
         [](RepoForgeReplyBuilder& b) { b.pr.set("checks", "[" + repoCheck("c", "done") + "]"); },
         PELKO_BAD_ARGUMENT},
        {"check without a name",
         [](RepoForgeReplyBuilder& b) { b.pr.set("checks", R"([{"state":"passed"}])"); },
         PELKO_BAD_ARGUMENT},
        {"check name null",
         [](RepoForgeReplyBuilder& b) {
             b.pr.set("checks", R"([{"name":null,"state":"passed"}])");
         },
         PELKO_BAD_ARGUMENT},
        {"unencrypted check url",
         [](RepoForgeReplyBuilder& b) {
             b.pr.set("checks", R"([{"name":"c","state":"passed","url":"http://ci/1"}])");
         },
         PELKO_OK},
        {"check log of 16,384",
         [](RepoForgeReplyBuilder& b) {
             // A log of 16,384 bytes is the longest accepted; the next row adds one byte and the
             // whole reply is refused, not cut short.
             b.pr.set("checks", "[{\"name\":\"c\",\"state\":\"failed\",\"log\":\"" +
                                    std::string(16384, 'l') + "\"}]");
         },
         PELKO_OK},
        {"check log of 16,385",
         [](RepoForgeReplyBuilder& b) {
             b.pr.set("checks", "[{\"name\":\"c\",\"state\":\"failed\",\"log\":\"" +
                                    std::string(16385, 'l') + "\"}]");
         },
         PELKO_BAD_ARGUMENT},
        {"check run -1",
         [](RepoForgeReplyBuilder& b) {
             // A run may be left out, but a negative one refuses the whole reply, as does a
             // negative count of passed checks.
             b.pr.set("checks", R"([{"name":"c","state":"passed","run":-1}])");
         },
         PELKO_BAD_ARGUMENT},
        {"unencrypted pull request url",
         [](RepoForgeReplyBuilder& b) { b.pr.set("url", quotedText("http://forge/pull/1")); },
         PELKO_BAD_ARGUMENT},
        {"scheme in upper case",
         [](RepoForgeReplyBuilder& b) { b.pr.set("url", quotedText("HTTPS://forge/pull/1")); },
         PELKO_BAD_ARGUMENT},
        {"url of 7 bytes", [](RepoForgeReplyBuilder& b) { b.pr.set("url", quotedText("https:/")); },
         PELKO_BAD_ARGUMENT},
        {"url of the scheme alone",
         [](RepoForgeReplyBuilder& b) { b.pr.set("url", quotedText("https://")); }, PELKO_OK},
        {"no url", [](RepoForgeReplyBuilder& b) { b.pr.erase("url"); }, PELKO_BAD_ARGUMENT},
        {"url of 2,049",
         [](RepoForgeReplyBuilder& b) {
             // The scheme takes 8 bytes and the filler 2,041, which makes 2,049. The url begins as
             // it should, so only its length can be the reason for the refusal.
             b.pr.set("url", quotedText("https://" + std::string(2041, 'u')));
         },
         PELKO_BAD_ARGUMENT},
        {"no number", [](RepoForgeReplyBuilder& b) { b.pr.erase("number"); }, PELKO_BAD_ARGUMENT},
        {"number null", [](RepoForgeReplyBuilder& b) { b.pr.set("number", "null"); },
         PELKO_BAD_ARGUMENT},
        {"number 1.5", [](RepoForgeReplyBuilder& b) { b.pr.set("number", "1.5"); },
         PELKO_BAD_ARGUMENT},
        {"no state", [](RepoForgeReplyBuilder& b) { b.pr.erase("state"); }, PELKO_BAD_ARGUMENT},
        {"state of 33",
         [](RepoForgeReplyBuilder& b) { b.pr.set("state", quotedText(std::string(33, 'S'))); },
         PELKO_BAD_ARGUMENT},
        {"draft null", [](RepoForgeReplyBuilder& b) { b.pr.set("draft", "null"); },
         PELKO_BAD_ARGUMENT},
        {"base of 256",
         [](RepoForgeReplyBuilder& b) { b.pr.set("base", quotedText(std::string(256, 'b'))); },
         PELKO_BAD_ARGUMENT},
        {"review of 33",
         [](RepoForgeReplyBuilder& b) { b.pr.set("review", quotedText(std::string(33, 'R'))); },
         PELKO_BAD_ARGUMENT},
        {"passed -1", [](RepoForgeReplyBuilder& b) { b.pr.set("passed", "-1"); },
         PELKO_BAD_ARGUMENT},
        {"merge risk without action",
         [](RepoForgeReplyBuilder& b) { b.pr.set("merge_risk", R"({"level":"destructive"})"); },
         PELKO_BAD_ARGUMENT},
        {"merge risk level missing",
         [](RepoForgeReplyBuilder& b) { b.pr.set("merge_risk", R"({"action":"x"})"); },
         PELKO_BAD_ARGUMENT},
        {"another session",
         [](RepoForgeReplyBuilder& b) { b.root.set("target", repoTargetJson('1', '2', '4')); },
         PELKO_WRONG_TARGET},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new builder for each row, so that one row's change does not leak into the next.
        RepoForgeReplyBuilder builder;
        row.change(builder);
        // Only the status is compared, as the read result is gone at the end of this statement. A
        // reply for another session has a status of its own, PELKO_WRONG_TARGET, so a caller can
        // tell it from a malformed one.
        EXPECT_EQ(readForge(builder.json())->status, row.status);
    }
}

TEST(RepoForge, ScratchForTheChecks) {
    RepoForgeReplyBuilder builder;
    // Thirty checks make the reply need scratch room for its array, so there are sizes at which
    // the read has to stop for lack of space.
    builder.pr.set("checks", repoArray(30, [](std::size_t) { return repoCheck("c"); }));
    const std::string reply = builder.json();
    // The reply stays the same and only the scratch grows, so the order of statuses is the rule
    // under test: the smallest sizes are a bad argument, larger ones that still cannot hold the
    // result are PELKO_OUTPUT_TOO_SMALL, and then the read succeeds. A caller may retry with more
    // room on the second status.
    EXPECT_EQ(statusesAsScratchGrows<pelko_repo_forge_reply>(pelko_repo_forge_read, reply),
              (std::vector<pelko_status>{PELKO_BAD_ARGUMENT, PELKO_OUTPUT_TOO_SMALL, PELKO_OK}));
}

} // namespace
