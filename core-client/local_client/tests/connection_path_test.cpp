// How a client tells the way it reaches its host: from its profile alone, or from the best path
// its connector races, with that path's change notices.
#include "core-client/best_path/core_best_paths.h"
#include "core-client/credentials/core_credential_store.h"
#include "core-client/direct/core_direct_connector.h"
#include "core-client/local_client/local_core_path.h"
#include "core-client/local_client/testing/client_fixture.h"

namespace pelko::test_support {
namespace {

using Kind = CoreConnectionPath::Kind;

// Pairs a profile with a connector chosen apart from it, so a client can claim one route while its
// frames would travel another, here the fake host's local socket.
class ConnectionPathTest : public ClientFixture {
  protected:
    std::shared_ptr<LocalCoreClient> clientOver(CoreConnectionProfile connection,
                                                std::shared_ptr<CoreFrameConnector> connector) {
        return LocalCoreClient::make(io_.get_executor(),
                                     CoreHostProfile{Uuid::random(), "Office", connection},
                                     database_, std::move(connector));
    }
    std::shared_ptr<CoreFrameConnector> local() {
        return std::make_shared<CoreLocalConnector>(host_.path());
    }
    // The endpoint, the identity and the 32 bytes of 0x42 are repeated by the best path test, so
    // that its profile and its candidate describe one host. The last argument is random and
    // differs from call to call.
    static CoreConnectionProfile direct() {
        return CoreConnectionProfile::direct(CoreDirectHost(CoreNetworkEndpoint("192.0.2.7", 7443),
                                                            CoreIdentity(Bytes(16, 0x21)),
                                                            Bytes(32, 0x42), Uuid::random()));
    }
    // Whether the stream ended without a notice.
    bool endsAtOnce(const std::shared_ptr<async::AsyncStream<std::monostate>>& stream) {
        // next() gives an empty optional once the stream has ended, so a delivered notice makes
        // this false. A stream that stayed open in silence would give neither answer.
        return !run([&] { return stream->next(); }).has_value();
    }

    // The path is taken by value because the coroutine is suspended in the sleep before it reads
    // it, and a reference to a temporary would dangle by then. The clock is a pointer and must
    // outlive the dial.
    static async::Awaitable<std::shared_ptr<CoreFrameConnection>>
    socketAfter(async::VirtualClock* clock, std::string path) {
        co_await clock->sleep(std::chrono::milliseconds(35));
        co_return co_await LocalCoreSocket::open(path);
    }

    // Shared by the delayed dial and the best path's own clock, so the time one sleeps is the time
    // the other measures.
    async::VirtualClock clock_;
};

TEST_F(ConnectionPathTest, WithoutABestPathTheProfileAnswersAndNoticesEndAtOnce) {
    const auto relay = CoreConnectionProfile::relay(
        CoreRelayHost(CoreRelayEndpoint("https://relay.example/", Bytes(16, 0x01)),
                      CoreIdentity(Bytes(16, 0x21)), Bytes(32, 0x42), Uuid::random()));
    // The endpoint is set for the direct row alone and relayAvailable for the relay row alone.
    struct Case {
        const char* name;
        CoreConnectionProfile connection;
        Kind kind;
        std::optional<CoreNetworkEndpoint> endpoint;
        bool relayAvailable;
    } cases[] = {
        {"local socket", CoreConnectionProfile::localSocket(host_.path()), Kind::local,
         std::nullopt, false},
        {"direct", direct(), Kind::direct, CoreNetworkEndpoint("192.0.2.7", 7443), false},
        {"relay", relay, Kind::relay, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The connector is the local one in all three rows, so a kind of direct or relay can come
        // from nothing but the profile.
        auto client = clientOver(c.connection, local());
        EXPECT_EQ(run([&] { return local_client::path::path(*client); }),
                  (CoreConnectionPath{
                      c.kind, c.endpoint, std::nullopt, c.relayAvailable, {}, std::nullopt}));
        EXPECT_TRUE(endsAtOnce(local_client::path::pathChanges(*client)));
    }
    EXPECT_TRUE(host_.requests().empty()); // nothing needs a connection
}

TEST_F(ConnectionPathTest, ABestPathAnswersForItselfAndSignalsUntilTheReaderStops) {
    // Carries the same host identity as the profile; the endpoint is what the path must report
    // once this candidate has won.
    const CoreDirectCandidate offered{CoreIdentity(Bytes(16, 0x21)),
                                      CoreNetworkEndpoint("192.0.2.7", 7443),
                                      "en0",
                                      CoreCandidateEndpoint::Interface::ethernet,
                                      CoreCandidateEndpoint::Source::invitation,
                                      {}};
    // The direct dial reaches the fake host's socket 35 ms later on the clock.
    CoreBestPath::Dials dials;
    dials.direct = [this](CoreNetworkEndpoint) { return socketAfter(&clock_, host_.path()); };
    auto best = CoreBestPath::make(
        io_.get_executor(), CoreBestPath::Parts{offered.hostID, Bytes(32, 0x42), std::nullopt,
                                                std::make_shared<CoreCandidateSource>(
                                                    std::make_shared<CoreFixedCandidates>(
                                                        std::vector<CoreDirectCandidate>{offered})),
                                                dials, CoreBestPath::Clock::over(clock_), nullptr});
    auto primary = std::make_shared<CoreDirectConnector>(
        *direct().asDirect(), std::make_shared<CoreMemoryCredentialStore>());
    // The client itself is not connected in this test. It holds the same best path object that is
    // driven directly below, and that is where its answers come from.
    auto client = clientOver(direct(), std::make_shared<CoreBestPathConnector>(primary, best));

    auto notices = local_client::path::pathChanges(*client);
    // Wait until the watcher is registered, or the notice raised by the refresh could be missed.
    runUntil([&] { return run([&] { return best->counters(); }).watchers == 1; });
    run([&] { return best->refreshCandidates(); });
    auto connecting = start([&] { return best->connect(); });
    // The dial must already be asleep when the clock moves. Were the clock advanced to 35 first,
    // the sleep would begin there and be due at 70, and the connect would not finish.
    runUntil([&] { return clock_.sleeperCount() == 1; });
    clock_.advance(std::chrono::milliseconds(35));
    runUntil([&] { return connecting->done(); });
    EXPECT_EQ(connecting->value, "ok");

    auto path = run([&] { return local_client::path::path(*client); });
    EXPECT_EQ(path.kind, Kind::direct);
    EXPECT_EQ(path.endpoint, offered.endpoint);
    // Exact, because the dial sleeps 35 ms and the clock was moved by just that much.
    EXPECT_EQ(path.connectMilliseconds, 35u);
    ASSERT_EQ(path.candidates.size(), 1u);
    EXPECT_EQ(path.candidates[0].state, CorePathCandidateState::inUse);
    EXPECT_EQ(path.candidates[0].source, CoreCandidateEndpoint::Source::invitation);

    // Both notices were raised before this first read, so the stream has to keep them apart for
    // the second read to succeed.
    EXPECT_TRUE(run([&] { return notices->next(); }).has_value()); // the new candidate
    EXPECT_TRUE(run([&] { return notices->next(); }).has_value()); // the connection
    notices->cancel();
    // The watcher may be released some time after cancel() returns, so the count is polled.
    runUntil([&] { return run([&] { return best->counters(); }).watchers == 0; });
    EXPECT_EQ(run([&] { return best->counters(); }).watchers, 0u);
}

} // namespace
} // namespace pelko::test_support
