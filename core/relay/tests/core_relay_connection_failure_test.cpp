#include "core/platform/strings_table.h"
#include "core/relay/core_relay_connection_failure.h"

#include <gtest/gtest.h>
#include <memory>

namespace pelko {
namespace {

using Case = CoreRelayConnectionFailureCase;

TEST(CoreRelayConnectionFailure, NamesAndKeysInCaseOrder) {
    struct Row {
        Case failure;
        std::string name;
        std::string key;
    };
    const Row rows[] = {
        {Case::rateLimitedUntil, "rateLimitedUntil", "g.a1779bcd850a735d1383"},
        {Case::deviceOffline, "deviceOffline", "g.6afafbdb2b4d06bbabf4"},
        {Case::networkUnavailable, "networkUnavailable", "g.711b9a8515478254e6c3"},
        {Case::secureConnectionFailed, "secureConnectionFailed", "g.74846ebc62368c55db5d"},
        {Case::connectionTimedOut, "connectionTimedOut", "g.07c960db7221fc58c6e9"},
        {Case::hostDisconnected, "hostDisconnected", "g.25d793dce2f5d05aa59e"},
        {Case::hostTimedOut, "hostTimedOut", "g.1fa0aaa01b00e4dd0f69"},
        {Case::backendUnavailable, "backendUnavailable", "g.ba7c74a993d90bd6b8ad"},
        {Case::backendRestarting, "backendRestarting", "g.42b352105a63b197f639"},
        {Case::mailboxUnavailable, "mailboxUnavailable", "g.c51c8c037f81992cd1b4"},
        {Case::routingAccessRevoked, "routingAccessRevoked", "g.3df94b5c5d307f2f98fe"},
        {Case::routingAuthorizationRejected, "routingAuthorizationRejected",
         "g.19b1a97dca7ff347cb84"},
        {Case::pairingPaused, "pairingPaused", "g.14d396293f217c29c33b"},
        {Case::rateLimited, "rateLimited", "g.a1779bcd850a735d1383"},
        {Case::unsupportedProtocol, "unsupportedProtocol", "g.f02bcb51b4bc02941b7f"},
        {Case::invalidBackendResponse, "invalidBackendResponse", "g.df3f8f4817d629f1bf48"},
        {Case::receiveBufferFull, "receiveBufferFull", "g.79408f5ac73b0daa290a"},
        {Case::hostBusy, "hostBusy", "g.3d1333b59368a71c215f"},
        {Case::networkIntercepted, "networkIntercepted", "g.82d5971e349cb3d6a9e0"},
    };
    auto table = std::make_shared<platform::MemoryStringsTable>();
    for (const auto& row : rows) {
        EXPECT_EQ(CoreRelayConnectionFailure::name(row.failure), row.name);
        table->set(row.key, "text of " + row.key);
    }
    EXPECT_EQ(CoreRelayConnectionFailure(Case::unsupportedProtocol).description(),
              "The backend does not support this connection version. Update Pelko while keeping "
              "its saved data.");
    platform::ScopedStringsTable scoped(table);
    for (const auto& row : rows) {
        const auto failure = row.failure == Case::rateLimitedUntil
                                 ? CoreRelayConnectionFailure::rateLimitedUntil(5)
                                 : CoreRelayConnectionFailure(row.failure);
        EXPECT_EQ(failure.description(), "text of " + row.key) << row.name;
    }
}

TEST(CoreRelayConnectionFailure, EqualityCarriesTheDeadline) {
    EXPECT_EQ(CoreRelayConnectionFailure::rateLimitedUntil(5),
              CoreRelayConnectionFailure::rateLimitedUntil(5));
    EXPECT_NE(CoreRelayConnectionFailure::rateLimitedUntil(5),
              CoreRelayConnectionFailure::rateLimitedUntil(6));
    EXPECT_EQ(CoreRelayConnectionFailure::rateLimitedUntil(5).deadline(), 5u);
    EXPECT_NE(CoreRelayConnectionFailure(Case::rateLimited),
              CoreRelayConnectionFailure(Case::hostBusy));
}

} // namespace
} // namespace pelko
