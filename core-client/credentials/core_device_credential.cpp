/*
 * Derives push keys and signs push statements with the device's private key. Each signing method
 * first checks the key length and packs the subject into a fixed route record, checks its nonce or
 * identifiers, then lets the C library fill a 64-byte signature and returns it as base64url. Input
 * that fails a check and a failed library status end in the same exception. The methods change no
 * state, so they can be called in any order.
 */
#include "core-client/credentials/core_device_credential.h"

#include "core/bytes/byte_helpers.h"
#include "core/push/core_push_crypto.h"

#include <array>
#include <cstring>
#include <pelko/push.h>

namespace pelko {
namespace {

[[noreturn]] void invalid() {
    throw CorePushError(CorePushError::Case::invalid);
}

void check(pelko_status status) {
    if (status != PELKO_OK)
        invalid();
}

// The credential's private key, which must be the 32 bytes the statements derive from.
const std::uint8_t* secretOf(const NoiseKeyPair& keyPair) {
    // The C functions take a bare pointer without a length, so the size must be settled here. The
    // pointer is borrowed from the key pair and must not outlive it.
    if (keyPair.privateKey.size() != 32)
        invalid();
    return keyPair.privateKey.data();
}

// Exactly `count` bytes whose base64url text without padding is `text` itself.
Bytes canonicalBase64URL(std::string_view text, std::size_t count) {
    // The text length without padding, rounded up: 32 bytes give 130 / 3 = 43 characters, 16 bytes
    // give 66 / 3 = 22.
    if (text.size() != (count * 4 + 2) / 3)
        invalid();
    auto bytes = coreBase64URLDecode(text);
    // Encoding again catches a second spelling of the same bytes: 43 characters carry 258 bits for
    // 256 bits of data, so the last character has two spare bits that must be zero.
    if (!bytes || bytes->size() != count || coreBase64URLEncode(*bytes) != text)
        invalid();
    return *bytes;
}

// The 22-byte route record of a subject: a canonical lower-case route of 16 bytes, the route
// version and epoch agreeing.
std::array<std::uint8_t, PELKO_PUSH_ROUTE_SIZE> routeRecord(const CorePushSubject& subject) {
    if (subject.route.size() != 32)
        invalid();
    const auto route = coreDataFromHex(subject.route);
    // The round trip refuses upper-case digits, which could decode to the same 16 bytes.
    if (!route || route->size() != 16 || coreHexString(*route) != subject.route)
        invalid();
    if (!subject.routeConsistent())
        invalid();
    // Bytes 0 to 15 hold the route, 16 to 19 the epoch, 20 the version (2 for self-certifying,
    // otherwise 1) and 21 the region (1 for europe, otherwise 0).
    std::array<std::uint8_t, PELKO_PUSH_ROUTE_SIZE> record{};
    std::memcpy(record.data(), route->data(), 16);
    const std::uint32_t epoch = subject.routeEpoch.value_or(0);
    // A missing epoch is written as 0. The bytes are copied in the machine's own order, so epoch 1
    // is 01 00 00 00 on a little-endian one.
    std::memcpy(record.data() + 16, &epoch, 4);
    record[20] = subject.routeVersion == CoreRelayEndpoint::Version::selfCertifying ? 2 : 1;
    record[21] = subject.region == CorePushSubject::Region::europe ? 1 : 0;
    return record;
}

std::string signatureText(const std::array<std::uint8_t, 64>& signature) {
    return coreBase64URLEncode(signature);
}

} // namespace

Bytes CoreDeviceCredential::pushKey(const CoreIdentity& host, ByteView hostPublicKey,
                                    const CoreIdentity& keyID) const {
    return CorePushCrypto::derive(keyPair.privateKey, hostPublicKey, host, keyID);
}

std::string CoreDeviceCredential::pushReceiverKey() const {
    std::array<std::uint8_t, 32> key{};
    check(pelko_push_receiver_device_key(secretOf(keyPair), key.data()));
    return coreBase64URLEncode(key);
}

std::string
CoreDeviceCredential::pushRegisterSignature(const CorePushAuthorization& authorization) const {
    const std::uint8_t* secret = secretOf(keyPair);
    const CorePushSubject& subject = authorization.subject;
    const auto route = routeRecord(subject);
    // Kept in a named local because the call below uses a pointer into it.
    const Bytes nonce = canonicalBase64URL(authorization.proof.nonce, 32);
    std::array<std::uint8_t, 64> signature{};
    // Token and topic are passed as pointers into the subject's strings. An empty one goes as null
    // with length 0, since data() of an empty string is not null.
    const auto* token = reinterpret_cast<const std::uint8_t*>(subject.apnsToken.data());
    const auto* topic = reinterpret_cast<const std::uint8_t*>(subject.topic.data());
    check(pelko_push_receiver_sign_register(
        secret, route.data(), authorization.proof.issuedAtMilliseconds, nonce.data(),
        subject.apnsToken.empty() ? nullptr : token, subject.apnsToken.size(),
        subject.topic.empty() ? nullptr : topic, subject.topic.size(),
        subject.environment == CorePushSubject::Environment::production ? 1 : 0, signature.data()));
    return signatureText(signature);
}

std::string CoreDeviceCredential::pushChallengeSignature(const CorePushSubject& subject,
                                                         std::string_view registration,
                                                         std::string_view challenge) const {
    const std::uint8_t* secret = secretOf(keyPair);
    const auto route = routeRecord(subject);
    // Must be exactly 22 characters, and the challenge exactly 43, or the exception comes before
    // anything is signed.
    const Bytes id = canonicalBase64URL(registration, 16);
    const Bytes challengeBytes = canonicalBase64URL(challenge, 32);
    std::array<std::uint8_t, 64> signature{};
    check(pelko_push_receiver_sign_own(secret, route.data(), id.data(), challengeBytes.data(),
                                       signature.data()));
    return signatureText(signature);
}

std::string CoreDeviceCredential::pushRevokeSignature(const CorePushSubject& subject,
                                                      std::uint64_t issued, ByteView nonce) const {
    const std::uint8_t* secret = secretOf(keyPair);
    const auto route = routeRecord(subject);
    // This nonce arrives as raw bytes, not as text, so its length is all there is to check.
    if (nonce.size() != 32)
        invalid();
    std::array<std::uint8_t, 64> signature{};
    check(pelko_push_receiver_sign_revoke(secret, route.data(), issued, nonce.data(),
                                          signature.data()));
    return signatureText(signature);
}

} // namespace pelko
