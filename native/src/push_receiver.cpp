// The push receiver's Ed25519 device key, derived from the device secret, and the three
// statements it signs, each bound to the relay route of the host it concerns.

#include "push_internal.h"

#include <cstddef>
#include <pelko/push.h>
#include <sodium.h>

namespace pelko::native {
namespace {

// Derives an Ed25519 key pair from a 32-byte device secret and signs three kinds of statement with
// it. Each signing call checks its arguments, collects label, route block and fields in a
// Statement, derives the key, signs, and wipes the secret key before returning. No state outlives
// a call, so the key is derived afresh each time. The order of the put calls is the signed format:
// moving one changes the bytes that a signature covers.
constexpr std::uint8_t kDeviceKeyLabel[] = "pelko-push-receiver-device-key-v1";
constexpr std::uint8_t kRegisterLabel[] = "pelko-push-register-v3";
constexpr std::uint8_t kDeviceLabel[] = "pelko-push-device-v3";
constexpr std::uint8_t kOwnLabel[] = "pelko-push-own-v3";
constexpr std::uint8_t kRevokeLabel[] = "pelko-push-revoke-v3";

// The longest statement is a register with a 200-byte token and a 128-byte topic: 42 bytes of
// labels, 22 of route, 8 of time, 64 of nonce and key, 330 of token and topic with their length
// bytes, and 1 of environment, 467 in all.
constexpr std::size_t kStatementMax = 512;
constexpr std::uint64_t kTimeMax = (std::uint64_t{1} << 53) - 1;
// Both maxima must stay at 255 or below, because the register statement stores each length in one
// byte.
constexpr std::size_t kTokenMin = 64, kTokenMax = 200, kTopicMax = 128;

// The bare 32 and 64 in the array sizes and overlap checks below rely on these libsodium sizes.
static_assert(crypto_sign_SEEDBYTES == 32 && crypto_sign_PUBLICKEYBYTES == 32 &&
              crypto_sign_BYTES == 64);

// The device key pair from the secret; the seed is wiped here, the secret key by the caller.
void deviceKeyPair(const std::uint8_t* secret, std::uint8_t pk[32], std::uint8_t sk[64]) {
    std::uint8_t seed[32];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, secret, 32);
    // The minus one leaves the terminating NUL out of the MAC; the statement labels are cut the
    // same way.
    crypto_auth_hmacsha256_update(&state, kDeviceKeyLabel, sizeof kDeviceKeyLabel - 1);
    crypto_auth_hmacsha256_final(&state, seed);
    crypto_sign_seed_keypair(pk, sk, seed);
    sodium_memzero(seed, sizeof seed);
    // The HMAC state was keyed with the secret, so it is wiped along with the seed.
    sodium_memzero(&state, sizeof state);
}

// A statement in the making; any write past the buffer marks it failed.
struct Statement {
    std::uint8_t bytes[kStatementMax];
    std::size_t length = 0;
    bool ok = true;

