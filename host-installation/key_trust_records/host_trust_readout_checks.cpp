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

void require(bool rule) {
    if (!rule)
        throwInvalidTrustReadout();
}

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
    require(grant.generation.kind == static_cast<std::uint32_t>(generation.kind));
    require(grant.generation.id == coreHexString(generation.id));
    require(grant.generation.serial == generation.serial);
    require(isLowercaseHex(grant.device, 32));
    require(!grant.name.empty() && grant.name.size() <= 64 && !hasControlCharacter(grant.name));
    require(isOneOf(grant.state, {"pending", "approved", "revoked"}));
    require(isOneOf(grant.permission, {"view", "control"}));
    require(isOneOf(grant.ceiling, {"view", "control"}));
    require(!grant.enrollmentCommandId.empty() && grant.enrollmentCommandId.size() <= 128);
}

} // namespace

std::optional<CoreTrustContext> HostTrustStatus::trustContext() const {
    if (!context) {
        require(!contextDigest && !record.fence);
        return std::nullopt;
    }
    auto bytes = coreBase64URLDecode(*context);
    // Only the one unpadded form of the bytes is the daemon's canonical text.
    require(bytes && coreBase64URLEncode(*bytes) == *context);
    auto parsed = CoreTrustContext::fromCanonical(*bytes);
    require(contextDigest && *contextDigest == coreHexString(parsed.digest));
    return parsed;
}

void HostTrustStatus::validate(const HostTrustIntent& review) const {
    const HostDataInspection& inspection = review.inspection;
    require(record.version == 1);
    require(record.operationId == review.operationId());
    require(record.stateDirectory == inspection.stateDirectory);
    require(record.anchorHost == inspection.host);
    require(record.previous.publicKey == inspection.publicKey);
    require(record.reason == review.reason);
    require(record.ordinal >= 1 && record.ordinal <= 64);
    require(isOneOf(record.phase, {"key_pending", "claimed", "abandoned"}));
    require(isLowercaseHex(record.anchorPublicKey, 32));
    auto parsed = trustContext();
    if (!parsed) {
        require(record.phase != "claimed");
        return;
    }
    require(record.phase == "claimed");
    require(parsed->host.text() == record.anchorHost);
    require(parsed->operation.text() == record.operationId);
    require(coreHexString(parsed->previous.publicKey) == record.previous.publicKey);
    require(coreHexString(parsed->previous.id) == record.previous.id);
    require(parsed->previous.serial == record.previous.serial);
    require(sameReason(parsed->reason, record.reason));
}

void HostTrustRetirementReview::validate(const HostTrustIntent& review) const {
    require(operationId == review.operationId());
    require(host == review.inspection.host);
    require(review.status && review.status->contextDigest &&
            contextDigest == *review.status->contextDigest);
    require(isLowercaseHex(inventoryDigest, 32));
    require(devices <= kMaxDevices);
    if (!grants) {
        require(!candidateApprovedDevices);
        return;
    }
    require(candidateApprovedDevices.has_value());
    require(grants->size() <= kMaxGrants);
    std::set<std::string> keys;
    std::uint64_t predecessors = 0;
    std::uint64_t approvedCandidates = 0;
    for (const auto& grant : *grants) {
        require(keys.insert(grant.id()).second);
        if (grant.role == HostTrustGrant::Role::predecessor)
            ++predecessors;
        else if (grant.state == "approved")
            ++approvedCandidates;
    }
    require(predecessors == devices);
    require(approvedCandidates == *candidateApprovedDevices);
    auto parsed = review.status->trustContext();
    require(parsed.has_value());
    for (const auto& grant : *grants)
        checkGrant(grant, grant.role == HostTrustGrant::Role::candidate ? parsed->candidate
                                                                        : parsed->previous);
}

} // namespace pelko
