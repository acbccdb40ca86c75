#include "core-client/local_client/testing/client_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core/platform/strings_table.h"

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;

using GreetingTest = ClientFixture;

const std::string kOther(32, 'b');
const std::string kThird(32, 'c');

TEST_F(GreetingTest, RefusalDetailIsKeptUntilTheNextGoodGreeting) {
    host_.on("hello", [](const FakeHost::Request& r) {
        return FakeHost::refuse(r, "HostStorageUnavailable", {{"state_dir", "/srv/state"}});
    });
    EXPECT_EQ(failureOf([&] { run([&] { return client_->connect(); }); }),
              "host:HostStorageUnavailable");
    auto refused = state();
    ASSERT_TRUE(refused.connectRefusal);
    EXPECT_EQ(refused.connectRefusal->error, "HostStorageUnavailable");
    EXPECT_EQ(refused.connectRefusal->stateDirectory, "/srv/state");

    host_.on("hello", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"capabilities", boost::json::array{"search"}}});
    });
    run([&] { return client_->connect(); });
    auto greeted = state();
    EXPECT_FALSE(greeted.connectRefusal);
    ASSERT_TRUE(greeted.hostHello);
    EXPECT_EQ(greeted.hostHello->capabilities, std::vector<std::string>{"search"});
}

TEST_F(GreetingTest, RepliesTheGreetingRefuses) {
    struct Row {
        const char* why;
        boost::json::object fields;
        const char* expected;
    } rows[] = {
        {"no host", {}, "wrongResponse"},
        {"31 hexadecimal digits", {{"host", std::string(31, 'a')}}, "CoreSyncError"},
        {"an incompatible protocol",
         {{"host", FakeHost::hostIdentity()}, {"protocol", 99}},
         "host:IncompatibleProtocol"},
    };
    for (const auto& row : rows) {
        host_.on("hello", [fields = row.fields](const FakeHost::Request& r) {
            return FakeHost::ok(r, fields);
        });
        auto client = makeClient();
        EXPECT_EQ(failureOf([&] { run([&] { return client->connect(); }); }), row.expected)
            << row.why;
        EXPECT_FALSE(run([&] { return client->state(); }).connected) << row.why;
    }
}

TEST_F(GreetingTest, ARequiredCapabilityMissingLeavesTheHelloAlone) {
    run([&] { return client_->connect(); });
    auto before = state().hostHello;
    host_.on("hello", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"capabilities", boost::json::array{"search"}}});
    });
    auto second = run([&] { return LocalCoreSocket::open(host_.path()); });
    std::shared_ptr<CoreFrameConnection> connection = second;
    EXPECT_EQ(failureOf([&] {
                  run([&] { return client_->requireReaderLiveness(connection, "fleet_heads_v1"); });
              }),
              "refused:HostObservationUpgradeRequired");
    EXPECT_EQ(state().hostHello, before);
    // The same connection with a capability the host offers.
    EXPECT_EQ(run([&] { return client_->requireReaderLiveness(connection, "search"); }).text(),
              FakeHost::hostIdentity());
    run([&] { return second->close(); });
}

TEST_F(GreetingTest, LocalEndpointIsBoundOnFirstUseAndMovesOnlyToADeclaredReplacement) {
    auto answerAs = [&](std::string identity, std::optional<std::string> replaces) {
        host_.on("hello", [identity, replaces](const FakeHost::Request& r) {
            boost::json::object fields{{"host", identity}};
            if (replaces)
                fields["replaces"] = *replaces;
            return FakeHost::ok(r, fields);
        });
    };
    auto connectFresh = [&] {
        auto client = makeClient();
        std::string outcome = failureOf([&] { run([&] { return client->connect(); }); });
        run([&] { return client->disconnect(); });
        return outcome;
    };
    auto bound = [&] {
        auto endpoint = client_->endpoint();
        auto read = [endpoint](storage::CoreConversationDatabase& d) {
            return storage::commands::hostBinding(d, endpoint);
        };
        return turn(read);
    };

    EXPECT_FALSE(bound());
    EXPECT_EQ(connectFresh(), "ok");
    EXPECT_EQ(bound()->text(), FakeHost::hostIdentity());
    EXPECT_EQ(connectFresh(), "ok");

    struct Row {
        const char* why;
        std::optional<std::string> replaces;
    } refused[] = {{"no replaces", std::nullopt},
                   {"replaces a third host", kThird},
                   {"replaces that is no identity", std::string("not-hex")}};
    for (const auto& row : refused) {
        answerAs(kOther, row.replaces);
        EXPECT_EQ(connectFresh(), "replaced") << row.why;
        EXPECT_EQ(bound()->text(), FakeHost::hostIdentity()) << row.why;
    }
    // Upper-case digits name the bound host too.
    std::string upper = FakeHost::hostIdentity();
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    answerAs(kOther, upper);
    EXPECT_EQ(connectFresh(), "ok");
    EXPECT_EQ(bound()->text(), kOther);

    // A replaced host adopted by the person passes without a "replaces".
    answerAs(kThird, std::nullopt);
    EXPECT_EQ(connectFresh(), "replaced");
    run([&] { return client_->adoptReplacedHost(CoreIdentity::fromHex(kThird)); });
    EXPECT_EQ(connectFresh(), "ok");
    EXPECT_EQ(bound()->text(), kThird);
}

TEST(LocalHostReplacedTest, ItsWordsAreLookedUpByTheirKey) {
    const CoreLocalHostReplaced replaced(CoreIdentity::fromHex(kOther));
    EXPECT_EQ(replaced.errorDescription(),
              "Pelko Host on this Mac was reinstalled and has a new identity. Nothing was sent.");
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.799e8b5daa8deabaed28", "Pelko Host a été réinstallé.");
    platform::ScopedStringsTable scoped(table);
    EXPECT_EQ(replaced.errorDescription(), "Pelko Host a été réinstallé.");
}

TEST_F(GreetingTest, AFailureIsReadWithTheLastHelloAndTheLastRefusalsStateFolder) {
    using Failure = CoreConnectionFailure;
    auto failureFor = [&](std::exception_ptr error) {
        return run([&] { return client_->connectionFailure(error); });
    };
    host_.on("hello", [](const FakeHost::Request& r) {
        return FakeHost::refuse(r, "IncompatibleHostState", {{"state_dir", "/srv/state"}});
    });
    std::exception_ptr refusal;
    try {
        run([&] { return client_->connect(); });
    } catch (...) {
        refusal = std::current_exception();
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(failureFor(refusal), Failure::storageResetRequired("/srv/state"));

    host_.on("hello", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()}, {"version", "0.0.9"}});
    });
    run([&] { return client_->connect(); });
    // The good greeting cleared the refusal; its hello now names the host's version.
    const struct {
        std::exception_ptr error;
        Failure expected;
    } rows[] = {
        {refusal, Failure::storageResetRequired(std::nullopt)},
        {std::make_exception_ptr(LocalCoreError::refused("HostUpgradeRequired")),
         Failure::hostUpdateRequired("0.0.9", Failure::latestKnownHostVersion())},
        {std::make_exception_ptr(LocalCoreError::disconnected()),
         Failure::simple(Failure::Case::unreachable)},
        {std::make_exception_ptr(42), Failure::other("unknown error")},
        {nullptr, Failure::other("unknown error")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(failureFor(row.error), row.expected);
}

} // namespace
} // namespace pelko
