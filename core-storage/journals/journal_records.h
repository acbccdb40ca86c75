#pragma once

// The attempt records the reviewed journals keep (saved access requests, relay upgrades, host
// key adoptions) with the checks that decide whether one is well formed. The checking
// initialisers yield no value when their check throws.
//
//   CoreRelayUpgradeAttempt upgrade(id, originalID, host, hostKey, credential, deviceKey,
//                                   proposalDigest, originalProfile, proposedProfile);  // throws

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"
#include "core/trust/core_trust_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct CoreEnrollmentAttempt {
    enum class Origin : std::uint32_t { reviewed = 0, existing = 1 };

    Uuid id;
    CoreIdentity host;
    Bytes hostPublicKey;
    Uuid credentialReference;
    Uuid commandID;
    std::optional<Uuid> predecessor;
    Bytes profile;
    std::string deviceName;
    std::optional<Bytes> invitationID;
    std::optional<std::string> permission;
    std::optional<double> expiresAt; // seconds
    Origin origin = Origin::reviewed;
    double createdAt = 0; // seconds

    // Throws CoreEnrollmentRecoveryError invalid at the first field that is not acceptable.
    void validate() const;
};

struct CoreEnrollmentJournalEvent {
    enum class Kind : std::uint32_t {
        prepared,
        existing,
        keyCreation,
        keyReady,
        dispatchClaimed,
        profileSaved,
        notFound,
        pending,
        approved,
        revoked,
    };

    Kind kind = Kind::prepared;
    std::optional<Bytes> publicKey;
    std::optional<std::string> permission;
    std::optional<std::string> receiptState;
};

struct CoreEnrollmentJournalRecord {
    CoreEnrollmentAttempt attempt;
    std::vector<CoreEnrollmentJournalEvent> events; // in journal order
    std::uint64_t order = 0;
    std::optional<CorePendingCommand> receipt;

    // The key of the first keyReady event, absent when that event has none; later keyReady
    // events are never consulted.
    std::optional<Bytes> keyReadyPublicKey() const;
};

struct CoreRelayUpgradeAttempt {
    Uuid id;
    Uuid originalID;
    CoreIdentity host;
    Bytes hostPublicKey;
    Uuid credentialReference;
    Bytes devicePublicKey;
    Bytes proposalDigest;
    Bytes originalProfile;
    Bytes proposedProfile;

    // Stores the fields, then validates; throws CoreRelayUpgradeError changed.
    CoreRelayUpgradeAttempt(Uuid id, Uuid originalID, CoreIdentity host, Bytes hostPublicKey,
                            Uuid credentialReference, Bytes devicePublicKey, Bytes proposalDigest,
                            Bytes originalProfile, Bytes proposedProfile);

    void validate() const;
};

struct CoreTrustAdoptionAttempt {
    Uuid originalID;
    Bytes originalProfile;
    Bytes originalPublicKey;
    std::optional<CoreTrustContext> originalTrust;
    CoreTrustContext context;
    CoreTrustContext::Evidence evidence = CoreTrustContext::Evidence::unverified;
    CoreEnrollmentAttempt enrollment;

    // Stores the fields, then validates: CoreEnrollmentRecoveryError invalid for a fault of the
    // enrollment, CoreTrustAdoptionError changed for a fault of the adoption, NoiseError
    // malformed when the context does not verify.
    CoreTrustAdoptionAttempt(Uuid originalID, Bytes originalProfile, Bytes originalPublicKey,
                             std::optional<CoreTrustContext> originalTrust,
                             CoreTrustContext context, CoreTrustContext::Evidence evidence,
                             CoreEnrollmentAttempt enrollment);

    const Uuid& id() const { return enrollment.id; }
    void validate() const;
};

} // namespace pelko
