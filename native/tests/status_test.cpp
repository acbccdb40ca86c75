#include <cstring>
#include <gtest/gtest.h>
#include <pelko/digest.h>
#include <pelko/status.h>

namespace {

TEST(ErrorCode, SharedTranslationTable) {
    const pelko_status expected[20] = {1, 11, 2, 6,  6, 7, 7, 7, 7, 8,
                                       3, 6,  5, 12, 3, 3, 4, 4, 6, 7};
    for (uint32_t internal = 0; internal < 20; ++internal) {
        EXPECT_EQ(pelko_error_code(internal), expected[internal]) << internal;
    }
    for (uint32_t internal : {20u, 27u, 151u, 0xffffffffu}) {
        EXPECT_EQ(pelko_error_code(internal), PELKO_BAD_ARGUMENT) << internal;
    }
}

TEST(Digest, RangeRules) {
    uint8_t out[32];
    uint8_t buffer[64] = {'a', 'b', 'c'};
    // (null, 0) is the empty input; (null, 5) is refused.
    EXPECT_EQ(pelko_digest_sha256(nullptr, 0, out), PELKO_OK);
    EXPECT_EQ(out[0], 0xe3);
    EXPECT_EQ(pelko_digest_sha256(nullptr, 5, out), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_digest_sha256(buffer, 3, nullptr), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_digest_sha256(buffer, -1, out), PELKO_BAD_ARGUMENT);
    // An output overlapping the input is refused even though it is large enough.
    EXPECT_EQ(pelko_digest_sha256(buffer, 3, buffer + 2), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_digest_sha256(buffer, 3, buffer + 3), PELKO_OK);
    EXPECT_EQ(buffer[3], 0xba);
    // A range that wraps the address space.
    EXPECT_EQ(pelko_digest_sha256(reinterpret_cast<const uint8_t*>(UINTPTR_MAX - 4), 16, out),
              PELKO_BAD_ARGUMENT);
    // Refused before a byte is read.
    EXPECT_EQ(pelko_digest_sha256(reinterpret_cast<const uint8_t*>(0x1000),
                                  PELKO_DIGEST_MAX_INPUT + 1, out),
              PELKO_OVER_LIMIT);
}

} // namespace
