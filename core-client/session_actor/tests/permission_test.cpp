// A session's permission mode: its challenge, the switch, the modes its provider lists, and the
// policy commands, each built for the session's own target.

#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/session_actor/core_session.h"

#include <functional>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

class SessionPermissionTest : public ReservedCommandFixture {
  protected:
    // The session is built from the base fixture's client_ and answered by its host_, so the base
    // set-up runs before anything here.
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        session_ = std::make_shared<CoreSession>(target(), client_);
        // The three commands whose replies carry nothing of interest share one receipt. A test
        // that needs another operation, such as the challenge or the catalog, registers it itself.
        for (const char* op : {"session.permission", "policy.set", "grant.revoke"})
            host_.on(op, [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    }
    // The session was given client_, so it is let go before the base fixture takes its own state
    // down.
    void TearDown() override {
        session_.reset();
        ReservedCommandFixture::TearDown();
    }
    // Gives a mode that the session accepts as it stands: normal risk and no confirmation key. A
    // test that wants another risk changes the returned object, as the yolo mode below does.
    static boost::json::object mode(const std::string& id) {
        return {
            {"id", id}, {"label", id}, {"detail", ""}, {"risk", "normal"}, {"switchable", true}};
    }
    // Builds one ready catalog entry. The id doubles as the executable name, while provider is
    // separate, so that one id can be listed under acp or under its own provider.
    static boost::json::object installation(const std::string& id, const std::string& provider,
                                            boost::json::array modes) {
        return {{"id", id},
                {"provider", provider},
                {"executable_name", id},
                {"arguments", boost::json::array{}},
                {"state", "ready"},
                {"permission_modes", std::move(modes)},
                {"action", ""}};
    }
    // Sets the answer to the next catalog requests. A later call takes the place of an earlier
    // one, which lets one test walk through several catalogs.
    void catalog(boost::json::array providers, std::string host = FakeHost::hostIdentity()) {
        // Both values are captured by copy, because the handler runs after catalog has returned
        // and its parameters are gone.
        host_.on("host.catalog", [providers, host](const FakeHost::Request& r) {
            return FakeHost::ok(r,
                                {{"host", host}, {"home", "/home/me"}, {"providers", providers}});
        });
    }
    // Keeps only the ids, in the order the session gave them. A failed lookup throws through here,
    // so callers can wrap it in failureOf.
    std::vector<std::string> modesOf(const std::string& id) {
        std::vector<std::string> ids;
        for (const auto& m : run([&] { return session_->permissionModes(id); }))
            ids.push_back(m.id);
        return ids;
    }

    std::shared_ptr<CoreSession> session_;
};

// Compares each request body whole, so a key too many fails as surely as a missing or wrong one.
TEST_F(SessionPermissionTest, EachCommandSendsExactlyItsRequestForThisSession) {
    using Send = std::function<async::Awaitable<CorePendingCommand>(CoreSession&, Uuid)>;
    struct Row {
        const char* why;
        Send send;
        // What this row adds to the id, command_id and target that the four requests share.
        boost::json::object keys;
    };
    // The first string is expected in the request as challenge and the second as confirm.
    const CorePermissionChallenge confirmed{std::string(32, 'c'), "I understand", "bypass"};
    const std::vector<Row> rows = {
        {"a switch without a challenge",
         [](CoreSession& s, Uuid id) { return s.switchPermission("auto", std::nullopt, id); },
         {{"op", "session.permission"}, {"mode", "auto"}}},
        {"a switch under a challenge",
         [confirmed](CoreSession& s, Uuid id) {
             return s.switchPermission("bypass", confirmed, id);
         },
         {{"op", "session.permission"},
          {"mode", "bypass"},
          {"challenge", std::string(32, 'c')},
          {"confirm", "I understand"}}},
        {"a policy",
         [](CoreSession& s, Uuid id) { return s.setPolicy("allow: read", id); },
         {{"op", "policy.set"}, {"data", "allow: read"}}},
        {"a revoked grant",
         [](CoreSession& s, Uuid id) { return s.revokeGrant("web", id); },
         {{"op", "grant.revoke"}, {"name", "web"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // A fresh id for each row ties the pending command and the request to this very call.
        const Uuid id = Uuid::random();
        const auto sent = run([&] { return row.send(*session_, id); });
        EXPECT_EQ(sent.id, id);
        EXPECT_EQ(sent.target, target());
        // The caller's id goes out twice, as the request's id and as command_id.
        boost::json::object expected{{"id", id.string()},
                                     {"command_id", id.string()},
                                     {"target", encodeSessionTarget(target())}};
        for (const auto& [key, value] : row.keys)
            expected[key] = value;
        // Both switches use session.permission, so the last request of that operation is the one
        // this row has just sent.
        const auto op = std::string(row.keys.at("op").as_string());
        EXPECT_EQ(host_.requestsOf(op).back().body, expected);
    }
}

// Covers the request with a mode and without one, then a session whose host is not the one the
// client talks to.
TEST_F(SessionPermissionTest, AChallengeIsAskedForThisSession) {
    host_.on("permission.challenge", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"challenge", std::string(32, 'c')},
                                {"phrase", "Switch to bypass"},
                                {"mode", "bypass"}});
    });
    EXPECT_EQ(run([&] { return session_->permissionChallenge("bypass"); }).phrase,
              "Switch to bypass");
    auto sent = host_.requestsOf("permission.challenge").back().body;
    EXPECT_EQ(sent.at("target"), encodeSessionTarget(target()));
    EXPECT_EQ(sent.at("mode"), "bypass");
    // Without a mode the key is left out altogether rather than sent as null.
    run([&] { return session_->permissionChallenge(std::nullopt); });
    sent = host_.requestsOf("permission.challenge").back().body;
    EXPECT_FALSE(sent.contains("mode"));

