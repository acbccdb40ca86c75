/*
 * Runs the client's home edits and approval-policy calls against a fake host and checks the
 * request that arrived as well as the result that came back. A test scripts an operation with
 * `host_.on`, drives the coroutine to its end with `run`, then reads the recorded requests from
 * `host_`. `failureOf` turns a failed call into a short text that can be compared. Scripting an
 * operation again replaces its handler but keeps the requests recorded so far, so counts run on
 * through a test.
 */
#include "core-client/local_client/local_core_home.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

class HomePolicyTest : public ReservedCommandFixture {
  protected:
    // The base fixture is set up first; the two command handlers are then in place before a test
    // body runs.
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        // The receipt of a command that names no target names the session it acted on.
        host_.on("home.set", [](const FakeHost::Request& r) {
            return receipt(r, "dispatched", 0, {{"target", FakeHost::target("b", "c")}});
        });
        // The request already names its target here, so the receipt adds none, unlike the one for
        // `home.set`.
        host_.on("policy.set",
                 [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    }
    // The body the host received, without the keys every command carries.
    static boost::json::object ownKeys(FakeHost::Request r) {
        // `r` is a copy, so erasing leaves the host's own record whole. A key that is not there is
        // skipped without error.
        for (auto key : {"op", "id", "command_id"})
            r.body.erase(key);
        return r.body;
    }
    static std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }
    // The prompt finishes at once and shows nothing; the resend needs no more than that one is
    // set.
    void setPrompt() {
        run([&] {
            return client_->setOwnerPrompt(
                [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
        });
    }
    // Drops the policy itself and keeps the outcome as text, for calls that are expected to be
    // refused.
    std::string policyFailure() {
        return failureOf(
            [&] { run([&] { return local_client::home::approvalPolicy(*client_, target()); }); });
    }
    // The session of `target()` as it appears on the wire: a plain string in `home.set`, not a
    // target object as in `policy.set`.
    const std::string session_ = std::string(32, 'b');
};

TEST_F(HomePolicyTest, EachHomeEditSendsOnlyItsOwnKeys) {
    struct Row {
        const char* why;
        CoreHomeEdit edit;
        // The keys expected beside `session`. An empty description or memory is still sent as "",
        // which differs from leaving the key out.
        boost::json::object keys;
    } rows[] = {
        {"a role without a description",
         CoreHomeEdit::role("reviewer"),
         {{"role_name", "reviewer"}}},
        {"a role with a description",
         CoreHomeEdit::role("reviewer", "reads diffs"),
         {{"role_name", "reviewer"}, {"description", "reads diffs"}}},
        {"a role with an empty description",
         CoreHomeEdit::role("reviewer", ""),
         {{"role_name", "reviewer"}, {"description", ""}}},
        {"instructions", CoreHomeEdit::instructions("be brief"), {{"instructions", "be brief"}}},
        {"memory", CoreHomeEdit::memory("tabs"), {{"memory", "tabs"}}},
        {"memory appended", CoreHomeEdit::appendMemory("tabs"), {{"append_memory", "tabs"}}},
        {"memory emptied", CoreHomeEdit::memory(""), {{"memory", ""}}},
    };
    for (auto& row : rows) {
        const Uuid id = Uuid::random();
        auto sent = run(
            [&] { return local_client::home::editHome(*client_, row.edit, target().session, id); });
        EXPECT_EQ(sent.id, id) << row.why;
        EXPECT_EQ(sent.operation, "home.set") << row.why;
        EXPECT_EQ(sent.lifecycle.state, CoreCommand::State::dispatched) << row.why;
        auto request = host_.last("home.set");
        EXPECT_EQ(request.id, id.string()) << row.why;
        // The session is common to the rows, so it is added here; `rows` is not const for this
        // reason.
        row.keys["session"] = session_;
        // Whole objects are compared, so a key too many fails as surely as a missing one.
        EXPECT_EQ(ownKeys(request), row.keys) << row.why;
    }
}

TEST_F(HomePolicyTest, TheWritersUseTheCallersCommandId) {
    const Uuid id = Uuid::random();
    const auto edit = CoreHomeEdit::memory("tabs");
    // Builds the request twice without sending it. Equal JSON shows that nothing random or
    // time-bound gets in beside the caller's id.
    auto first = LocalCoreRequest::homeSet(edit, target().session, id);
    auto second = LocalCoreRequest::homeSet(edit, target().session, id);
    EXPECT_EQ(first.id, id.string());
    EXPECT_EQ(first.id, second.id);
    EXPECT_EQ(first.toJSON(), second.toJSON());

    auto sent = run([&] {
        return local_client::home::setApprovalPolicy(*client_, target(), "allow: read", id);
    });
    EXPECT_EQ(sent.id, id);
    auto request = host_.last("policy.set");
    EXPECT_EQ(request.id, id.string());
    EXPECT_EQ(ownKeys(request), (boost::json::object{{"target", FakeHost::target("b", "c")},
                                                     {"data", "allow: read"}}));
    // The same command id is the same command: it is not sent twice.
    EXPECT_EQ(
        failureOf([&] {
            run([&] { return local_client::home::setApprovalPolicy(*client_, target(), "x", id); });
        }),
        "alreadyReserved");
    // Still one request: the second call failed before it reached the host, although its policy
    // text was "x" and not the first one.
    EXPECT_EQ(host_.requestCount("policy.set"), 1u);
}

TEST_F(HomePolicyTest, ThePolicyIsReadForATargetAndReturnedAsSent) {
    // The odd space and the number 1.50 would not survive parsing and writing the JSON anew, so
    // equality proves the bytes were passed on untouched.
    const std::string body = R"({"id":"$ID", "ok":true,"policy":{"level":1.50},"x":[]})";
    host_.on("policy.show",
             [&](const FakeHost::Request& r) { return FakeHost::verbatim(r, body); });
    auto got = textOf(run([&] { return local_client::home::approvalPolicy(*client_, target()); }));
    auto request = host_.last("policy.show");
    std::string expected = body;
    // The host puts the request's id where `$ID` stands; the same three characters are replaced
    // here to get the expected text.
    EXPECT_EQ(got, expected.replace(expected.find("$ID"), 3, request.id));
    EXPECT_EQ(ownKeys(request), (boost::json::object{{"target", FakeHost::target("b", "c")}}));
}

TEST_F(HomePolicyTest, AnOwnerProofRefusalIsResentOnceWithAPrompt) {
    const std::string body = R"({"id":"$ID","ok":true,"policy":"confirmed"})";
    host_.on("policy.show", FakeHost::provingOwner([&](const FakeHost::Request& r) {
                 return FakeHost::verbatim(r, body);
             }));
    // Without a prompt there is no resend, so the refusal reaches the caller after one request.
    EXPECT_EQ(policyFailure(), "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("policy.show"), 1u);

    setPrompt();
    auto got = textOf(run([&] { return local_client::home::approvalPolicy(*client_, target()); }));
    auto sent = host_.requestsOf("policy.show");
    // One request from the call without a prompt, then two from this one: `sent[1]` is refused and
    // `sent[2]` carries the confirmation.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_FALSE(sent[1].body.contains("owner_confirmation"));
    EXPECT_TRUE(sent[2].body.contains("owner_confirmation"));
    std::string expected = body;
    // The answer returned belongs to the confirmed request, so its id is the one to expect.
    EXPECT_EQ(got, expected.replace(expected.find("$ID"), 3, sent[2].id));

    // A confirmed resend that is refused again is not sent a third time.
    host_.on("policy.show",
             [](const FakeHost::Request& r) { return FakeHost::refusal(r, "OwnerProofRequired"); });
    EXPECT_EQ(policyFailure(), "refused:OwnerProofRequired");
    // The three earlier requests plus two: the plain one and its single confirmed resend.
    EXPECT_EQ(host_.requestCount("policy.show"), 5u);
}

} // namespace
} // namespace pelko
