/*
 * Wraps the native hashing and link functions in calls that take the program's own types and throw
 * on refusal. No state is kept: each call fills a local buffer and returns it only after the
 * status check has passed, so partial output does not reach a caller.
 */
#include "core/attachments/asset_policy.h"

#include "core/attachments/asset_error.h"

#include <algorithm>

namespace pelko::asset_policy {
namespace {

// Borrows the text without copying, so the result may be used only while the text lives.
pelko_asset_bytes bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

Digest sha256(ByteView bytes) {
    Digest out{};
    CoreAssetError::check(pelko_asset_sha256(bytes.data(), bytes.size(), out.data()));
    return out;
}

Digest mutationDigest(CoreAssetOperation operation, const CoreSessionTarget& target,
                      const CoreIdentity& assetID, const CoreAssetDescriptor* descriptor,
                      std::uint64_t offset, ByteView chunk, std::string_view source) {
    // Zeroed so that, without a descriptor, the digest field and its flag both stay 0.
    pelko_asset_mutation m{};
    m.operation = static_cast<std::uint32_t>(operation);
    m.target = target.native();
    std::copy(assetID.bytes.begin(), assetID.bytes.end(), m.id);
    if (descriptor != nullptr) {
        // The native record receives only the descriptor's digest, from which target and identity
        // cannot be read back, so a mismatch has to be caught here.
        if (descriptor->target() != target || descriptor->assetID() != assetID)
            throw CoreAssetError(CoreAssetErrorCase::wrongTarget);
        const Digest digest = descriptor->digest();
        std::copy(digest.begin(), digest.end(), m.descriptor_digest);
        m.has_descriptor_digest = 1;
    }
    m.offset = offset;
    m.data = {chunk.data(), chunk.size()};
    m.source = bytesOf(source);
    Digest out{};
    CoreAssetError::check(pelko_asset_mutation_digest(&m, out.data()));
    return out;
}

std::string capability(const CoreSessionTarget& target, const CoreIdentity& assetID) {
    const pelko_target t = target.native();
    // The buffer has the full link length, and the resize below trims it to the count actually
    // written.
    std::string link(PELKO_ASSET_LINK_LENGTH, '\0');
    std::size_t written = 0;
    CoreAssetError::check(pelko_asset_link_format(&t, assetID.bytes.data(),
                                                  reinterpret_cast<std::uint8_t*>(link.data()),
                                                  link.size(), &written));
    link.resize(written);
    return link;
}

CoreIdentity capability(std::string_view link, const CoreSessionTarget& target) {
    pelko_target linked{};
    std::array<std::uint8_t, 16> id{};
    CoreAssetError::check(pelko_asset_link_parse(reinterpret_cast<const std::uint8_t*>(link.data()),
                                                 link.size(), &linked, id.data()));
    const pelko_target expected = target.native();
    // Compares host, session and incarnation in one step. Byte equality means equal targets only
    // while pelko_target consists of identity bytes without padding.
    if (std::memcmp(&linked, &expected, sizeof linked) != 0)
        throw CoreAssetError(CoreAssetErrorCase::wrongTarget);
    return CoreIdentity(id);
}

} // namespace pelko::asset_policy
