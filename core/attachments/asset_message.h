#pragma once

#include "core/attachments/asset_descriptor.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// The attachment list of one message: checked for its target and digested with its text.
namespace asset_message {

inline constexpr std::size_t kMaxAttachments = PELKO_MESSAGE_ASSETS_MAX;

// The attachment ids, 32 lower-case hexadecimal digits each, in list order, for the request's
// "assets". Throws CoreAssetError: `limit` above ten, otherwise the native check's refusal.
std::vector<std::string> encode(std::span<const CoreAssetDescriptor> attachments,
                                const CoreSessionTarget& target);

// The message-assets digest over the target, the text and the descriptors, in list order.
std::array<std::uint8_t, 32> digest(std::string_view text, const CoreSessionTarget& target,
                                    std::span<const CoreAssetDescriptor> attachments);

} // namespace asset_message

} // namespace pelko
