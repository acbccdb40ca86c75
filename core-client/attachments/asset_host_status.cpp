/*
 * Accepts a host's reply only if it matches what the caller asked about, and turns it into a
 * status or into bytes. receiptStatus() reuses the checks of hostStatus() with the phase text
 * taken from another field, while chunkData() compares the whole descriptor. Mismatches throw
 * wrongResponse; only a receipt without attachment status gives nullopt.
 */
#include "core-client/attachments/asset_host_status.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_values.h"

namespace pelko::asset_replies {

namespace {

// The match is exact, so "Ready" is no phase. nullopt leaves the refusal to hostStatus().
std::optional<CoreAssetHostStatus::Phase> phaseNamed(std::string_view text) {
    using Phase = CoreAssetHostStatus::Phase;
    if (text == "uploading")
        return Phase::uploading;
    if (text == "ready")
        return Phase::ready;
    if (text == "failed")
        return Phase::failed;
    return std::nullopt;
}

} // namespace

CoreAssetHostStatus hostStatus(const LocalCoreResponse& reply, const CoreIdentity& assetID,
                               const CoreSessionTarget& target,
                               std::optional<std::string_view> phase) {
    if (!reply.target || reply.target->sessionTarget() != target)
        throw LocalCoreError::wrongResponse();
    if (!reply.asset || reply.asset->target() != target || reply.asset->assetID() != assetID)
        throw LocalCoreError::wrongResponse();
    // An offset equal to the size is allowed: for 12 bytes, 12 passes and 13 is refused.
    if (!reply.offset || *reply.offset > reply.asset->size())
        throw LocalCoreError::wrongResponse();
    if (!phase && reply.state)
        phase = *reply.state;
    const auto named = phase ? phaseNamed(*phase) : std::nullopt;
    // Covers both a missing phase text and an unknown one.
    if (!named)
        throw LocalCoreError::wrongResponse();
    if (*named == CoreAssetHostStatus::Phase::ready && *reply.offset != reply.asset->size())
        throw LocalCoreError::wrongResponse();
    return CoreAssetHostStatus{*reply.asset, *reply.offset, *named};
}

std::optional<CoreAssetHostStatus> receiptStatus(const LocalCoreResponse& reply,
                                                 const CoreSessionTarget& target) {
    if (!reply.asset || !reply.assetState)
        return std::nullopt;
    // The ID comes from the reply's own asset, so that comparison cannot fail here; target, offset
    // and phase are still checked.
    return hostStatus(reply, reply.asset->assetID(), target, *reply.assetState);
}

Bytes chunkData(const LocalCoreResponse& reply, const CoreAssetDescriptor& descriptor,
                std::uint64_t offset, std::uint64_t length) {
    // Target and asset are tested before being dereferenced. State and offset need no such test,
    // because an empty optional is unequal to any value.
    if (!reply.target || reply.target->sessionTarget() != descriptor.target() || !reply.asset ||
        *reply.asset != descriptor || reply.state != "ready" || reply.offset != offset ||
        !reply.dataBase64)
        throw LocalCoreError::wrongResponse();
    std::optional<Bytes> bytes = json::base64Decode(*reply.dataBase64);
    if (!bytes || bytes->size() != length)
        throw LocalCoreError::wrongResponse();
    // *bytes is not a plain local name, so without std::move the buffer would be copied.
    return std::move(*bytes);
}

} // namespace pelko::asset_replies
