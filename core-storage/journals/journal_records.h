#pragma once

// The attempt records the reviewed journals keep (saved access requests, relay upgrades, host
// key adoptions) with the checks that decide whether one is well formed, and their JSON coding.
// The checking initialisers yield no value when their check throws; decoding never checks, so a
// saved record that no longer passes can still be read and shown.
//
//   CoreRelayUpgradeAttempt upgrade(id, originalID, host, hostKey, credential, deviceKey,
//                                   proposalDigest, originalProfile, proposedProfile);  // throws
//   auto same = CoreRelayUpgradeAttempt::fromJSON(upgrade.toJSON());

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"
#include "core/trust/core_trust_context.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

    // Optional fields are left out when absent; dates are seconds since 1970.
    boost::json::value toJSON() const;
    static CoreEnrollmentAttempt fromJSON(const boost::json::value& value,
                                          std::string_view path = {});

    friend bool operator==(const CoreEnrollmentAttempt&, const CoreEnrollmentAttempt&) = default;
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

    boost::json::value toJSON() const;
    static CoreEnrollmentJournalEvent fromJSON(const boost::json::value& value,
                                               std::string_view path = {});

    friend bool operator==(const CoreEnrollmentJournalEvent&,
                           const CoreEnrollmentJournalEvent&) = default;
};

struct CoreEnrollmentJournalRecord {
    CoreEnrollmentAttempt attempt;
    std::vector<CoreEnrollmentJournalEvent> events; // in journal order
    std::uint64_t order = 0;
    std::optional<CorePendingCommand> receipt;

    // The key of the first keyReady event, absent when that event has none; later keyReady
    // events are never consulted.
    std::optional<Bytes> readyPublicKey() const;
    bool hasSavedProfile() const;
    bool hasClaimedDispatch() const;
    // The newest of the host's status events (notFound, pending, approved, revoked), whole.
    std::optional<CoreEnrollmentJournalEvent> latestStatus() const;

    boost::json::value toJSON() const;
    static CoreEnrollmentJournalRecord fromJSON(const boost::json::value& value,
                                                std::string_view path = {});

    friend bool operator==(const CoreEnrollmentJournalRecord&,
                           const CoreEnrollmentJournalRecord&) = default;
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

    // Every one of the nine keys is required.
    boost::json::value toJSON() const;
    static CoreRelayUpgradeAttempt fromJSON(const boost::json::value& value,
                                            std::string_view path = {});

    friend bool operator==(const CoreRelayUpgradeAttempt&,
                           const CoreRelayUpgradeAttempt&) = default;

  private:
    CoreRelayUpgradeAttempt() = default; // for decoding, which does not check
};

struct CoreRelayUpgradeRecord {
    CoreRelayUpgradeAttempt attempt;
    bool authenticated = false;
    bool profileSaved = false;
    std::uint64_t order = 0;

    boost::json::value toJSON() const;
    static CoreRelayUpgradeRecord fromJSON(const boost::json::value& value,
                                           std::string_view path = {});

    friend bool operator==(const CoreRelayUpgradeRecord&, const CoreRelayUpgradeRecord&) = default;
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

    // "originalTrust" is left out when absent.
    boost::json::value toJSON() const;
    static CoreTrustAdoptionAttempt fromJSON(const boost::json::value& value,
                                             std::string_view path = {});

    friend bool operator==(const CoreTrustAdoptionAttempt&,
                           const CoreTrustAdoptionAttempt&) = default;

  private:
    CoreTrustAdoptionAttempt() = default; // for decoding, which does not check
};

struct CoreTrustAdoptionRecord {
    CoreTrustAdoptionAttempt attempt;
    bool profileSaved = false;
    bool predecessorDenied = false;
    std::optional<std::uint64_t> grantRevision;
    std::uint64_t order = 0;
    std::optional<CoreEnrollmentJournalRecord> enrollment;

    boost::json::value toJSON() const;
    static CoreTrustAdoptionRecord fromJSON(const boost::json::value& value,
                                            std::string_view path = {});

    friend bool operator==(const CoreTrustAdoptionRecord&,
                           const CoreTrustAdoptionRecord&) = default;
};

} // namespace pelko
