#include "core-client/addressing/relay_pairing.h"
#include "core-client/addressing/testing/addressing_fixtures.h"

#include <gtest/gtest.h>
#include <vector>

namespace pelko {
namespace {

using namespace test_support;
using Version = CoreRelayEndpoint::Version;

CoreHostIdentity identity(std::optional<CoreRelayFailure> failure = CoreRelayFailure::tls) {
    return {hostID(), hostKey(), std::nullopt, legacyRelay(), true, failure};
}

CoreRelayStatus status(bool upgraded, bool retired) {
    CoreRelayStatus s{hostID(),     hostKey(),    true,        std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt};
    s.legacy = CoreRelayStatus::Generation{legacyRelay(), false, false, CoreRelayFailure::none};
    if (upgraded) {
        s.upgraded =
            CoreRelayStatus::Generation{upgradedRelay(), false, true, CoreRelayFailure::timeout};
        s.upgradeCommand = reference();
    }
    if (retired)
        s.retirementCommand = Uuid::random();
    return s;
}

TEST(RelayPairingTest, RetirementMovesPairingToTheUpgradedRoute) {
    struct Row {
        const char* name;
        std::optional<CoreRelayStatus> status;
        std::optional<CoreRelayEndpoint> endpoint;
        bool ready;
        std::optional<CoreRelayFailure> failure;
        std::optional<Version> invitationVersion;
    };
    const std::vector<Row> rows = {
        {"no status", std::nullopt, legacyRelay(), true, CoreRelayFailure::tls, std::nullopt},
        {"upgraded, not retired", status(true, false), legacyRelay(), true, CoreRelayFailure::tls,
         std::nullopt},
        {"upgraded and retired", status(true, true), upgradedRelay(), false,
         CoreRelayFailure::timeout, Version::selfCertifying},
        {"retired without upgraded", status(false, true), std::nullopt, false, std::nullopt,
         Version::selfCertifying},
    };
    for (const auto& row : rows) {
        const CoreRelayPairing pairing(identity(), row.status);
        EXPECT_EQ(pairing.endpoint(), row.endpoint) << row.name;
        EXPECT_EQ(pairing.ready(), row.ready) << row.name;
        EXPECT_EQ(pairing.failure(), row.failure) << row.name;
        EXPECT_EQ(pairing.invitationVersion(), row.invitationVersion) << row.name;
    }
}

TEST(RelayPairingTest, FailureNoneDiffersFromNoFailure) {
    const CoreRelayPairing none(identity(CoreRelayFailure::none), std::nullopt);
    const CoreRelayPairing absent(identity(std::nullopt), std::nullopt);
    EXPECT_NE(none, absent);
    EXPECT_EQ(none, CoreRelayPairing(identity(CoreRelayFailure::none), std::nullopt));
    EXPECT_NE(CoreRelayPairing(identity(), status(true, true)),
              CoreRelayPairing(identity(), status(true, false)));
}

} // namespace
} // namespace pelko
