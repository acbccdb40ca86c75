// The worktree name a host proposes, a permission challenge and a permission switch, against the
// fake host.

#include "core-client/local_client/local_core_host_setup.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

#include <functional>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

// Gives each host call under test a helper that turns its outcome into text: "ok" when nothing was
// thrown, otherwise a short name of the failure. A table row can then hold the expected outcome as
// a plain string.
class WorktreeAndPermissionTest : public ReservedCommandFixture {
  protected:
    // The prompt finishes at once and shows nothing. Having one set is what lets the client answer
    // a host that asks for the owner's proof; a test that has not called this sees the refusal
    // instead.
    void promptOwner() {
        run([&] {
            return client_->setOwnerPrompt(
                [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
        });
    }
    std::string worktree(std::optional<std::string> project, std::optional<std::string> name,
                         CoreWorktreeName* out = nullptr) {
        return failureOf([&] {
            auto found = run(
                [&] { return local_client::host_setup::worktreeName(*client_, project, name); });
            // Reached only when the call succeeded; after a failure the caller's value is left as
            // it was.
            if (out)
                *out = found;
        });
    }
    std::string challenge(CorePermissionMoment moment, CorePermissionChallenge* out = nullptr) {
        return failureOf([&] {
            auto found = run(
                [&] { return local_client::host_setup::permissionChallenge(*client_, moment); });
            if (out)
                *out = found;
        });
    }
};

// Carries a host and a created flag besides the three texts, so the test also shows that further
// keys do not upset the reading.
FakeHost::Action worktreeReply(const FakeHost::Request& r) {
    return FakeHost::ok(r, {{"name", "fix-tests"},
                            {"branch", "pelko/fix-tests"},
                            {"path", "/work/app-worktrees/fix-tests"},
                            {"host", FakeHost::hostIdentity()},
                            {"created", false}});
}

// Both arguments are optional and an absent one leaves its key out of the request, instead of
// sending null or an empty text. All three texts are required in the reply.
TEST_F(WorktreeAndPermissionTest, AWorktreeNameSendsOnlyTheKeysGivenAndReadsThreeTexts) {
    host_.on("host.worktree_name", worktreeReply);
    CoreWorktreeName name;
    EXPECT_EQ(worktree(std::nullopt, std::nullopt, &name), "ok");
    EXPECT_EQ(name,
              (CoreWorktreeName{"fix-tests", "pelko/fix-tests", "/work/app-worktrees/fix-tests"}));
    auto sent = host_.requestsOf("host.worktree_name").back().body;
    EXPECT_FALSE(sent.contains("project"));
    EXPECT_FALSE(sent.contains("name"));

    EXPECT_EQ(worktree("/work/app", "fix tests"), "ok");
    sent = host_.requestsOf("host.worktree_name").back().body;
    EXPECT_EQ(sent.at("project"), "/work/app");
    EXPECT_EQ(sent.at("name"), "fix tests");

    // The branch is missing here and a number in the next reply. Both end in the same JSON
    // failure, so a partly read name never reaches the caller.
    host_.on("host.worktree_name", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"name", "n"}, {"path", "/w"}});
    });
    EXPECT_EQ(worktree("/work/app", std::nullopt), "pelko.json");
    host_.on("host.worktree_name", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"name", "n"}, {"branch", 3}, {"path", "/w"}});
    });
    EXPECT_EQ(worktree("/work/app", std::nullopt), "pelko.json");
}

