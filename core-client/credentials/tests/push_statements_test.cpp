/*
 * Rebuilds, byte by byte, the statements a device signs to register for push, answer a challenge
 * and revoke, then checks the credential's signatures against them with libsodium. The helpers at
 * the top build valid input (`subject`, `authorization`) and the expected bytes (`routeBlock`,
 * `registrationStatement`), while `verifies` and `refused` turn the outcomes into booleans.
 * Expected bytes are written out here and not taken from the credential, so a change to field
 * order, width or label on the signing side fails the tests. The last test leaves signing and
 * compares the push key derived on both sides.
 */
#include "core-client/credentials/core_device_credential.h"
#include "core/bytes/byte_helpers.h"
#include "core/push/core_push_error.h"

#include <functional>
#include <gtest/gtest.h>
#include <sodium.h>

namespace pelko {
namespace {

using Version = CoreRelayEndpoint::Version;

// 32 lower-case digits, so 16 bytes once decoded. `routeBlock` always uses this route, so a
// subject checked against it must keep it.
const std::string kRoute = "00112233445566778899aabbccddeeff";

// The same `fill` gives the same secret, so two separate calls can stand for one device; another
// value gives another device.
CoreDeviceCredential credential(std::uint8_t fill = 0x42) {
    return CoreDeviceCredential{NoiseKeyPair(Bytes(32, fill))};
}

// With both arguments left out the subject carries neither version nor epoch, which the statements
// encode as version byte 1 and epoch 0.
CorePushSubject subject(std::optional<Version> version = std::nullopt,
                        std::optional<std::uint32_t> epoch = std::nullopt) {
    CorePushSubject s;
    s.apnsToken = std::string(64, 'a');
    s.topic = "sh.pelko.app";
    s.environment = CorePushSubject::Environment::production;
    s.route = kRoute;
    s.region = CorePushSubject::Region::europe;
    s.routeVersion = version;
    s.routeEpoch = epoch;
    return s;
}

// Kept raw because the statements hold these 32 bytes themselves; the proof carries them as
// base64url text.
const Bytes kNonce(32, 0x17);

CorePushAuthorization authorization(CorePushSubject s = subject(),
                                    std::uint64_t time = 1'700'000'000'000) {
    return {std::move(s), {time, coreBase64URLEncode(kNonce), "host-signature"}};
}

void put(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
// Writes the lowest `bytes` bytes of `v`, highest first: 7 in 4 bytes is 00 00 00 07, and 1234 in
// 8 bytes ends in 04 D2. `bytes` must not exceed 8, the width of `v`.
void putBe(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The route block as the push service rebuilds it.
Bytes routeBlock(std::uint8_t version, std::uint32_t epoch, std::uint8_t region) {
    // 22 bytes in all: 1 for the version, 4 for the epoch, 16 for the route and 1 for the region.
    Bytes b = {version};
    putBe(b, epoch, 4);
    const Bytes route = *coreDataFromHex(kRoute);
    b.insert(b.end(), route.begin(), route.end());
    b.push_back(region);
    return b;
}

// `block` comes from the caller and is not derived from `a`, so each test states the version,
// epoch and region bytes it expects. The nonce is taken from `kNonce`, so the result only matches
// an authorization whose proof still holds that nonce.
Bytes registrationStatement(const CorePushAuthorization& a, const Bytes& block,
                            const Bytes& publicKey) {
    Bytes s;
    put(s, "pelko-push-device-v3");
    put(s, "pelko-push-register-v3");
    s.insert(s.end(), block.begin(), block.end());
    putBe(s, a.proof.issuedAtMilliseconds, 8);
    s.insert(s.end(), kNonce.begin(), kNonce.end());
    s.insert(s.end(), publicKey.begin(), publicKey.end());
    // Token and topic each follow a one-byte length, which marks where one ends and the next
    // begins. A length above 255 would wrap, but the longest ones signed here are 200 and 128.
    s.push_back(static_cast<std::uint8_t>(a.subject.apnsToken.size()));
    put(s, a.subject.apnsToken);
    s.push_back(static_cast<std::uint8_t>(a.subject.topic.size()));
    put(s, a.subject.topic);
    s.push_back(a.subject.environment == CorePushSubject::Environment::production ? 1 : 0);
    return s;
}

// Text that does not decode counts as a failed check. The size is tested first because libsodium
// reads 64 signature bytes without being told a length; `publicKey` must likewise hold 32 bytes.
bool verifies(const std::string& signature, const Bytes& message, const Bytes& publicKey) {
    const auto bytes = coreBase64URLDecode(signature);
    return bytes && bytes->size() == 64 &&
           crypto_sign_verify_detached(bytes->data(), message.data(), message.size(),
                                       publicKey.data()) == 0;
}

// True only for a CorePushError whose case is `invalid`. Another case gives false, just as a
// normal return does, and any other exception type passes through and fails the test.
bool refused(const std::function<void()>& step) {
    try {
        step();
    } catch (const CorePushError& e) {
        return e.errorCase() == CorePushError::Case::invalid;
    }
    return false;
}

Bytes publicKeyOf(const CoreDeviceCredential& c) {
    return *coreBase64URLDecode(c.pushReceiverKey());
}

TEST(PushStatementsTest, OneSecretGivesOneDeviceKeyThatSignsTheRegistration) {
    // sodium_init gives 1 when the library is already set up, so only a negative result is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    const auto device = credential();
    const std::string key = device.pushReceiverKey();
    // 32 bytes are 256 bits, which take 43 base64url characters of 6 bits without padding; the
    // 64-byte signature below takes 86 in the same way.
    EXPECT_EQ(key.size(), 43u);
    EXPECT_EQ(key, credential().pushReceiverKey());
    EXPECT_NE(key, credential(0x43).pushReceiverKey());
    const Bytes publicKey = publicKeyOf(device);

    const auto a = authorization();
    const std::string signature = device.pushRegisterSignature(a);
    EXPECT_EQ(signature.size(), 86u);
    Bytes statement = registrationStatement(a, routeBlock(1, 0, 1), publicKey);
    EXPECT_TRUE(verifies(signature, statement, publicKey));
    // The last byte is the environment, so this one is the end of the topic: the final "p" of
    // "sh.pelko.app" becomes "q", and the signature must no longer hold.
    statement[statement.size() - 2] ^= 1;
    EXPECT_FALSE(verifies(signature, statement, publicKey));
    // The check still uses the right key; only the key written inside the statement differs. This
    // shows that the signature covers the device's own key.
    EXPECT_FALSE(verifies(
        signature, registrationStatement(a, routeBlock(1, 0, 1), publicKeyOf(credential(0x43))),
        publicKey));
}

TEST(PushStatementsTest, RouteVersionAndEpochSignAsTheirBytes) {
    const auto device = credential();
    const Bytes publicKey = publicKeyOf(device);
    // The first two members go into the subject, the last two are the bytes expected in the block.
    // A missing version and `legacy` must sign alike, as 1 and 0, while `selfCertifying` with
    // epoch 7 signs as 2 and 00 00 00 07.
    struct Row {
        std::optional<Version> version;
        std::optional<std::uint32_t> epoch;
        std::uint8_t versionByte;
        std::uint32_t epochValue;
    } rows[] = {
        {std::nullopt, std::nullopt, 1, 0},
        {Version::legacy, std::nullopt, 1, 0},
        {Version::selfCertifying, 7u, 2, 7},
    };
    for (const auto& row : rows) {
        // Without the cast the byte would print as a control character instead of a number.
        SCOPED_TRACE(int(row.versionByte));
        auto s = subject(row.version, row.epoch);
        // Gives region byte 0, where the default `europe` of the other tests gives 1.
        s.region = CorePushSubject::Region::global;
        const auto a = authorization(s);
        EXPECT_TRUE(verifies(
            device.pushRegisterSignature(a),
            registrationStatement(a, routeBlock(row.versionByte, row.epochValue, 0), publicKey),
            publicKey));
        // The challenge statement is label, block, 16 registration bytes, then 32 challenge bytes.
        // The two have fixed sizes and so stand without a length in front.
        const Bytes challenge(32, 0x0c), registration(16, 0x09);
        Bytes own;
        put(own, "pelko-push-own-v3");
        const Bytes block = routeBlock(row.versionByte, row.epochValue, 0);
        own.insert(own.end(), block.begin(), block.end());
        own.insert(own.end(), registration.begin(), registration.end());
        own.insert(own.end(), challenge.begin(), challenge.end());
        EXPECT_TRUE(verifies(device.pushChallengeSignature(s, coreBase64URLEncode(registration),
                                                           coreBase64URLEncode(challenge)),
                             own, publicKey));
        Bytes revoke;
        put(revoke, "pelko-push-revoke-v3");
        revoke.insert(revoke.end(), block.begin(), block.end());
        revoke.push_back(0);
        revoke.insert(revoke.end(), publicKey.begin(), publicKey.end());
        putBe(revoke, 1234, 8);
        revoke.insert(revoke.end(), kNonce.begin(), kNonce.end());
        const std::string revokeSignature = device.pushRevokeSignature(s, 1234, kNonce);
        EXPECT_TRUE(verifies(revokeSignature, revoke, publicKey));
        // The label takes bytes 0 to 19, the version byte 20 and the epoch 21 to 24, so byte 25 is
        // the first of the route. Changing it must break the signature.
        revoke[25] ^= 1;
        EXPECT_FALSE(verifies(revokeSignature, revoke, publicKey));
    }
}

// Each row changes one part of a valid authorization, and limits are tried from both sides: a
// topic of 128 passes and 129 does not, and times run from 1 to 2^53 - 1. An epoch of 0 without a
// version is refused even though a missing epoch signs as 0, so presence counts and not just the
// value.
TEST(PushStatementsTest, RefusesRoutesTokensTopicsAndTimesOutsideTheRules) {
    const auto device = credential();
    struct Row {
        const char* name;
        std::function<void(CorePushAuthorization&)> bend;
        bool accepted;
    } rows[] = {
        {"upper-case route", [](auto& a) { a.subject.route[31] = 'F'; }, false},
        {"route of 31", [](auto& a) { a.subject.route.pop_back(); }, false},
        {"route of 33", [](auto& a) { a.subject.route += "0"; }, false},
        {"route not hex", [](auto& a) { a.subject.route[0] = 'g'; }, false},
        {"version 2 without epoch",
         [](auto& a) { a.subject.routeVersion = Version::selfCertifying; }, false},
        {"legacy with epoch", [](auto& a) { a.subject.routeEpoch = 0; }, false},
        {"token of 63", [](auto& a) { a.subject.apnsToken = std::string(63, 'a'); }, false},
        {"token of 201", [](auto& a) { a.subject.apnsToken = std::string(201, 'a'); }, false},
        {"odd token", [](auto& a) { a.subject.apnsToken = std::string(65, 'a'); }, false},
        {"upper-case token", [](auto& a) { a.subject.apnsToken[3] = 'A'; }, false},
        {"token of 200", [](auto& a) { a.subject.apnsToken = std::string(200, 'f'); }, true},
        {"topic with /", [](auto& a) { a.subject.topic = "sh/pelko"; }, false},
        {"topic of 129", [](auto& a) { a.subject.topic = std::string(129, 't'); }, false},
        {"topic of 128", [](auto& a) { a.subject.topic = std::string(128, 't'); }, true},
        {"time 0", [](auto& a) { a.proof.issuedAtMilliseconds = 0; }, false},
        {"time 2^53", [](auto& a) { a.proof.issuedAtMilliseconds = 1ull << 53; }, false},
        {"time 2^53 - 1", [](auto& a) { a.proof.issuedAtMilliseconds = (1ull << 53) - 1; }, true},
        {"padded nonce", [](auto& a) { a.proof.nonce += "="; }, false},
        {"nonce of 42", [](auto& a) { a.proof.nonce.pop_back(); }, false},
        {"standard alphabet",
         [](auto& a) {
             // Bytes of 0xfb encode as "-_v7" repeated, which gives the loop a "-" to replace. The
             // usual nonce encodes as "FxcX" repeated and has none, so it could not test the
             // alphabet.
             a.proof.nonce = coreBase64URLEncode(Bytes(32, 0xfb));
             for (auto& c : a.proof.nonce)
                 if (c == '-')
                     c = '+';
         },
         false},
        // The last character carries two bits that do not belong to the 32 bytes.
        {"non-canonical nonce", [](auto& a) { a.proof.nonce.back() = 'R'; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so that one row's change does not reach the next.
        auto a = authorization();
        row.bend(a);
        const bool failed = refused([&] { device.pushRegisterSignature(a); });
        EXPECT_EQ(failed, !row.accepted);
    }
}

TEST(PushStatementsTest, LongestRegistrationFitsAndBadSizesAreRefused) {
    const auto device = credential();
    const Bytes publicKey = publicKeyOf(device);
    auto s = subject();
    s.apnsToken = std::string(200, 'e');
    s.topic = std::string(128, 'T');
    const auto a = authorization(s);
    const Bytes statement = registrationStatement(a, routeBlock(1, 0, 1), publicKey);
    // 20 is the first label. The rest is 22 for the second label, 22 for the block, 8 for the
    // time, 32 for the nonce, 32 for the key, 201 and 129 for token and topic with their lengths,
    // and 1 for the environment: 447.
    EXPECT_EQ(statement.size(), 20u + 447u);
    EXPECT_TRUE(verifies(device.pushRegisterSignature(a), statement, publicKey));

    const auto good = subject();
    const std::string registration = coreBase64URLEncode(Bytes(16, 1));
    const std::string challenge = coreBase64URLEncode(Bytes(32, 2));
    // Valid base64url of the wrong size: 32 bytes stand where 16 belong, and the next line does
    // the reverse. The accepted call further down uses the same subject and texts, which ties
    // these refusals to the sizes.
    EXPECT_TRUE(refused([&] { device.pushChallengeSignature(good, challenge, challenge); }));
    EXPECT_TRUE(refused([&] { device.pushChallengeSignature(good, registration, registration); }));
    EXPECT_TRUE(
        refused([&] { device.pushChallengeSignature(good, registration + "=", challenge); }));
    EXPECT_FALSE(refused([&] { device.pushChallengeSignature(good, registration, challenge); }));
    EXPECT_TRUE(refused([&] { device.pushRevokeSignature(good, 5, Bytes(31, 1)); }));
    EXPECT_TRUE(refused([&] { device.pushRevokeSignature(good, 0, kNonce); }));
    // A copy, so that shortening the secret to 31 bytes leaves `device` intact.
    CoreDeviceCredential shortSecret = device;
    shortSecret.keyPair.privateKey.resize(31);
    EXPECT_TRUE(refused([&] { shortSecret.pushReceiverKey(); }));
    EXPECT_TRUE(refused([&] { shortSecret.pushRegisterSignature(authorization()); }));
}

// Each side combines its own private key with the other's public key and must reach the same 32
// bytes. Both calls pass the host's identity first and the receiver's second.
TEST(PushStatementsTest, PushKeyIsTheOneTheHostDerives) {
    const auto device = credential();
    const CoreDeviceCredential host{NoiseKeyPair(Bytes(32, 0x21))};
    const CoreIdentity hostID(std::array<std::uint8_t, 16>{1, 2, 3});
    const CoreIdentity receiver(std::array<std::uint8_t, 16>{4, 5, 6});
    const Bytes onDevice = device.pushKey(hostID, host.keyPair.publicKey, receiver);
    EXPECT_EQ(onDevice.size(), 32u);
    EXPECT_EQ(onDevice, host.pushKey(hostID, device.keyPair.publicKey, receiver));
    EXPECT_TRUE(refused([&] { device.pushKey(hostID, Bytes(32, 0), receiver); }));
    EXPECT_TRUE(refused([&] { device.pushKey(hostID, Bytes(31, 9), receiver); }));
}

} // namespace
} // namespace pelko
