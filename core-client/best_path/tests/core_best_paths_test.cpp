// A best path's snapshot, its change notices, and the registry's network change with the one
// settle task it leaves, on a virtual clock.
#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/direct_host.h"
#include "core-client/addressing/relay_host.h"
#include "core-client/best_path/core_best_paths.h"
#include "core-client/credentials/core_credential_store.h"
#include "core-client/direct/core_direct_connector.h"
#include "core/async/testing/run_coroutine.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using Candidate = CoreBestPathCandidate;
using State = CorePathCandidateState;
using Source = CoreCandidateEndpoint::Source;
using Interface = CoreCandidateEndpoint::Interface;

Candidate candidate(std::string address, Interface interface = Interface::ethernet) {
    return Candidate{CoreNetworkEndpoint(std::move(address), 7000), Source::discovered, interface,
                     "en0"};
}

class BestPathsTest : public ::testing::Test {
  protected:
    // The source hands out `offers` and counts its calls.
    std::shared_ptr<CoreBestPath> makePath() {
        return CoreBestPath::make(io_.get_executor(), clock_, [this]() {
            ++gathered_;
            return offer();
        });
    }
    async::Awaitable<std::vector<Candidate>> offer() { co_return offers_; }

    template <class Make> auto run(Make make) { return test_support::runCoroutine(io_, make); }
    void settle() {
        io_.restart();
        io_.poll();
    }
    // The virtual clock's now in milliseconds.
    std::uint64_t now() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch())
                .count());
    }
    CoreBestPath::Counters counters(const std::shared_ptr<CoreBestPath>& path) {
        return run([&] { return path->counters(); });
    }

    boost::asio::io_context io_;
    async::VirtualClock clock_;
    std::vector<Candidate> offers_;
    int gathered_ = 0;
};