// Runs the same two calls first without and then with an owner prompt. The handlers stay the same
// in between, so the prompt alone makes the difference.
TEST_F(WorktreeAndPermissionTest, TheOwnersProofIsAnsweredOnceAndOnlyWithAPrompt) {
    struct Row {
        const char* why;
        std::function<std::string()> ask;
        const char* op;
    };
    const std::vector<Row> rows = {
        {"worktree name", [&] { return worktree("/work/app", std::nullopt); },
         "host.worktree_name"},
        {"permission challenge",
         [&] { return challenge(CorePermissionMoment::start("claude", "/p", "bypass")); },
         "permission.challenge"},
    };
    // The wrapped reply is given only to a request that carries the owner's confirmation; one
    // without it is refused with OwnerProofRequired.
    host_.on("host.worktree_name", FakeHost::provingOwner(worktreeReply));
    host_.on("permission.challenge", FakeHost::provingOwner([](const FakeHost::Request& r) {
                 return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                         {"challenge", std::string(32, 'c')},
                                         {"phrase", "I understand"},
                                         {"mode", "bypass"}});
             }));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The host's count runs on through the whole test, so each check is made against the count
        // just before its own call.
        const std::size_t before = host_.requestCount(row.op);
        EXPECT_EQ(row.ask(), "refused:OwnerProofRequired");
        EXPECT_EQ(host_.requestCount(row.op), before + 1) << "nothing more is sent";
    }
    promptOwner();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const std::size_t before = host_.requestCount(row.op);
        EXPECT_EQ(row.ask(), "ok");
        const auto sent = host_.requestsOf(row.op);
        // The first pass left one request for this op, so before is 1 here and 3 are expected: the
        // old one, a plain one that is refused, and the resend with the confirmation.
        ASSERT_EQ(sent.size(), before + 2) << "resent once";
        EXPECT_TRUE(sent.back().body.contains("owner_confirmation"));
        EXPECT_FALSE(sent[sent.size() - 2].body.contains("owner_confirmation"));
    }
    // A host that asks again after the confirmation is not answered a second time.
    host_.on("host.worktree_name",
             [](const FakeHost::Request& r) { return FakeHost::refusal(r, "OwnerProofRequired"); });
    const std::size_t before = host_.requestCount("host.worktree_name");
    EXPECT_EQ(worktree("/work/app", std::nullopt), "refused:OwnerProofRequired");
    // Two requests again, the plain one and one resend. The second refusal goes to the caller;
    // answering it as well would loop for as long as the host kept asking.
    EXPECT_EQ(host_.requestCount("host.worktree_name"), before + 2);
}

