/*
 * Checks the attachments of one message against its target and digests them together with the
 * text. Both entry points first build the same native list, which enforces the count limit, and
 * then leave the remaining rules to the native library.
 */
#include "core/attachments/asset_message.h"

#include "core/attachments/asset_error.h"

#include <pelko/assets.h>

namespace pelko::asset_message {
namespace {

// The native forms point into the descriptors, which outlive every native call here.
std::vector<pelko_asset_descriptor> nativeList(std::span<const CoreAssetDescriptor> attachments) {
    // Ten attachments pass and eleven throw, before anything is allocated or converted.
    if (attachments.size() > kMaxAttachments)
        throw CoreAssetError(CoreAssetErrorCase::limit);
    std::vector<pelko_asset_descriptor> list;
    list.reserve(attachments.size());
    for (const auto& attachment : attachments)
        list.push_back(attachment.native());
    return list;
}

} // namespace

std::vector<std::string> encode(std::span<const CoreAssetDescriptor> attachments,
                                const CoreSessionTarget& target) {
    const auto list = nativeList(attachments);
    const pelko_target t = target.native();
    // Runs before any id is collected because the ids carry only the asset part: once they are
    // text, an attachment of another target could no longer be recognised.
    CoreAssetError::check(pelko_message_assets_check(&t, list.data(), list.size()));
    std::vector<std::string> ids;
    ids.reserve(attachments.size());
    for (const auto& attachment : attachments)
        ids.push_back(attachment.assetID().text());
    return ids;
}

std::array<std::uint8_t, 32> digest(std::string_view text, const CoreSessionTarget& target,
                                    std::span<const CoreAssetDescriptor> attachments) {
    const auto list = nativeList(attachments);
    const pelko_target t = target.native();
    std::array<std::uint8_t, 32> out{};
    // The text goes over as pointer and length, so it needs no terminator and embedded zero bytes
    // count.
    CoreAssetError::check(
        pelko_message_assets_digest(&t, reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size(), list.data(), list.size(), out.data()));
    return out;
}

} // namespace pelko::asset_message
