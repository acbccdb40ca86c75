/*
 * Builds native event batches, passes them through CoreConversationReplica::decodeEvents and
 * compares the result field by field with what was written. Refused input is checked by the case
 * of the CoreSyncError it throws, which failureOf catches and returns. The last test leaves out
 * the batch format and turns single native records into CoreSessionEvent values.
 */
#include "core-client/replica/core_conversation_replica.h"
#include "core/errors/sync_error.h"
#include "native/testing/event_batch_builder.h"

#include <cstring>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::BatchEvent;
using test_support::eventBatch;

// Host and incarnation get the same bytes on each call, so two targets made here differ in the
// session alone.
pelko_target targetOf(std::uint8_t session) {
    pelko_target target;
    std::memset(target.host, 7, 16);
    std::memset(target.session, session, 16);
    std::memset(target.incarnation, 1, 16);
    return target;
}

std::vector<storage::CoreSessionEvent> decode(const std::vector<std::uint8_t>& batch) {
    return CoreConversationReplica::decodeEvents(ByteView(batch.data(), batch.size()));
}

CoreSyncErrorCase failureOf(const std::vector<std::uint8_t>& batch) {
    try {
        (void)decode(batch);
    } catch (const CoreSyncError& error) {
        return error.errorCase();
    }
    // Reached when decoding succeeds. The case returned next is one no row expects, so the row's
    // comparison fails too.
    ADD_FAILURE() << "no error";
    return CoreSyncErrorCase::invalidTarget;
}

TEST(CoreConversationReplicaDecodeEvents, EventsInBatchOrder) {
    std::vector<BatchEvent> written;
    // Each third event has no body: i = 3 gets length 0 and lands at index 2, which the last check
    // reads.
    for (std::uint8_t i = 1; i <= 32; ++i)
        written.push_back(BatchEvent{targetOf(i), 100u + i, i % 3 == 0 ? 0u : i,
                                     static_cast<std::uint8_t>(1 + i % 5), i, 0x40});
    const auto events = decode(eventBatch(written));
    ASSERT_EQ(events.size(), 32u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].target, CoreSessionTarget(written[i].target));
        EXPECT_EQ(events[i].sequence, written[i].sequence);
        EXPECT_EQ(events[i].kind, written[i].kind);
        EXPECT_EQ(events[i].message.bytes[15], written[i].message);
        EXPECT_EQ(events[i].data, Bytes(written[i].bodyLength, 0x40));
    }
    EXPECT_TRUE(events[2].data.empty());
}

TEST(CoreConversationReplicaDecodeEvents, RefusedBatches) {
    const auto t = targetOf(1);
    // 33 events is one more than the 32 that decode in the test above. The 16,385 zero bytes must
    // be refused for their size, not as malformed.
    const struct {
        const char* what;
        std::vector<std::uint8_t> batch;
        CoreSyncErrorCase error;
    } rows[] = {
        {"0 bytes", {}, CoreSyncErrorCase::malformedMessage},
        {"16,385 bytes", std::vector<std::uint8_t>(16385, 0), CoreSyncErrorCase::limit},
        {"33 events", eventBatch(std::vector<BatchEvent>(33, BatchEvent{t, 1})),
         CoreSyncErrorCase::limit},
        {"a wrong header", {0x31, 1, 0, 1}, CoreSyncErrorCase::malformedMessage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(failureOf(row.batch), row.error);
    }
}

TEST(CoreSessionEventFromRecord, BodiesAndEquality) {
    pelko_event record{};
    record.target = targetOf(3);
    record.sequence = 4;
    record.kind = 5;
    const auto empty = storage::CoreSessionEvent::fromRecord(record);
    EXPECT_TRUE(empty.data.empty());
    // The copy differs in kind alone, so the comparison below fails if equality leaves the kind
    // out.
    auto otherKind = record;
    otherKind.kind = 4;
    EXPECT_NE(storage::CoreSessionEvent::fromRecord(otherKind), empty);
    // A length with no bytes behind it is no event.
    record.length = 3;
    try {
        (void)storage::CoreSessionEvent::fromRecord(record);
        ADD_FAILURE() << "no error";
    } catch (const CoreSyncError& error) {
        EXPECT_EQ(error.errorCase(), CoreSyncErrorCase::invalidBatch);
    }
}

} // namespace
} // namespace pelko
