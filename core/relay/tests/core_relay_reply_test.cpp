// The sequence and host connection texts of relay replies, read strictly.
#include "core/relay/core_relay_reply.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// Leading zeros are accepted, so 007 reads as 7. Of the two rows past 64 bits, the nines prove the
// overflow check: unchecked they would wrap to 7766279631452241919 and pass as above the cursor,
// while 18446744073709551616 would wrap to 0 and be refused anyway.
TEST(CoreRelayReply, ASequenceIsADecimalAboveTheCursor) {
    const struct {
        std::optional<std::string> text;
        std::uint64_t cursor;
        std::optional<std::uint64_t> expected;
    } rows[] = {
        {"7", 0, 7},
        {"8", 7, 8},
        {"7", 7, std::nullopt}, // not above the cursor
        {"6", 7, std::nullopt},
        {std::nullopt, 0, std::nullopt},
        {"", 0, std::nullopt},
        {"+7", 0, std::nullopt},
        {"-7", 0, std::nullopt},
        {" 7", 0, std::nullopt},
        {"7 ", 0, std::nullopt},
        {"0x7", 0, std::nullopt},
        {"007", 0, 7},
        {"18446744073709551615", 0, 18446744073709551615ull},
        {"18446744073709551616", 0, std::nullopt}, // past 64 bits
        {"99999999999999999999", 0, std::nullopt},
    };
    // Prints an absent text as "(absent)", so that a failure tells it from an empty one.
    for (const auto& row : rows)
        EXPECT_EQ(CoreRelayReply::sequenceAbove(row.text, row.cursor), row.expected)
            << row.text.value_or("(absent)") << " after " << row.cursor;
}

// Each refused text but the last two breaks a single rule: one capital run, 31 characters, 33
// characters, or a final g, the first letter past the range.
TEST(CoreRelayReply, AHostConnectionIsThirtyTwoLowerCaseHexDigits) {
    const struct {
        std::optional<std::string> text;
        bool valid;
    } rows[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"0123456789abcdef0123456789abcdeg", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CoreRelayReply::isHostConnection(row.text), row.valid)
            << row.text.value_or("(absent)");
}

} // namespace
} // namespace pelko
