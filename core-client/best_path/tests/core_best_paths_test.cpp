// A best path's snapshot, its change notices, the registry's network change with the one
// settle task it leaves, and the registry and connector of profiles, on a virtual clock.
#include "core-client/addressing/direct_host.h"
#include "core-client/addressing/relay_host.h"
#include "core-client/best_path/core_best_paths.h"
#include "core-client/best_path/tests/best_path_fixture.h"
#include "core-client/credentials/core_credential_store.h"
#include "core-client/direct/core_direct_connector.h"

namespace pelko::test_support {
namespace {

using namespace std::chrono_literals;
using Candidate = CoreDirectCandidate;
using State = CorePathCandidateState;
using Interface = CoreCandidateEndpoint::Interface;

// Tests change `offers_` to decide what the next gathering finds, and read `gathered_` to see how
// often the provider was asked. The path, clock and dial scripts come from the fixture.
class BestPathsTest : public ::testing::Test, public BestPathFixture {
  protected:
    // A relay path whose provider hands out `offers_` and counts its calls.
    std::shared_ptr<CoreBestPath> makeCounted() {
        // The lambda reads `offers_` at each call, so a candidate added later shows up in the next
        // gathering. It holds a plain `this`, so the path must not gather after the test object is
        // gone.
        auto provider = std::make_shared<FunctionCandidates>([this]() {
            ++gathered_;
            return offer();
        });
        return makePath({}, false, true, nullptr, provider);
    }
    async::Awaitable<std::vector<Candidate>> offer() { co_return offers_; }
    Candidate offered(std::string address, Interface interface = Interface::ethernet) {
        auto c = candidate(address);
        c.interface = interface;
        return c;
    }
    CoreBestPath::Counters counters(const std::shared_ptr<CoreBestPath>& path) {
        return run([&] { return path->counters(); });
    }

