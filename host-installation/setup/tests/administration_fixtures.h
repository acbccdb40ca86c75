#pragma once

// Intents of each kind for host 0x11..., the host of the addressing tests' trust context and
// relay endpoints, each a valid shape that a case changes one field of.

#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core/bytes/byte_helpers.h"
#include "host-installation/setup/host_administration_intent.h"

#include <string>

namespace pelko::setup_test {

using Kind = HostAdministrationIntent::Kind;

inline CoreIdentity hostOf(std::uint8_t fill) {
    CoreIdentity id;
    id.bytes.fill(fill);
    return id;
}

inline CoreRelayRetirementReview retirementFor(const CoreIdentity& host) {
    return CoreRelayRetirementReview{host, test_support::hostKey(), test_support::legacyRelay(),
                                     test_support::upgradedRelay(), test_support::reference()};
}

// A valid intent of `kind` for `host`, made at `createdAt` seconds since 2001.
inline HostAdministrationIntent intentOf(Kind kind, double createdAt = 800'000'000.25,
                                         CoreIdentity host = hostOf(0x11)) {
    HostAdministrationIntent intent(Uuid::random(), host, kind, json::Date{createdAt});
    switch (kind) {
    case Kind::invite:
        intent.permission = CoreDevicePermission::view;
        break;
    case Kind::approve:
        intent.subject = coreHexString(Bytes(32, 0xD1));
        intent.permission = CoreDevicePermission::control;
        break;
    case Kind::revoke:
        intent.subject = coreHexString(Bytes(32, 0xD2));
        break;
    case Kind::revokeInvitation:
        intent.subject = coreHexString(Bytes(16, 0xE1));
        break;
    case Kind::enableRelayV2:
        break;
    case Kind::retireLegacyRelay:
        intent.relayRetirement = retirementFor(host);
        break;
    }
    return intent;
}

// The command the local host client reserves for `intent`.
inline CorePendingCommand commandFor(const HostAdministrationIntent& intent,
                                     CoreCommand::State state = CoreCommand::State::pending) {
    CorePendingCommand command(intent.id, intent.host, std::nullopt,
                               std::string(intent.wireOperation()), Bytes(32, 0xAB),
                               CoreCommand(state, 0, 10));
    return command;
}

} // namespace pelko::setup_test
