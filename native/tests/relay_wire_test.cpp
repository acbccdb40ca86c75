// The relay's batch body records and the pairing key.
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/egress.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds bytes that pass as a relay frame without any encryption: byte 0 is the format byte, bytes
// 9 to 16 are zeroed, and the tag fills the rest so that frames can be told apart. The length must
// be at least 17, because those offsets are written without a check.
Bytes relayWireFrame(std::size_t length, std::uint8_t tag) {
    Bytes f(length, tag);
    f[0] = 1;
    std::fill(f.begin() + 9, f.begin() + 17, 0);
    return f;
}

Bytes record(const Bytes& f) {
    Bytes r(f.size() + 4);
    // Starting at -1 tells an unwritten length from a written zero. A negative value is turned
    // into 0 below, since casting it to size_t would ask for an enormous resize.
    ptrdiff_t written = -1;
    EXPECT_EQ(pelko_relay_frame_record(f.data(), static_cast<ptrdiff_t>(f.size()), r.data(),
                                       static_cast<ptrdiff_t>(r.size()), &written),
              PELKO_OK);
    r.resize(static_cast<std::size_t>(written < 0 ? 0 : written));
    return r;
}

Bytes body(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const auto& f : frames) {
        const Bytes r = record(f);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Reads one frame out of a body with an output buffer of exactly the given capacity. The default
// capacity fits the largest frame the record tests accept, so only a test that passes a smaller
// one can meet the size refusal.
pelko_status frameAt(const Bytes& b, std::uint32_t index, Bytes* out = nullptr,
                     ptrdiff_t capacity = 262'144) {
    Bytes scratch(static_cast<std::size_t>(capacity));
    ptrdiff_t written = -1;
    const auto status = pelko_relay_body_frame(b.data(), static_cast<ptrdiff_t>(b.size()), index,
                                               scratch.data(), capacity, &written);
    if (out != nullptr)
        *out = Bytes(scratch.begin(), scratch.begin() + (written < 0 ? 0 : written));
    // Holds for refusals too: whatever the status, the call must replace the -1 with a length that
    // is not negative.
    EXPECT_GE(written, 0);
    return status;
}

TEST(RelayWire, RecordsPrefixTheirFrameWithItsLength) {
    // The prefix is four bytes, most significant first: 33 is 0x21, and 262,144 is 0x00040000.
    // These two lengths are also the smallest and largest accepted, as the 32 and 262,145 cases
    // below show.
    const Bytes small = record(relayWireFrame(33, 7));
    ASSERT_EQ(small.size(), 37u);
    EXPECT_EQ(Bytes(small.begin(), small.begin() + 4), (Bytes{0x00, 0x00, 0x00, 0x21}));
    EXPECT_EQ(Bytes(small.begin() + 4, small.end()), relayWireFrame(33, 7));
    const Bytes large = record(relayWireFrame(262'144, 7));
    ASSERT_EQ(large.size(), 262'148u);
    EXPECT_EQ(Bytes(large.begin(), large.begin() + 4), (Bytes{0x00, 0x04, 0x00, 0x00}));

    Bytes out(300);
    ptrdiff_t written = 99;
    Bytes notFrame = relayWireFrame(40, 7);
    notFrame[0] = 2;
    const Bytes f = relayWireFrame(40, 7);
    // A length is only ever claimed over bytes the test owns, so no range reaches `out`.
    const Bytes tooLong = relayWireFrame(262'145, 7);
    // A 40-byte frame needs 44 bytes of output, so 43 is one short. In the overlap case the output
    // begins at byte 20 of a frame that covers bytes 0 to 39.
    struct Case {
        const char* name;
        const std::uint8_t* frame;
        ptrdiff_t length;
        std::uint8_t* out;
        ptrdiff_t capacity;
        pelko_status status;
    } cases[] = {
        {"32 bytes", f.data(), 32, out.data(), 300, PELKO_MALFORMED},
        {"262,145 bytes", tooLong.data(), 262'145, out.data(), 300, PELKO_MALFORMED},
        {"not a relay frame", notFrame.data(), 40, out.data(), 300, PELKO_MALFORMED},
        {"one byte short", f.data(), 40, out.data(), 43, PELKO_OUTPUT_TOO_SMALL},
        {"a null frame", nullptr, 40, out.data(), 300, PELKO_BAD_ARGUMENT},
        {"a null output", f.data(), 40, nullptr, 300, PELKO_BAD_ARGUMENT},
        {"frame and output overlap", out.data(), 40, out.data() + 20, 100, PELKO_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        written = 99;
        EXPECT_EQ(pelko_relay_frame_record(c.frame, c.length, c.out, c.capacity, &written),
                  c.status)
            << c.name;
        // 44 is the length a successful call would report for the 40-byte frame, so a refused call
        // must not leave it behind.
        EXPECT_NE(written, 44) << c.name;
    }
    EXPECT_EQ(pelko_relay_frame_record(f.data(), 40, out.data(), 300, nullptr), PELKO_BAD_ARGUMENT);
}

TEST(RelayWire, EveryIndexOfABodyIsCheckedAgainstTheWholeBody) {
    const std::vector<Bytes> frames = {relayWireFrame(33, 1), relayWireFrame(300, 2),
                                       relayWireFrame(64, 3)};
    const Bytes three = body(frames);
    for (std::uint32_t i = 0; i < 3; ++i) {
        Bytes got;
        ASSERT_EQ(frameAt(three, i, &got), PELKO_OK);
        EXPECT_EQ(got, frames[i]) << i;
    }
    // Starts with one byte in it, so being empty afterwards proves that the call's result replaced
    // it.
    Bytes end{1};
    // An index equal to the number of records succeeds with no bytes, which lets a reader loop
    // until it gets an empty frame. One step further is an error.
    EXPECT_EQ(frameAt(three, 3, &end), PELKO_OK);
    EXPECT_TRUE(end.empty());
    EXPECT_EQ(frameAt(three, 4), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(frameAt(three, 1, nullptr, 299), PELKO_OUTPUT_TOO_SMALL);

    Bytes cut = three;
    cut.pop_back();
    Bytes thirtyTwo = three;
    // The records take 37, 304 and 68 bytes, so the last one starts at 341 and the low byte of its
    // length is at 344. Its frame starts at 345, the byte changed below.
    thirtyTwo[37 + 304 + 3] = 32; // the last record's length
    Bytes badFrame = three;
    badFrame[37 + 304 + 4] = 2; // the last frame's format byte
    Bytes trailing = three;
    trailing.insert(trailing.end(), {0, 0, 0});
    Bytes many;
    for (int i = 0; i < 257; ++i) {
        const Bytes r = record(relayWireFrame(33, static_cast<std::uint8_t>(i)));
        many.insert(many.end(), r.begin(), r.end());
    }
    ASSERT_EQ(many.size(), 9'509u);
    // Dropping one 37-byte record leaves 256, the most a body may hold. Index 255 is then the last
    // frame and index 256 the empty end.
    Bytes most(many.begin(), many.end() - 37);
    EXPECT_EQ(frameAt(most, 255), PELKO_OK);
    EXPECT_EQ(frameAt(most, 256), PELKO_OK);
    struct Case {
        const char* name;
        Bytes body;
        pelko_status status;
    } cases[] = {
        {"the last record cut short", cut, PELKO_MALFORMED},
        {"a record length of 32", thirtyTwo, PELKO_MALFORMED},
        {"a frame that does not parse", badFrame, PELKO_MALFORMED},
        {"three bytes after the last record", trailing, PELKO_MALFORMED},
        {"an empty body", Bytes{}, PELKO_MALFORMED},
        {"257 records", many, PELKO_OVER_LIMIT},
    };
    for (const auto& c : cases) {
        // Index 0 must fail as well, although in several of these bodies the first record is
        // intact: no frame is handed out from a body that is bad further on.
        for (std::uint32_t index : {0u, 1u, 2u, 3u})
            EXPECT_EQ(frameAt(c.body, index), c.status) << c.name << " at " << index;
    }
    // The body is good and holds three records, yet 257 gets a different status from index 4
    // above.
    EXPECT_EQ(frameAt(three, 257), PELKO_MALFORMED);
    Bytes out(300);
    ptrdiff_t written = 0;
    EXPECT_EQ(pelko_relay_body_frame(three.data(), static_cast<ptrdiff_t>(three.size()), 0,
                                     const_cast<std::uint8_t*>(three.data()) + 10, 100, &written),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_relay_body_frame(three.data(), static_cast<ptrdiff_t>(three.size()), 0,
                                     out.data(), 300, nullptr),
              PELKO_BAD_ARGUMENT);
}

// HKDF-SHA-256 (RFC 5869) computed here from libsodium's HMAC-SHA-256.
Bytes hkdf(const Bytes& salt, const Bytes& ikm, const std::string& info, std::size_t length) {
    std::uint8_t prk[32];
    crypto_auth_hmacsha256_state state;
    // An empty vector may return a null data pointer, so a real address is passed together with a
    // length of zero.
    const std::uint8_t none = 0; // an empty salt is an HMAC key of no bytes
    crypto_auth_hmacsha256_init(&state, salt.empty() ? &none : salt.data(), salt.size());
    crypto_auth_hmacsha256_update(&state, ikm.data(), ikm.size());
    crypto_auth_hmacsha256_final(&state, prk);
    Bytes out, previous;
    // Each block is the HMAC of the previous block, the info and a counter starting at 1. For 42
    // bytes two blocks are made and the 64 bytes are cut to 42. The counter is one byte, so the
    // length must not exceed 255 blocks, or 8,160 bytes.
    for (std::uint8_t counter = 1; out.size() < length; ++counter) {
        crypto_auth_hmacsha256_init(&state, prk, sizeof prk);
        if (!previous.empty())
            crypto_auth_hmacsha256_update(&state, previous.data(), previous.size());
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const std::uint8_t*>(info.data()),
                                      info.size());
        crypto_auth_hmacsha256_update(&state, &counter, 1);
        previous.resize(32);
        crypto_auth_hmacsha256_final(&state, previous.data());
        out.insert(out.end(), previous.begin(), previous.end());
    }
    out.resize(length);
    return out;
}

TEST(RelayWire, ThePairingKeyIsHkdfOfTheSecretUnderThePairingLabel) {
    // The helper against RFC 5869's third test case (empty salt and info).
    const Bytes rfc = hkdf({}, Bytes(22, 0x0b), "", 42);
    EXPECT_EQ(rfc[0], 0x8d);
    EXPECT_EQ(rfc[1], 0xa4);
    // Byte 41 lies in the second block, so it also checks the chaining and the counter, which the
    // first two bytes cannot.
    EXPECT_EQ(rfc[41], 0xc8);
    EXPECT_EQ(std::string(PELKO_RELAY_PAIR_LABEL), "pelko-relay-pair-v1");
    EXPECT_EQ(std::string(PELKO_RELAY_ROUTE_LABEL), "pelko-relay-route-v2");

    for (std::uint8_t fill : {0x00, 0x42, 0xff}) {
        Bytes secret(32, fill);
        secret[0] = 1;
        Bytes key(32);
        ASSERT_EQ(pelko_relay_pair_key(secret.data(), key.data()), PELKO_OK);
        EXPECT_EQ(key, hkdf({}, secret, "pelko-relay-pair-v1", 32)) << int(fill);
    }
    // The secret covers bytes 0 to 31 and the key bytes 8 to 39, so 24 bytes are shared.
    Bytes both(40, 3);
    EXPECT_EQ(pelko_relay_pair_key(both.data(), both.data() + 8), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_relay_pair_key(nullptr, both.data()), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_relay_pair_key(both.data(), nullptr), PELKO_BAD_ARGUMENT);
}

} // namespace
