/*
 * Pins the byte layout of the owner application's signed message and the text form of key
 * fingerprints.
 */
#include "core-client/devices/owner_app_key.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(OwnerAppProof, TheSignedMessageBindsLabelHostChallengeAndPeer) {
    const std::string host(32, 'a');
    const Bytes challenge(32, 0x5c);
    const Bytes message = CoreOwnerAppProof::message(host, challenge, 0x01020304, 0xa0b0c0d0);
    // The fixed parts take 64 bytes: 24 label, 32 challenge and twice 4 for the peer, big-endian.
    ASSERT_EQ(message.size(), 64 + host.size());
    EXPECT_EQ(std::string(message.begin(), message.begin() + 24), "pelko.owner-app-proof.v2");
    EXPECT_EQ(std::string(message.begin() + 24, message.begin() + 56), host);
    EXPECT_EQ(Bytes(message.begin() + 56, message.begin() + 88), challenge);
    EXPECT_EQ(Bytes(message.end() - 8, message.end()),
              (Bytes{0x01, 0x02, 0x03, 0x04, 0xa0, 0xb0, 0xc0, 0xd0}));
    // No host length is enforced here: 64 + 3 = 67.
    EXPECT_EQ(CoreOwnerAppProof::message("abc", challenge, 0, 0).size(), 67u);
}

TEST(OwnerAppProof, Fingerprints) {
    EXPECT_EQ(CoreOwnerAppProof::fingerprint(Bytes{}), "e3b0 c442 98fc 1c14 9afb f4c8 996f b924");
    // The installed key is shared state, so it is cleared before asking for its fingerprint.
    CoreOwnerAppProof::install(nullptr);
    EXPECT_EQ(CoreOwnerAppProof::fingerprint(), std::nullopt);
}

} // namespace
} // namespace pelko
