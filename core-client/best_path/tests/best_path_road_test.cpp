// The whole road on loopback with every stand-in in this process: one relay profile whose host
// answers directly (the Noise test host) and through the relay stand-in (its test host), both
// carrying frames to one fake host. The direct path wins while it answers; the relay when the
// direct port refuses, and the probe then finds the direct path and wakes the watchers.
#include "core-client/best_path/core_best_paths.h"
#include "core-client/credentials/core_credential_store.h"
#include "core-client/direct/testing/noise_test_host.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core-client/protocol/local_core_request.h"
#include "core-client/relay/core_relay_pool.h"
#include "core-client/relay/testing/relay_test_host.h"
#include "core/async/testing/run_coroutine.h"
#include "core/base/testing/temp_dir.h"

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pelko::test_support {
namespace {

using namespace std::chrono_literals;

// A loopback port nothing listens on: bound once, then closed.
std::uint16_t refusingPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class BestPathRoad : public ::testing::Test {
  protected:
    template <class Make> auto run(Make make) { return runCoroutine(io, make); }

    BestPathRoad() {
        host.on("echo", [](const FakeHost::Request& r) {
            return FakeHost::ok(r, {{"echo", r.body.at("name")}});
        });
        credentials->insert(reference, NoiseKeyPair());
        run([&] { return credentials->storeMailboxToken(RelayTestHost::token(), reference); });
        options.registry = &registry;
        options.relay.pool = pool;
        // The stand-in's host answers relayed sessions through the mailbox's long polls.
        options.relayMode = CoreRelayMode::http;
    }
    ~BestPathRoad() override {
        // Let closes and the hub's last requests run out before the hosts go.
        pumpFor(200ms);
    }

    template <class Done> bool pumpUntil(Done done, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            io.restart();
            io.run_for(5ms);
        }
        return true;
    }
    void pumpFor(std::chrono::milliseconds span) {
        io.restart();
        io.run_for(span);
    }

    CoreConnectionProfile profile(std::optional<CoreNetworkEndpoint> direct) const {
        const CoreRelayHost plain = relayHost.record(reference);
        return CoreConnectionProfile::relay(CoreRelayHost(plain.endpoint(), plain.hostID(),
                                                          plain.hostPublicKey(), reference,
                                                          std::nullopt, std::move(direct)));
    }
    CoreDirectCandidate discovered(std::uint16_t port) const {
        return CoreDirectCandidate{NoiseTestHost::hostID(),
                                   CoreNetworkEndpoint("127.0.0.1", port),
                                   "lo",
                                   CoreCandidateEndpoint::Interface::loopback,
                                   CoreCandidateEndpoint::Source::discovered,
                                   std::chrono::system_clock::now()};
    }

    std::shared_ptr<CorePathConnection> connect(const std::shared_ptr<CoreBestPath>& path) {
        return run([&] { return path->connect(); });
    }
    // One request answered by the fake host, whichever way it travelled.
    void echo(const std::shared_ptr<CorePathConnection>& connection, const std::string& name) {
        const Uuid id = Uuid::random();
        LocalCoreRequest request("echo", id);
        request.name = name;
        LocalCoreFrame reply = run([&] { return connection->request(request, id); });
        EXPECT_EQ(boost::json::parse(std::string(reply.body.begin(), reply.body.end()))
                      .as_object()
                      .at("echo")
                      .as_string(),
                  name.c_str());
    }

    FakeHost host;
    NoiseTestHost tcp{host.path()};
    RelayTestHost relayHost{host.path()};
    boost::asio::io_context io;
    TempDir folder{"pelko-road"};
    std::shared_ptr<CoreMemoryCredentialStore> credentials =
        std::make_shared<CoreMemoryCredentialStore>();
    const Uuid reference = Uuid::random();
    std::shared_ptr<CoreRelayPool> pool = CoreRelayPool::make(io.get_executor());
    CoreBestPaths registry;
    CoreBestPathConnector::Options options;
};

TEST_F(BestPathRoad, TheDirectPathWinsWhileItAnswers) {
    auto connector = CoreBestPathConnector::forProfile(
        io.get_executor(), profile(CoreNetworkEndpoint("127.0.0.1", tcp.port())), credentials,
        nullptr, nullptr, options);
    ASSERT_TRUE(connector);
    auto connection = connect(connector->path());
    EXPECT_TRUE(connection->key().has_value());
    echo(connection, "direct");
    auto path = run([&] { return connector->path()->pathReport(); });
    EXPECT_EQ(path.kind, CoreConnectionPath::Kind::direct);
    EXPECT_EQ(path.endpoint, CoreNetworkEndpoint("127.0.0.1", tcp.port()));
    EXPECT_TRUE(path.relayAvailable);
    EXPECT_EQ(tcp.handshakeCount(), 1u);
    run([&] { return connection->close(); });
}

TEST_F(BestPathRoad, TheRelayWinsWhenTheDirectPortRefusesAndTheProbeFindsTheDirectPath) {
    const std::uint16_t refused = refusingPort();
    auto memory = std::make_shared<CorePathMemory>(CorePathMemory::fileURL(folder.path() / "host"),
                                                   std::chrono::system_clock::now());
    auto connector = CoreBestPathConnector::forProfile(
        io.get_executor(), profile(std::nullopt), credentials,
        std::make_shared<CoreFixedCandidates>(std::vector{discovered(refused)}), memory, options);
    ASSERT_TRUE(connector);
    auto best = connector->path();
    auto watcher = std::make_shared<async::AsyncStream<std::monostate>>();
    run([&] { return best->addWatcher(Uuid::random(), watcher); });

    auto connection = connect(best);
    EXPECT_FALSE(connection->key().has_value()); // the relay's
    echo(connection, "relayed");
    EXPECT_EQ(run([&] { return best->pathReport(); }).kind, CoreConnectionPath::Kind::relay);
    ASSERT_EQ(memory->entries().size(), 1u);
    EXPECT_EQ(memory->entries()[0].port, refused);

    // The host turns up at another address: the registry swaps the provider in place, and the
    // network change probes at once.
    auto found = CoreBestPathConnector::forProfile(
        io.get_executor(), profile(std::nullopt), credentials,
        std::make_shared<CoreFixedCandidates>(std::vector{discovered(tcp.port())}), memory,
        options);
    ASSERT_EQ(found->path(), best);
    // The notices so far (the candidate, the relay's adoption) are not the probe's.
    watcher->finish();
    while (run([&] { return watcher->next(); }))
        ;
    auto probed = std::make_shared<async::AsyncStream<std::monostate>>();
    run([&] { return best->addWatcher(Uuid::random(), probed); });
    run([&] { return registry.networkChanged(); });
    ASSERT_TRUE(pumpUntil([&] {
        return tcp.handshakeCount() == 1 &&
               !run([&] { return best->counters(); }).probe.has_value();
    }));
    probed->finish();
    int notices = 0;
    while (run([&] { return probed->next(); }))
        ++notices;
    EXPECT_EQ(notices, 2); // the new candidate, and the probe's answer
    auto report = run([&] { return best->pathReport(); });
    ASSERT_EQ(report.candidates.size(), 1u);
    EXPECT_EQ(report.candidates[0].endpoint, CoreNetworkEndpoint("127.0.0.1", tcp.port()));
    EXPECT_EQ(report.candidates[0].state, CorePathCandidateState::ready);

    // The next connect takes the direct path.
    run([&] { return connection->close(); });
    auto direct = connect(best);
    EXPECT_TRUE(direct->key().has_value());
    echo(direct, "direct again");
    run([&] { return direct->close(); });
}

} // namespace
} // namespace pelko::test_support
