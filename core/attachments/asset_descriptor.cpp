/*
 * Builds, reads, writes and checks the description of one asset: the session it belongs to, its
 * identity, and the hash, size, name and type of its content. The public constructor, hashing()
 * and fromJSON() all finish in validate(), so a bad value throws before the caller gets an object.
 * The check and the digest are computed by C functions, which see the descriptor through the plain
 * struct that native() fills.
 */
#include "core/attachments/asset_descriptor.h"

#include "core/attachments/asset_error.h"
#include "core/attachments/asset_policy.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"

#include <algorithm>

namespace pelko {
namespace {

CoreIdentity identityFromHex(const json::ObjectReader& r, std::string_view key) {
    return CoreIdentity::fromHex(json::readString(r.value(key), r.pathOf(key)));
}

boost::json::object targetJSON(const CoreSessionTarget& target) {
    return {{"host", target.host.text()},
            {"session", target.session.text()},
            {"incarnation", target.incarnation.text()}};
}

} // namespace

CoreAssetDescriptor::CoreAssetDescriptor(CoreSessionTarget target, CoreIdentity assetID,
                                         Bytes sha256, std::uint64_t size, std::string name,
                                         std::string mime)
    : target_(target), assetID_(assetID), sha256_(std::move(sha256)), size_(size),
      name_(std::move(name)), mime_(std::move(mime)) {
    validate();
}

CoreAssetDescriptor CoreAssetDescriptor::hashing(ByteView content, const CoreSessionTarget& target,
                                                 const CoreIdentity& assetID, std::string name,
                                                 std::string mime) {
    // The hash and the size come from the same view, so they describe the same bytes.
    const auto digest = asset_policy::sha256(content);
    return CoreAssetDescriptor(target, assetID, Bytes(digest.begin(), digest.end()), content.size(),
                               std::move(name), std::move(mime));
}

CoreAssetDescriptor CoreAssetDescriptor::fromJSON(const boost::json::value& value,
                                                  std::string_view path) {
    const json::ObjectReader r(value, path);
    CoreAssetDescriptor out;
    // Takes the version from the input, so that validate() judges what was sent and not a default.
    out.version_ = r.integer<std::uint32_t>("version");
    const json::ObjectReader target = r.object("target");
    out.target_ =
        CoreSessionTarget(identityFromHex(target, "host"), identityFromHex(target, "session"),
                          identityFromHex(target, "incarnation"));
    out.assetID_ = identityFromHex(r, "asset_id");
    // Text that cannot be decoded is refused here, while a wrong length, such as 31 bytes from 62
    // digits, is left to validate().
    auto digest = coreDataFromHex(json::readString(r.value("sha256"), r.pathOf("sha256")));
    if (!digest)
        throw CoreAssetError(CoreAssetErrorCase::invalidDescriptor);
    out.sha256_ = std::move(*digest);
    out.size_ = r.integer<std::uint64_t>("size");
    out.name_ = r.string("name");
    out.mime_ = r.string("mime");
    out.validate();
    return out;
}

boost::json::object CoreAssetDescriptor::toJSON() const {
    return {{"version", version_},
            {"target", targetJSON(target_)},
            {"asset_id", assetID_.text()},
            {"sha256", coreHexString(sha256_)},
            {"size", size_},
            {"name", name_},
            {"mime", mime_}};
}

// Puts the target in front of the asset's identity, so one asset identity under two targets gives
// two different ids.
std::string CoreAssetDescriptor::idOf(const CoreSessionTarget& target,
                                      const CoreIdentity& assetID) {
    const auto targetBytes = target.bytes();
    return coreHexString(targetBytes.data(), targetBytes.size()) + assetID.text();
}

// The name and mime in the result point into this object's strings, so the struct must not be used
// after the descriptor is changed or destroyed.
pelko_asset_descriptor CoreAssetDescriptor::native() const {
    pelko_asset_descriptor out{};
    out.version = version_;
    out.target = target_.native();
    std::copy(assetID_.bytes.begin(), assetID_.bytes.end(), out.id);
    // Bounded by both sizes: a short hash leaves zeros at the end and a long one is cut. The
    // struct does not show that this happened, so callers check the length first.
    std::copy_n(sha256_.begin(), std::min(sha256_.size(), sizeof out.sha256), out.sha256);
    out.size = size_;
    out.name = {reinterpret_cast<const std::uint8_t*>(name_.data()), name_.size()};
    out.mime = {reinterpret_cast<const std::uint8_t*>(mime_.data()), mime_.size()};
    return out;
}

std::array<std::uint8_t, 32> CoreAssetDescriptor::digest() const {
    if (sha256_.size() != 32)
        throw CoreAssetError(CoreAssetErrorCase::invalidDescriptor);
    const pelko_asset_descriptor d = native();
    std::array<std::uint8_t, 32> out{};
    CoreAssetError::check(pelko_asset_descriptor_digest(&d, out.data()));
    return out;
}

std::string CoreAssetDescriptor::capability() const {
    return asset_policy::capability(target_, assetID_);
}

void CoreAssetDescriptor::validate() const {
    // Has to come before native(), whose fixed array no longer tells how long the hash was.
    if (sha256_.size() != 32)
        throw CoreAssetError(CoreAssetErrorCase::invalidDescriptor);
    const pelko_asset_descriptor checked = native();
    CoreAssetError::check(pelko_asset_descriptor_check(&checked));
}

} // namespace pelko
