/*
 * Pins the results of small C policy functions: timing values, exit and name classification, a
 * label, a limits record and a version check. Each call returns a status and writes its answer
 * through a pointer, so the cases check the two separately. Several outputs are first filled with
 * a value that the right answer never has, which exposes a write that did not happen.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/carrier_policy.h>
#include <string>

namespace {

// The pointer borrows the string's storage. A temporary, as in bytes("Deny"), lives until the end
// of the full expression, long enough for the call but not for a stored pointer.
const uint8_t* bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(Liveness, Intervals) {
    uint64_t out[2] = {};
    EXPECT_EQ(pelko_liveness(999, out), 1u);
    EXPECT_EQ(pelko_liveness(60001, out), 1u);
    EXPECT_EQ(pelko_liveness(30000, nullptr), 1u);
    ASSERT_EQ(pelko_liveness(30000, out), 0u);
    // An interval of 30000 gives twice and three times its value.
    EXPECT_EQ(out[0], 60000u);
    EXPECT_EQ(out[1], 90000u);
    ASSERT_EQ(pelko_liveness(1000, out), 0u);
    EXPECT_EQ(out[1], 3000u);
}

TEST(RetryDelay, Ranges) {
    struct Row {
        uint32_t kind, attempt;
        uint32_t low, high;
    };
    // Each range runs from half the upper bound to the bound itself. The largest attempt number
    // has the same range as attempt 16, so a huge count must not overflow into a short delay.
    for (const auto& row :
         {Row{1, 10, 30000, 60000}, Row{0, 0, 250, 500}, Row{1, 0, 500, 1000},
          Row{2, 20, 15000, 30000}, Row{0, 16, 7500, 15000}, Row{0, 0xffffffffu, 7500, 15000}}) {
        for (uint32_t random : {0u, 1u, 12345u, 0xffffffffu}) {
            uint32_t delay = 0;
            ASSERT_EQ(pelko_retry_delay(row.kind, row.attempt, random, &delay), 0u);
            EXPECT_GE(delay, row.low) << row.kind << "/" << row.attempt << "/" << random;
            EXPECT_LE(delay, row.high) << row.kind << "/" << row.attempt << "/" << random;
        }
    }
    uint32_t delay = 0;
    // A random value of 0 gives exactly the low end of the range.
    ASSERT_EQ(pelko_retry_delay(1, 0, 0, &delay), 0u);
    EXPECT_EQ(delay, 500u);
    ASSERT_EQ(pelko_retry_delay(0, 0, 0, &delay), 0u);
    EXPECT_EQ(delay, 250u);
    EXPECT_EQ(pelko_retry_delay(3, 0, 0, &delay), 1u);
    // Attempts above 16 behave as 16.
    uint32_t at16 = 0, at40 = 0;
    // The random value is held at 777 so that the attempt is the only input that differs.
    pelko_retry_delay(2, 16, 777, &at16);
    pelko_retry_delay(2, 40, 777, &at40);
    EXPECT_EQ(at16, at40);
}

TEST(ExitOutcome, Values) {
    struct Row {
        int32_t status;
        uint32_t outcome;
    };
    // 130, 137 and 143 are 128 plus the signal numbers of SIGINT, SIGKILL and SIGTERM. 138 shows
    // that not every status above 128 counts as outcome 1, and -9 that a negated signal number
    // does not either.
    for (const auto& row : {Row{0, 0}, Row{137, 1}, Row{130, 1}, Row{143, 1}, Row{138, 2},
                            Row{-9, 2}, Row{1, 2}, Row{INT32_MIN, 2}}) {
        uint32_t outcome = 9;
        ASSERT_EQ(pelko_exit_outcome(static_cast<uint32_t>(row.status), &outcome), 0u);
        EXPECT_EQ(outcome, row.outcome) << row.status;
    }
}

TEST(ProviderKind, Names) {
    struct Row {
        std::string name;
        pelko_status status;
        uint32_t kind;
    };
    // Names match whole and by case: "Codex", the prefix "ac" and the longer "terminals" are all
    // refused.
    for (const auto& row : {Row{"codex", 0, 0}, Row{"terminal", 0, 1}, Row{"acp", 0, 0},
                            Row{"claude", 0, 0}, Row{"opencode", 0, 0}, Row{"Codex", 1, 0},
                            Row{"gemini", 1, 0}, Row{"ac", 1, 0}, Row{"terminals", 1, 0}}) {
        uint32_t kind = 9;
        EXPECT_EQ(
            pelko_provider_kind(bytes(row.name), static_cast<ptrdiff_t>(row.name.size()), &kind),
            row.status)
            << row.name;
        if (row.status == 0) {
            EXPECT_EQ(kind, row.kind) << row.name;
        }
    }
}

TEST(ActionVerb, LabelsAndBuffers) {
    uint8_t buffer[16];
    ptrdiff_t written = 0;
    ASSERT_EQ(pelko_action_verb(nullptr, 0, buffer, sizeof buffer, &written), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), written), "approve");
    ASSERT_EQ(pelko_action_verb(bytes("Deny"), 4, buffer, sizeof buffer, &written), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), written), "Deny");
    // The default label needs 7 bytes. With room for 6 the call fails but still reports 7, so a
    // caller can learn the size to provide.
    EXPECT_EQ(pelko_action_verb(nullptr, 0, buffer, 6, &written), 2u);
    EXPECT_EQ(written, 7);
    EXPECT_EQ(pelko_action_verb(buffer, 4, buffer + 2, 8, &written), 1u);
    EXPECT_EQ(pelko_action_verb(bytes("x"), 1, buffer, sizeof buffer, nullptr), 1u);
}

TEST(ClientLimits, Record) {
    pelko_client_limits_record record;
    // The fill makes any byte left unwritten differ from the expected zeros, since the whole
    // record is compared.
    std::memset(&record, 0xff, sizeof record);
    ASSERT_EQ(pelko_client_limits(&record), 0u);
    const uint8_t expected[32] = {0,   0, 0x10, 0, 0,  0, 0, 0, 0,    1, 0, 0, 32, 0, 0, 0,
                                  192, 0, 0,    0, 32, 0, 0, 0, 0x58, 2, 0, 0, 0,  0, 0, 0};
    EXPECT_EQ(std::memcmp(&record, expected, 32), 0);
    EXPECT_EQ(pelko_client_limits(nullptr), 1u);
}

TEST(HostVersion, Compatibility) {
    struct Row {
        std::string text;
        uint32_t protocol;
        uint8_t compatibility;
    };
    // Malformed text still returns status 0, with the verdict 2 in the record. "+0.1_0.1" is
    // accepted and reads as 0.10.1, which is above 0.1.1. A part may reach 65535 but not 65536.
    // Protocol 0 gives 2 even for a high version.
    const Row rows[] = {
        {"0.1.0", 1, 1}, {"0.1.1", 1, 0}, {"0.2.0", 1, 0}, {"0.1", 1, 2},       {"0.1.1.1", 1, 2},
        {"0.1.1", 0, 2}, {"9.9.9", 0, 2}, {"0.1.1", 2, 3}, {"+0.1_0.1", 1, 0},  {"0.1.65536", 1, 2},
        {"", 1, 2},      {"0..1", 1, 2},  {"1.0.0", 1, 0}, {"0.0.65535", 1, 1}, {"0.1.1 ", 1, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text + " / " + std::to_string(row.protocol));
        pelko_host_version_record record;
        std::memset(&record, 0xee, sizeof record);
        ASSERT_EQ(pelko_host_version(bytes(row.text), static_cast<ptrdiff_t>(row.text.size()),
                                     row.protocol, &record),
                  0u);
        EXPECT_EQ(record.compatibility, row.compatibility);
        // These fields describe the library's own side, so they stay the same whatever text and
        // protocol are passed in.
        EXPECT_EQ(record.protocol, 1u);
        EXPECT_EQ(record.latest_build, 8u);
        EXPECT_EQ(record.latest_length, 5u);
        EXPECT_EQ(std::memcmp(record.latest_text, "0.1.1\0\0\0", 8), 0);
        EXPECT_EQ(record.reserved[0], 0);
        EXPECT_EQ(record.latest_text[31], 0);
    }
    pelko_host_version_record record;
    EXPECT_EQ(pelko_host_version(nullptr, 3, 1, &record), 1u);
    EXPECT_EQ(pelko_host_version(nullptr, 0, 1, nullptr), 1u);
    EXPECT_EQ(pelko_host_version(reinterpret_cast<const uint8_t*>(&record), 8, 1, &record), 1u);
}

} // namespace
