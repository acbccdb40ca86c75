// The checks only read the record. Their order decides which error a record with several faults
// gets: a fault of the enrollment itself is always the enrollment's error, and only a record
// whose own fields are sound reaches the trust verification.
#include "core-storage/journals/journal_errors.h"
#include "core-storage/journals/journal_records.h"
#include "core/policy/client_policy.h"

#include <algorithm>
#include <cmath>

namespace pelko {

namespace {

// Applies to host keys, device keys and the original public key, and also to the proposal digest
// of a relay upgrade.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kInvitationBytes = 16;
// Also bounds the original profile of a trust adoption; the two profiles of a relay upgrade have
// the larger limit below. Both limits are inclusive.
constexpr std::size_t kEnrollmentProfileLimit = 8192;
constexpr std::size_t kRelayProfileLimit = 16384;

// The three helpers differ only in the error they throw, so the helper chosen for a check decides
// what the caller catches: `invalid` for an enrollment, `changed` for an upgrade or an adoption.
void requireEnrollment(bool condition) {
    if (!condition)
        throw CoreEnrollmentRecoveryError(CoreEnrollmentRecoveryErrorCase::invalid);
}

void requireUpgrade(bool condition) {
    if (!condition)
        throw CoreRelayUpgradeError(CoreRelayUpgradeErrorCase::changed);
}

void requireAdoption(bool condition) {
    if (!condition)
        throw CoreTrustAdoptionError(CoreTrustAdoptionErrorCase::changed);
}

} // namespace

// Checks first what holds for both origins, then what a non-existing origin needs on top. It
// returns normally when the attempt is sound and throws at the first fault.
void CoreEnrollmentAttempt::validate() const {
    requireEnrollment(hostPublicKey.size() == kKeyBytes);
    requireEnrollment(!profile.empty() && profile.size() <= kEnrollmentProfileLimit);
    // An empty name passes here because an existing enrollment may lack one; the last check
    // refuses it for other origins.
    requireEnrollment(deviceName.empty() || CoreClientPolicy::isValidDisplayName(deviceName));
    requireEnrollment(!predecessor || *predecessor != id);
    requireEnrollment(!permission || *permission == "view" || *permission == "control");
    requireEnrollment(!invitationID || invitationID->size() == kInvitationBytes);
    // Refuses NaN and both infinities, which a double can hold but a date cannot.
    requireEnrollment(std::isfinite(createdAt));
    // An existing enrollment may lack invitation, permission and expiry. For example, one with
    // none of these and an empty device name passes, while the same fields with origin `reviewed`
    // fail on the next check.
    if (origin == Origin::existing)
        return;
    requireEnrollment(invitationID && permission && expiresAt && !deviceName.empty());
}

// The first keyReady event decides. If that event carries no key the result is empty, and later
// events are not consulted.
std::optional<Bytes> CoreEnrollmentJournalRecord::readyPublicKey() const {
    for (const auto& event : events) {
        if (event.kind == CoreEnrollmentJournalEvent::Kind::keyReady)
            return event.publicKey;
    }
    return std::nullopt;
}

namespace {

// False for an empty list, so a record without events has neither a saved profile nor a claimed
// dispatch.
bool anyOf(const std::vector<CoreEnrollmentJournalEvent>& events,
           CoreEnrollmentJournalEvent::Kind kind) {
    return std::any_of(events.begin(), events.end(),
                       [kind](const auto& event) { return event.kind == kind; });
}

} // namespace

bool CoreEnrollmentJournalRecord::hasSavedProfile() const {
    return anyOf(events, CoreEnrollmentJournalEvent::Kind::profileSaved);
}

bool CoreEnrollmentJournalRecord::hasClaimedDispatch() const {
    return anyOf(events, CoreEnrollmentJournalEvent::Kind::dispatchClaimed);
}

// Walks from the newest event back and skips the kinds that only mark progress. With pending,
// approved, profileSaved in that order, it passes over profileSaved and returns approved. The
// result is a copy, so it stays valid when the events change.
std::optional<CoreEnrollmentJournalEvent> CoreEnrollmentJournalRecord::latestStatus() const {
    using Kind = CoreEnrollmentJournalEvent::Kind;
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        switch (event->kind) {
        case Kind::notFound:
        case Kind::pending:
        case Kind::approved:
        case Kind::revoked:
            return *event;
        default:
            break;
        }
    }
    return std::nullopt;
}

// Validation runs last and reads the members, because the byte parameters have been moved from by
// then. A throw means that no object comes into being.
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
    // An upgrade needs an id of its own, apart from the enrollment it starts from.
    requireUpgrade(id != originalID);
    requireUpgrade(hostPublicKey.size() == kKeyBytes);
    requireUpgrade(devicePublicKey.size() == kKeyBytes);
    requireUpgrade(proposalDigest.size() == kKeyBytes);
    requireUpgrade(!originalProfile.empty());
    requireUpgrade(!proposedProfile.empty());
    requireUpgrade(originalProfile.size() <= kRelayProfileLimit);
    requireUpgrade(proposedProfile.size() <= kRelayProfileLimit);
}

// Like the relay upgrade, it moves its arguments in and validates the members afterwards, so
// construction either gives a checked attempt or throws.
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
    // Must stay first. A 31-byte host key in the enrollment then raises
    // CoreEnrollmentRecoveryError rather than an adoption error.
    enrollment.validate();
    requireAdoption(originalID != enrollment.id);
    requireAdoption(!originalProfile.empty() && originalProfile.size() <= kEnrollmentProfileLimit);
    requireAdoption(originalPublicKey.size() == kKeyBytes);
    requireAdoption(enrollment.host == context.host);
    // The enrollment is made to the host key that the adopted context introduces.
    requireAdoption(enrollment.hostPublicKey == context.candidate.publicKey);
    // Together with the validation above, this guarantees that invitation, permission, expiry and
    // a device name are present.
    requireAdoption(enrollment.origin == CoreEnrollmentAttempt::Origin::reviewed);
    // The enrollment being replaced is named by originalID, so the new one may not also name a
    // predecessor.
    requireAdoption(!enrollment.predecessor);
    // Earlier trust is optional, but when present it has to concern the same host and the very key
    // recorded as the original one.
    if (originalTrust) {
        requireAdoption(originalTrust->host == context.host);
        requireAdoption(originalTrust->candidate.publicKey == originalPublicKey);
    }
    // Without earlier trust, a legacy generation is made from the bare original key, so the check
    // below has a starting point in both cases.
    const CoreTrustGeneration previous =
        originalTrust ? originalTrust->candidate : CoreTrustGeneration::legacy(originalPublicKey);
    // Called outside requireAdoption, so an exception it throws reaches the caller as it is, not
    // as `changed`.
    context.checkAdoption(context.host.data(), previous, evidence, true);
}

} // namespace pelko
