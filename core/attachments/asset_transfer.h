#pragma once

// An upload's progress: what the host has confirmed of one descriptor's bytes and the one step
// in flight. Every change is computed by the native transfer rules from the current value and
// one piece of evidence (a step being reserved, its command's receipt, the host's own status);
// a value is never changed in place, and a refusal is a CoreAssetError.
//
//   auto t = CoreAssetTransfer(descriptor);                            // staged
//   t = t.reserving(CoreAssetOperation::begin, 0, commandID);          // uncertain
//   t = t.acknowledged(hostStatus, command);                           // uploading at 0

#include "core/attachments/asset_descriptor.h"
#include "core/attachments/asset_operation.h"
#include "core/attachments/asset_policy.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <pelko/assets.h>
#include <string_view>

namespace pelko {

struct CoreAssetTransfer {
    enum class Phase : std::uint32_t {
        staged = PELKO_ASSET_STAGED,
        uploading = PELKO_ASSET_UPLOADING,
        uncertain = PELKO_ASSET_UNCERTAIN,
        ready = PELKO_ASSET_READY,
        failed = PELKO_ASSET_FAILED,
    };
    static constexpr std::optional<Phase> phaseFromRaw(std::uint64_t raw) {
        if (raw > PELKO_ASSET_FAILED)
            return std::nullopt;
        return static_cast<Phase>(raw);
    }

    Bytes descriptorDigest;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t expectedOffset = 0;
    Phase phase = Phase::staged;
    std::optional<CoreAssetOperation> pending;
    std::optional<Uuid> pendingCommandID;

    CoreAssetTransfer() = default;
    // The staged transfer of a descriptor.
    explicit CoreAssetTransfer(const CoreAssetDescriptor& descriptor);

    // invalidProgress unless the value keeps the transfer's invariants.
    void validate() const;

    // Reserves a step of `amount` bytes under `commandID` before its command is sent.
    CoreAssetTransfer reserving(CoreAssetOperation step, std::uint64_t amount,
                                const Uuid& commandID) const;
    // Settles the pending step from its delivered command and the host's report; wrongTarget for
    // a command of another session or step.
    CoreAssetTransfer acknowledged(const CoreAssetHostStatus& status,
                                   const CorePendingCommand& receipt) const;
    // Adopts the host's report whatever is pending; changedAsset for another descriptor.
    CoreAssetTransfer resumed(const CoreAssetHostStatus& status) const;
    // Undoes the pending step after its command failed with nothing written.
    CoreAssetTransfer resumingUnsent(const CorePendingCommand& receipt) const;

    // The change digest of a step, as asset_policy::mutationDigest gives it.
    static asset_policy::Digest step(CoreAssetOperation operation, const CoreSessionTarget& target,
                                     const CoreIdentity& assetID,
                                     const CoreAssetDescriptor* descriptor, std::uint64_t offset,
                                     ByteView chunk, std::string_view source) {
        return asset_policy::mutationDigest(operation, target, assetID, descriptor, offset, chunk,
                                            source);
    }

    // The 80-byte native record (no pending step as -1, no command id as zeros); a digest that
    // is not 32 bytes is invalidProgress.
    pelko_asset_transfer native() const;
    // Rebuilt from a native record: a phase above 4 is invalidProgress; the command id is read
    // only when a step is pending.
    static CoreAssetTransfer fromNative(const pelko_asset_transfer& record);

    // Keys are the field names; the digest is base64, the command id upper-case UUID text, the
    // phase and the pending step raw numbers, absent optionals left out.
    boost::json::object toJSON() const;
    static CoreAssetTransfer fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreAssetTransfer&, const CoreAssetTransfer&) = default;
};

} // namespace pelko
