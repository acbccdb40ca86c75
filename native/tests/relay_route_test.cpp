/*
 * Checks the relay route derivation and the recovery link rule through their C entry points. The
 * route is rebuilt here with libsodium's SHA-256 and compared with the library's result, so a
 * change of label, byte order or length shows as a mismatch. The link rule is run from a table of
 * inputs and expected links, then with inputs just past their ranges. Both entry points return 0
 * on success and 1 on a refusal.
 */
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/egress.h>
#include <pelko/recovery.h>
#include <sodium.h>
#include <string>

namespace {

// The route computed from its definition, written out byte by byte.
std::array<uint8_t, 16> expectedRoute(const std::array<uint8_t, 32>& key, uint32_t epoch) {
    // The hashed input is 20 label bytes, 1 fixed byte, 4 epoch bytes and 32 key bytes, 57 in all.
    // Zero bytes count too, so epoch 0 still adds four.
    std::string input = "pelko-relay-route-v2";
    input.push_back('\x02');
    input.push_back(static_cast<char>(epoch >> 24));
    input.push_back(static_cast<char>(epoch >> 16));
    input.push_back(static_cast<char>(epoch >> 8));
    input.push_back(static_cast<char>(epoch));
    input.append(reinterpret_cast<const char*>(key.data()), key.size());
    EXPECT_EQ(input.size(), 57u);
    uint8_t digest[32];
    crypto_hash_sha256(digest, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    std::array<uint8_t, 16> route{};
    std::memcpy(route.data(), digest, 16);
    return route;
}

TEST(RelayRouteV2, DerivesFromLabelEpochAndKey) {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint32_t epoch : {0u, 1u, 0x01020304u, 0xffffffffu}) {
        std::array<uint8_t, 16> route{};
        ASSERT_EQ(pelko_relay_route_v2(key.data(), epoch, route.data()), 0u);
        EXPECT_EQ(route, expectedRoute(key, epoch)) << epoch;
    }
    // These epochs are byte reversals of each other: 00 00 00 01 and 01 00 00 00.
    std::array<uint8_t, 16> a{}, b{};
    ASSERT_EQ(pelko_relay_route_v2(key.data(), 1, a.data()), 0u);
    ASSERT_EQ(pelko_relay_route_v2(key.data(), 0x01000000u, b.data()), 0u);
    EXPECT_NE(a, b); // the epoch is read most significant byte first
}

TEST(RelayRouteV2, RefusesNullAndOverlap) {
    std::array<uint8_t, 48> buffer{};
    EXPECT_EQ(pelko_relay_route_v2(nullptr, 0, buffer.data()), 1u);
    EXPECT_EQ(pelko_relay_route_v2(buffer.data(), 0, nullptr), 1u);
    // This output would cover bytes 16 to 31, inside the 32-byte key. Starting at 32 it only
    // touches the key's end, which is accepted.
    EXPECT_EQ(pelko_relay_route_v2(buffer.data(), 0, buffer.data() + 16), 1u);
    EXPECT_EQ(pelko_relay_route_v2(buffer.data(), 0, buffer.data() + 32), 0u);
}

TEST(RecoveryLink, Rule) {
    enum : uint32_t { connecting, online, reconnecting, offline };
    struct Row {
        uint32_t phase, path;
        uint64_t wait;
        uint32_t previous, seen, link;
    };
    // In phase 1 a wait of 2000 gives offline and 1999 does not. The two rows with 1999 differ
    // only in seen, which decides between reconnecting and connecting.
    const Row rows[] = {
        {3, 0, 0, offline, 0, online}, // online phase wins over everything
        {3, 1, 99999, connecting, 1, online},
        {4, 1, 0, connecting, 1, offline},      // blocked
        {2, 0, 0, connecting, 1, offline},      // no path
        {1, 1, 2000, reconnecting, 1, offline}, // a long wait
        {1, 1, 1999, online, 1, reconnecting},
        {1, 1, 1999, online, 0, connecting},
        {2, 1, 5000, online, 1, reconnecting}, // the wait counts only while waiting
        {0, 1, 0, connecting, 0, connecting},
        {2, 1, 0, offline, 1, offline}, // offline stays offline
    };
    for (const auto& row : rows) {
        // 99 is no link value, so a call that succeeds without writing its output fails the
        // comparison.
        uint32_t out = 99;
        ASSERT_EQ(pelko_recovery_link(row.phase, row.path, row.wait, row.previous, row.seen, &out),
                  0u);
        EXPECT_EQ(out, row.link) << row.phase << "/" << row.path << "/" << row.wait << "/"
                                 << row.previous << "/" << row.seen;
    }
}

TEST(RecoveryLink, RefusesOutOfRangeInputs) {
    uint32_t out = 99;
    // Each call puts one argument a step past its range; the check for 99 below shows that a
    // refusal leaves the output untouched.
    EXPECT_EQ(pelko_recovery_link(5, 1, 0, 0, 0, &out), 1u);
    EXPECT_EQ(pelko_recovery_link(0, 2, 0, 0, 0, &out), 1u);
    EXPECT_EQ(pelko_recovery_link(0, 1, 0, 4, 0, &out), 1u);
    EXPECT_EQ(pelko_recovery_link(0, 1, 0, 0, 2, &out), 1u);
    EXPECT_EQ(out, 99u);
    EXPECT_EQ(pelko_recovery_link(0, 1, 0, 0, 0, nullptr), 1u);
}

} // namespace
