#pragma once

// This device's key pair for one host, and what its private key derives for push: the push key
// it shares with the host, and the push receiver's Ed25519 device key with the statements that
// key signs for the push service. Every push failure is CorePushError invalid.

#include "core-client/attention/push_records.h"
#include "core/base/bytes.h"
#include "core/channel/noise_key_pair.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

struct CoreDeviceCredential {
    NoiseKeyPair keyPair;

    // The key that opens this host's push notices for the receiver `keyID`.
    Bytes pushKey(const CoreIdentity& host, ByteView hostPublicKey,
                  const CoreIdentity& keyID) const;
    // The device public key as base64url without padding (43 characters).
    std::string pushReceiverKey() const;
    // The signature (base64url, 86 characters) of the registration statement over an
    // authorisation as the host returned it: its subject, issue time and 32-byte nonce.
    std::string pushRegisterSignature(const CorePushAuthorization& authorization) const;
    // Of the ownership statement: a 16-byte registration identifier and a 32-byte challenge,
    // both as canonical base64url.
    std::string pushChallengeSignature(const CorePushSubject& subject,
                                       std::string_view registration,
                                       std::string_view challenge) const;
    // Of the revocation statement, with a 32-byte nonce.
    std::string pushRevokeSignature(const CorePushSubject& subject, std::uint64_t issued,
                                    ByteView nonce) const;

    friend bool operator==(const CoreDeviceCredential&, const CoreDeviceCredential&) = default;
};

} // namespace pelko
