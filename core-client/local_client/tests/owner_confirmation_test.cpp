/*
 * Checks how an owner action that the host will not take at once is confirmed and sent again. The
 * client sends the action with a fresh confirmation value, and when refused it polls
 * "owner.confirmation.wait", shows the prompt and, once confirmed, repeats the same request. If
 * the wait breaks off on the client's side, it sends "owner.confirmation.decline" with that value.
 * A virtual clock lets the pauses between polls be stepped exactly. The last tests cover how the
 * value is put into a request body that is already encoded.
 */
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core/async/clock.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using namespace std::chrono_literals;
using Event = CoreOwnerConfirmationEvent;

// Counts the sends and the polls and records the prompt events, from which the tests read the
// course of one confirmation.
class OwnerConfirmationTest : public ReservedCommandFixture {
  protected:
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        // From here on the client's pauses end only when a test advances this clock, so a test
        // that reaches a pause has to start the call and then step the time.
        client_->useClock(clock_);
    }
    // Records the event and finishes at once, so the prompt never holds back the polling.
    CoreOwnerPrompt recordingPrompt() {
        return [this](Event e) -> async::Awaitable<void> {
            prompts_.push_back(e);
            co_return;
        };
    }
    // The first send of an owner action is refused with "OwnerConfirmationRequired"; a send
    // after `confirmAfter` polls is accepted.
    void scriptOwnerAction(std::function<FakeHost::Action(const FakeHost::Request&, int)> wait) {
        // Only the first send since the counter was last zero is refused. A test that scripts
        // several actions has to set renames_ back to 0 between them.
        host_.on("host.rename", [this](const FakeHost::Request& r) {
            return ++renames_ == 1 ? refusal(r, "OwnerConfirmationRequired")
                                   : receipt(r, "dispatched", 0);
        });
        // The script receives the number of the poll, counted from 1.
        host_.on("owner.confirmation.wait",
                 [this, wait](const FakeHost::Request& r) { return wait(r, ++polls_); });
        host_.on("owner.confirmation.decline",
                 [](const FakeHost::Request& r) { return FakeHost::ok(r); });
    }
    static FakeHost::Action pending(const FakeHost::Request& r) {
        return FakeHost::ok(r,
                            {{"state", "pending"}, {"phrase", "blue otter"}, {"expires_in", 90}});
    }
    static FakeHost::Action confirmed(const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "confirmed"}});
    }
    std::vector<FakeHost::Request> requestsOf(const std::string& op) {
        std::vector<FakeHost::Request> out;
        for (auto& r : host_.requests())
            if (r.op == op)
                out.push_back(r);
        return out;
    }
    // Runs one action to its end and returns "ok" or the failure. It cannot be used where the
    // client would pause, since nothing advances the virtual clock while it runs.
    std::string sendOwnerAction() {
        auto request = command("host.rename", std::nullopt);
        return failureOf([&] {
            auto generation = state().generation;
            run([&] {
                return client_->sendWithOwnerConfirmation(request, generation, std::nullopt,
                                                          recordingPrompt());
            });
        });
    }

    async::VirtualClock clock_;
    std::vector<Event> prompts_;
    // Atomic because the fake host's handlers raise these counters while the test may be reading
    // them.
    std::atomic<int> renames_{0};
    std::atomic<int> polls_{0};
};

