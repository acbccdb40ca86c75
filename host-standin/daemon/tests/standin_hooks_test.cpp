// Each test hook, seen through the engine's client, and no hook without the control variable.

#include "core/json/json_reader.h"
#include "host-standin/daemon/tests/standin_client_fixture.h"

#include <fstream>

namespace pelko::test_support {
namespace {

// Exercises the files that steer a running daemon from its control folder, judging each by what
// the client gets back. A test connects, writes a hook file and sends requests; refusalOf turns
// the outcome into text, with "ok" for success. Later fixtures start the daemon without the
// control folder, or as a development host, and set their options in the constructor so that they
// are in place before SetUp runs.
class StandinHooksTest : public StandinClientFixture {
  protected:
    // Long enough for the 300 ms delay tested below, yet short enough that a request which is
    // never answered fails in about a second and a half.
    StandinHooksTest() { exchangeTimeout_ = std::chrono::milliseconds(1500); }

    std::string hookLog() const {
        std::ifstream file(control() / "hooks.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(StandinHooksTest, RefusalHitsOneRequestOfItsMethod) {
    connect();
    hook("refuse.json", {{"method", "host.status"}, {"code", "HostPaused"}});
    // Another method passes first and must not use up the refusal. The first host.status then
    // takes it, and the second succeeds.
    EXPECT_EQ(refusalOf([&] { send("session.list"); }), "ok");
    EXPECT_EQ(refusalOf([&] { send("host.status"); }), "HostPaused");
    EXPECT_EQ(refusalOf([&] { send("host.status"); }), "ok");
}

TEST_F(StandinHooksTest, RunningSessionsAreListedAndCounted) {
    const CoreIdentity host = connect();
    hook("sessions.json", {{"running", 3}});
    auto listed = send("session.list");
    ASSERT_TRUE(listed.response.sessions);
    ASSERT_EQ(listed.response.sessions->size(), 3u);
    for (const auto& session : *listed.response.sessions)
        EXPECT_EQ(session.target.host, host);
    // Invented sessions still need different targets, or a client could not tell them apart.
    EXPECT_NE((*listed.response.sessions)[0].target, (*listed.response.sessions)[1].target);
    // The count is read from the raw body and must agree with the three sessions listed above.
    const boost::json::value status = json::parse(ByteView(*send("host.status").response.rawBody));
    EXPECT_EQ(json::ObjectReader(status).integer<std::int64_t>("running_sessions"), 3);
}

TEST_F(StandinHooksTest, RelayGenerationReportsTheFailureItIsGiven) {
    connect();
    hook("relay.json", {{"generation", "legacy"}, {"ready", true}, {"failure", "network"}});
    auto relay = send("host.identity").response.relay;
    ASSERT_TRUE(relay);
    // The hook says ready, but the failure it names wins: the route is reported as not ready.
    // Without a failure, the same hook gives ready.
    EXPECT_EQ(relay->ready, false);
    EXPECT_EQ(relay->failure, CoreRelayFailure::network);
    hook("relay.json", {{"generation", "legacy"}, {"ready", true}});
    relay = send("host.identity").response.relay;
    EXPECT_EQ(relay->ready, true);
    EXPECT_EQ(relay->failure, CoreRelayFailure::none);
}

TEST_F(StandinHooksTest, DelayHoldsEveryReplyOfItsMethod) {
    connect();
    hook("delay.json", {{"method", "host.status"}, {"milliseconds", 300}});
    // Two rounds, because a delay stays in force, unlike a refusal, which is spent on one request.
    for (int i = 0; i < 2; ++i) {
        const auto started = std::chrono::steady_clock::now();
        send("host.status");
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    }
}

TEST_F(StandinHooksTest, SilenceDropAndCrashFailTheRequest) {
    connect();
    hook("silent.json", {{"method", "session.list"}});
    EXPECT_EQ(refusalOf([&] { send("session.list"); }), "timedOut");
    // Taken away by hand before the next hook, while the drop below is over after one request.
    std::filesystem::remove(control() / "silent.json");

    hook("drop.json", {{"method", "host.status"}});
    // Only the failure is fixed, not its name, since a lost connection may be reported in more
    // than one way.
    EXPECT_NE(refusalOf([&] { send("host.status"); }), "ok");
    EXPECT_EQ(refusalOf([&] { send("host.status"); }), "ok");

    hook("crash.json", {{"method", "host.status"}});
    EXPECT_NE(refusalOf([&] { send("host.status"); }), "ok");
    // An abort is reported as 128 plus the signal number, so with SIGABRT at 6 this is 134.
    EXPECT_EQ(daemon_->wait(), 128 + SIGABRT);
    disconnect();
    startDaemon();
    // The same method succeeds after the restart, so the crash must not fire a second time.
    EXPECT_EQ(refusalOf([&] { send("host.status"); }), "ok");
}

TEST_F(StandinHooksTest, UnreadableHookIsLoggedAndChangesNothing) {
    connect();
    // Written directly, because hook() takes members and could not produce broken JSON.
    std::ofstream(control() / "refuse.json") << "{not json";
    // Well-formed, but no invitation has been made in this test, so the enrolment is refused. The
    // log must tell this case from the unreadable file, and no device may appear.
    hook("enroll.json", {{"invitation", std::string(32, '0')},
                         {"device", std::string(64, '1')},
                         {"name", "Phone"},
                         {"ceiling", "view"}});
    EXPECT_EQ(refusalOf([&] { send("host.status"); }), "ok");
    EXPECT_TRUE(send("device.list").response.devices->empty());
    EXPECT_NE(hookLog().find("refuse.json"), std::string::npos) << hookLog();
    EXPECT_NE(hookLog().find("enroll.json: InvitationUnavailable"), std::string::npos) << hookLog();
}

class StandinWithoutControlTest : public StandinHooksTest {
  protected:
    StandinWithoutControlTest() { withControl_ = false; }
};

TEST_F(StandinWithoutControlTest, HookFilesAreIgnored) {
    connect();
    hook("refuse.json", {{"method", "host.status"}, {"code", "HostPaused"}});
    hook("sessions.json", {{"running", 2}});
    EXPECT_EQ(refusalOf([&] { send("host.status"); }), "ok");
    EXPECT_TRUE(send("session.list").response.sessions->empty());
    // The daemon did not consume the file either; it is still where the test put it.
    EXPECT_TRUE(std::filesystem::exists(control() / "refuse.json"));
}

// Started as the development host, without any hook, the stand-in reports its relay route ready
// and listens for devices on loopback, so an invitation can be made and answered on this computer.
class StandinDevelopmentHostTest : public StandinClientFixture {
  protected:
    StandinDevelopmentHostTest() {
        withControl_ = false;
        environment_ = {"PELKO_STANDIN_DEVELOPMENT=1"};
    }
};

TEST_F(StandinDevelopmentHostTest, ReportsAReadyRelayRouteAndADirectPathOnLoopback) {
    connect();
    const auto relay = send("host.identity").response.relay;
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->ready, true);
    EXPECT_EQ(relay->failure, CoreRelayFailure::none);
    std::ifstream port(state() / "direct-port");
    // Stays zero when the port file is missing or holds no number, so the check below fails in
    // those cases too.
    int number = 0;
    port >> number;
    EXPECT_GT(number, 0) << "a loopback listener for devices";
}

} // namespace
} // namespace pelko::test_support
