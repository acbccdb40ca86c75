#include "core-client/local_client/local_core_resume.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core/json/json_values.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using Resume = local_client::incarnations::Resume;

class ResumeTest : public ReservedCommandFixture {
  protected:
    // The hello offers `capabilities`, or none at all.
    void offer(std::optional<std::vector<std::string>> capabilities) {
        host_.on("hello", [capabilities](const FakeHost::Request& r) {
            auto fields = FakeHost::helloFields();
            if (capabilities)
                fields["capabilities"] = json::arrayOf(*capabilities);
            return FakeHost::ok(r, fields);
        });
        host_.on("session.resume",
                 [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    }
    std::string resume(const CoreSessionTarget& from, const CoreSessionTarget& to, Resume r,
                       const Uuid& id = Uuid::random()) {
        return failureOf([&] {
            run([&] { return local_client::incarnations::resume(*client_, from, to, id, r); });
        });
    }
    // The keys of the last resume besides those every resume carries.
    boost::json::object ownKeys() {
        auto body = host_.requestsOf("session.resume").back().body;
        for (auto key : {"op", "id", "command_id", "target", "resume_from"})
            body.erase(key);
        return body;
    }
    static Resume form(std::optional<std::uint64_t> attention, bool carry) {
        Resume r;
        r.limitAttention = attention;
        r.carryContext = carry;
        return r;
    }
};

TEST_F(ResumeTest, OnlyAnotherIncarnationOfTheSameSessionIsResumed) {
    offer(std::nullopt);
    const CoreSessionTarget from = target('c');
    struct Row {
        const char* why;
        CoreSessionTarget to;
        std::string outcome;
    } rows[] = {
        {"another incarnation", target('d'), "ok"},
        {"the same incarnation", from, "wrongResponse"},
        {"another session", {from.host, identity('e'), identity('d')}, "wrongResponse"},
        {"another host", {identity('f'), from.session, identity('d')}, "wrongResponse"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const std::size_t stored = storedCount();
        const std::size_t sent = host_.requestCount("session.resume");
        EXPECT_EQ(resume(from, row.to, {}), row.outcome);
        const std::size_t more = row.outcome == "ok" ? 1 : 0;
        EXPECT_EQ(storedCount(), stored + more);
        EXPECT_EQ(host_.requestCount("session.resume"), sent + more);
    }
    const auto request = host_.requestsOf("session.resume").back();
    EXPECT_EQ(request.body.at("target"), LocalCoreTarget(target('d')).toJSON());
    EXPECT_EQ(request.body.at("resume_from"), LocalCoreTarget(from).toJSON());
}

TEST_F(ResumeTest, EachFormWritesItsOwnKeys) {
    offer(std::vector<std::string>{"account_failover_v1"});
    CorePermissionChallenge challenge{std::string(64, 'a'), "red fox", "auto"};
    Resume everything = form(7, true);
    everything.confirmed = challenge;
    everything.provider = "codex";
    everything.executable = "/usr/bin/codex";
    everything.approved = true;
    Resume unapproved = form(std::nullopt, true);
    unapproved.approved = false;
    struct Row {
        const char* why;
        Resume resume;
        boost::json::object keys;
    } rows[] = {
        {"plain", form(std::nullopt, true), {}},
        {"a fresh context", form(std::nullopt, false), {{"carry_context", false}}},
        {"another account",
         form(7, true),
         {{"account_action", "continue_on_another_account"},
          {"attention_id", 7},
          {"carry_context", true}}},
        {"another account, fresh",
         form(9, false),
         {{"account_action", "continue_on_another_account"},
          {"attention_id", 9},
          {"carry_context", false}}},
        {"everything",
         everything,
         {{"account_action", "continue_on_another_account"},
          {"attention_id", 7},
          {"carry_context", true},
          {"challenge", challenge.challenge},
          {"confirm", "red fox"},
          {"resume_provider", "codex"},
          {"executable", "/usr/bin/codex"},
          {"resume_approved", true}}},
        {"not approved", unapproved, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const Uuid id = Uuid::random();
        EXPECT_EQ(resume(target('c'), target('d'), row.resume, id), "ok");
        EXPECT_EQ(host_.requestsOf("session.resume").back().id, id.string());
        EXPECT_EQ(ownKeys(), row.keys);
    }
}

TEST_F(ResumeTest, AHostWithoutFailoverRefusesEveryFailoverFormBeforeAnythingIsReserved) {
    struct Hello {
        const char* why;
        std::optional<std::vector<std::string>> capabilities;
    } hellos[] = {{"no capabilities", std::nullopt},
                  {"others only", std::vector<std::string>{"acp_media_v1"}}};
    for (const auto& hello : hellos) {
        SCOPED_TRACE(hello.why);
        offer(hello.capabilities);
        // A new connection greets the host again.
        run([&] { return client_->disconnect(); });
        for (const auto& r : {form(std::nullopt, false), form(3, true), form(3, false)}) {
            EXPECT_EQ(resume(target('c'), target('d'), r), "refused:AccountFailoverUnavailable");
        }
        EXPECT_EQ(storedCount(), 0u);
        EXPECT_EQ(host_.requestCount("session.resume"), 0u);
    }
    // The plain form does not ask.
    EXPECT_EQ(resume(target('c'), target('d'), form(std::nullopt, true)), "ok");
}

} // namespace
} // namespace pelko