    // What the provider hands out at its next call.
    std::vector<Candidate> offers_;
    // Calls made to the provider, counted apart from the path's own `refreshes` so that the two
    // can be compared.
    int gathered_ = 0;
};

// A real connect puts the first candidate in use; the planner's state is then replaced by hand, so
// that one snapshot shows all four states at once. Losing the connection afterwards must clear the
// path in use.
TEST_F(BestPathsTest, TheSnapshotNamesEachCandidatesStateInThePlannersOrder) {
    offers_ = {offered("192.0.2.1"), offered("192.0.2.2"), offered("192.0.2.3"),
               offered("192.0.2.4", Interface::wifi)};
    // Each address is scripted with 42, the figure the snapshot later reports as
    // `connectMilliseconds`.
    for (const auto& o : offers_)
        script(o.endpoint.address(), DialScript{42, nullptr});
    auto path = makeCounted();
    // The result tells whether the gathering brought something new: true for the four first
    // offers, false for the same four again.
    EXPECT_TRUE(run([&] { return path->refreshCandidates(); }));
    EXPECT_FALSE(run([&] { return path->refreshCandidates(); })); // nothing new
    auto task = start<std::shared_ptr<CorePathConnection>>([path] { return path->connect(); });
    finish(task);
    auto connection = outcome(task);
    // The rest of the test relies on the first candidate having won, as only its slot is expected
    // to be in use.
    ASSERT_EQ(connection->key(), BestPathFixture::key(offers_[0].endpoint.address()));

    const auto key = [&](std::size_t i) {
        return BestPathFixture::key(offers_[i].endpoint.address());
    };
    // The planner's state as races would leave it.
    CorePathChoice choice;
    // The second field is when a hold ends. With 500 ms left the candidate is waiting; with 60,000
    // ms left and the identity flag it has the wrong key; a hold ending exactly now is over, so
    // the last one is ready whatever its earlier failures.
    const pelko_path_candidate slots[] = {
        {key(0), 0, 0, 0, 1, 2},
        {key(1), nowMilliseconds() + 500, 1, 0, 1, 2},
        {key(2), nowMilliseconds() + 60'000, 1, PELKO_PATH_FAILED_IDENTITY, 1, 2},
        {key(3), nowMilliseconds(), 3, 0, 1, 1}};
    std::copy(std::begin(slots), std::end(slots), choice.state.candidates);
    // The slots are a plain array, so the count has to be set along with them.
    choice.state.count = 4;
    choice.state.relay = 1;
    choice.state.now = nowMilliseconds();
    // The choice is swapped only after the connect, because the race would have changed the holds
    // set here.
    run([&] { return path->setChoice(choice); });

    auto snapshot = run([&] { return path->pathReport(); });
    EXPECT_EQ(snapshot.kind, CoreConnectionPath::Kind::direct);
    EXPECT_EQ(snapshot.endpoint, offers_[0].endpoint);
    EXPECT_EQ(snapshot.connectMilliseconds, 42u);
    EXPECT_TRUE(snapshot.relayAvailable);
    // No hold is reported for the direct path as a whole while a direct connection is in use,
    // although two of the candidates are held.
    EXPECT_FALSE(snapshot.directHeldMilliseconds.has_value());
    struct Expected {
        State state;
        std::optional<std::uint64_t> retry;
    } expected[] = {{State::inUse, std::nullopt},
                    {State::waiting, 500},
                    {State::wrongKey, 60'000},
                    {State::ready, std::nullopt}};
    // The list keeps the order of `offers_`, so one index serves the offers, the expected states
    // and the snapshot.
    ASSERT_EQ(snapshot.candidates.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(snapshot.candidates[i].endpoint, offers_[i].endpoint);
        EXPECT_EQ(snapshot.candidates[i].interface, offers_[i].interface);
        EXPECT_EQ(snapshot.candidates[i].interfaceName, "en0");
        EXPECT_EQ(snapshot.candidates[i].state, expected[i].state);
        EXPECT_EQ(snapshot.candidates[i].retryInMilliseconds, expected[i].retry);
    }

    // Once the direct connection is lost, and the holds have run out, nothing is in use.
    std::dynamic_pointer_cast<ScriptedConnection>(connection->base())
        ->failReceives({std::make_exception_ptr(std::runtime_error("reset"))});
    // The scripted failure is only queued; this receive runs into it, and that is how the path
    // learns that the connection is lost.
    EXPECT_ANY_THROW(run([&] { return connection->receive(); }));
    // The longest hold set above is 60,000 ms, so by now all of them have run out.
    settle(60s);
    snapshot = run([&] { return path->pathReport(); });
    EXPECT_EQ(snapshot.kind, CoreConnectionPath::Kind::none);
    EXPECT_FALSE(snapshot.endpoint.has_value());
    // The first candidate is still listed after the loss, but no longer as the one in use.
    for (const auto& c : snapshot.candidates)
        EXPECT_NE(c.state, State::inUse);
    closeAndSettle(connection);
}

// A network change gathers and probes at once, then leaves a task that gathers again 3,000 ms
// later. A second change must replace the waiting task, not add another.
TEST_F(BestPathsTest, TwoNetworkChangesASecondApartLeaveOneSettleTask) {
    offers_ = {offered("192.0.2.1")};
    CoreBestPaths registry;
    run([&] { return registry.networkChanged(); }); // nothing registered: returns at once

    auto path = makeCounted();
    registry.add("one", path);
    // Notices pile up in this stream and are counted at the end.
    auto notices = std::make_shared<async::AsyncStream<std::monostate>>();
    run([&] { return path->addWatcher(Uuid::random(), notices); });

    run([&] { return registry.networkChanged(); });
    EXPECT_EQ(counters(path).refreshes, 1u);
    EXPECT_EQ(counters(path).probeRestarts, 1u);
    // The second change comes 1,000 ms into the first task's wait, which moves the due time from
    // 3,000 to 4,000 ms after the first change.
    settle(1'000ms);
    run([&] { return registry.networkChanged(); });
    EXPECT_EQ(counters(path).refreshes, 2u);
    EXPECT_EQ(counters(path).probeRestarts, 2u);
    settle();
    // One sleeper means that the first task's sleep is gone too, not just its effect.
    EXPECT_EQ(clock.sleeperCount(), 1u);
    EXPECT_TRUE(counters(path).settling);

    // 2,999 ms after the second change nothing has happened; at 3,000 the settle task gathers
    // once, and probes again because a new candidate came.
    offers_.push_back(offered("192.0.2.2"));
    // This goes past the moment when the first task was due, 2,000 ms after the second change. The
    // count staying at 2 shows that the first task never gathered.
    settle(2'999ms);
    EXPECT_EQ(counters(path).refreshes, 2u);
    settle(1ms);
    auto after = counters(path);
    EXPECT_EQ(after.refreshes, 3u);
    EXPECT_EQ(after.probeRestarts, 3u);
    // The settle task runs once and does not schedule a successor.
    EXPECT_FALSE(after.settling);
    // Each refresh asked the provider exactly once.
    EXPECT_EQ(gathered_, 3);
    // The first gathering and the settle task's each brought a key the planner did not have.
    notices->finish();
    int seen = 0;
    // The stream has to be finished first, or the last `next` would wait for a notice that never
    // comes. There were three gatherings but only two notices, since the second found the same
    // address as the first.
    while (run([&] { return notices->next(); }))
        ++seen;
    EXPECT_EQ(seen, 2);
}

// The waiting task must hold the path weakly, or a discarded path would live on until the 3,000 ms
// are over.
TEST_F(BestPathsTest, ASettleTaskKeepsNoDiscardedPathAlive) {
    auto path = makeCounted();
    // Watches the path without owning it; the `reset` below gives up the test's only strong
    // reference.
    std::weak_ptr<CoreBestPath> weak = path;
    run([&] { return path->networkChanged(); });
    path.reset();
    // Lets work that is already due finish and drop its references, without reaching the settle
    // task's time.
    settle();
    EXPECT_TRUE(weak.expired());
    settle(3'000ms);
    // The single gathering is the one made by `networkChanged` itself. Once the wait is over, the
    // task finds no path and asks the provider nothing.
    EXPECT_EQ(gathered_, 1);
}

// A provider that fails is treated as having brought nothing new, so one bad gathering does not
// empty the list.
TEST_F(BestPathsTest, ARefusedGatheringKeepsTheCandidates) {
    offers_ = {offered("192.0.2.1")};
    // The first call succeeds and fills the list; later ones fail, so there is something to keep.
    int calls = 0;
    auto path = makePath({}, false, false, nullptr, std::make_shared<FunctionCandidates>([&]() {
                             return ++calls == 1
                                        ? offer()
                                        : []() -> async::Awaitable<std::vector<Candidate>> {
                                 throw std::runtime_error("no network");
                                 // Never reached, but it makes the lambda a coroutine. Without it
                                 // the exception would leave the call itself and not the awaited
                                 // gathering.
                                 co_return std::vector<Candidate>{};
                             }();
                         }));
    EXPECT_TRUE(run([&] { return path->refreshCandidates(); }));
    // False and no exception: the provider's error stays inside the refresh.
    EXPECT_FALSE(run([&] { return path->refreshCandidates(); }));
    EXPECT_EQ(run([&] { return path->pathReport(); }).candidates.size(), 1u);
}

// A cancelled gathering is no refused one: the caller of the refresh, and of the registry's
// network change, hears of the cancellation, whichever form it arrived in.
TEST_F(BestPathsTest, ACancelledGatheringReachesTheCaller) {
    // The same event in two forms: the project's own exception, and the error code with which Asio
    // reports an aborted operation.
    const FunctionCandidates::Answer failures[] = {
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
        auto cancelled =
            makePath({}, false, false, nullptr, std::make_shared<FunctionCandidates>(failing));
        // Both forms arrive as `Cancelled`, so a caller needs to catch only one type.
        EXPECT_THROW(run([&] { return cancelled->refreshCandidates(); }), Cancelled);

        // The registry must pass the cancellation on as well, and not take it for a path that
        // merely failed to refresh.
        CoreBestPaths registry;
        registry.add("cancelled", cancelled);
        EXPECT_THROW(run([&] { return registry.networkChanged(); }), Cancelled);
    }
}

// The key decides which profiles share a best path, so everything that must keep two paths apart
// has to be in it.
TEST(BestPathsKey, LinkCredentialAndARelaysDirectAddress) {
    const Uuid credential = Uuid::random();
    const CoreIdentity host(Bytes(16, 0x21));
    const Bytes key(32, 0x42);
    auto direct = CoreConnectionProfile::direct(
        CoreDirectHost(CoreNetworkEndpoint("192.0.2.7", 7000), host, key, credential));
    EXPECT_EQ(CoreBestPaths::keyFor(direct), direct.link() + "|" + credential.string());

    CoreRelayEndpoint relayEndpoint("https://relay.example/", Bytes(16, 0x01));
    auto plain = CoreConnectionProfile::relay(CoreRelayHost(relayEndpoint, host, key, credential));
    // The last bar stays even when there is no direct address, so the third part is present but
    // empty.
    EXPECT_EQ(CoreBestPaths::keyFor(plain), plain.link() + "|" + credential.string() + "|");
    auto withDirect = CoreConnectionProfile::relay(CoreRelayHost(
        relayEndpoint, host, key, credential, std::nullopt, CoreNetworkEndpoint("::1", 7000)));
    // The direct address is added in its link form, with an IPv6 host in brackets: ::1 and 7000
    // become [::1]:7000.
    EXPECT_EQ(CoreBestPaths::keyFor(withDirect),
              withDirect.link() + "|" + credential.string() + "|pelko-direct-v1://[::1]:7000");
}

// The connector answers for itself on `statusOnly`, but takes its credentials and the making of an
// enrollment connector from the primary.
TEST_F(BestPathsTest, TheConnectorMakesFullConnectionsAndHandsEnrollmentToItsPrimary) {
    const CoreDirectHost host(CoreNetworkEndpoint("192.0.2.7", 7443), CoreIdentity(Bytes(16, 0x21)),
                              Bytes(32, 0x42), Uuid::random());
    auto credentials = std::make_shared<CoreMemoryCredentialStore>();
    // A primary that is itself status-only: the best-path connector still is not.
    auto primary = std::make_shared<CoreDirectConnector>(host, credentials, std::nullopt, true);
    CoreBestPathConnector connector(primary, makeCounted());
    EXPECT_FALSE(connector.statusOnly());
    EXPECT_FALSE(connector.invitation().has_value());
    // The same store object, not a copy with equal contents.
    EXPECT_EQ(connector.credentials(), credentials);

    const CoreHostProfile profile{Uuid::random(), "Office", CoreConnectionProfile::direct(host)};
    // What comes back is a direct connector that is status-only, not another best-path connector.
    auto enrolling = connector.enrollmentConnector(profile, std::nullopt);
    ASSERT_TRUE(std::dynamic_pointer_cast<CoreDirectConnector>(enrolling));
    EXPECT_TRUE(enrolling->statusOnly());
    // The primary's own check of the profile holds.
    const CoreDirectHost other(CoreNetworkEndpoint("192.0.2.8", 7443),
                               CoreIdentity(Bytes(16, 0x22)), Bytes(32, 0x43), Uuid::random());
    const CoreHostProfile elsewhere{Uuid::random(), "Other", CoreConnectionProfile::direct(other)};
    // The profile names a host with another address, identity and key than the primary's, and is
    // refused by an exception, not a null result.
    EXPECT_THROW(connector.enrollmentConnector(elsewhere, std::nullopt), CoreConnectionError);
}

// `connect` on the connector goes through the path's race, so the result carries the key of the
// candidate that won.
TEST_F(BestPathsTest, TheConnectorRacesThePathAndHandsOutItsConnection) {
    script("192.0.2.1", DialScript{12, nullptr});
    offers_ = {offered("192.0.2.1")};
    auto path = makeCounted();
    // Connecting needs only the path, so the primary can be null here.
    CoreBestPathConnector connector(nullptr, path);
    auto task =
        start<std::shared_ptr<CoreFrameConnection>>([&connector] { return connector.connect(); });
    finish(task);
    // The connector returns the general frame connection; the cast is needed to read the key, and
    // it also proves that the path made the connection.
    auto connection = std::dynamic_pointer_cast<CorePathConnection>(outcome(task));
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->key(), BestPathFixture::key("192.0.2.1"));
    closeAndSettle(connection);
}

// Adds a registry of its own for each test, so paths shared within one test never reach the next.
// The helpers keep host and key fixed and vary only what should change the registry's key.
class BestPathRegistry : public BestPathsTest {
  protected:
    CoreDirectHost directHost(const Uuid& credential) const {
        return CoreDirectHost(CoreNetworkEndpoint("192.0.2.7", 7443), host, Bytes(32, 0x42),
                              credential);
    }
    // Without `direct` the relay host has no saved direct address, and the path then depends on a
    // provider for candidates.
    CoreRelayHost relayHost(std::optional<CoreNetworkEndpoint> direct) const {
        return CoreRelayHost(CoreRelayEndpoint("https://relay.example/", Bytes(16, 0x01)), host,
                             Bytes(32, 0x42), reference, std::nullopt, std::move(direct));
    }
    std::shared_ptr<CoreBestPathConnector>
    forProfile(const CoreConnectionProfile& profile,
               std::shared_ptr<CoreCandidateProvider> provider) {
        // The options point at the fixture's registry, which lets a test inspect what was
        // registered.
        CoreBestPathConnector::Options options;
        options.registry = &registry;
        return CoreBestPathConnector::forProfile(io.get_executor(), profile, credentials,
                                                 std::move(provider), nullptr, options);
    }

    CoreBestPaths registry;
    std::shared_ptr<CoreMemoryCredentialStore> credentials =
        std::make_shared<CoreMemoryCredentialStore>();
    const Uuid reference = Uuid::random();
    // Finds nothing but is not null, and that difference matters: a null provider can mean that no
    // connector is made.
    std::shared_ptr<CoreCandidateProvider> provider = std::make_shared<CoreNoDiscovery>();
};

// Link and credential together pick the path: the same pair gives the same object, and another
// credential for the same host gives a second one.
TEST_F(BestPathRegistry, OneDirectProfileAndCredentialShareABestPath) {
    const auto profile = CoreConnectionProfile::direct(directHost(reference));
    auto first = forProfile(profile, provider);
    auto second = forProfile(profile, provider);
    ASSERT_TRUE(first && second);
    // The connectors are separate objects; what they share is the path.
    EXPECT_EQ(first->path(), second->path());
    EXPECT_TRUE(std::dynamic_pointer_cast<CoreDirectConnector>(first->primary()));
    EXPECT_EQ(first->path()->saved(), CoreNetworkEndpoint("192.0.2.7", 7443));
    EXPECT_FALSE(first->path()->hasRelay());

    auto other = forProfile(CoreConnectionProfile::direct(directHost(Uuid::random())), provider);
    ASSERT_TRUE(other);
    EXPECT_NE(other->path(), first->path());
    // Three lookups have left two paths, as the second one added nothing.
    EXPECT_EQ(registry.all().size(), 2u);

    // A direct profile without a provider, and a local socket, give nothing.
    EXPECT_FALSE(forProfile(profile, nullptr));
    EXPECT_FALSE(forProfile(CoreConnectionProfile::localSocket("/tmp/host.sock"), provider));
}

// Without a saved direct endpoint or a provider there is nothing to race against the relay, so no
// connector is made.
TEST_F(BestPathRegistry, ARelayProfileNeedsADirectEndpointOrAProvider) {
    EXPECT_FALSE(forProfile(CoreConnectionProfile::relay(relayHost(std::nullopt)), nullptr));
    // A refused profile must not leave a path behind in the registry.
    EXPECT_TRUE(registry.all().empty());

    auto discovered = forProfile(CoreConnectionProfile::relay(relayHost(std::nullopt)), provider);
    ASSERT_TRUE(discovered);
    EXPECT_FALSE(discovered->path()->saved().has_value()); // never the placeholder
    EXPECT_TRUE(discovered->path()->hasRelay());
    EXPECT_TRUE(std::dynamic_pointer_cast<CoreRelayConnector>(discovered->primary()));

    // A saved endpoint is enough by itself, even with a null provider.
    auto saved = forProfile(
        CoreConnectionProfile::relay(relayHost(CoreNetworkEndpoint("192.0.2.9", 7443))), nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path()->saved(), CoreNetworkEndpoint("192.0.2.9", 7443));
    // Host and credential are the same, but the direct address is part of a relay profile's key,
    // so the two do not share a path.
    EXPECT_NE(saved->path(), discovered->path());

    // A relay host with a key the direct road would refuse cannot be made at all.
    EXPECT_THROW(CoreRelayHost(CoreRelayEndpoint("https://relay.example/", Bytes(16, 0x01)), host,
                               Bytes(31, 0x42), reference),
                 CoreConnectionError);
}

// Replacing the path would cut its holders off from the new provider, so the registry keeps the
// path and changes the provider in its source.
TEST_F(BestPathRegistry, ANewProviderSwapsInPlace) {
    const auto profile = CoreConnectionProfile::direct(directHost(reference));
    auto first = forProfile(profile, provider);
    // An empty list is enough, because the test compares which provider object is installed, not
    // what it finds.
    auto replacement = std::make_shared<CoreFixedCandidates>(std::vector<Candidate>{});
    auto second = forProfile(profile, replacement);
    EXPECT_EQ(second->path(), first->path());
    // Read through the first connector: the swap made by the second lookup is seen by everyone who
    // holds the path.
    EXPECT_EQ(first->path()->source()->provider(), replacement);
    // Looking it up again without a provider keeps the one it has.
    forProfile(CoreConnectionProfile::relay(relayHost(std::nullopt)), provider);
    EXPECT_EQ(first->path()->source()->provider(), replacement);
}

} // namespace
} // namespace pelko::test_support
