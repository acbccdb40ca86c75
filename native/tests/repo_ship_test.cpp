// The ship result reply: the receipt of a shipping command and, once run, what its step did.
#include "native/tests/repo_reader_support.h"

#include <gtest/gtest.h>
#include <pelko/repo.h>
#include <string>

namespace {

using namespace pelko::test_support;

// The reader as the shared support calls readers, asked for the fixtures' command.
pelko_status shipRead(const pelko_target* target, const uint8_t* id, size_t id_len,
                      const uint8_t* reply, size_t reply_len, void* scratch, size_t scratch_len,
                      pelko_repo_ship_reply* out) {
    // The string gives the reader the byte count it takes beside the pointer, and it lives until
    // the call has returned.
    const std::string command = kRepoCommandId;
    return pelko_repo_ship_read(target, id, id_len,
                                reinterpret_cast<const uint8_t*>(command.data()), command.size(),
                                reply, reply_len, scratch, scratch_len, out);
}

// The record holds its texts as a pointer and a length, so the tests keep the returned object in a
// local while they compare them.
std::unique_ptr<RepoRead<pelko_repo_ship_reply>> readShip(const std::string& reply) {
    return readRepoReply<pelko_repo_ship_reply>(shipRead, reply);
}

// This test sets just url and pr. The expected sha, branch, remote, detail and action come from
// the builder's defaults, so a change to those defaults has to be matched here.
TEST(RepoShip, DoneStep) {
    RepoShipReplyBuilder builder;
    builder.ship.set("url", quotedText("https://forge.example.com/team/app/tree/feature"))
        .set("pr", R"({"number":42,"url":"https://forge.example.com/team/app/pull/42"})");
    const auto read = readShip(builder.json());
    // ASSERT_EQ leaves the test on failure, so the fields are compared only for a reply the reader
    // accepted.
    ASSERT_EQ(read->status, PELKO_OK);
    const pelko_repo_ship_reply& r = read->record;
    // A reply that is no refusal has kind 0; RefusalKeepsTheHead finds PELKO_REPO_UNAVAILABLE in
    // the same field.
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.receipt, PELKO_REPO_RECEIPT_DISPATCHED);
    // The comparison is made in a signed type because -1 in this field means that there is no
    // step, as in PendingHasNoStep.
    EXPECT_EQ(r.action, static_cast<int32_t>(PELKO_REPO_SHIP_PUSH));
    EXPECT_EQ(r.state, PELKO_REPO_STEP_DONE);
    EXPECT_EQ(r.failure, PELKO_SHIP_FAILURE_NONE);
    EXPECT_EQ(textOf(r.sha), std::string(40, 'c'));
    EXPECT_EQ(textOf(r.branch), "feature/review");
    EXPECT_EQ(textOf(r.remote), "origin");
    EXPECT_EQ(textOf(r.url), "https://forge.example.com/team/app/tree/feature");
    EXPECT_EQ(textOf(r.detail), "Pushed 3 commits.");
    EXPECT_EQ(r.has_pull_request, 1u);
    EXPECT_EQ(r.pull_request_number, 42u);
    EXPECT_EQ(textOf(r.pull_request_url), "https://forge.example.com/team/app/pull/42");
    EXPECT_EQ(r.risk.destructive, 0u);
}

// A pending command has a receipt but no step yet, so the ship member has to be left out as well.
// The first row of RefusedReplies shows that pending together with a step is refused.
TEST(RepoShip, PendingHasNoStep) {
    RepoShipReplyBuilder builder;
    builder.root.set("state", quotedText("pending"));
    builder.has_ship = false;
    const auto read = readShip(builder.json());
    ASSERT_EQ(read->status, PELKO_OK);
    const pelko_repo_ship_reply& r = read->record;
    EXPECT_EQ(r.receipt, PELKO_REPO_RECEIPT_PENDING);
    EXPECT_EQ(r.action, -1);
    EXPECT_EQ(r.state, -1);
    EXPECT_EQ(r.failure, 0u);
    EXPECT_EQ(r.has_pull_request, 0u);
    // Absent texts come in two forms. A missing sha or url has a null pointer, while a missing
    // detail is an empty text with a pointer and length 0, so a null check tells nothing about
    // detail.
    EXPECT_EQ(r.sha.data, nullptr);
    EXPECT_EQ(r.url.data, nullptr);
    EXPECT_NE(r.detail.data, nullptr);
    EXPECT_EQ(r.detail.length, 0);
    EXPECT_EQ(r.risk.destructive, 0u);
}

// A refusal is a well-formed reply, so the status is PELKO_OK and the refusal itself shows in kind
// and message. A caller that looks at the status alone would miss it.
TEST(RepoShip, RefusalKeepsTheHead) {
    const auto read = readShip(repoRefusal("RepoBusy"));
    ASSERT_EQ(read->status, PELKO_OK);
    EXPECT_EQ(read->record.kind, PELKO_REPO_UNAVAILABLE);
    EXPECT_EQ(textOf(read->record.message), "RepoBusy");
    EXPECT_EQ(read->record.action, -1);
    EXPECT_EQ(read->record.state, -1);
}

// The codes are written as numbers, so renumbering them in the header fails here. An error name
// the reader does not know gets 22, the code of RepoFailed, and names are compared with their
// case: NotGitRepository gives 1 but notgitrepository gives 22.
TEST(RepoShip, Failures) {
    const struct {
        const char* error;
        uint32_t failure;
    } cases[] = {
        {"NotGitRepository", 1}, {"NothingToCommit", 2}, {"IdentityMissing", 21},  {"RepoBusy", 17},
        {"RepoFailed", 22},      {"SomethingNew", 22},   {"notgitrepository", 22},
    };
    for (const auto& c : cases) {
        RepoShipReplyBuilder builder;
        // The root's state is the receipt and the ship's state is the outcome of the step. Both
        // must change, because a step left at done under a failed receipt is refused.
        builder.root.set("state", quotedText("failed"));
        builder.ship.set("state", quotedText("failed")).set("error", quotedText(c.error));
        const auto read = readShip(builder.json());
        ASSERT_EQ(read->status, PELKO_OK) << c.error;
        EXPECT_EQ(read->record.failure, c.failure) << c.error;
        EXPECT_EQ(read->record.state, PELKO_REPO_STEP_FAILED);
    }
}

// The error ConfirmationRequired is accepted only along with a risk that says what is destructive.
// One builder serves all three reads and only its risk changes between them, so the later refusals
// can come from nothing else.
TEST(RepoShip, ConfirmationRequiredNeedsADestructiveRisk) {
    RepoShipReplyBuilder builder;
    builder.root.set("state", quotedText("failed"));
    builder.ship.set("state", quotedText("refused"))
        .set("error", quotedText("ConfirmationRequired"))
        .set("risk", R"({"level":"destructive","action":"force push","reason":"Rewrites"})");
    const auto read = readShip(builder.json());
    ASSERT_EQ(read->status, PELKO_OK);
    EXPECT_EQ(read->record.failure, PELKO_SHIP_FAILURE_CONFIRMATION_REQUIRED);
    EXPECT_EQ(read->record.state, PELKO_REPO_STEP_REFUSED);
    EXPECT_EQ(read->record.risk.destructive, 1u);
    EXPECT_EQ(textOf(read->record.risk.action), "force push");
    EXPECT_EQ(textOf(read->record.risk.reason), "Rewrites");

    // A normal risk is valid in itself, but it contradicts an error that asks for confirmation.
    builder.ship.set("risk", R"({"level":"normal"})");
    EXPECT_EQ(readShip(builder.json())->status, PELKO_BAD_ARGUMENT);
    // Leaving the risk out is no better than a normal one: the reader does not fill in a
    // destructive risk by itself.
    builder.ship.erase("risk");
    EXPECT_EQ(readShip(builder.json())->status, PELKO_BAD_ARGUMENT);
}

TEST(RepoShip, RefusedReplies) {
    // Each case changes the done push of the builder in one way.
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; a change that
        // needs outside data would not fit this table.
        void (*change)(RepoShipReplyBuilder&);
        pelko_status status;
    } cases[] = {
        {"pending with a step", [](RepoShipReplyBuilder& b) { b.root.set("state", "\"pending\""); },
         PELKO_BAD_ARGUMENT},
        {"dispatched without a step", [](RepoShipReplyBuilder& b) { b.has_ship = false; },
         PELKO_BAD_ARGUMENT},
        {"done with receipt failed",
         [](RepoShipReplyBuilder& b) { b.root.set("state", "\"failed\""); }, PELKO_BAD_ARGUMENT},
        {"failed without error",
         [](RepoShipReplyBuilder& b) {
             // The receipt and the step agree on failed, so the missing error is what remains to
             // be refused.
             b.root.set("state", "\"failed\"");
             b.ship.set("state", "\"failed\"");
         },
         PELKO_BAD_ARGUMENT},
        {"unknown receipt", [](RepoShipReplyBuilder& b) { b.root.set("state", "\"queued\""); },
         PELKO_BAD_ARGUMENT},
        {"unknown action", [](RepoShipReplyBuilder& b) { b.ship.set("action", "\"pull\""); },
         PELKO_BAD_ARGUMENT},
        {"ship not an object", [](RepoShipReplyBuilder& b) { b.root.set("ship", "[]"); },
         PELKO_BAD_ARGUMENT},
        {"ship null", [](RepoShipReplyBuilder& b) { b.root.set("ship", "null"); },
         PELKO_BAD_ARGUMENT},
        {"pr over http",
         [](RepoShipReplyBuilder& b) {
             // The number is present, so the address is what is refused; the accepted one in
             // DoneStep uses https.
             b.ship.set("pr", R"({"number":42,"url":"http://forge.example.com/pull/42"})");
         },
         PELKO_BAD_ARGUMENT},
        {"pr without number",
         [](RepoShipReplyBuilder& b) {
             b.ship.set("pr", R"({"url":"https://forge.example.com/pull/42"})");
         },
         PELKO_BAD_ARGUMENT},
        {"pr null", [](RepoShipReplyBuilder& b) { b.ship.set("pr", "null"); }, PELKO_BAD_ARGUMENT},
        {"detail of 16,385 bytes",
         [](RepoShipReplyBuilder& b) {
             // One byte over the limit. DetailAtItsLimitAndRefusedWithFailed holds the accepted
             // side of the same boundary.
             b.ship.set("detail", quotedText(std::string(PELKO_REPO_DETAIL_MAX + 1, 'd')));
         },
         PELKO_BAD_ARGUMENT},
        {"error of 65 bytes",
         [](RepoShipReplyBuilder& b) { b.ship.set("error", quotedText(std::string(65, 'E'))); },
         PELKO_BAD_ARGUMENT},
        {"another command",
         [](RepoShipReplyBuilder& b) {
             // The command and the target are both changed, and the expected status is
             // PELKO_BAD_ARGUMENT, not PELKO_WRONG_TARGET: a wrong command outranks a wrong
             // target.
             b.root.set("command_id", quotedText("00000000-0000-0000-0000-000000000000"));
             b.root.set("target", repoTargetJson('9'));
         },
         PELKO_BAD_ARGUMENT},
        {"no command id", [](RepoShipReplyBuilder& b) { b.root.erase("command_id"); },
         PELKO_BAD_ARGUMENT},
        {"another session",
         [](RepoShipReplyBuilder& b) { b.root.set("target", repoTargetJson('1', '9')); },
         PELKO_WRONG_TARGET},
        {"not found without command or target",
         [](RepoShipReplyBuilder& b) {
             // Even a receipt of not_found is refused when the reply names neither its command nor
             // its target. The step goes too, so that it cannot be the reason.
             b.root.set("state", "\"not_found\"");
             b.root.erase("command_id");
             b.root.erase("target");
             b.has_ship = false;
         },
         PELKO_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        // A new builder for each row keeps one change from leaking into the next.
        RepoShipReplyBuilder builder;
        c.change(builder);
        EXPECT_EQ(readShip(builder.json())->status, c.status) << c.name;
    }
}

// Two accepted edges share one reply: a detail of exactly the greatest length, and a refused step
// under a failed receipt. The receipt has no refused state of its own in these tests; the step
// tells the two apart.
TEST(RepoShip, DetailAtItsLimitAndRefusedWithFailed) {
    RepoShipReplyBuilder builder;
    builder.root.set("state", quotedText("failed"));
    builder.ship.set("state", quotedText("refused"))
        .set("error", quotedText("ChecksFailing"))
        .set("detail", quotedText(std::string(PELKO_REPO_DETAIL_MAX, 'd')));
    const auto read = readShip(builder.json());
    ASSERT_EQ(read->status, PELKO_OK);
    // The length is signed, so the limit is cast to compare like with like.
    EXPECT_EQ(read->record.detail.length, static_cast<ptrdiff_t>(PELKO_REPO_DETAIL_MAX));
    EXPECT_EQ(read->record.failure, 13u);
}

} // namespace
