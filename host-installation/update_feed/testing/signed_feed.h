/*
 * Builds signed update feeds in memory. Constructing a FeedSigner makes a fresh Ed25519 key pair,
 * signedFeed signs a payload text and envelope wraps text and signature as JSON. The steps can
 * also be called one by one, which lets a test pair a payload with a signature that does not
 * belong to it. releaseJSON and artifactJSON supply valid values for a test to alter.
 */
#pragma once

// Signed update feeds for tests: a key pair made on the spot, a release that passes every check,
// and envelopes around any payload text.

#include "core/base/bytes.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <sodium.h>
#include <string>

namespace pelko::test_support {

inline constexpr std::string_view kFeedTeamID = "TEAM123456";
// Has the 64 hex digits a SHA-256 digest needs, but is not computed from any download.
inline const std::string kDigest(64, 'a');

struct FeedSigner {
    Bytes publicKey = Bytes(crypto_sign_PUBLICKEYBYTES);
    Bytes secretKey = Bytes(crypto_sign_SECRETKEYBYTES);

    FeedSigner() {
        // sodium_init returns 1 when the library is already initialised, so only a negative result
        // is a failure and many signers can be made in one process.
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(publicKey.data(), secretKey.data());
    }

    Bytes sign(std::string_view message) const {
        Bytes signature(crypto_sign_BYTES);
        // The length output may be null because a detached Ed25519 signature always fills
        // crypto_sign_BYTES.
        crypto_sign_detached(signature.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secretKey.data());
        return signature;
    }

    // Takes both texts as given and checks neither, so it can also produce envelopes that must be
    // refused.
    std::string envelope(std::string_view payload, std::string_view signatureText) const {
        boost::json::object o{{"payload", payload}, {"signature", signatureText}};
        return boost::json::serialize(o);
    }
    std::string signedFeed(std::string_view payload) const {
        return envelope(payload, json::base64Encode(sign(payload)));
    }
    // Serialises once, so the text that is signed is the very text placed in the envelope.
    std::string signedFeed(const boost::json::object& release) const {
        return signedFeed(boost::json::serialize(release));
    }
};

inline boost::json::object artifactJSON(std::string url = "https://downloads.example/pelko.dmg") {
    return {{"url", url}, {"sha256", kDigest}, {"size", 1024}};
}

// A release of build 42 with a disk image for macOS and an archive for Linux.
inline boost::json::object releaseJSON(std::int64_t build = 42) {
    return {{"schema", 1},
            {"product", "pelko-host"},
            {"team_id", kFeedTeamID},
            {"version", "1.5.0"},
            {"build", build},
            {"protocol_version", 1},
            {"published", "2026-05-01T12:30:00Z"},
            {"notes", "Faster pairing."},
            {"targets",
             {{"macos-arm64", {{"dmg", artifactJSON()}}},
              {"linux-x86_64",
               {{"tarball", artifactJSON("https://downloads.example/pelko.tar.gz")}}}}}};
}

} // namespace pelko::test_support
