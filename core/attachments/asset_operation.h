#pragma once

// The host's changes of an attachment and what the host reports about one.

#include "core/attachments/asset_descriptor.h"

#include <cstdint>
#include <optional>
#include <pelko/assets.h>
#include <string_view>

namespace pelko {

enum class CoreAssetOperation : std::uint32_t {
    begin = PELKO_ASSET_BEGIN,
    chunk = PELKO_ASSET_CHUNK,
    finish = PELKO_ASSET_FINISH,
    hostImport = PELKO_ASSET_HOST_IMPORT,
    discard = PELKO_ASSET_DISCARD,
};

// The host method of an operation; a pending command belongs to the operation whose method is
// its operation text.
constexpr std::string_view wireName(CoreAssetOperation operation) {
    switch (operation) {
    case CoreAssetOperation::begin:
        return "asset.begin";
    case CoreAssetOperation::chunk:
        return "asset.chunk";
    case CoreAssetOperation::finish:
        return "asset.finish";
    case CoreAssetOperation::hostImport:
        return "asset.import";
    case CoreAssetOperation::discard:
        return "asset.discard";
    }
    return {};
}

constexpr std::optional<CoreAssetOperation> assetOperationFromRaw(std::uint64_t raw) {
    if (raw > PELKO_ASSET_DISCARD)
        return std::nullopt;
    return static_cast<CoreAssetOperation>(raw);
}

struct CoreAssetHostStatus {
    enum class Phase : std::uint32_t {
        uploading = PELKO_ASSET_HOST_UPLOADING,
        ready = PELKO_ASSET_HOST_READY,
        failed = PELKO_ASSET_HOST_FAILED,
    };
    static constexpr std::optional<Phase> phaseFromRaw(std::uint64_t raw) {
        if (raw > PELKO_ASSET_HOST_FAILED)
            return std::nullopt;
        return static_cast<Phase>(raw);
    }

    CoreAssetDescriptor descriptor; // the descriptor the host holds
    std::uint64_t offset = 0;       // bytes the host has received and kept
    Phase phase = Phase::uploading;

    friend bool operator==(const CoreAssetHostStatus&, const CoreAssetHostStatus&) = default;
};

} // namespace pelko
