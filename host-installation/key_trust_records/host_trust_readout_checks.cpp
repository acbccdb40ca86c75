// The checks that tie a daemon readout to the saved review it answers, and the reading of a
// status's trust context. Every refusal is the same invalidTrustReadout: the owner is told to
// keep the review and read its status again, whichever rule failed.

#include "core/bytes/byte_helpers.h"
#include "host-installation/key_trust_records/host_trust_records.h"

#include <algorithm>
#include <set>

namespace pelko {

namespace {

constexpr std::size_t kMaxDevices = 128;
constexpr std::size_t kMaxGrants = 128;

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

bool hasControlCharacter(std::string_view text) {
    // Every control character is a single byte in UTF-8, and no byte of a longer character is
    // below 0x80.
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool sameReason(CoreTrustContext::Reason context, HostTrustReason reason) {
    return (context == CoreTrustContext::Reason::proactive) ==
           (reason == HostTrustReason::proactive);
}

void checkGrant(const HostTrustGrant& grant, const CoreTrustGeneration& generation) {
    requireTrustRule(grant.generation.kind == static_cast<std::uint32_t>(generation.kind));
    requireTrustRule(grant.generation.id == coreHexString(generation.id));
    requireTrustRule(grant.generation.serial == generation.serial);
    requireTrustRule(isLowercaseHex(grant.device, 32));
    requireTrustRule(!grant.name.empty() && grant.name.size() <= 64 &&
                     !hasControlCharacter(grant.name));
    requireTrustRule(isOneOf(grant.state, {"pending", "approved", "revoked"}));
    requireTrustRule(isOneOf(grant.permission, {"view", "control"}));
    requireTrustRule(isOneOf(grant.ceiling, {"view", "control"}));
    requireTrustRule(!grant.enrollmentCommandId.empty() && grant.enrollmentCommandId.size() <= 128);
}

} // namespace

std::optional<CoreTrustContext> HostTrustStatus::trustContext() const {
    if (!context) {
        requireTrustRule(!contextDigest && !record.fence);
        return std::nullopt;
    }
    auto bytes = coreBase64URLDecode(*context);
    // Only the one unpadded form of the bytes is the daemon's canonical text.
    requireTrustRule(bytes && coreBase64URLEncode(*bytes) == *context);
    auto parsed = CoreTrustContext::fromCanonical(*bytes);
    requireTrustRule(contextDigest && *contextDigest == coreHexString(parsed.digest));
    return parsed;
}

void HostTrustStatus::validate(const HostTrustIntent& review) const {
    const HostDataInspection& inspection = review.inspection;
    requireTrustRule(record.version == 1);
    requireTrustRule(record.operationId == review.operationId());
    requireTrustRule(record.stateDirectory == inspection.stateDirectory);
    requireTrustRule(record.anchorHost == inspection.host);
    requireTrustRule(record.previous.publicKey == inspection.publicKey);
    requireTrustRule(record.reason == review.reason);
    requireTrustRule(record.ordinal >= 1 && record.ordinal <= 64);
    requireTrustRule(isOneOf(record.phase, {"key_pending", "claimed", "abandoned"}));
    requireTrustRule(isLowercaseHex(record.anchorPublicKey, 32));
    auto parsed = trustContext();
    if (!parsed) {
        requireTrustRule(record.phase != "claimed");
        return;
    }
    requireTrustRule(record.phase == "claimed");
    requireTrustRule(parsed->host.text() == record.anchorHost);
    requireTrustRule(parsed->operation.text() == record.operationId);
    requireTrustRule(coreHexString(parsed->previous.publicKey) == record.previous.publicKey);
    requireTrustRule(coreHexString(parsed->previous.id) == record.previous.id);
    requireTrustRule(parsed->previous.serial == record.previous.serial);
    requireTrustRule(sameReason(parsed->reason, record.reason));
}

void HostTrustRetirementReview::validate(const HostTrustIntent& review) const {
    requireTrustRule(operationId == review.operationId());
    requireTrustRule(host == review.inspection.host);
    requireTrustRule(review.status && review.status->contextDigest &&
                     contextDigest == *review.status->contextDigest);
    requireTrustRule(isLowercaseHex(inventoryDigest, 32));
    requireTrustRule(devices <= kMaxDevices);
    if (!grants) {
        requireTrustRule(!candidateApprovedDevices);
        return;
    }
    requireTrustRule(candidateApprovedDevices.has_value());
    requireTrustRule(grants->size() <= kMaxGrants);
    std::set<std::string> keys;
    std::uint64_t predecessors = 0;
    std::uint64_t approvedCandidates = 0;
    for (const auto& grant : *grants) {
        requireTrustRule(keys.insert(grant.id()).second);
        if (grant.role == HostTrustGrant::Role::predecessor)
            ++predecessors;
        else if (grant.state == "approved")
            ++approvedCandidates;
    }
    requireTrustRule(predecessors == devices);
    requireTrustRule(approvedCandidates == *candidateApprovedDevices);
    auto parsed = review.status->trustContext();
    requireTrustRule(parsed.has_value());
    for (const auto& grant : *grants)
        checkGrant(grant, grant.role == HostTrustGrant::Role::candidate ? parsed->candidate
                                                                        : parsed->previous);
}

} // namespace pelko
