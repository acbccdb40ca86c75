#include "core-client/local_client/local_core_presence.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core/json/json_error.h"

#include <atomic>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using Focus = CorePresenceReport::Focus;
using State = CorePresenceReport::State;
namespace presence = local_client::presence;

CorePresenceReport report() {
    return {State::active,  true,         4'294'967'295u, true,
            Focus::focused, std::nullopt, std::nullopt,   std::nullopt};
}

std::vector<std::string> keysOf(const boost::json::object& object) {
    std::vector<std::string> keys;
    for (const auto& member : object)
        keys.emplace_back(member.key());
    return keys;
}

class PresenceTest : public ReservedCommandFixture {
  protected:
    void answerWith(boost::json::object fields) {
        host_.on("presence.report",
                 [fields](const FakeHost::Request& r) { return FakeHost::ok(r, fields); });
    }
    std::string reportOutcome(CorePresenceAnswer* answer = nullptr) {
        return failureOf([&] {
            auto got = run([&] { return presence::reportPresence(*client_, report()); });
            if (answer)
                *answer = got;
        });
    }
    void prompt(bool set) {
        run([&] {
            return client_->setOwnerPrompt(
                set ? CoreOwnerPrompt(
                          [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; })
                    : CoreOwnerPrompt());
        });
    }
};

TEST_F(PresenceTest, AReportGoesOutNestedUnderAFreshId) {
    answerWith({});
    CorePresenceReport full = report();
    full.deviceKind = CoreDeviceKind::mac;
    full.companion = Bytes{0x00, 0xAB};
    full.probe = 5;
    for (const auto& sent : {report(), full}) {
        run([&] { return presence::reportPresence(*client_, sent); });
        const auto request = host_.requestsOf("presence.report").back();
        EXPECT_EQ(keysOf(request.body), (std::vector<std::string>{"id", "op", "presence"}));
        EXPECT_TRUE(Uuid::parse(request.id));
        EXPECT_EQ(request.body.at("presence"), sent.toJSON());
    }
    const auto requests = host_.requestsOf("presence.report");
    EXPECT_EQ(keysOf(requests[0].body.at("presence").as_object()),
              (std::vector<std::string>{"state", "foreground", "interaction_age_s",
                                        "alerts_allowed", "focus"}));
    EXPECT_EQ(requests[0].body.at("presence").at("interaction_age_s"), 4'294'967'295u);
    EXPECT_EQ(requests[1].body.at("presence").at("companion"), "00ab");
    EXPECT_NE(requests[0].id, requests[1].id);
}

TEST_F(PresenceTest, TheAnswerIsReadFromTheReply) {
    struct Row {
        const char* why;
        boost::json::object fields;
        std::string outcome;
        CorePresenceAnswer expected;
    } rows[] = {
        {"only id and ok", {}, "ok", {false, std::nullopt}},
        {"in use", {{"using_now", true}}, "ok", {true, std::nullopt}},
        {"a null flag", {{"using_now", nullptr}}, "ok", {false, std::nullopt}},
        {"limits",
         {{"notification_limits",
           {{"idle_threshold_s", 60},
            {"escalation_choices_s", boost::json::array{30}},
            {"escalation_default_s", 30}}}},
         "ok",
         {false, CoreNotificationLimits{60, {30}, 30}}},
        {"limits without a default",
         {{"notification_limits",
           {{"idle_threshold_s", 60}, {"escalation_choices_s", boost::json::array{30}}}}},
         "pelko.json",
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        answerWith(row.fields);
        CorePresenceAnswer answer{true, std::nullopt};
        EXPECT_EQ(reportOutcome(&answer), row.outcome);
        if (row.outcome == "ok") {
            EXPECT_EQ(answer, row.expected);
        }
    }
}

TEST_F(PresenceTest, AnOpenedItemIsToldByItsIdAndTheReplyIsNotRead) {
    host_.on("attention.opened", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"using_now", "not a flag"}, {"more", {{"x", 1}}}});
    });
    run([&] { return presence::openedAttention(*client_, 18'446'744'073'709'551'615u); });
    const auto request = host_.requestsOf("attention.opened").back();
    EXPECT_EQ(keysOf(request.body), (std::vector<std::string>{"id", "op", "attention_id"}));
    EXPECT_EQ(request.body.at("attention_id"), 18'446'744'073'709'551'615u);
}

TEST_F(PresenceTest, OwnerProofIsAskedForOnceAtMost) {
    struct Row {
        const char* why;
        bool prompt;
        bool acceptConfirmed;
        std::string outcome;
        std::size_t sends;
    } rows[] = {
        {"without a prompt", false, true, "refused:OwnerProofRequired", 1},
        {"confirmed once", true, true, "ok", 2},
        {"refused again", true, false, "refused:OwnerProofRequired", 2},
    };
    for (const char* op : {"presence.report", "attention.opened"}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(op) + ": " + row.why);
            prompt(row.prompt);
            const bool accept = row.acceptConfirmed;
            host_.on(op, [accept](const FakeHost::Request& r) {
                return accept && r.body.contains("owner_confirmation")
                           ? FakeHost::ok(r)
                           : FakeHost::refusal(r, "OwnerProofRequired");
            });
            const std::size_t before = host_.requestCount(op);
            const std::string outcome = failureOf([&] {
                if (std::string_view(op) == "presence.report")
                    run([&] { return presence::reportPresence(*client_, report()); });
                else
                    run([&] { return presence::openedAttention(*client_, 3); });
            });
            EXPECT_EQ(outcome, row.outcome);
            EXPECT_EQ(host_.requestCount(op) - before, row.sends);
        }
    }
}

} // namespace
} // namespace pelko