    // A session of another host asks this one nothing.
    auto elsewhere = target();
    elsewhere.host = identity('e');
    CoreSession other(elsewhere, client_);
    // The count is taken after the requests above, so only a request made by the other session
    // could change it.
    const std::size_t before = host_.requestCount("permission.challenge");
    // The failure has the same name as a bad reply, yet it is raised before anything is sent, as
    // the unchanged count shows.
    EXPECT_EQ(failureOf([&] { run([&] { return other.permissionChallenge("bypass"); }); }),
              "wrongResponse");
    EXPECT_EQ(host_.requestCount("permission.challenge"), before);
}

// Each catalog call below replaces the host's answer, so every check reads the catalog set just
// above it.
TEST_F(SessionPermissionTest, ModesComeFromTheFirstEntryOfTheIdThatIsNotACP) {
    // Two entries have the id claude, under different providers, and the whole answer is refused,
    // not just the second entry.
    catalog({installation("claude", "acp", {mode("acp-ask")}),
             installation("claude", "claude", {mode("ask"), mode("plan")}),
             installation("gemini", "acp", {mode("g")}), installation("codex", "codex", {})});
    // The catalog itself refuses two installations of one id, so each case is its own catalog.
    EXPECT_EQ(failureOf([&] { modesOf("claude"); }), "wrongResponse");

    catalog({installation("claude", "acp", {mode("acp-ask")})});
    EXPECT_TRUE(modesOf("claude").empty()) << "an id listed only as acp has no modes";
    catalog({installation("claude", "claude", {mode("ask"), mode("plan")}),
             installation("gemini", "acp", {mode("g")})});
    // The ids come back in catalog order: ask, then plan.
    EXPECT_EQ(modesOf("claude"), (std::vector<std::string>{"ask", "plan"}));
    // The catalog does give gemini the mode g, but under acp, so it is not offered. An id that is
    // not listed gives the same empty result and no failure.
    EXPECT_TRUE(modesOf("gemini").empty());
    EXPECT_TRUE(modesOf("missing").empty());

    // A provider is accepted only when each of its modes is valid.
    auto risky = mode("yolo");
    // A mode of bypass risk with simple confirmation is invalid, and it takes the valid ask mode
    // down with it: the lookup fails instead of returning ask alone.
    risky["risk"] = "bypass";
    risky["confirmation"] = "simple";
    catalog({installation("claude", "claude", {mode("ask"), risky})});
    EXPECT_EQ(failureOf([&] { modesOf("claude"); }), "wrongResponse");
    // Only the confirmation changes here, from simple to named, and both modes are then returned.
    risky["confirmation"] = "named";
    catalog({installation("claude", "claude", {mode("ask"), risky})});
    EXPECT_EQ(modesOf("claude"), (std::vector<std::string>{"ask", "yolo"}));
}

// The catalog is valid and lists a mode for claude, so the session's foreign host is the only
// reason left for the failure.
TEST_F(SessionPermissionTest, TheModesOfAnotherHostsSessionAreAWrongResponse) {
    catalog({installation("claude", "claude", {mode("ask")})});
    auto elsewhere = target();
    elsewhere.host = identity('e');
    CoreSession other(elsewhere, client_);
    EXPECT_EQ(failureOf([&] { run([&] { return other.permissionModes("claude"); }); }),
              "wrongResponse");
}

} // namespace
} // namespace pelko
