/*
 * Checks the device key and the three signatures a push receiver makes: register, own and revoke.
 * The tests build each signed statement byte by byte, have the library sign the same fields, and
 * verify the signature over their own bytes with libsodium, so a change in field order, width or
 * label shows up as a failed verification. Route supplies the route fields in two layouts, one for
 * passing to the library and one for the statements. The fixture derives the public key once from
 * a fixed secret, and verification depends on it.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/push.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}
// Writes the lowest bytes of v with the most significant first: 99 in 8 bytes becomes seven zeros
// and then 0x63.
void putBe(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Route {
    std::uint8_t route[16];
    std::uint32_t epoch = 0;
    std::uint8_t version = 1;
    std::uint8_t region = 0;

    // The 22-byte form the library takes: route at 0, epoch at 16 in the machine's own byte order,
    // version at 20, region at 21. It must not be used in a signed statement, where block() has
    // another order.
    Bytes record() const {
        Bytes r(route, route + 16);
        r.resize(22);
        std::memcpy(r.data() + 16, &epoch, 4);
        r[20] = version;
        r[21] = region;
        return r;
    }
    // The 22-byte form inside signed statements: version, epoch, route, region. The epoch is
    // big-endian here, so 7 is written as 00 00 00 07 on any machine.
    Bytes block() const {
        Bytes b = {version};
        putBe(b, epoch, 4);
        b.insert(b.end(), route, route + 16);
        b.push_back(region);
        return b;
    }
};

class PushReceiverTest : public ::testing::Test {
  protected:
    // The secret must be filled before the device key is derived from it. The route bytes run from
    // 0xa0 to 0xaf, all different, so a shifted or reordered route cannot go unnoticed.
    PushReceiverTest() {
        std::memset(secret, 0x42, 32);
        std::memset(nonce, 0x17, 32);
        for (int i = 0; i < 16; ++i)
            route.route[i] = static_cast<std::uint8_t>(0xa0 + i);
        pelko_push_receiver_device_key(secret, publicKey);
    }

    // The bare statement without the wrapper label. Token and topic each follow a one-byte length,
    // which is wide enough because the accepted maximums are 200 and 128.
    Bytes registration(std::uint64_t time, const std::string& token, const std::string& topic,
                       std::uint8_t environment) const {
        Bytes s;
        put(s, "pelko-push-register-v3");
        const Bytes block = route.block();
        s.insert(s.end(), block.begin(), block.end());
        putBe(s, time, 8);
        s.insert(s.end(), nonce, nonce + 32);
        s.insert(s.end(), publicKey, publicKey + 32);
        s.push_back(static_cast<std::uint8_t>(token.size()));
        put(s, token);
        s.push_back(static_cast<std::uint8_t>(topic.size()));
        put(s, topic);
        s.push_back(environment);
        return s;
    }

    // Takes the environment as 32 bits, wider than its byte in the statement, and passes it on
    // unchecked so that the library's own limits are tested.
    pelko_status signRegister(std::uint64_t time, const std::string& token,
                              const std::string& topic, std::uint32_t environment,
                              std::uint8_t* signature) const {
        const Bytes r = route.record();
        return pelko_push_receiver_sign_register(
            secret, r.data(), time, nonce, reinterpret_cast<const std::uint8_t*>(token.data()),
            token.size(), reinterpret_cast<const std::uint8_t*>(topic.data()), topic.size(),
            environment, signature);
    }

    bool verifies(const std::uint8_t* signature, const Bytes& message) const {
        return crypto_sign_verify_detached(signature, message.data(), message.size(), publicKey) ==
               0;
    }

    std::uint8_t secret[32];
    std::uint8_t nonce[32];
    std::uint8_t publicKey[32];
    Route route;
    const std::string token = std::string(64, 'a');
    const std::string topic = "sh.pelko.app";
};

TEST_F(PushReceiverTest, DeviceKeyComesFromTheSeedOfTheSecret) {
    std::uint8_t seed[32], pk[32], sk[64];
    // The label has 33 characters; the count passed below leaves out the terminating zero. The
    // HMAC result is the Ed25519 seed, so the same secret gives the same key pair each time.
    const char label[] = "pelko-push-receiver-device-key-v1";
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, secret, 32);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const std::uint8_t*>(label), 33);
    crypto_auth_hmacsha256_final(&state, seed);
    crypto_sign_seed_keypair(pk, sk, seed);
    EXPECT_EQ(std::memcmp(pk, publicKey, 32), 0);
    std::uint8_t again[32];
    ASSERT_EQ(pelko_push_receiver_device_key(secret, again), PELKO_OK);
    EXPECT_EQ(std::memcmp(again, publicKey, 32), 0);
    std::uint8_t other[32], otherSecret[32];
    std::memset(otherSecret, 0x43, 32);
    ASSERT_EQ(pelko_push_receiver_device_key(otherSecret, other), PELKO_OK);
    EXPECT_NE(std::memcmp(other, publicKey, 32), 0);
    EXPECT_EQ(pelko_push_receiver_device_key(secret, nullptr), PELKO_BAD_ARGUMENT);
    // Output on top of the secret is refused, as it would replace the secret with the public key.
    EXPECT_EQ(pelko_push_receiver_device_key(secret, secret), PELKO_BAD_ARGUMENT);
}

TEST_F(PushReceiverTest, SignsTheWrappedRegistrationStatement) {
    std::uint8_t signature[64];
    ASSERT_EQ(signRegister(1'700'000'000'000, token, topic, 1, signature), PELKO_OK);
    Bytes wrapped;
    put(wrapped, "pelko-push-device-v3");
    const Bytes bare = registration(1'700'000'000'000, token, topic, 1);
    // The fixed part is 119: label 22, block 22, time 8, nonce 32, public key 32, two length bytes
    // and the environment. With a 64-byte token and 12-byte topic the total is 195.
    EXPECT_EQ(bare.size(), 119u + 64 + topic.size());
    wrapped.insert(wrapped.end(), bare.begin(), bare.end());
    EXPECT_TRUE(verifies(signature, wrapped));
    // The signature covers the 20-byte wrapper label as well, so it cannot pass as a signature
    // over the bare statement.
    EXPECT_FALSE(verifies(signature, bare));
    Bytes changed = wrapped;
    // Wrapper and inner label take 42 bytes and version and epoch 5 more, so byte 50 is the fourth
    // byte of the route.
    changed[50] ^= 1;
    EXPECT_FALSE(verifies(signature, changed));
}

TEST_F(PushReceiverTest, TheLongestRegistrationFitsWithItsWrapper) {
    const std::string longToken(200, 'f'), longTopic(128, 'T');
    std::uint8_t signature[64];
    ASSERT_EQ(signRegister(7, longToken, longTopic, 0, signature), PELKO_OK);
    Bytes wrapped;
    put(wrapped, "pelko-push-device-v3");
    const Bytes bare = registration(7, longToken, longTopic, 0);
    // 119 + 200 + 128 = 447, and the wrapper makes it 467 bytes to sign.
    ASSERT_EQ(bare.size(), 447u);
    wrapped.insert(wrapped.end(), bare.begin(), bare.end());
    EXPECT_TRUE(verifies(signature, wrapped));
}

TEST_F(PushReceiverTest, RefusesRegistrationFieldsOutsideTheRules) {
    // Times run from 1 to 2^53 - 1, the range in which a double still holds each integer exactly.
    // Tokens are lower-case hex of even length, and a topic needs 1 to 128 characters and may not
    // contain a slash.
    struct Row {
        const char* name;
        std::uint64_t time;
        std::string token, topic;
        std::uint32_t environment;
        pelko_status status;
    } rows[] = {
        {"time 0", 0, token, topic, 1, PELKO_BAD_ARGUMENT},
        {"time 2^53", 1ull << 53, token, topic, 1, PELKO_BAD_ARGUMENT},
        {"time 2^53 - 1", (1ull << 53) - 1, token, topic, 1, PELKO_OK},
        {"token of 63", 5, std::string(63, 'a'), topic, 1, PELKO_BAD_ARGUMENT},
        {"token of 201", 5, std::string(201, 'a'), topic, 1, PELKO_BAD_ARGUMENT},
        {"odd token", 5, std::string(65, 'a'), topic, 1, PELKO_BAD_ARGUMENT},
        {"upper-case token", 5, "A" + std::string(63, 'a'), topic, 1, PELKO_BAD_ARGUMENT},
        {"token not hex", 5, "g" + std::string(63, 'a'), topic, 1, PELKO_BAD_ARGUMENT},
        {"topic with /", 5, token, "sh/pelko", 1, PELKO_BAD_ARGUMENT},
        {"topic of 129", 5, token, std::string(129, 't'), 1, PELKO_BAD_ARGUMENT},
        {"empty topic", 5, token, "", 1, PELKO_BAD_ARGUMENT},
        {"topic of 128", 5, token, std::string(128, '-'), 1, PELKO_OK},
        {"environment 2", 5, token, topic, 2, PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::uint8_t signature[64];
        EXPECT_EQ(signRegister(row.time, row.token, row.topic, row.environment, signature),
                  row.status);
    }
}

TEST_F(PushReceiverTest, BindsEveryStatementToTheRouteBlock) {
    // Version 1 goes only with epoch 0, while version 2 takes 7 as well as 0. Versions 0 and 3 and
    // region 2 are refused. Both signing calls must judge a route alike.
    struct Row {
        std::uint8_t version;
        std::uint32_t epoch;
        std::uint8_t region;
        pelko_status status;
    } rows[] = {
        {1, 0, 0, PELKO_OK},           {2, 7, 1, PELKO_OK},           {2, 0, 0, PELKO_OK},
        {1, 7, 0, PELKO_BAD_ARGUMENT}, {3, 0, 0, PELKO_BAD_ARGUMENT}, {0, 0, 0, PELKO_BAD_ARGUMENT},
        {1, 0, 2, PELKO_BAD_ARGUMENT},
    };
    std::uint8_t registrationID[16], challenge[32];
    std::memset(registrationID, 0x09, 16);
    std::memset(challenge, 0x0c, 32);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.version) << " " << row.epoch);
        // Changes the fixture's route in place. Each test gets a fresh fixture, so this does not
        // reach the others.
        route.version = row.version, route.epoch = row.epoch, route.region = row.region;
        const Bytes r = route.record();
        std::uint8_t own[64], revoke[64];
        EXPECT_EQ(pelko_push_receiver_sign_own(secret, r.data(), registrationID, challenge, own),
                  row.status);
        EXPECT_EQ(pelko_push_receiver_sign_revoke(secret, r.data(), 99, nonce, revoke), row.status);
        if (row.status != PELKO_OK)
            continue;
        Bytes ownStatement;
        put(ownStatement, "pelko-push-own-v3");
        const Bytes block = route.block();
        ownStatement.insert(ownStatement.end(), block.begin(), block.end());
        ownStatement.insert(ownStatement.end(), registrationID, registrationID + 16);
        ownStatement.insert(ownStatement.end(), challenge, challenge + 32);
        // Label 17, block 22, registration id 16 and challenge 32 add up to 87.
        ASSERT_EQ(ownStatement.size(), 87u);
        EXPECT_TRUE(verifies(own, ownStatement));
        Bytes revokeStatement;
        put(revokeStatement, "pelko-push-revoke-v3");
        revokeStatement.insert(revokeStatement.end(), block.begin(), block.end());
        // A single zero byte stands between the block and the public key; without it the total
        // would be 114 and verification would fail.
        revokeStatement.push_back(0);
        revokeStatement.insert(revokeStatement.end(), publicKey, publicKey + 32);
        putBe(revokeStatement, 99, 8);
        revokeStatement.insert(revokeStatement.end(), nonce, nonce + 32);
        ASSERT_EQ(revokeStatement.size(), 115u);
        EXPECT_TRUE(verifies(revoke, revokeStatement));
        // After the 20-byte label, version and epoch, the route starts at 25, so byte 30 lies
        // within it. The signature is therefore tied to the route.
        revokeStatement[30] ^= 0x40;
        EXPECT_FALSE(verifies(revoke, revokeStatement));
    }
}

TEST_F(PushReceiverTest, RefusesMissingPointersOverlapsAndBadRevokeTimes) {
    const Bytes r = route.record();
    std::uint8_t signature[64];
    EXPECT_EQ(pelko_push_receiver_sign_revoke(secret, r.data(), 0, nonce, signature),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_push_receiver_sign_revoke(secret, nullptr, 5, nonce, signature),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_push_receiver_sign_own(secret, r.data(), nullptr, nonce, signature),
              PELKO_BAD_ARGUMENT);
    // The length of 64 would be valid for a token, so it is the missing pointer that gets refused.
    EXPECT_EQ(pelko_push_receiver_sign_register(secret, r.data(), 5, nonce, nullptr, 64,
                                                reinterpret_cast<const std::uint8_t*>("a"), 1, 0,
                                                signature),
              PELKO_BAD_ARGUMENT);
    std::uint8_t shared[96];
    std::memcpy(shared, nonce, 32);
    // The nonce fills bytes 0 to 31 and the signature would fill 16 to 79. They share 16 bytes, so
    // a partial overlap is refused as well.
    EXPECT_EQ(pelko_push_receiver_sign_revoke(secret, r.data(), 5, shared, shared + 16),
              PELKO_BAD_ARGUMENT);
}

} // namespace