TEST_F(BestPathsTest, TheSnapshotNamesEachCandidatesStateInThePlannersOrder) {
    offers_ = {candidate("192.0.2.1"), candidate("192.0.2.2"), candidate("192.0.2.3"),
               candidate("192.0.2.4", Interface::wifi)};
    auto path = makePath();
    EXPECT_TRUE(run([&] { return path->refreshCandidates(); }));
    EXPECT_FALSE(run([&] { return path->refreshCandidates(); })); // nothing new

    const auto key = [&](std::size_t i) { return offers_[i].key(); };
    // The planner's state as a race would leave it.
    CorePathChoice choice;
    const pelko_path_candidate slots[] = {
        {key(0), 0, 0, 0, 1, 2},
        {key(1), now() + 500, 1, 0, 1, 2},
        {key(2), now() + 60'000, 1, PELKO_PATH_FAILED_IDENTITY, 1, 2},
        {key(3), now(), 3, 0, 1, 1}};
    std::copy(std::begin(slots), std::end(slots), choice.state.candidates);
    choice.state.count = 4;
    choice.state.hold_until = now() + 15'000;
    run([&] { return path->setChoice(choice); });
    run([&] { return path->directEstablished(key(0), 42); });
    run([&] { return path->setRelayLive(2); });

    auto snapshot = run([&] { return path->currentPath(); });
    EXPECT_EQ(snapshot.kind, CoreConnectionPath::Kind::direct);
    EXPECT_EQ(snapshot.endpoint, offers_[0].endpoint);
    EXPECT_EQ(snapshot.connectMilliseconds, 42u);
    EXPECT_TRUE(snapshot.relayAvailable);
    EXPECT_EQ(snapshot.directHeldMilliseconds, 15'000u);
    struct Expected {
        State state;
        std::optional<std::uint64_t> retry;
    } expected[] = {{State::inUse, std::nullopt},
                    {State::waiting, 500},
                    {State::wrongKey, 60'000},
                    {State::ready, std::nullopt}};
    ASSERT_EQ(snapshot.candidates.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(snapshot.candidates[i].endpoint, offers_[i].endpoint);
        EXPECT_EQ(snapshot.candidates[i].interface, offers_[i].interface);
        EXPECT_EQ(snapshot.candidates[i].interfaceName, "en0");
        EXPECT_EQ(snapshot.candidates[i].state, expected[i].state);
        EXPECT_EQ(snapshot.candidates[i].retryInMilliseconds, expected[i].retry);
    }

    // Once the direct connection closes, and the holds have run out, nothing is in use.
    run([&] { return path->directClosed(); });
    run([&] { return path->setRelayLive(0); });
    clock_.advance(60s);
    snapshot = run([&] { return path->currentPath(); });
    EXPECT_EQ(snapshot.kind, CoreConnectionPath::Kind::none);
    EXPECT_FALSE(snapshot.endpoint.has_value());
    EXPECT_FALSE(snapshot.relayAvailable);
    EXPECT_FALSE(snapshot.directHeldMilliseconds.has_value());
    for (const auto& c : snapshot.candidates)
        EXPECT_EQ(c.state, State::ready);
}

TEST_F(BestPathsTest, TwoNetworkChangesASecondApartLeaveOneSettleTask) {
    offers_ = {candidate("192.0.2.1")};
    CoreBestPaths registry;
    run([&] { return registry.networkChanged(); }); // nothing registered: returns at once

    auto path = makePath();
    registry.add("one", path);
    auto notices = std::make_shared<async::AsyncStream<std::monostate>>();
    run([&] { return path->addWatcher(Uuid::random(), notices); });

    run([&] { return registry.networkChanged(); });
    EXPECT_EQ(counters(path).refreshes, 1u);
    EXPECT_EQ(counters(path).probeRestarts, 1u);
    clock_.advance(1'000ms);
    settle();
    run([&] { return registry.networkChanged(); });
    EXPECT_EQ(counters(path).refreshes, 2u);
    EXPECT_EQ(counters(path).probeRestarts, 2u);
    settle();
    EXPECT_EQ(clock_.sleeperCount(), 1u);
    EXPECT_TRUE(counters(path).settling);

    // 2,999 ms after the second change nothing has happened; at 3,000 the settle task gathers
    // once, and probes again because a new candidate came.
    offers_.push_back(candidate("192.0.2.2"));
    clock_.advance(2'999ms);
    settle();
    EXPECT_EQ(counters(path).refreshes, 2u);
    clock_.advance(1ms);
    settle();
    auto after = counters(path);
    EXPECT_EQ(after.refreshes, 3u);
    EXPECT_EQ(after.probeRestarts, 3u);
    EXPECT_FALSE(after.settling);
    EXPECT_EQ(gathered_, 3);
    // The first gathering and the settle task's each brought a key the planner did not have.
    notices->finish();
    int seen = 0;
    while (run([&] { return notices->next(); }))
        ++seen;
    EXPECT_EQ(seen, 2);
}

TEST_F(BestPathsTest, ASettleTaskKeepsNoDiscardedPathAlive) {
    auto path = makePath();
    std::weak_ptr<CoreBestPath> weak = path;
    run([&] { return path->networkChanged(); });
    path.reset();
    settle();
    EXPECT_TRUE(weak.expired());
    clock_.advance(3'000ms);
    settle();
    EXPECT_EQ(gathered_, 1);
}

TEST_F(BestPathsTest, ARefusedGatheringKeepsTheCandidates) {
    offers_ = {candidate("192.0.2.1")};
    int calls = 0;
    auto path = CoreBestPath::make(io_.get_executor(), clock_, [&]() {
        return ++calls == 1 ? offer() : []() -> async::Awaitable<std::vector<Candidate>> {
            throw std::runtime_error("no network");
            co_return std::vector<Candidate>{};
        }();
    });
    EXPECT_TRUE(run([&] { return path->refreshCandidates(); }));
    EXPECT_FALSE(run([&] { return path->refreshCandidates(); }));
    EXPECT_EQ(run([&] { return path->currentPath(); }).candidates.size(), 1u);
}

// A cancelled gathering is no refused one: the caller of the refresh, and of the registry's
// network change, hears of the cancellation, whichever form it arrived in.
TEST_F(BestPathsTest, ACancelledGatheringReachesTheCaller) {
    const std::function<async::Awaitable<std::vector<Candidate>>()> failures[] = {
        []() -> async::Awaitable<std::vector<Candidate>> {
            throw Cancelled();
            co_return std::vector<Candidate>{};
        },
        []() -> async::Awaitable<std::vector<Candidate>> {
            throw boost::system::system_error(boost::asio::error::operation_aborted);
            co_return std::vector<Candidate>{};
        },
    };
    for (const auto& failing : failures) {
        auto cancelled = CoreBestPath::make(io_.get_executor(), clock_, failing);
        EXPECT_THROW(run([&] { return cancelled->refreshCandidates(); }), Cancelled);

        CoreBestPaths registry;
        registry.add("cancelled", cancelled);
        EXPECT_THROW(run([&] { return registry.networkChanged(); }), Cancelled);
    }
}

TEST(BestPathsKey, LinkCredentialAndARelaysDirectAddress) {
    const Uuid credential = Uuid::random();
    const CoreIdentity host(Bytes(16, 0x21));
    const Bytes key(32, 0x42);
    auto direct = CoreConnectionProfile::direct(
        CoreDirectHost(CoreNetworkEndpoint("192.0.2.7", 7000), host, key, credential));
    EXPECT_EQ(CoreBestPaths::keyFor(direct), direct.link() + "|" + credential.string());

    CoreRelayEndpoint relayEndpoint("https://relay.example/", Bytes(16, 0x01));
    auto plain = CoreConnectionProfile::relay(CoreRelayHost(relayEndpoint, host, key, credential));
    EXPECT_EQ(CoreBestPaths::keyFor(plain), plain.link() + "|" + credential.string() + "|");
    auto withDirect = CoreConnectionProfile::relay(CoreRelayHost(
        relayEndpoint, host, key, credential, std::nullopt, CoreNetworkEndpoint("::1", 7000)));
    EXPECT_EQ(CoreBestPaths::keyFor(withDirect),
              withDirect.link() + "|" + credential.string() + "|pelko-direct-v1://[::1]:7000");
}

TEST_F(BestPathsTest, TheConnectorMakesFullConnectionsAndHandsEnrollmentToItsPrimary) {
    const CoreDirectHost host(CoreNetworkEndpoint("192.0.2.7", 7443), CoreIdentity(Bytes(16, 0x21)),
                              Bytes(32, 0x42), Uuid::random());
    auto credentials = std::make_shared<CoreMemoryCredentialStore>();
    // A primary that is itself status-only: the best-path connector still is not.
    auto primary = std::make_shared<CoreDirectConnector>(host, credentials, std::nullopt, true);
    CoreBestPathConnector connector(primary, makePath());
    EXPECT_FALSE(connector.statusOnly());
    EXPECT_FALSE(connector.invitation().has_value());
    EXPECT_EQ(connector.credentials(), credentials);

    const CoreHostProfile profile{Uuid::random(), "Office", CoreConnectionProfile::direct(host)};
    auto enrolling = connector.enrollmentConnector(profile, std::nullopt);
    ASSERT_TRUE(std::dynamic_pointer_cast<CoreDirectConnector>(enrolling));
    EXPECT_TRUE(enrolling->statusOnly());
    // The primary's own check of the profile holds.
    const CoreDirectHost other(CoreNetworkEndpoint("192.0.2.8", 7443),
                               CoreIdentity(Bytes(16, 0x22)), Bytes(32, 0x43), Uuid::random());
    const CoreHostProfile elsewhere{Uuid::random(), "Other", CoreConnectionProfile::direct(other)};
    EXPECT_THROW(connector.enrollmentConnector(elsewhere, std::nullopt), CoreConnectionError);
}

} // namespace
} // namespace pelko
