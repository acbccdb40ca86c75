/*
 * Checks the public status numbers and the argument rules of the SHA-256 entry. The first two
 * tests fix how internal error codes turn into statuses and statuses into names, including values
 * outside both tables. The digest test goes through null, negative, overlapping, wrapping and
 * oversized ranges, and looks at the first digest byte to show that accepted calls did their work.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/digest.h>
#include <pelko/status.h>

namespace {

TEST(ErrorCode, SharedTranslationTable) {
    // The index is the internal code and the entry is the status: 1 gives 11 (malformed), 12 gives
    // 5 (replay). Several codes share a status, so the mapping cannot be reversed. No entry is 0,
    // so even internal code 0 does not turn into PELKO_OK.
    const pelko_status expected[20] = {1, 11, 2, 6,  6, 7, 7, 7, 7, 8,
                                       3, 6,  5, 12, 3, 3, 4, 4, 6, 7};
    for (uint32_t internal = 0; internal < 20; ++internal) {
        EXPECT_EQ(pelko_error_code(internal), expected[internal]) << internal;
    }
    // 20 is the first code past the table.
    for (uint32_t internal : {20u, 27u, 151u, 0xffffffffu}) {
        EXPECT_EQ(pelko_error_code(internal), PELKO_BAD_ARGUMENT) << internal;
    }
}

// Every value has its constant's name, so a log line never shows a bare number.
TEST(StatusName, NamesEveryStatus) {
    const struct {
        pelko_status status;
        const char* name;
    } rows[] = {
        {PELKO_OK, "ok"},
        {PELKO_BAD_ARGUMENT, "bad_argument"},
        {PELKO_OUTPUT_TOO_SMALL, "output_too_small"},
        {PELKO_REFUSED_STATE, "refused_state"},
        {PELKO_AUTHENTICATION_FAILED, "authentication_failed"},
        {PELKO_REPLAY, "replay"},
        {PELKO_OVER_LIMIT, "over_limit"},
        {PELKO_WRONG_TARGET, "wrong_target"},
        {PELKO_SEQUENCE_GAP, "sequence_gap"},
        {PELKO_ENTROPY_FAILURE, "entropy_failure"},
        {PELKO_BUSY, "busy"},
        {PELKO_MALFORMED, "malformed"},
        {PELKO_CONTROL_RECORD, "control_record"},
        {PELKO_CLARIFY, "clarify"},
        {PELKO_AMBIGUOUS, "ambiguous"},
        {PELKO_EXPIRED, "expired"},
        {PELKO_CHANGED, "changed"},
        {PELKO_UNAVAILABLE, "unavailable"},
        {PELKO_STALE, "stale"},
        {PELKO_HISTORY_NEEDED, "history_needed"},
        {PELKO_UNSUPPORTED_VERSION, "unsupported_version"},
        {PELKO_RESERVED_21, "reserved_21"},
        {PELKO_RESERVED_22, "reserved_22"},
    };
    pelko_status expected = 0;
    for (const auto& row : rows) {
        // The counter makes row order part of the check: the constants must run from 0 to 22
        // without a gap, so renumbering one fails even if its name still matches.
        EXPECT_EQ(row.status, expected++) << row.name;
        EXPECT_STREQ(pelko_status_name(row.status), row.name);
    }
    for (pelko_status other : {23u, 151u, 0xffffffffu})
        EXPECT_STREQ(pelko_status_name(other), "unknown") << other;
}

TEST(Digest, RangeRules) {
    uint8_t out[32];
    uint8_t buffer[64] = {'a', 'b', 'c'};
    // (null, 0) is the empty input; (null, 5) is refused.
    EXPECT_EQ(pelko_digest_sha256(nullptr, 0, out), PELKO_OK);
    // SHA-256 of no bytes starts with e3; that of "abc", checked below, starts with ba.
    EXPECT_EQ(out[0], 0xe3);
    EXPECT_EQ(pelko_digest_sha256(nullptr, 5, out), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_digest_sha256(buffer, 3, nullptr), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_digest_sha256(buffer, -1, out), PELKO_BAD_ARGUMENT);
    // An output overlapping the input is refused even though it is large enough.
    EXPECT_EQ(pelko_digest_sha256(buffer, 3, buffer + 2), PELKO_BAD_ARGUMENT);
    // The input is bytes 0 to 2, so an output from byte 3 only touches it, and 3 + 32 = 35 fits in
    // the 64 bytes.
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
