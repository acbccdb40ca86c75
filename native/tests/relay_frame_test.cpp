// Relay frame check and parse.
#include "native/testing/noise_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/relay_frame.h>

using namespace pelko::test_support;

namespace {

// Builds a frame of any length, even 0, by writing only the header bytes that fit: the format at
// 0, the session at 1 to 8, the counter at 9 to 16. The body stays zero, which an empty frame
// needs.
Bytes relayFrameBytes(std::size_t length, std::uint64_t counter, std::uint8_t format = 1) {
    Bytes f(length, 0);
    if (length > 0)
        f[0] = format;
    for (int i = 0; i < 8 && 9 + i < static_cast<int>(length); ++i) {
        // The counter is stored most significant byte first: counter 5 leaves bytes 9 to 15 zero
        // and puts 5 in byte 16.
        f[9 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    }
    for (std::size_t i = 1; i < 9 && i < length; ++i)
        f[i] = static_cast<std::uint8_t>(0xA0 + i);
    return f;
}

// The top two counter values mark special frames. 2^64 - 3, just below them, is plain data again.
constexpr std::uint64_t kHandshake = ~std::uint64_t{0};
constexpr std::uint64_t kEmpty = ~std::uint64_t{0} - 1;

// Cases sit on both sides of each limit: 33 to 262,144 bytes for data, 65 to 65,552 for a
// handshake, exactly 33 for an empty frame.
TEST(RelayFrame, KindsAndLengthLimits) {
    struct Case {
        const char* name;
        Bytes input;
        pelko_status status;
        std::uint32_t kind;
    } cases[] = {
        {"32 bytes", relayFrameBytes(32, 0), PELKO_MALFORMED, 0},
        {"262,145 bytes", relayFrameBytes(262145, 0), PELKO_MALFORMED, 0},
        {"format byte 0", relayFrameBytes(100, 0, 0), PELKO_MALFORMED, 0},
        {"format byte 2", relayFrameBytes(100, 0, 2), PELKO_MALFORMED, 0},
        {"33-byte data frame", relayFrameBytes(33, 0), PELKO_OK, PELKO_RELAY_FRAME_DATA},
        {"262,144-byte data frame", relayFrameBytes(262144, 5), PELKO_OK, PELKO_RELAY_FRAME_DATA},
        {"handshake at 64 bytes", relayFrameBytes(64, kHandshake), PELKO_MALFORMED, 0},
        {"handshake at 65 bytes", relayFrameBytes(65, kHandshake), PELKO_OK,
         PELKO_RELAY_FRAME_HANDSHAKE},
        {"handshake at 65,552 bytes", relayFrameBytes(65552, kHandshake), PELKO_OK,
         PELKO_RELAY_FRAME_HANDSHAKE},
        {"handshake at 65,553 bytes", relayFrameBytes(65553, kHandshake), PELKO_MALFORMED, 0},
        {"empty frame", relayFrameBytes(33, kEmpty), PELKO_OK, PELKO_RELAY_FRAME_EMPTY},
        {"empty frame of 34 bytes", relayFrameBytes(34, kEmpty), PELKO_MALFORMED, 0},
        {"empty frame with a body byte",
         [] {
             Bytes f = relayFrameBytes(33, kEmpty);
             // Byte 32 is the last of the 16 body bytes, so a check that stops short of the end
             // would miss it.
             f[32] = 1;
             return f;
         }(),
         PELKO_MALFORMED, 0},
        {"counter 2^64-3 is data", relayFrameBytes(40, kEmpty - 1), PELKO_OK,
         PELKO_RELAY_FRAME_DATA},
    };
    for (const auto& tc : cases) {
        pelko_relay_frame out;
        // Filled with 0x77 so that the zero record expected after a refusal must have been written
        // by the parse.
        std::memset(&out, 0x77, sizeof out);
        EXPECT_EQ(
            pelko_relay_frame_parse(tc.input.data(), static_cast<ptrdiff_t>(tc.input.size()), &out),
            tc.status)
            << tc.name;
        if (tc.status != PELKO_OK) {
            pelko_relay_frame zero{};
            EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0) << tc.name;
            continue;
        }
        EXPECT_EQ(out.kind, tc.kind) << tc.name;
        // The body points into the caller's buffer and is not a copy, so the input must outlive
        // the record.
        EXPECT_EQ(out.body, tc.input.data() + 17) << tc.name;
        EXPECT_EQ(out.body_length, tc.input.size() - 17) << tc.name;
    }
}

TEST(RelayFrame, SessionIdAndCounterComeBackUnchanged) {
    // Eight different bytes, so a swapped or dropped byte changes the result.
    Bytes f = relayFrameBytes(50, 0x0102030405060708ull);
    pelko_relay_frame out{};
    ASSERT_EQ(pelko_relay_frame_parse(f.data(), 50, &out), PELKO_OK);
    EXPECT_EQ(out.counter, 0x0102030405060708ull);
    EXPECT_EQ(0, std::memcmp(out.session_id, f.data() + 1, 8));
    // A session id of eight zero bytes parses like any other.
    std::memset(f.data() + 1, 0, 8);
    ASSERT_EQ(pelko_relay_frame_parse(f.data(), 50, &out), PELKO_OK);
    EXPECT_EQ(to_hex(out.session_id, 8), "0000000000000000");
}

TEST(RelayFrame, ArgumentRules) {
    Bytes f = relayFrameBytes(200, 0);
    pelko_relay_frame out{};
    EXPECT_EQ(pelko_relay_frame_parse(f.data(), 200, nullptr), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_relay_frame_parse(nullptr, 40, &out), PELKO_BAD_ARGUMENT);
    // The length is signed. A negative one is a bad argument, while 0 is merely too short to be a
    // frame, even with a null pointer.
    EXPECT_EQ(pelko_relay_frame_parse(f.data(), -1, &out), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_relay_frame_parse(f.data(), 0, &out), PELKO_MALFORMED);
    EXPECT_EQ(pelko_relay_frame_parse(nullptr, 0, &out), PELKO_MALFORMED);
    // An out record inside the frame's bytes: refused, and the bytes stay as they were.
    Bytes before = f;
    alignas(8) std::uint8_t storage[256] = {};
    std::memcpy(storage, f.data(), 200);
    // Offset 40 in an 8-aligned buffer keeps the record aligned, so the overlap with the 200 frame
    // bytes is what gets refused.
    auto* inside = reinterpret_cast<pelko_relay_frame*>(storage + 40);
    EXPECT_EQ(pelko_relay_frame_parse(storage, 200, inside), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(0, std::memcmp(storage, before.data(), 200));
}

} // namespace
