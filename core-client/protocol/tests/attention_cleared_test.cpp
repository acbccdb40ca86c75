/*
 * Tests the page of cleared attention items that a host sends for a given starting sequence. The
 * two helpers write single entries and wrap them in a reply body, which fromReply decodes and
 * checks against the caller's "since" value in one call. Range faults and a missing body surface
 * as LocalCoreError, malformed entries as JsonError.
 */
#include "core-client/protocol/attention_page.h"
#include "core-client/protocol/tests/test_support.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_error.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::hex;

// The id, the session and the negative time stay fixed, so entries differ only in the sequence,
// resolution and host digit passed in.
std::string entry(std::uint64_t sequence, std::string_view resolution = "answered",
                  char hostDigit = 'a') {
    return R"({"attention_id":4,"target":{"host":")" + std::string(32, hostDigit) +
           R"(","session":")" + hex('b') + R"(","incarnation":")" + hex('c') +
           R"("},"resolution":")" + std::string(resolution) + R"(","at":-5,"sequence":)" +
           std::to_string(sequence) + "}";
}

SharedBytes body(const std::string& entries, std::uint64_t next) {
    const std::string text = R"({"cleared":[)" + entries + R"(],"next":)" + std::to_string(next) +
                             R"(,"complete":true,"more":false})";
    return SharedBytes(Bytes(text.begin(), text.end()));
}

// The accepted range is since < sequence <= next. With since 10 and next 20, sequences 11 and 20
// pass while 10 and 21 are refused.
TEST(AttentionClearedPageTest, EveryEntryLiesAfterSinceAndNotAfterNext) {
    struct Case {
        std::uint64_t sequence;
        bool accepted;
    } cases[] = {{10, false}, {11, true}, {20, true}, {21, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        // The first entry is in range in each case, so a refusal comes from the second. The case
        // with sequence 11 also shows that two entries may share a sequence.
        const auto reply = body(entry(11) + "," + entry(c.sequence), 20);
        if (c.accepted) {
            auto page = CoreAttentionClearedPage::fromReply(reply, 10);
            ASSERT_EQ(page.cleared.size(), 2u);
            EXPECT_EQ(page.cleared[1].sequence, c.sequence);
            EXPECT_EQ(page.next, 20u);
            EXPECT_TRUE(page.complete);
            EXPECT_FALSE(page.more);
        } else {
            try {
                CoreAttentionClearedPage::fromReply(reply, 10);
                ADD_FAILURE() << "accepted";
            } catch (const LocalCoreError& e) {
                EXPECT_EQ(e.errorCase(), LocalCoreError::Case::wrongResponse);
            }
        }
    }
    // An empty page comes back as it came, whatever its cursor says.
    EXPECT_TRUE(CoreAttentionClearedPage::fromReply(body("", 0), 10).cleared.empty());
}

TEST(AttentionClearedPageTest, EntriesDecodeStrictly) {
    auto page = CoreAttentionClearedPage::fromReply(
        body(entry(11, "expired", 'A') + "," + entry(12, "withdrawn"), 12), 10);
    // The first entry spells its host in capitals and the second in lower case. Equal targets show
    // that identities are compared by value, not by their text.
    EXPECT_EQ(page.cleared[0].target, page.cleared[1].target);
    EXPECT_EQ(page.cleared[0].resolution, CoreAttentionCleared::Resolution::expired);
    EXPECT_FALSE(page.cleared[0].deviceKey);
    EXPECT_EQ(page.cleared[0].clearedAt, -5);
    // An unknown resolution fails the whole page; the entry is not skipped.
    EXPECT_THROW(CoreAttentionClearedPage::fromReply(body(entry(11, "ignored"), 12), 10),
                 json::JsonError);
    EXPECT_THROW(CoreAttentionClearedPage::fromReply(SharedBytes(Bytes{'{', '}'}), 10),
                 json::JsonError);
    // No body at all is a LocalCoreError, unlike the empty object above, which is a body with its
    // keys missing.
    EXPECT_THROW(CoreAttentionClearedPage::fromReply({}, 10), LocalCoreError);
}

} // namespace
} // namespace pelko
