// The checks only read the record. Their order decides which error a record with several faults
// gets: a fault of the enrollment itself is always the enrollment's error, and only a record
// whose own fields are sound reaches the trust verification.
#include "core-storage/journals/journal_errors.h"
#include "core-storage/journals/journal_records.h"
#include "core/bridge/client_policy.h"

#include <cmath>

namespace pelko {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kInvitationBytes = 16;
constexpr std::size_t kEnrollmentProfileLimit = 8192;
constexpr std::size_t kRelayProfileLimit = 16384;

void require_enrollment(bool condition) {
    if (!condition)
        throw CoreEnrollmentRecoveryError(CoreEnrollmentRecoveryErrorCase::invalid);
}

void require_upgrade(bool condition) {
    if (!condition)
        throw CoreRelayUpgradeError(CoreRelayUpgradeErrorCase::changed);
}

void require_adoption(bool condition) {
    if (!condition)
        throw CoreTrustAdoptionError(CoreTrustAdoptionErrorCase::changed);
}

} // namespace

void CoreEnrollmentAttempt::validate() const {
    require_enrollment(hostPublicKey.size() == kKeyBytes);
    require_enrollment(!profile.empty() && profile.size() <= kEnrollmentProfileLimit);
    require_enrollment(deviceName.empty() || CoreClientPolicy::isValidDisplayName(deviceName));
    require_enrollment(!predecessor || *predecessor != id);
    require_enrollment(!permission || *permission == "view" || *permission == "control");
    require_enrollment(!invitationID || invitationID->size() == kInvitationBytes);
    require_enrollment(std::isfinite(createdAt));
    if (origin == Origin::existing)
        return;
    require_enrollment(invitationID && permission && expiresAt && !deviceName.empty());
}

std::optional<Bytes> CoreEnrollmentJournalRecord::keyReadyPublicKey() const {
    for (const auto& event : events) {
        if (event.kind == CoreEnrollmentJournalEvent::Kind::keyReady)
            return event.publicKey;
    }
    return std::nullopt;
}

CoreRelayUpgradeAttempt::CoreRelayUpgradeAttempt(Uuid id, Uuid originalID, CoreIdentity host,
                                                 Bytes hostPublicKey, Uuid credentialReference,
                                                 Bytes devicePublicKey, Bytes proposalDigest,
                                                 Bytes originalProfile, Bytes proposedProfile)
    : id(id), originalID(originalID), host(host), hostPublicKey(std::move(hostPublicKey)),
      credentialReference(credentialReference), devicePublicKey(std::move(devicePublicKey)),
      proposalDigest(std::move(proposalDigest)), originalProfile(std::move(originalProfile)),
      proposedProfile(std::move(proposedProfile)) {
    validate();
}

void CoreRelayUpgradeAttempt::validate() const {
    require_upgrade(id != originalID);
    require_upgrade(hostPublicKey.size() == kKeyBytes);
    require_upgrade(devicePublicKey.size() == kKeyBytes);
    require_upgrade(proposalDigest.size() == kKeyBytes);
    require_upgrade(!originalProfile.empty());
    require_upgrade(!proposedProfile.empty());
    require_upgrade(originalProfile.size() <= kRelayProfileLimit);
    require_upgrade(proposedProfile.size() <= kRelayProfileLimit);
}

CoreTrustAdoptionAttempt::CoreTrustAdoptionAttempt(Uuid originalID, Bytes originalProfile,
                                                   Bytes originalPublicKey,
                                                   std::optional<CoreTrustContext> originalTrust,
                                                   CoreTrustContext context,
                                                   CoreTrustContext::Evidence evidence,
                                                   CoreEnrollmentAttempt enrollment)
    : originalID(originalID), originalProfile(std::move(originalProfile)),
      originalPublicKey(std::move(originalPublicKey)), originalTrust(std::move(originalTrust)),
      context(std::move(context)), evidence(evidence), enrollment(std::move(enrollment)) {
    validate();
}

void CoreTrustAdoptionAttempt::validate() const {
    enrollment.validate();
    require_adoption(originalID != enrollment.id);
    require_adoption(!originalProfile.empty() && originalProfile.size() <= kEnrollmentProfileLimit);
    require_adoption(originalPublicKey.size() == kKeyBytes);
    require_adoption(enrollment.host == context.host);
    // The enrollment is made to the host key that the adopted context introduces.
    require_adoption(enrollment.hostPublicKey == context.candidate.publicKey);
    require_adoption(enrollment.origin == CoreEnrollmentAttempt::Origin::reviewed);
    require_adoption(!enrollment.predecessor);
    if (originalTrust) {
        require_adoption(originalTrust->host == context.host);
        require_adoption(originalTrust->candidate.publicKey == originalPublicKey);
    }
    const CoreTrustGeneration previous =
        originalTrust ? originalTrust->candidate : CoreTrustGeneration::legacy(originalPublicKey);
    context.verify(context.host.data(), previous, evidence, true);
}

} // namespace pelko