    void put(const std::uint8_t* data, std::size_t size) {
        // Subtracting from the maximum cannot wrap, since length stays at or below 512. At length
        // 500 a put of 13 bytes fails, and later puts are then dropped even if they would fit, so
        // no statement with a gap gets signed.
        if (!ok || size > kStatementMax - length) {
            ok = false;
            return;
        }
        // An empty put may come with a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (size > 0)
            std::memcpy(bytes + length, data, size);
        length += size;
    }
    void byte(std::uint8_t b) { put(&b, 1); }
    void be32(std::uint32_t v) {
        std::uint8_t b[4];
        storeBe32(b, v);
        put(b, 4);
    }
    void be64(std::uint64_t v) {
        std::uint8_t b[8];
        storeBe64(b, v);
        put(b, 8);
    }
};

// The route block of a 22-byte route record: false when its version or region is unknown, or
// a legacy route names an epoch.
bool putRoute(Statement& s, const std::uint8_t* route) {
    std::uint32_t epoch;
    // Copying lets the record sit at any alignment. The epoch is read in the machine's own byte
    // order and encoded again by be32.
    std::memcpy(&epoch, route + 16, 4);
    const std::uint8_t version = route[20];
    const std::uint8_t region = route[21];
    if ((version != 1 && version != 2) || region > 1 || (version == 1 && epoch != 0))
        return false;
    // Nothing is written until the checks have passed. The statement puts version and epoch ahead
    // of the 16 route bytes, while the record holds those 16 bytes first.
    s.byte(version);
    s.be32(epoch);
    s.put(route, 16);
    s.byte(region);
    return true;
}

// Zero is refused, so a time left unset cannot be signed.
bool timeOk(std::uint64_t time) {
    return time >= 1 && time <= kTimeMax;
}

// The length must be even, as two hex digits make a byte: 64 and 66 pass, 65 does not.
bool tokenOk(const std::uint8_t* token, std::size_t length) {
    if (length < kTokenMin || length > kTokenMax || length % 2 != 0)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (lowerHexDigit(token[i]) < 0)
            return false;
    return true;
}

// Plain ASCII ranges keep the result independent of the locale; an underscore or a space is
// refused.
bool topicOk(const std::uint8_t* topic, std::size_t length) {
    if (length < 1 || length > kTopicMax)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = topic[i];
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

// The callers ignore overflow while they build, so this is where a failed Statement turns into an
// error, with the signature buffer left untouched.
pelko_status sign(const Statement& s, const std::uint8_t* sk, std::uint8_t* signature) {
    if (!s.ok)
        return PELKO_BAD_ARGUMENT;
    crypto_sign_detached(signature, nullptr, s.bytes, s.length, sk);
    return PELKO_OK;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_push_receiver_device_key(const uint8_t* secret, uint8_t* public_key) {
    if (secret == nullptr || public_key == nullptr || overlaps(secret, 32, public_key, 32))
        return PELKO_BAD_ARGUMENT;
    // The key derivation yields both halves, so the secret half needs a buffer here, if just to be
    // wiped.
    std::uint8_t sk[crypto_sign_SECRETKEYBYTES];
    deviceKeyPair(secret, public_key, sk);
    sodium_memzero(sk, sizeof sk);
    return PELKO_OK;
}

extern "C" pelko_status
pelko_push_receiver_sign_register(const uint8_t* secret, const uint8_t* route, uint64_t time,
                                  const uint8_t* nonce, const uint8_t* token, size_t token_length,
                                  const uint8_t* topic, size_t topic_length, uint32_t environment,
                                  uint8_t* signature) {
    if (secret == nullptr || route == nullptr || nonce == nullptr || signature == nullptr ||
        !range_ok(token, token_length) || !range_ok(topic, topic_length))
        return PELKO_BAD_ARGUMENT;
    // The signature may not share memory with any input, so writing it cannot alter what the
    // caller passed in.
    if (!clear_of(signature, 64,
                  {{secret, 32},
                   {route, PELKO_PUSH_ROUTE_SIZE},
                   {nonce, 32},
                   {token, token_length},
                   {topic, topic_length}}))
        return PELKO_BAD_ARGUMENT;
    // These limits must hold before the casts to one byte below, which would otherwise cut a
    // larger value short without notice.
    if (!timeOk(time) || !tokenOk(token, token_length) || !topicOk(topic, topic_length) ||
        environment > 1)
        return PELKO_BAD_ARGUMENT;
    Statement s;
    // This statement opens with two labels, the device one first; the own and revoke statements
    // carry one each.
    s.put(kDeviceLabel, sizeof kDeviceLabel - 1);
    s.put(kRegisterLabel, sizeof kRegisterLabel - 1);
    if (!putRoute(s, route))
        return PELKO_BAD_ARGUMENT;
    // Deriving the key after the last early return means that no refusal path has a secret key to
    // wipe.
    std::uint8_t pk[32], sk[crypto_sign_SECRETKEYBYTES];
    deviceKeyPair(secret, pk, sk);
    s.be64(time);
    s.put(nonce, 32);
    s.put(pk, 32);
    // The length byte fixes where the token ends, so bytes cannot shift between token and topic
    // and still give the same statement.
    s.byte(static_cast<std::uint8_t>(token_length));
    s.put(token, token_length);
    s.byte(static_cast<std::uint8_t>(topic_length));
    s.put(topic, topic_length);
    s.byte(static_cast<std::uint8_t>(environment));
    const pelko_status status = sign(s, sk, signature);
    // The wipe comes before the status is returned, so it also runs when sign() refuses.
    sodium_memzero(sk, sizeof sk);
    return status;
}

// The signed bytes hold the registration and the challenge but not the public key, unlike the
// other two statements. All fields have fixed sizes, so none needs a length byte: 17 + 22 + 16 +
// 32 makes 87 bytes.
extern "C" pelko_status pelko_push_receiver_sign_own(const uint8_t* secret, const uint8_t* route,
                                                     const uint8_t* registration,
                                                     const uint8_t* challenge, uint8_t* signature) {
    if (secret == nullptr || route == nullptr || registration == nullptr || challenge == nullptr ||
        signature == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (!clear_of(
            signature, 64,
            {{secret, 32}, {route, PELKO_PUSH_ROUTE_SIZE}, {registration, 16}, {challenge, 32}}))
        return PELKO_BAD_ARGUMENT;
    Statement s;
    s.put(kOwnLabel, sizeof kOwnLabel - 1);
    if (!putRoute(s, route))
        return PELKO_BAD_ARGUMENT;
    s.put(registration, 16);
    s.put(challenge, 32);
    std::uint8_t pk[32], sk[crypto_sign_SECRETKEYBYTES];
    deviceKeyPair(secret, pk, sk);
    const pelko_status status = sign(s, sk, signature);
    sodium_memzero(sk, sizeof sk);
    return status;
}

extern "C" pelko_status pelko_push_receiver_sign_revoke(const uint8_t* secret, const uint8_t* route,
                                                        uint64_t issued, const uint8_t* nonce,
                                                        uint8_t* signature) {
    if (secret == nullptr || route == nullptr || nonce == nullptr || signature == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (!clear_of(signature, 64, {{secret, 32}, {route, PELKO_PUSH_ROUTE_SIZE}, {nonce, 32}}))
        return PELKO_BAD_ARGUMENT;
    if (!timeOk(issued))
        return PELKO_BAD_ARGUMENT;
    Statement s;
    s.put(kRevokeLabel, sizeof kRevokeLabel - 1);
    if (!putRoute(s, route))
        return PELKO_BAD_ARGUMENT;
    std::uint8_t pk[32], sk[crypto_sign_SECRETKEYBYTES];
    deviceKeyPair(secret, pk, sk);
    // This fixed byte comes from no argument, yet it is part of what is signed.
    s.byte(0);
    // Here the key goes before the time and nonce, whereas register puts it after them.
    s.put(pk, 32);
    s.be64(issued);
    s.put(nonce, 32);
    const pelko_status status = sign(s, sk, signature);
    sodium_memzero(sk, sizeof sk);
    return status;
}
