// The attachment digests written out from their layouts, for tests to compare the core's
// answers with: a label, then fields behind their 8-byte big-endian lengths, and plain numbers.
//
//   DigestFeeder f("pelko.asset.descriptor.v1");
//   f.field(id, 16).number(size);
//   EXPECT_EQ(f.digest(), computed);
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <pelko/assets.h>
#include <sodium.h>
#include <string_view>
#include <vector>

namespace pelko::test_support {

using AssetDigest = std::array<std::uint8_t, 32>;

// Hashes in one shot; the result is the raw 32 bytes, not hex text.
inline AssetDigest plainSha256(const void* data, std::size_t length) {
    AssetDigest out{};
    crypto_hash_sha256(out.data(), static_cast<const unsigned char*>(data), length);
    return out;
}

// Gathers the whole input in memory and hashes it only in digest(). Appending calls return the
// feeder so that they chain, and their order is part of the result.
class DigestFeeder {
  public:
    // The label goes in as a field too, so its own length comes before it.
    explicit DigestFeeder(std::string_view label) { field(label.data(), label.size()); }

    DigestFeeder& number(std::uint64_t value) {
        // Most significant byte first, whatever the host's byte order: 258 appends 00 00 00 00 00
        // 00 01 02.
        for (int i = 7; i >= 0; --i)
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    // The length prefix keeps neighbouring fields apart: "ab","c" and "a","bc" give different
    // bytes. An empty field still appends its eight zero length bytes.
    DigestFeeder& field(const void* data, std::size_t length) {
        number(length);
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + length);
        return *this;
    }
    // Three separate fields, 72 bytes in all: 3 * (8 + 16).
    DigestFeeder& target(const pelko_target& t) {
        return field(t.host, 16).field(t.session, 16).field(t.incarnation, 16);
    }
    AssetDigest digest() const { return plainSha256(bytes_.data(), bytes_.size()); }

  private:
    std::vector<std::uint8_t> bytes_;
};

inline AssetDigest expectedDescriptorDigest(const pelko_asset_descriptor& d) {
    DigestFeeder f("pelko.asset.descriptor.v1");
    f.target(d.target).field(d.id, 16).field(d.sha256, 32).number(d.size);
    f.field(d.name.data, d.name.length).field(d.mime.data, d.mime.length);
    return f.digest();
}

inline AssetDigest expectedMessageDigest(const pelko_target& target, std::string_view text,
                                         const pelko_asset_descriptor* list, std::size_t count) {
    DigestFeeder f("pelko.message.assets.v1");
    // The count is a plain number, written even when it is 0 and no descriptor digests follow.
    f.target(target).field(text.data(), text.size()).number(count);
    for (std::size_t i = 0; i < count; ++i) {
        const AssetDigest d = expectedDescriptorDigest(list[i]);
        f.field(d.data(), d.size());
    }
    return f.digest();
}

inline AssetDigest expectedMutationDigest(const pelko_asset_mutation& m) {
    DigestFeeder f("pelko.asset.mutation.v1");
    f.number(m.operation).target(m.target).field(m.id, 16);
    // Without a descriptor digest the field stays in place with length 0, so later values keep
    // their order.
    f.field(m.descriptor_digest, m.has_descriptor_digest == 1 ? 32 : 0).number(m.offset);
    // The data enters as its own SHA-256, so it takes 32 bytes here whatever its size.
    const AssetDigest data = plainSha256(m.data.data, m.data.length);
    f.field(data.data(), data.size()).field(m.source.data, m.source.length);
    return f.digest();
}

} // namespace pelko::test_support
