// The relay connector's enrollment copies and what its connect needs before the relay itself.
#include "core-client/addressing/connection_error.h"
#include "core-client/relay/core_relay_connector.h"
#include "core-client/relay/core_relay_pool.h"
#include "core/async/testing/run_coroutine.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// Only the URL and the credential reference differ between callers. The route bytes, host identity
// and default key stay the same, so a mismatch in a test comes from the argument it changed.
CoreRelayHost relayHost(std::string url, Uuid reference, Bytes key = Bytes(32, 0x42)) {
    return CoreRelayHost(CoreRelayEndpoint(url, Bytes(16, 0x11)), CoreIdentity(Bytes(16, 0x71)),
                         std::move(key), reference);
}

// Every profile gets a random id, so the accepted row below also shows that the profile's own id
// plays no part in the match.
CoreHostProfile profileOf(CoreConnectionProfile connection) {
    return CoreHostProfile{Uuid::random(), "Relay host", std::move(connection)};
}

// Gives nullopt when the body returns normally. An exception of another type is not caught and
// fails the test, so nullopt cannot hide an unexpected error.
std::optional<CoreConnectionError::Case> caseOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const CoreConnectionError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(RelayConnector, EnrollmentCopiesAreStatusOnlyForTheSameRelayHost) {
    const Uuid reference = Uuid::random();
    auto credentials = std::make_shared<CoreMemoryCredentialStore>();
    CoreRelayConnector connector(relayHost("https://relay.example/box", reference), credentials,
                                 std::nullopt, false, CoreRelayMode::websocket);
    // Each refused row departs from the connector's host in one respect. The direct host even
    // repeats its identity, key and credential reference, so it can only be refused for not being
    // a relay host.
    struct Case {
        const char* name;
        CoreHostProfile profile;
        std::optional<CoreConnectionError::Case> expected;
    } cases[] = {
        {"the same relay host",
         profileOf(CoreConnectionProfile::relay(relayHost("https://relay.example/box", reference))),
         std::nullopt},
        {"another relay URL",
         profileOf(CoreConnectionProfile::relay(relayHost("https://other.example/box", reference))),
         CoreConnectionError::Case::invalidProfile},
        {"another credential",
         profileOf(
             CoreConnectionProfile::relay(relayHost("https://relay.example/box", Uuid::random()))),
         CoreConnectionError::Case::invalidProfile},
        {"a direct host with the same identity",
         profileOf(CoreConnectionProfile::direct(
             CoreDirectHost(CoreNetworkEndpoint("192.0.2.1", 7000), CoreIdentity(Bytes(16, 0x71)),
                            Bytes(32, 0x42), reference))),
         CoreConnectionError::Case::invalidProfile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned inside the lambda, so it stays null when enrollmentConnector throws and is
        // looked at only in the row that expects no error.
        std::shared_ptr<CoreFrameConnector> copy;
        EXPECT_EQ(caseOf([&] { copy = connector.enrollmentConnector(c.profile, std::nullopt); }),
                  c.expected);
        if (!c.expected) {
            ASSERT_TRUE(copy);
            EXPECT_TRUE(copy->statusOnly());
            EXPECT_FALSE(copy->invitation().has_value());
            auto relay = std::dynamic_pointer_cast<CoreRelayConnector>(copy);
            ASSERT_TRUE(relay);
            // The copy keeps the original's mode and shares the very same credential store. The
            // store is compared by pointer, so an equal but separate one would fail.
            EXPECT_EQ(relay->mode(), CoreRelayMode::websocket);
            EXPECT_EQ(relay->credentials(), credentials);
        }
    }
    // Making a copy must not turn the original connector into a status-only one.
    EXPECT_FALSE(connector.statusOnly());
}

TEST(RelayConnector, ConnectLoadsTheKeyFirst) {
    const Uuid reference = Uuid::random();
    auto credentials = std::make_shared<CoreMemoryCredentialStore>();
    boost::asio::io_context io;
    CoreRelayConnectorOptions options;
    // The options need a pool, but both attempts are expected to fail before it makes a hub, so
    // nothing tries to reach the example host name.
    options.pool = CoreRelayPool::make(io.get_executor());
    CoreRelayConnector connector(relayHost("https://relay.example/box", reference), credentials,
                                 std::nullopt, false, CoreRelayMode::http, options);
    // Runs one connect to its end and reduces it to the error case. The same connector serves both
    // attempts, so the request count at the end covers the two together.
    auto attempt = [&] {
        return caseOf([&] { test_support::runCoroutine(io, [&] { return connector.connect(); }); });
    };
    EXPECT_EQ(attempt(), CoreConnectionError::Case::credentialUnavailable);
    // Adds the key under the reference that the connector's host names. The mailbox token is still
    // absent, so the second attempt gets further and yet ends with the same error case.
    credentials->insert(reference, NoiseKeyPair());
    // With the key, the missing mailbox token stops the connect before any hub is made.
    EXPECT_EQ(attempt(), CoreConnectionError::Case::credentialUnavailable);
    // As the error cases are equal, this count is what shows that both attempts went to the store
    // for the key.
    EXPECT_EQ(credentials->credentialRequests(), 2u);
}

} // namespace
} // namespace pelko