// The confirmation value goes out with the first send already, before the host has asked for one.
// It is 32 lower-case hexadecimal digits.
TEST_F(OwnerConfirmationTest, AcceptedAtOnceSendsOnceWithoutAPrompt) {
    host_.on("host.rename", [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    EXPECT_EQ(sendOwnerAction(), "ok");
    auto sent = requestsOf("host.rename");
    ASSERT_EQ(sent.size(), 1u);
    const std::string value(sent[0].body.at("owner_confirmation").as_string());
    EXPECT_EQ(value.size(), 32u);
    EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(prompts_.empty());
}

// The second send must be the first one repeated, with the same request id and the same
// confirmation value, so that the host can match it to what the owner confirmed. The polls carry
// that value too but have ids of their own.
TEST_F(OwnerConfirmationTest, ConfirmedResendsTheSameRequestOnce) {
    scriptOwnerAction(
        [](const FakeHost::Request& r, int poll) { return poll == 1 ? pending(r) : confirmed(r); });
    EXPECT_EQ(sendOwnerAction(), "ok");
    EXPECT_EQ(prompts_, (std::vector<Event>{Event::waiting("blue otter", 90), Event::confirmed()}));
    auto sent = requestsOf("host.rename");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, sent[1].id);
    EXPECT_EQ(sent[0].body.at("owner_confirmation"), sent[1].body.at("owner_confirmation"));
    auto polls = requestsOf("owner.confirmation.wait");
    ASSERT_EQ(polls.size(), 2u);
    // The first poll asks for the state right away, because the phrase for the prompt comes from
    // its answer. Only later polls let the host hold the answer, here for up to 3000 ms.
    EXPECT_FALSE(polls[0].body.contains("wait_ms"));
    EXPECT_EQ(polls[1].body.at("wait_ms"), 3000);
    EXPECT_EQ(polls[0].body.at("owner_confirmation"), sent[0].body.at("owner_confirmation"));
    EXPECT_NE(polls[0].id, polls[1].id);
    EXPECT_EQ(host_.requestCount("owner.confirmation.decline"), 0u);
}

// There is nothing to show the owner when the first poll already says confirmed, so the waiting
// event is left out and the confirmed one stands alone.
TEST_F(OwnerConfirmationTest, AConfirmationFoundAtTheFirstPollSkipsWaiting) {
    scriptOwnerAction([](const FakeHost::Request& r, int) { return confirmed(r); });
    EXPECT_EQ(sendOwnerAction(), "ok");
    EXPECT_EQ(prompts_, std::vector<Event>{Event::confirmed()});
}

// When the host itself ended the confirmation, as declined or expired, there is nothing left to
// withdraw and no decline is sent. When the client gives up, on a lost connection, a missing
// phrase or an unknown state, it reports an interruption and sends one decline.
TEST_F(OwnerConfirmationTest, TheWaitsOutcomes) {
    struct Row {
        const char* why;
        std::function<FakeHost::Action(const FakeHost::Request&, int)> wait;
        std::string outcome;
        std::size_t declines;
    } rows[] = {
        {"declined",
         [](const FakeHost::Request& r, int poll) {
             return poll == 1 ? pending(r) : refusal(r, "OwnerConfirmationDeclined");
         },
         "refused:OwnerConfirmationDeclined", 0},
        {"expired",
         [](const FakeHost::Request& r, int) { return refusal(r, "OwnerConfirmationExpired"); },
         "refused:OwnerConfirmationExpired", 0},
        {"a lost connection",
         [](const FakeHost::Request& r, int poll) {
             return poll == 1 ? pending(r) : FakeHost::drop();
         },
         "refused:OwnerConfirmationInterrupted", 1},
        {"a first pending without a phrase",
         [](const FakeHost::Request& r, int) {
             return FakeHost::ok(r, {{"state", "pending"}});
         },
         "refused:OwnerConfirmationInterrupted", 1},
        {"an unknown state",
         [](const FakeHost::Request& r, int) {
             return FakeHost::ok(r, {{"state", "gone"}});
         },
         "refused:OwnerConfirmationInterrupted", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The host's count runs through all rows, so each row is judged by the difference.
        const auto declinesBefore = host_.requestCount("owner.confirmation.decline");
        // Without this the first send of the second row would be number 2 and be accepted, and no
        // wait would take place.
        renames_ = 0;
        polls_ = 0;
        scriptOwnerAction(row.wait);
        EXPECT_EQ(sendOwnerAction(), row.outcome);
        EXPECT_EQ(host_.requestCount("owner.confirmation.decline") - declinesBefore, row.declines);
        // No failed wait may lead to a second send of the action.
        EXPECT_EQ(renames_.load(), 1);
    }
    // The decline names the confirmation of the first send, over a connection of its own.
    auto declines = requestsOf("owner.confirmation.decline");
    ASSERT_FALSE(declines.empty());
    EXPECT_EQ(declines[0].body.at("owner_confirmation").as_string().size(), 32u);
}

// A host that answers "pending" at once must not be polled in a tight loop. The polls run as 1,
// the prompt, 2, a pause of 500 ms, 3, another 500 ms, and 4, which is confirmed and followed by
// the second send.
TEST_F(OwnerConfirmationTest, QuickPendingRepliesArePausedHalfASecond) {
    scriptOwnerAction(
        [](const FakeHost::Request& r, int poll) { return poll < 4 ? pending(r) : confirmed(r); });
    auto request = command("host.rename", std::nullopt);
    auto generation = state().generation;
    // Started and not run to its end, because the call can only finish while the test advances the
    // clock in between.
    auto outcome = start([&] {
        return client_->sendWithOwnerConfirmation(request, generation, std::nullopt,
                                                  recordingPrompt());
    });
    // The second poll follows the prompt at once; after its quick reply the client pauses.
    runUntil([&] { return polls_ == 2 && clock_.sleeperCount() == 1; });
    ASSERT_EQ(clock_.sleeperCount(), 1u);
    clock_.advance(499ms);
    // At 499 ms the pause has 1 ms left. Running the loop for a while gives a poll that came too
    // early the chance to show itself.
    runFor(50ms);
    EXPECT_EQ(polls_.load(), 2);
    clock_.advance(1ms);
    runUntil([&] { return polls_ == 3 && clock_.sleeperCount() == 1; });
    EXPECT_EQ(polls_.load(), 3);
    clock_.advance(500ms);
    runUntil([&] { return outcome->done(); });
    EXPECT_EQ(*outcome->value, "ok");
    EXPECT_EQ(renames_.load(), 2);
}

// Cancelling stops the wait, but the host still holds an open confirmation, so the client
// withdraws it before it reports the cancellation as "OwnerConfirmationWithdrawn".
TEST_F(OwnerConfirmationTest, CancelledDuringTheWaitWithdrawsOnASecondConnection) {
    scriptOwnerAction([](const FakeHost::Request& r, int) { return pending(r); });
    auto request = command("host.rename", std::nullopt);
    auto generation = state().generation;
    boost::asio::cancellation_signal cancel;
    auto outcome = start(
        [&] {
            return client_->sendWithOwnerConfirmation(request, generation, std::nullopt,
                                                      recordingPrompt());
        },
        &cancel);
    // A sleeper shows that the client has had its prompt and is pausing between polls, so the
    // cancellation falls inside the wait.
    runUntil([&] { return clock_.sleeperCount() == 1; });
    // Taken before cancelling, so a connection opened for the decline is not in the count.
    const auto connections = host_.connectionCount();
    cancel.emit(boost::asio::cancellation_type::terminal);
    runUntil([&] { return outcome->done(); });
    EXPECT_EQ(*outcome->value, "refused:OwnerConfirmationWithdrawn");
    auto declines = requestsOf("owner.confirmation.decline");
    ASSERT_EQ(declines.size(), 1u);
    EXPECT_EQ(declines[0].body.at("owner_confirmation"),
              requestsOf("host.rename")[0].body.at("owner_confirmation"));
    // With 1 connection before the cancellation, the decline's number must be greater than 0.
    EXPECT_GT(declines[0].connection, connections - 1);
    EXPECT_EQ(renames_.load(), 1);
}

// An ordinary reserved command carries no confirmation value on its first send. A refusal with
// "OwnerProofRequired" makes the client send it again with one, and the caller sees only the final
// dispatched result.
TEST_F(OwnerConfirmationTest, AReservedCommandRefusedForOwnerProofIsConfirmed) {
    // The send helper takes no prompt, so the client has to be given one beforehand.
    run([&] { return client_->setOwnerPrompt(recordingPrompt()); });
    host_.on("host.rename", [this](const FakeHost::Request& r) {
        ++renames_;
        if (!r.body.contains("owner_confirmation"))
            return refusal(r, "OwnerProofRequired");
        return receipt(r, "dispatched", 0);
    });
    auto request = command("host.rename", std::nullopt);
    auto result = send(request);
    EXPECT_EQ(result.command.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(renames_.load(), 2);
    auto seen = events();
    // The refused first send leaves no event of its own: two sends count as one accepted command.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, analytics_contract::Event::commandAccepted);
}

// The value is inserted before the closing brace and the rest of the encoded body stays byte for
// byte the same. The 10 bytes grow by 56: a comma, 20 for the quoted name, a colon and 34 for the
// quoted value, which makes 66.
TEST(OwnerConfirmationAttachment, SplicesTheValueIntoACoreEncodedBody) {
    const std::string value(32, 'a');
    LocalCoreRequest request("host.rename", Uuid::random());
    const std::string ten = "{\"a\":\"bc\"}";
    ASSERT_EQ(ten.size(), 10u);
    request.coreEncodedBody = Bytes(ten.begin(), ten.end());
    request.attachOwnerConfirmation(value);
    const std::string spliced(request.coreEncodedBody->begin(), request.coreEncodedBody->end());
    EXPECT_EQ(spliced.size(), 66u);
    EXPECT_EQ(spliced, "{\"a\":\"bc\",\"owner_confirmation\":\"" + value + "\"}");
    EXPECT_EQ(boost::json::parse(spliced).at("owner_confirmation"), value.c_str());
    EXPECT_EQ(request.ownerConfirmation, value);

    // Without a core body only the field is set; the encoder writes it.
    LocalCoreRequest plain("host.rename", Uuid::random());
    plain.attachOwnerConfirmation(value);
    EXPECT_EQ(plain.toJSON().at("owner_confirmation"), value.c_str());
}

// The value must be exactly 32 lower-case hexadecimal digits, and the body must be an object with
// at least one member. In an empty object the inserted comma would follow the opening brace, and
// the result would not be JSON, with or without white space inside.
TEST(OwnerConfirmationAttachment, RefusesValuesAndBodiesThatCannotTakeIt) {
    struct Row {
        const char* why;
        std::string value;
        std::optional<std::string> body;
    } rows[] = {
        {"31 digits", std::string(31, 'a'), std::nullopt},
        {"33 digits", std::string(33, 'a'), std::nullopt},
        {"an upper-case digit", "A" + std::string(31, 'a'), std::nullopt},
        {"not hexadecimal", "g" + std::string(31, 'a'), std::nullopt},
        {"an empty object", std::string(32, 'a'), "{}"},
        {"an object of white space", std::string(32, 'a'), "{ }"},
        {"an object of new lines and tabs", std::string(32, 'a'), "{\n\t }"},
        {"an array", std::string(32, 'a'), "[1,2]"},
        {"no closing brace", std::string(32, 'a'), "{\"a\":1"},
        {"one byte", std::string(32, 'a'), "}"},
    };
    for (const auto& row : rows) {
        LocalCoreRequest request("host.rename", Uuid::random());
        // The rows without a body test the value alone.
        if (row.body)
            request.coreEncodedBody = Bytes(row.body->begin(), row.body->end());
        // Compared after the refusal, to show that the checks come before any change and a refused
        // body is not left half written.
        const auto before = request.coreEncodedBody;
        try {
            request.attachOwnerConfirmation(row.value);
            // Reached only when the call above accepted what it should refuse.
            ADD_FAILURE() << row.why;
        } catch (const LocalCoreError& e) {
            EXPECT_EQ(e.errorCase(), LocalCoreError::Case::invalidEnvelope) << row.why;
        }
        EXPECT_EQ(request.coreEncodedBody, before) << row.why;
    }
}

// The value is attached before anything goes out, so a body that cannot take it fails as
// "invalidEnvelope" and the host sees no request at all.
TEST_F(OwnerConfirmationTest, ABodyThatCannotTakeTheValueSendsNothing) {
    for (std::string body : {"{}", "{ }"}) {
        auto request = command("host.rename", std::nullopt);
        request.coreEncodedBody = Bytes(body.begin(), body.end());
        auto generation = state().generation;
        EXPECT_EQ(failureOf([&] {
                      run([&] {
                          return client_->sendWithOwnerConfirmation(
                              request, generation, std::nullopt, recordingPrompt());
                      });
                  }),
                  "invalidEnvelope")
            << body;
    }
    EXPECT_EQ(host_.requestCount("host.rename"), 0u);
}

} // namespace
} // namespace pelko
