// A notice on a session event line, merged into its item and published by the native core, read
// back as the provider notice a conversation shows.
#include "core/errors/projection_error.h"
#include "core/provider_accounts/published_notice.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <pelko/event_item.h>
#include <pelko/event_line.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

// Asks for at least one byte, because malloc may answer a request for zero bytes with a null
// pointer, which looks like a failed allocation. The context and the alignment are not used.
void* allocate(void*, size_t size, size_t) {
    return std::malloc(size == 0 ? 1 : size);
}

void release(void*, void* memory, size_t) {
    std::free(memory);
}

// The item one line makes, published with the notice fields a caller starts from.
pelko_projection_item publishedLine(const std::string& line) {
    // The arena is sized from the line's length and backed by this vector, which lives until the
    // function returns and so outlasts the normalising and merging.
    std::vector<std::uint8_t> memory(pelko_event_line_arena_bound(line.size()));
    pelko_line_arena arena{memory.data(), memory.size(), 0};
    pelko_normalized_event event;
    EXPECT_EQ(pelko_projection_normalize_line(
                  &event, &arena, reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
              PELKO_OK);
    const pelko_allocator allocator{nullptr, &allocate, &release};
    pelko_item_body body;
    EXPECT_EQ(pelko_projection_merge_item(&body, &allocator, &event, nullptr), PELKO_OK);
    pelko_projection_item item{};
    // Zero is a real reason, usageLimit, and a real recovery, so the zeroed item must be set to -1
    // to mean no notice before publishing. A line without a notice leaves these values in place.
    item.notice_reason = -1;
    item.notice_recovery = -1;
    pelko_projection_publish_item(&item, &body, 0);
    // The body is released once it has been published, so the tests read just the notice numbers
    // of the returned item.
    pelko_item_body_release(&allocator, &body);
    return item;
}

// The line mixes units: resets_at is in seconds, so 1700003600 becomes 1700003600000 ms. The retry
// is a delay counted from the event's own time: 1700000000000 plus 60000 gives 1700000060000.
TEST(PublishedNotice, ReadsTheNoticeOfALine) {
    const auto notice = publishedNotice(publishedLine(
        R"({"version":1,"provider":"claude","kind":"status","at":1700000000000,)"
        R"("notice":{"reason":"usage_limit","recovery":"automatic","resets_at":1700003600,)"
        R"("retry_delay_ms":60000}})"));
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->reason, CoreProviderNotice::Reason::usageLimit);
    EXPECT_EQ(notice->recovery, CoreProviderNotice::Recovery::automatic);
    EXPECT_EQ(notice->resetsAt, json::dateOfMilliseconds(1700003600000));
    EXPECT_EQ(notice->retryAt, json::dateOfMilliseconds(1700000060000));
}

TEST(PublishedNotice, AnItemWithoutANoticeHasNone) {
    EXPECT_FALSE(
        publishedNotice(publishedLine(R"({"version":1,"provider":"claude","kind":"turn"})")));
    pelko_projection_item item{};
    // The highest reason is 9, so 10 has to throw and must not be taken for an item without a
    // notice.
    item.notice_reason = 10;
    item.notice_recovery = 0;
    EXPECT_THROW(publishedNotice(item), CoreProjectionError);
}

} // namespace
} // namespace pelko
