// Values the attachment tests build their cases from.
#pragma once

#include "core/attachments/asset_descriptor.h"
#include "core/attachments/asset_error.h"
#include "core/command/core_command.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelko::test_support {

// Fills the 16 bytes with consecutive values from the seed, so different seeds give different
// identities. The cast wraps past 0xff: seed 0xf8 would run 0xf8 to 0xff, then 0x00 to 0x07.
inline CoreIdentity assetIdentity(std::uint8_t seed) {
    std::array<std::uint8_t, 16> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(seed + i);
    return CoreIdentity(raw);
}

// This target and the next differ in their third identity alone, so a refusal between them rests
// on that one part.
inline const CoreSessionTarget kAssetTarget{assetIdentity(0x00), assetIdentity(0x10),
                                            assetIdentity(0xa0)};
inline const CoreSessionTarget kOtherAssetTarget{assetIdentity(0x00), assetIdentity(0x10),
                                                 assetIdentity(0xb0)};

// The 32 bytes of 0x5e are fixed, not computed, so a descriptor of many MiB needs no content
// behind it.
inline CoreAssetDescriptor assetDescriptor(std::uint64_t size, std::uint8_t id = 0xf0,
                                           const CoreSessionTarget& target = kAssetTarget) {
    return CoreAssetDescriptor(target, assetIdentity(id), Bytes(32, 0x5e), size, "plan.txt",
                               "text/plain");
}

// Seed 0 would give the all-zero id, which a transfer refuses for a step.
inline Uuid uuidOf(std::uint8_t seed) {
    Uuid::Octets octets{};
    octets.fill(seed);
    return Uuid(octets);
}

// The command of an attachment step with its lifecycle.
inline CorePendingCommand assetCommand(const Uuid& id, std::string operation, CoreCommand lifecycle,
                                       std::optional<CoreSessionTarget> target = kAssetTarget) {
    // The host stays that of kAssetTarget even when another target, or none, is passed.
    return CorePendingCommand(id, kAssetTarget.host, target, std::move(operation), Bytes(32, 1),
                              lifecycle);
}

// The case a call throws, or none.
inline std::optional<CoreAssetErrorCase> assetErrorOf(const std::function<void()>& call) {
    // Another type of exception passes through instead of reading as "none".
    try {
        call();
    } catch (const CoreAssetError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// Compared as text so that a failed expectation prints case names.
inline std::string nameOf(std::optional<CoreAssetErrorCase> c) {
    return c ? std::string(CoreAssetError::name(*c)) : std::string("none");
}

} // namespace pelko::test_support
