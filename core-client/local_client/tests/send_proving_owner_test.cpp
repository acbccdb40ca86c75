#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core/errors/noise_error.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using namespace std::chrono_literals;

class SendProvingOwnerTest : public ReservedCommandFixture {
  protected:
    std::string read(LocalCoreRequest request) {
        return failureOf([&] { run([&] { return client_->sendProvingOwner(request); }); });
    }
    std::atomic<int> sends_{0};
};

TEST_F(SendProvingOwnerTest, ALostConnectionIsAskedOnceMoreWithTheSameId) {
    struct Row {
        const char* why;
        int drops;
        std::string outcome;
        int sends;
    } rows[] = {
        {"lost once", 1, "ok", 2},
        {"lost twice", 2, "disconnected", 2},
    };
    for (const auto& row : rows) {
        sends_ = 0;
        host_.on("session.list", [&](const FakeHost::Request& r) {
            return ++sends_ <= row.drops ? FakeHost::drop() : FakeHost::ok(r);
        });
        auto request = LocalCoreRequest("session.list", Uuid::random());
        EXPECT_EQ(read(request), row.outcome) << row.why;
        EXPECT_EQ(sends_.load(), row.sends) << row.why;
    }
    std::vector<FakeHost::Request> sent;
    for (auto& r : host_.requests())
        if (r.op == "session.list")
            sent.push_back(r);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 1].id, sent[sent.size() - 2].id);
}

TEST_F(SendProvingOwnerTest, RefusalsThatAreReturnedAsTheyCame) {
    auto confirmed = LocalCoreRequest("session.list", Uuid::random());
    confirmed.ownerConfirmation = std::string(32, 'a');
    struct Row {
        const char* why;
        std::string code;
        bool prompt;
        LocalCoreRequest request;
    } rows[] = {
        {"an ordinary refusal", "Busy", true, LocalCoreRequest("session.list", Uuid::random())},
        {"owner proof without a prompt", "OwnerProofRequired", false,
         LocalCoreRequest("session.list", Uuid::random())},
        {"owner proof on a request that carries a confirmation", "OwnerProofRequired", true,
         confirmed},
    };
    for (const auto& row : rows) {
        sends_ = 0;
        run([&] {
            return client_->setOwnerPrompt(
                row.prompt
                    ? CoreOwnerPrompt(
                          [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; })
                    : CoreOwnerPrompt());
        });
        host_.on("session.list", [&](const FakeHost::Request& r) {
            ++sends_;
            return refusal(r, row.code);
        });
        EXPECT_EQ(read(row.request), "refused:" + row.code) << row.why;
        EXPECT_EQ(sends_.load(), 1) << row.why;
    }
}

TEST_F(SendProvingOwnerTest, OwnerProofIsHandedToTheConfirmation) {
    run([&] {
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    host_.on("session.list", [](const FakeHost::Request& r) {
        return r.body.contains("owner_confirmation") ? FakeHost::ok(r)
                                                     : refusal(r, "OwnerProofRequired");
    });
    EXPECT_EQ(read(LocalCoreRequest("session.list", Uuid::random())), "ok");
    EXPECT_EQ(host_.requestCount("session.list"), 2u);
}

TEST_F(SendProvingOwnerTest, AReplyAfterADisconnectOrACancellationIsDropped) {
    host_.on("session.list",
             [](const FakeHost::Request& r) { return delayed(FakeHost::ok(r), 100ms); });
    run([&] { return client_->connect(); });
    auto request = LocalCoreRequest("session.list", Uuid::random());
    auto outcome = start([&] { return client_->sendProvingOwner(request); });
    runUntil([&] { return host_.requestCount("session.list") == 1; });
    auto disconnect = start([&] { return client_->disconnect(); });
    runUntil([&] { return outcome->done() && disconnect->done(); });
    EXPECT_EQ(*outcome->value, "disconnected");

    boost::asio::cancellation_signal cancel;
    auto second = LocalCoreRequest("session.list", Uuid::random());
    auto cancelled = start([&] { return client_->sendProvingOwner(second); }, &cancel);
    runUntil([&] { return host_.requestCount("session.list") == 2; });
    cancel.emit(boost::asio::cancellation_type::terminal);
    runUntil([&] { return cancelled->done(); });
    EXPECT_EQ(*cancelled->value, "cancelled");
}

TEST_F(SendProvingOwnerTest, AnUnknownMethodEndsInTheVocabularysError) {
    host_.on("session.nothing", [](const FakeHost::Request&) { return FakeHost::drop(); });
    try {
        run([&] {
            return client_->sendProvingOwner(LocalCoreRequest("session.nothing", Uuid::random()));
        });
        ADD_FAILURE() << "no error";
    } catch (const NoiseError& e) {
        EXPECT_EQ(e.errorCase(), NoiseError::Case::malformed);
    }
}

} // namespace
} // namespace pelko
