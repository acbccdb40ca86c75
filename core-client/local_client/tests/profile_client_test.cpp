// A client made for a saved host profile, on the connector its connection calls for.

#include "core-client/addressing/connection_error.h"
#include "core-client/best_path/core_best_paths.h"
#include "core-client/direct/core_direct_connector.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/relay/core_relay_connector.h"

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;

class ProfileClientTest : public ClientFixture {
  protected:
    // A preparation that counts its calls, checks what it is handed, and asks the real one
    // with a registry of this test's own.
    LocalCoreClient::BestPathPreparation counting() {
        return [this](const CoreConnectionProfile& connection,
                      std::shared_ptr<CoreCredentialStore> keys,
                      std::shared_ptr<CoreCandidateProvider> provider,
                      std::shared_ptr<CorePathMemory> memory) {
            ++asked_;
            EXPECT_EQ(keys, credentials_);
            EXPECT_EQ(provider, candidates_);
            EXPECT_EQ(memory, nullptr);
            CoreBestPathConnector::Options options;
            options.registry = &registry_;
            return CoreBestPathConnector::forProfile(io_.get_executor(), connection, keys, provider,
                                                     memory, options);
        };
    }
    std::shared_ptr<LocalCoreClient> make(CoreConnectionProfile connection, bool withKeys,
                                          LocalCoreClient::BestPathPreparation prepare) {
        CoreHostProfile profile{Uuid::random(), "Studio", std::move(connection)};
        return LocalCoreClient::forProfile(
            io_.get_executor(), std::move(profile), database_, withKeys ? credentials_ : nullptr,
            CoreAnalyticsSink::disabled(), candidates_, nullptr, std::move(prepare));
    }
    CoreDirectHost directHost() const {
        return CoreDirectHost(CoreNetworkEndpoint("192.0.2.7", 7443), host_identity_,
                              Bytes(32, 0x42), reference_);
    }
    CoreRelayHost relayHost() const {
        return CoreRelayHost(CoreRelayEndpoint("https://relay.example/", Bytes(16, 0x01)),
                             host_identity_, Bytes(32, 0x42), reference_, std::nullopt,
                             std::nullopt);
    }

    const CoreIdentity host_identity_ = CoreIdentity::fromHex(FakeHost::hostIdentity());
    const Uuid reference_ = Uuid::random();
    std::shared_ptr<CoreMemoryCredentialStore> credentials_ =
        std::make_shared<CoreMemoryCredentialStore>();
    std::shared_ptr<CoreCandidateProvider> candidates_;
    CoreBestPaths registry_;
    int asked_ = 0;
};

TEST_F(ProfileClientTest, ALocalSocketIsReachedOnItsPathWithOrWithoutKeys) {
    for (bool withKeys : {false, true}) {
        auto client = make(CoreConnectionProfile::localSocket(host_.path()), withKeys, counting());
        auto local = std::dynamic_pointer_cast<CoreLocalConnector>(client->connector());
        ASSERT_TRUE(local) << withKeys;
        EXPECT_EQ(local->path(), host_.path());
        EXPECT_EQ(client->profile().name, "Studio");
        EXPECT_EQ(run([&] { return client->connect(); }), host_identity_);
        run([&] { return client->disconnect(); });
    }
    // Only the client with keys asked for a best path, which a local socket never has.
    EXPECT_EQ(asked_, 1);
}

TEST_F(ProfileClientTest, AFarHostWithoutKeysFailsBeforeABestPathIsAsked) {
    for (auto connection :
         {CoreConnectionProfile::direct(directHost()), CoreConnectionProfile::relay(relayHost())}) {
        try {
            make(connection, false, counting());
            ADD_FAILURE() << "a client was made";
        } catch (const CoreConnectionError& e) {
            EXPECT_EQ(e.errorCase(), CoreConnectionError::Case::credentialUnavailable);
        }
    }
    EXPECT_EQ(asked_, 0);
}

TEST_F(ProfileClientTest, AFarHostWithoutABestPathGetsItsOwnConnector) {
    auto relayed = make(CoreConnectionProfile::relay(relayHost()), true, counting());
    auto relay = std::dynamic_pointer_cast<CoreRelayConnector>(relayed->connector());
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->host(), relayHost());
    EXPECT_EQ(relay->credentials(), credentials_);
    EXPECT_EQ(relay->mode(), CoreRelayMode::websocket);
    EXPECT_FALSE(relay->invitation().has_value());
    EXPECT_FALSE(relay->statusOnly());

    auto directed = make(CoreConnectionProfile::direct(directHost()), true, counting());
    auto direct = std::dynamic_pointer_cast<CoreDirectConnector>(directed->connector());
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->host(), directHost());
    EXPECT_EQ(direct->credentials(), credentials_);
    EXPECT_FALSE(direct->invitation().has_value());
    EXPECT_FALSE(direct->statusOnly());
    EXPECT_EQ(asked_, 2);
}

TEST_F(ProfileClientTest, AReturnedBestPathIsTheConnector) {
    candidates_ = std::make_shared<CoreNoDiscovery>();
    auto client = make(CoreConnectionProfile::direct(directHost()), true, counting());
    auto best = std::dynamic_pointer_cast<CoreBestPathConnector>(client->connector());
    ASSERT_TRUE(best);
    EXPECT_TRUE(std::dynamic_pointer_cast<CoreDirectConnector>(best->primary()));
    EXPECT_EQ(best->path(), registry_.all().at(0));

    // The pair the preparation returns is held as it is.
    auto primary = std::make_shared<CoreDirectConnector>(directHost(), credentials_);
    auto prepared = std::make_shared<CoreBestPathConnector>(primary, best->path());
    auto handed =
        make(CoreConnectionProfile::relay(relayHost()), true, [&](auto&&...) { return prepared; });
    EXPECT_EQ(handed->connector(), prepared);
    EXPECT_EQ(prepared->primary(), primary);
}

TEST_F(ProfileClientTest, TheClientEmitsToTheGivenSink) {
    auto events = std::make_shared<std::vector<CoreProductAnalytics::Event>>();
    CoreHostProfile profile{Uuid::random(), "Studio",
                            CoreConnectionProfile::localSocket(host_.path())};
    auto client = LocalCoreClient::forProfile(
        io_.get_executor(), profile, database_, nullptr,
        CoreAnalyticsSink{
            [events](const CoreProductAnalytics::Event& e) { events->push_back(e); }});
    run([&] { return client->connect(); });
    run([&] { return client->disconnect(); });
    EXPECT_FALSE(events->empty());
}

} // namespace
} // namespace pelko