// Takes a valid reply, alters it row by row and expects any misfit to fail the whole call. The
// rows mark out the limits: a challenge of exactly 32 bytes, a phrase of 1 to 192, a mode of 1 to
// 64, and a host that equals the identity of the host asked.
TEST_F(WorktreeAndPermissionTest, AChallengeReplyIsCheckedWhole) {
    struct Row {
        const char* why;
        std::function<void(boost::json::object&)> change;
        std::string outcome;
    };
    const std::vector<Row> rows = {
        {"as the host writes it", [](auto&) {}, "ok"},
        {"a 192-byte phrase and a 64-byte mode",
         [](auto& o) {
             // Both texts sit at their upper limit and pass; the rows with 193 and 65 bytes show
             // that one more is refused.
             o["phrase"] = std::string(192, 'p');
             o["mode"] = std::string(64, 'm');
         },
         "ok"},
        {"a 31-byte challenge", [](auto& o) { o["challenge"] = std::string(31, 'c'); },
         "wrongResponse"},
        {"a 33-byte challenge", [](auto& o) { o["challenge"] = std::string(33, 'c'); },
         "wrongResponse"},
        {"an empty phrase", [](auto& o) { o["phrase"] = ""; }, "wrongResponse"},
        {"a 193-byte phrase", [](auto& o) { o["phrase"] = std::string(193, 'p'); },
         "wrongResponse"},
        {"an empty mode", [](auto& o) { o["mode"] = ""; }, "wrongResponse"},
        {"a 65-byte mode", [](auto& o) { o["mode"] = std::string(65, 'm'); }, "wrongResponse"},
        {"no mode", [](auto& o) { o.erase("mode"); }, "wrongResponse"},
        {"a mode that is not text", [](auto& o) { o["mode"] = 7; }, "wrongResponse"},
        {"no host", [](auto& o) { o.erase("host"); }, "wrongResponse"},
        {"the host in upper case", [](auto& o) { o["host"] = std::string(32, 'A'); },
         "wrongResponse"},
        {"another host", [](auto& o) { o["host"] = std::string(32, 'b'); }, "wrongResponse"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Built anew for each row, so one row's change cannot leak into the next.
        boost::json::object fields{{"host", FakeHost::hostIdentity()},
                                   {"challenge", std::string(32, 'c')},
                                   {"phrase", "I understand"},
                                   {"mode", "bypass"}};
        row.change(fields);
        // Replaces the previous row's handler and holds its own copy of the fields, since it stays
        // registered after this iteration's object is gone.
        host_.on("permission.challenge",
                 [fields](const FakeHost::Request& r) { return FakeHost::ok(r, fields); });
        CorePermissionChallenge found;
        EXPECT_EQ(challenge(CorePermissionMoment::session(target(), "bypass"), &found),
                  row.outcome);
        if (row.outcome == "ok") {
            EXPECT_EQ(found.challenge, fields.at("challenge").as_string());
            EXPECT_EQ(found.phrase, fields.at("phrase").as_string());
            EXPECT_EQ(found.mode, fields.at("mode").as_string());
        }
    }
    // Every row asked about the same session and mode, so the last request stands for all of them.
    const auto sent = host_.requestsOf("permission.challenge").back().body;
    EXPECT_EQ(sent.at("target"), encodeSessionTarget(target()));
    EXPECT_EQ(sent.at("mode"), "bypass");
}

TEST_F(WorktreeAndPermissionTest, ASwitchSendsTheChallengeOnlyWhenItHasOne) {
    host_.on("session.permission",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    // The mode differs on purpose from the "bypass" the switch asks for, so the test can tell
    // which of the two is sent.
    const CorePermissionChallenge confirmed{std::string(32, 'c'), "I understand", "other"};
    struct Row {
        const char* why;
        std::optional<CorePermissionChallenge> challenge;
        boost::json::object keys;
    };
    const std::vector<Row> rows = {
        {"without a challenge", std::nullopt, {}},
        {"with a challenge, whose own mode stays",
         confirmed,
         {{"challenge", std::string(32, 'c')}, {"confirm", "I understand"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const Uuid id = Uuid::random();
        const auto command = run([&] {
            return local_client::sessions::switchPermission(*client_, "bypass", row.challenge,
                                                            target(), id);
        });
        EXPECT_EQ(command.id, id);
        EXPECT_EQ(command.lifecycle.state, CoreCommand::State::dispatched);
        // The whole body is compared, so an unexpected key fails as surely as a missing one. The
        // command's id serves as both the request id and the command_id.
        boost::json::object expected{{"id", id.string()},
                                     {"op", "session.permission"},
                                     {"command_id", id.string()},
                                     {"target", encodeSessionTarget(target())},
                                     {"mode", "bypass"}};
        // Adds nothing for the row without a challenge. For the other it adds the challenge and
        // its phrase under "confirm", while "mode" stays "bypass".
        for (const auto& [key, value] : row.keys)
            expected[key] = value;
        EXPECT_EQ(host_.requestsOf("session.permission").back().body, expected);
        // The command can be found in the store under the id the caller chose.
        EXPECT_TRUE(stored(id).has_value());
    }
    // A session of another host is not sent to this one.
    auto elsewhere = target();
    // Only the host part is changed, so the refusal can come from nothing else in the target.
    elsewhere.host = identity('e');
    const std::size_t before = host_.requestCount("session.permission");
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::sessions::switchPermission(
                          *client_, "bypass", std::nullopt, elsewhere, Uuid::random());
                  });
              }),
              "wrongResponse");
    // An unchanged count shows that the target was turned down before anything was sent.
    EXPECT_EQ(host_.requestCount("session.permission"), before);
}

} // namespace
} // namespace pelko
