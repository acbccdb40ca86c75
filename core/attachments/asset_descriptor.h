#pragma once

// What an attached file is: its session, its identity there, its digest, size, name and media
// type. A descriptor is checked whenever it is made, so one that exists is always valid, and its
// fields never change afterwards.
//
//   auto d = CoreAssetDescriptor::hashing(bytes, target, CoreIdentity::random(), "plan.txt",
//                                         "text/plain");          // CoreAssetError on refusal
//   boost::json::object o = d.toJSON();        // identities and digest in lower-case hex
//   auto same = CoreAssetDescriptor::fromJSON(o);

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <array>
#include <boost/json/object.hpp>
#include <cstdint>
#include <pelko/assets.h>
#include <string>
#include <string_view>

namespace pelko {

class CoreAssetDescriptor {
  public:
    // Every field as given, version 1; throws CoreAssetError when the check refuses them.
    CoreAssetDescriptor(CoreSessionTarget target, CoreIdentity assetID, Bytes sha256,
                        std::uint64_t size, std::string name, std::string mime);

    // The descriptor of `content`: its SHA-256 and length. Content over 64 MiB, or that the
    // check refuses, throws CoreAssetError.
    static CoreAssetDescriptor hashing(ByteView content, const CoreSessionTarget& target,
                                       const CoreIdentity& assetID, std::string name,
                                       std::string mime);

    // The JSON form: "version", "target" {"host","session","incarnation"}, "asset_id",
    // "sha256", "size", "name", "mime". Identities that are not 32 hexadecimal digits throw
    // CoreSyncError invalidTarget; a missing key or wrong type the JSON layer's error; a digest
    // text that is not pairs of hexadecimal digits, or any refusal of the check, CoreAssetError.
    static CoreAssetDescriptor fromJSON(const boost::json::value& value,
                                        std::string_view path = {});
    boost::json::object toJSON() const;

    std::uint32_t version() const { return version_; }
    const CoreSessionTarget& target() const { return target_; }
    const CoreIdentity& assetID() const { return assetID_; }
    const Bytes& sha256() const { return sha256_; }
    std::uint64_t size() const { return size_; }
    const std::string& name() const { return name_; }
    const std::string& mime() const { return mime_; }

    // The target's 48 bytes and the asset identity's 16 as 128 lower-case hexadecimal digits.
    std::string id() const { return idOf(target_, assetID_); }
    static std::string idOf(const CoreSessionTarget& target, const CoreIdentity& assetID);

    // The native form, pointing at this descriptor's name and media type.
    pelko_asset_descriptor native() const;

    // The 32-byte descriptor digest that stands for this descriptor in transfers, change digests
    // and message digests.
    std::array<std::uint8_t, 32> digest() const;

    // The attachment's link, "pelko-asset://" and its target's and asset's identities.
    std::string capability() const;

    // The digest must be 32 bytes (else invalidDescriptor); then the native check: a version
    // other than 1 is unsupportedVersion, a size of 0 or over 64 MiB limit, anything else
    // invalidDescriptor.
    void validate() const;

    friend bool operator==(const CoreAssetDescriptor&, const CoreAssetDescriptor&) = default;

  private:
    CoreAssetDescriptor() = default;

    std::uint32_t version_ = 1;
    CoreSessionTarget target_;
    CoreIdentity assetID_;
    Bytes sha256_;
    std::uint64_t size_ = 0;
    std::string name_;
    std::string mime_;
};

} // namespace pelko
