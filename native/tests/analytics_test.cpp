/*
 * Drives a C interface that keeps product events in a block of memory the caller owns. A 32-byte
 * snapshot carries the on or off state, an identifier and a day; restoring it turns the block into
 * a queue, events are recorded into the queue, and a batch takes them out as big-endian bytes. The
 * tests fix the exact bytes of all three forms, the limits on each input and which status answers
 * which refusal. The fixture tests share one block per test and restore it before they do anything
 * else with it.
 */
#include <array>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/analytics.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sixteen different non-zero bytes, so a shifted or swapped byte shows up in a comparison. An
// all-zero identifier would not do, since writing an enabled snapshot with one is refused.
constexpr std::array<std::uint8_t, 16> kInstallation = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};

// Builds a snapshot through the library rather than by hand, so the tests that damage one start
// from bytes it wrote itself. The check is an EXPECT because the ASSERT macros need a function
// that returns void.
Bytes snapshot_bytes(std::uint32_t enabled, std::uint32_t day) {
    // The 0xEE fill makes a byte the writer skips differ from the zeros expected in reserved
    // places.
    Bytes out(32, 0xEE);
    EXPECT_EQ(pelko_product_write_snapshot(enabled, kInstallation.data(), day, out.data(), 32),
              PELKO_OK);
    return out;
}

// The alignment is a precondition of restoring: a block that starts 4 bytes further on is refused.
// The 600 bytes exceed the 568 a queue needs, so a shifted block (4 + 568 = 572) still lies inside
// the array and a larger size can be passed honestly.
struct alignas(8) QueueMemory {
    std::uint8_t bytes[600];
};

class ProductQueue : public ::testing::Test {
  protected:
    // Writes the queue over whatever memory_ held, so a test may call it again to start afresh in
    // another state. The day has no effect when enabled is false, because an off snapshot stores
    // zero there.
    void restore(bool enabled, std::uint32_t day = 20000) {
        auto snapshot = snapshot_bytes(enabled ? 1 : 0, day);
        ASSERT_EQ(pelko_product_restore(queue(), PELKO_PRODUCT_QUEUE_SIZE, snapshot.data(), 32),
                  PELKO_OK);
    }
    void* queue() { return memory_.bytes; }
    pelko_product_status status() {
        pelko_product_status s{};
        EXPECT_EQ(pelko_product_read_status(queue(), &s), PELKO_OK);
        return s;
    }
    // The buffer has the largest batch size, so a refusal cannot come from lack of room. The
    // vector is then cut to the reported length, which makes a batch from an empty queue an empty
    // vector. Taking a batch also empties the queue, so a second call does not return the same
    // events.
    Bytes take(std::uint32_t platform = 1, std::uint32_t environment = 1,
               std::uint32_t build = 77) {
        Bytes out(PELKO_PRODUCT_MAX_BATCH_BYTES);
        ptrdiff_t written = -1;
        EXPECT_EQ(pelko_product_take_batch(queue(), platform, environment, build, out.data(),
                                           static_cast<ptrdiff_t>(out.size()), &written),
                  PELKO_OK);
        out.resize(static_cast<std::size_t>(written));
        return out;
    }

    // GoogleTest builds a new fixture for each test, so the block starts out zeroed every time. It
    // has to stay where it is once restored, because the queue stores its own address.
    QueueMemory memory_{};
};

// Takes the event by value so that callers can pass a temporary; the copy has an address for the
// duration of the call. The status is handed back unchecked because some callers expect a refusal.
pelko_status put(void* queue, pelko_product_event e) {
    return pelko_product_record(queue, &e);
}

// Gives an event whose other fields sit at 0, which is within their limits. The value defaults to
// 1 because 0 is refused.
pelko_product_event event(std::uint32_t kind, std::uint32_t value = 1) {
    return {kind, 0, 0, 0, 0, 0, value};
}

TEST(ProductSnapshot, BytesForBothStates) {
    // The day has four different bytes, so its order is visible: bytes 24 to 27 must read 01 02 03
    // 04, most significant first.
    const Bytes on = snapshot_bytes(1, 0x01020304);
    const Bytes expected_on = {'P',  'P',  'C',  '1',  1,    0,    0,    0,    0x01, 0x02, 0x03,
                               0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e,
                               0x0f, 0x10, 0x01, 0x02, 0x03, 0x04, 0,    0,    0,    0};
    EXPECT_EQ(on, expected_on);

    // Off ignores the identifier and day it is given.
    Bytes off = snapshot_bytes(0, 99);
    // Only the four magic bytes are non-zero. Day 99 would otherwise leave a 99 in byte 27, and
    // the identifier would fill bytes 8 to 23.
    Bytes expected_off(32, 0);
    std::memcpy(expected_off.data(), "PPC1", 4);
    EXPECT_EQ(off, expected_off);
}

// Each call breaks one rule while the rest of its arguments fit, so the status can be tied to that
// rule.
TEST(ProductSnapshot, WriteRefusals) {
    std::uint8_t out[32];
    const std::uint8_t zero[16] = {};
    EXPECT_EQ(pelko_product_write_snapshot(2, kInstallation.data(), 1, out, 32),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_write_snapshot(0, nullptr, 0, nullptr, 32), PELKO_BAD_ARGUMENT);
    // Off needs neither an identifier nor a day, so the missing byte of room is what is left to
    // refuse, and it has a status of its own.
    EXPECT_EQ(pelko_product_write_snapshot(0, nullptr, 0, out, 31), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(pelko_product_write_snapshot(1, nullptr, 1, out, 32), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_write_snapshot(1, zero, 1, out, 32), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_write_snapshot(1, kInstallation.data(), 0, out, 32),
              PELKO_BAD_ARGUMENT);
    // The identifier would be read from bytes 4 to 19 of the very buffer being written, and such
    // an overlap is refused.
    EXPECT_EQ(pelko_product_write_snapshot(1, out + 4, 1, out, 32), PELKO_BAD_ARGUMENT);
}

TEST(ProductSnapshot, RestoreRefusesBadSnapshots) {
    // One byte to overwrite in a good snapshot. start_enabled picks the state of that snapshot,
    // because an identifier or a day is wrong only when the queue is off.
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t byte;
        bool start_enabled;
    };
    const Case cases[] = {
        {"magic", 3, '2', true},
        {"enabled above 1", 4, 2, true},
        {"reserved byte 5", 5, 1, true},
        {"reserved byte 31", 31, 1, true},
        {"off with identifier", 8, 1, false},
        {"off with day", 27, 1, false},
    };
    for (const auto& c : cases) {
        // Day 5 is stored as 00 00 00 05, so byte 27 alone carries it. Setting that byte to 0
        // further down therefore gives day 0 without touching anything else.
        Bytes snapshot = snapshot_bytes(c.start_enabled ? 1 : 0, 5);
        snapshot[c.offset] = c.byte;
        QueueMemory memory{};
        EXPECT_EQ(pelko_product_restore(memory.bytes, 568, snapshot.data(), 32), PELKO_BAD_ARGUMENT)
            << c.name;
    }
    // On with a zero day or a zero identifier.
    Bytes zero_day = snapshot_bytes(1, 5);
    zero_day[27] = 0;
    Bytes zero_id = snapshot_bytes(1, 5);
    // The identifier fills bytes 8 to 23.
    std::memset(zero_id.data() + 8, 0, 16);
    QueueMemory memory{};
    EXPECT_EQ(pelko_product_restore(memory.bytes, 568, zero_day.data(), 32), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_restore(memory.bytes, 568, zero_id.data(), 32), PELKO_BAD_ARGUMENT);

    Bytes good = snapshot_bytes(1, 5);
    // One byte less than a queue needs.
    EXPECT_EQ(pelko_product_restore(memory.bytes, 567, good.data(), 32), PELKO_BAD_ARGUMENT);
    // Breaks only the alignment: the size is right and the 568 bytes still end inside the 600.
    EXPECT_EQ(pelko_product_restore(memory.bytes + 4, 568, good.data(), 32), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_restore(nullptr, 568, good.data(), 32), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_restore(memory.bytes, 568, nullptr, 32), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_restore(memory.bytes, 568, good.data(), 0), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_restore(memory.bytes, 568, good.data(), 31), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_restore(memory.bytes, 568, memory.bytes + 100, 32), PELKO_BAD_ARGUMENT);
    // A larger block is fine.
    EXPECT_EQ(pelko_product_restore(memory.bytes, 600, good.data(), 32), PELKO_OK);
}

// Pins the block's layout byte by byte, so moving a field inside the queue fails here even if the
// calls still agree with one another.
TEST_F(ProductQueue, LayoutOfARestoredQueue) {
    EXPECT_EQ(pelko_product_queue_size(), 568u);
    restore(true, 0x00ABCDEF);
    // Each field gets a value of its own, so two fields stored in each other's place cannot pass.
    ASSERT_EQ(put(queue(), pelko_product_event{7, 2, 3, 5, 900, 1200, 42}), PELKO_OK);
    const std::uint8_t* m = memory_.bytes;
    std::uint64_t magic, self, count;
    // The bytes are copied out into integers instead of being read through a cast pointer, which
    // keeps clear of aliasing rules. The numbers compare in the machine's own byte order, unlike
    // those in snapshots and batches, which are big-endian.
    std::memcpy(&magic, m, 8);
    std::memcpy(&self, m + 8, 8);
    std::memcpy(&count, m + 16, 8);
    EXPECT_EQ(magic, 0x504C4B50524F4431ull); // "PLKPROD1" read big-endian
    // The queue remembers the address it was restored at. A byte copy elsewhere carries the old
    // address, and that is how it can be told from the original.
    EXPECT_EQ(self, reinterpret_cast<std::uintptr_t>(m));
    EXPECT_EQ(count, 1u);
    std::uint32_t day, host_build, duration, value;
    std::memcpy(&day, m + 24, 4);
    // The first record covers bytes 28 to 43: three 4-byte numbers, then four single bytes. The
    // order differs from the event struct, where the four small fields come first.
    std::memcpy(&host_build, m + 28, 4);
    std::memcpy(&duration, m + 32, 4);
    std::memcpy(&value, m + 36, 4);
    EXPECT_EQ(day, 0x00ABCDEFu);
    EXPECT_EQ(host_build, 900u);
    EXPECT_EQ(duration, 1200u);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(m[40], 7);
    EXPECT_EQ(m[41], 2);
    EXPECT_EQ(m[42], 3);
    EXPECT_EQ(m[43], 5);
    EXPECT_EQ(0, std::memcmp(m + 544, kInstallation.data(), 16));
    EXPECT_EQ(m[560], 1);
}

// A batch is a 32-byte header followed by 16 bytes per record, so two events give 32 + 2 * 16 = 64
// bytes. Its numbers are big-endian: duration 600000 is 00 09 27 C0 and host build 1000000000 is
// 3B 9A CA 00.
TEST_F(ProductQueue, BatchBytes) {
    restore(true);
    // These two events sit on the upper limits: 600000 and 10000 here, then 56, 6, 5 and
    // 1000000000 in the next. One more in any of those fields is refused, as the limit table
    // further down shows.
    ASSERT_EQ(put(queue(), pelko_product_event{7, 2, 3, 1, 0x01020304, 600000, 10000}), PELKO_OK);
    ASSERT_EQ(put(queue(), pelko_product_event{56, 6, 0, 5, 1000000000, 0, 1}), PELKO_OK);
    ASSERT_EQ(pelko_product_count_dropped(queue(), 3), PELKO_OK);
    const Bytes batch = take(2, 3, 0x0A0B0C0D);
    const Bytes expected = {
        'P',  'P',  'A',  '1',  2,    2,    3,    0,    // magic, count, platform, env, reserved
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, // installation
        0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, //
        0x0A, 0x0B, 0x0C, 0x0D, 0,    0,    0,    3,    // client build, dropped
        7,    2,    3,    1,    0x01, 0x02, 0x03, 0x04, // record 0
        0x00, 0x09, 0x27, 0xC0, 0x00, 0x00, 0x27, 0x10, //
        56,   6,    0,    5,    0x3B, 0x9A, 0xCA, 0x00, // record 1
        0,    0,    0,    0,    0,    0,    0,    1,    //
    };
    EXPECT_EQ(batch, expected);
    // A batch that was handed out takes its records and the dropped count with it, so the 3 is
    // reported once.
    const auto s = status();
    EXPECT_EQ(s.queued, 0u);
    EXPECT_EQ(s.dropped, 0u);
}

TEST_F(ProductQueue, FullQueueCountsDropsAndSucceeds) {
    restore(true);
    // The queue holds 32 events. The 33rd also returns PELKO_OK, so a caller learns of the loss
    // only from the dropped count.
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(put(queue(), event(2)), PELKO_OK);
    auto s = status();
    EXPECT_EQ(s.queued, 32u);
    EXPECT_EQ(s.dropped, 1u);

    // 543 bytes cannot hold 32 records: refused, queue untouched, no length written.
    Bytes small(543);
    // A length is never negative, so -7 can only survive if the call left it alone.
    ptrdiff_t written = -7;
    EXPECT_EQ(pelko_product_take_batch(queue(), 1, 1, 0, small.data(), 543, &written),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(written, -7);
    EXPECT_EQ(status().queued, 32u);

    const Bytes batch = take();
    // A full batch is 32 + 32 * 16 = 544 bytes, which is why 543 was one too few. The events are
    // still there after that refusal, so a caller can retry with more room.
    ASSERT_EQ(batch.size(), 544u);
    EXPECT_EQ(batch[4], 32);
    // The dropped count fills bytes 28 to 31 with the low byte last, so 1 appears in byte 31.
    EXPECT_EQ(batch[31], 1);
    s = status();
    EXPECT_EQ(s.queued, 0u);
    EXPECT_EQ(s.dropped, 0u);
}

TEST_F(ProductQueue, DroppedSaturates) {
    restore(true);
    ASSERT_EQ(pelko_product_count_dropped(queue(), 0xFFFFFFF0u), PELKO_OK);
    // 0xFFFFFFF0 + 0x100 would wrap round to 0xF0 in 32 bits; the counter stops at its maximum
    // instead.
    ASSERT_EQ(pelko_product_count_dropped(queue(), 0x100u), PELKO_OK);
    EXPECT_EQ(status().dropped, 0xFFFFFFFFu);
    // The 33rd event finds the queue full and adds one drop by the other route, which must not
    // wrap the maximum to 0 either.
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(put(queue(), event(2)), PELKO_OK);
    EXPECT_EQ(status().dropped, 0xFFFFFFFFu);
}

TEST_F(ProductQueue, FieldLimitsAreRefusedNotClamped) {
    // The same event with the status expected while the queue is on and while it is off. The two
    // differ only where the off test is reached before the refusal.
    struct Case {
        pelko_product_event e;
        pelko_status on;
        pelko_status off;
    };
    // Each row changes at most one field of the accepted event {2, 0, 0, 0, 0, 0, 1}, and the
    // numeric limits are tried at the last accepted number and one above it. The limits hold even
    // while the queue is off, so a caller's bad event is reported in both states.
    const Case cases[] = {
        {{2, 0, 0, 0, 0, 0, 0}, PELKO_BAD_ARGUMENT, PELKO_BAD_ARGUMENT}, // value 0, limits first
        {{2, 0, 0, 0, 0, 0, 1}, PELKO_OK, PELKO_OK},
        {{2, 0, 0, 0, 0, 0, 10000}, PELKO_OK, PELKO_OK},
        {{2, 0, 0, 0, 0, 0, 10001}, PELKO_BAD_ARGUMENT, PELKO_BAD_ARGUMENT},
        {{2, 0, 0, 0, 0, 600000, 1}, PELKO_OK, PELKO_OK},
        {{2, 0, 0, 0, 0, 600001, 1}, PELKO_BAD_ARGUMENT, PELKO_BAD_ARGUMENT},
        {{2, 0, 0, 0, 1000000000, 0, 1}, PELKO_OK, PELKO_OK},
        {{2, 0, 0, 0, 1000000001, 0, 1}, PELKO_BAD_ARGUMENT, PELKO_BAD_ARGUMENT},
        {{0, 0, 0, 0, 0, 0, 1}, PELKO_BAD_ARGUMENT, PELKO_BAD_ARGUMENT},
        {{57, 0, 0, 0, 0, 0, 1}, PELKO_BAD_ARGUMENT, PELKO_BAD_ARGUMENT},
        {{2, 7, 0, 0, 0, 0, 1}, PELKO_BAD_ARGUMENT, PELKO_BAD_ARGUMENT},
        {{2, 0, 4, 0, 0, 0, 1}, PELKO_BAD_ARGUMENT, PELKO_BAD_ARGUMENT},
        {{2, 0, 0, 6, 0, 0, 1}, PELKO_BAD_ARGUMENT, PELKO_BAD_ARGUMENT},
        // The website's events: refused only while on, since the off test comes first.
        {{30, 0, 0, 0, 0, 0, 1}, PELKO_BAD_ARGUMENT, PELKO_OK},
        {{31, 0, 0, 0, 0, 0, 1}, PELKO_BAD_ARGUMENT, PELKO_OK},
    };
    for (bool enabled : {true, false}) {
        restore(enabled);
        std::uint32_t accepted = 0;
        for (const auto& c : cases) {
            const pelko_status expected = enabled ? c.on : c.off;
            EXPECT_EQ(pelko_product_record(queue(), &c.e), expected)
                << "event " << c.e.event << " value " << c.e.value << " enabled " << enabled;
            if (expected == PELKO_OK)
                ++accepted;
        }
        // While on, four rows are accepted and all four must be queued. While off, six rows return
        // PELKO_OK, yet nothing is stored. Refused events do not count as dropped in either state.
        EXPECT_EQ(status().queued, enabled ? accepted : 0u);
        EXPECT_EQ(status().dropped, 0u);
    }
    restore(true);
    EXPECT_EQ(pelko_product_record(queue(), nullptr), PELKO_BAD_ARGUMENT);
    // The event would be read from inside the queue's own block. Only the address matters here; no
    // event was ever placed there.
    auto* inside = reinterpret_cast<const pelko_product_event*>(memory_.bytes + 100);
    EXPECT_EQ(pelko_product_record(queue(), inside), PELKO_BAD_ARGUMENT);
}

TEST_F(ProductQueue, BatchRefusalsAndEmptyBatches) {
    restore(true);
    Bytes out(544);
    // The refused rows lie just outside the ranges: platform ends at 6, environment runs from 1 to
    // 3 and the build ends at 1000000000. A later call in this test passes all three upper limits
    // at once and succeeds.
    ptrdiff_t written = -1;
    // Bad platform or environment is refused even with nothing queued.
    for (auto [platform, environment, build] : {std::array<std::uint32_t, 3>{0, 1, 0},
                                                {7, 1, 0},
                                                {8, 1, 0},
                                                {1, 0, 0},
                                                {1, 4, 0},
                                                {1, 1, 1000000001}}) {
        EXPECT_EQ(pelko_product_take_batch(queue(), platform, environment, build, out.data(), 544,
                                           &written),
                  PELKO_BAD_ARGUMENT)
            << platform << "/" << environment << "/" << build;
    }
    EXPECT_EQ(pelko_product_take_batch(queue(), 1, 1, 0, out.data(), 544, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_take_batch(queue(), 1, 1, 0, nullptr, 544, &written),
              PELKO_BAD_ARGUMENT);
    // The batch would be written over the queue it is read from, so the overlap is refused.
    EXPECT_EQ(pelko_product_take_batch(queue(), 1, 1, 0, memory_.bytes, 544, &written),
              PELKO_BAD_ARGUMENT);

    // An empty queue gives length 0 and keeps the dropped counter for a later batch.
    ASSERT_EQ(pelko_product_count_dropped(queue(), 4), PELKO_OK);
    EXPECT_EQ(pelko_product_take_batch(queue(), 6, 3, 1000000000, out.data(), 544, &written),
              PELKO_OK);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(status().dropped, 4u);
    ASSERT_EQ(put(queue(), event(2)), PELKO_OK);
    // The four drops counted before the empty batch travel with the first batch that has a record.
    EXPECT_EQ(take()[31], 4);

    // An off queue accepts the call but counts nothing, and its batch is empty rather than
    // refused.
    restore(false);
    ASSERT_EQ(pelko_product_count_dropped(queue(), 4), PELKO_OK);
    EXPECT_EQ(status().dropped, 0u);
    EXPECT_TRUE(take().empty());
}

TEST_F(ProductQueue, ClearTurnsTheQueueOff) {
    restore(true);
    ASSERT_EQ(put(queue(), event(2)), PELKO_OK);
    std::uint8_t id[16];
    // The identifier is read before clearing to show that it was there. The refusal afterwards
    // then comes from the clear.
    ASSERT_EQ(pelko_product_installation(queue(), id), PELKO_OK);
    EXPECT_EQ(0, std::memcmp(id, kInstallation.data(), 16));
    ASSERT_EQ(pelko_product_clear(queue()), PELKO_OK);
    EXPECT_EQ(pelko_product_installation(queue(), id), PELKO_REFUSED_STATE);
    const auto s = status();
    EXPECT_EQ(s.enabled, 0u);
    EXPECT_EQ(s.queued, 0u);
    EXPECT_EQ(s.dropped, 0u);
    EXPECT_EQ(s.consent_day, 0u);
    // Bytes 0 to 15 hold the magic and the queue's own address. They are left out because a
    // cleared block is still a queue: the status call above succeeds on it. From the count at byte
    // 16 up to the end nothing may remain, the identifier and old records included.
    for (std::size_t i = 16; i < 568; ++i)
        ASSERT_EQ(memory_.bytes[i], 0) << i;
}

TEST_F(ProductQueue, ForeignOrMovedBlocksAreRefused) {
    restore(true);
    // Aligned and sized like a real queue, so the copy differs from the original only in where it
    // lies. Its stored address still names memory_, and that mismatch gives PELKO_REFUSED_STATE.
    alignas(8) std::uint8_t copy[568];
    std::memcpy(copy, memory_.bytes, 568);
    pelko_product_status s{};
    std::uint8_t id[16];
    ptrdiff_t written = 0;
    EXPECT_EQ(pelko_product_read_status(copy, &s), PELKO_REFUSED_STATE);
    EXPECT_EQ(put(copy, event(2)), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_product_count_dropped(copy, 1), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_product_installation(copy, id), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_product_take_batch(copy, 1, 1, 0, id, 16, &written), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_product_clear(copy), PELKO_REFUSED_STATE);
    // A null pointer is a bad argument, kept apart from a block that is present but not a valid
    // queue.
    EXPECT_EQ(pelko_product_read_status(nullptr, &s), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_read_status(queue(), nullptr), PELKO_BAD_ARGUMENT);
}

TEST(ProductContract, LengthThenDocument) {
    ptrdiff_t length = 0;
    // Null with capacity 0 is the way to ask for the length, so this refusal still sets it. Null
    // with any other capacity, as in the next call, is an error.
    ASSERT_EQ(pelko_product_contract(nullptr, 0, &length), PELKO_OUTPUT_TOO_SMALL);
    ASSERT_GT(length, 0);
    EXPECT_EQ(pelko_product_contract(nullptr, 5, &length), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_product_contract(nullptr, 0, nullptr), PELKO_BAD_ARGUMENT);
    std::vector<std::uint8_t> small(static_cast<std::size_t>(length - 1));
    ptrdiff_t again = 0;
    // One byte too few reports the full length again, so a caller can allocate from any failed
    // attempt.
    EXPECT_EQ(pelko_product_contract(small.data(), length - 1, &again), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(again, length);
    std::vector<std::uint8_t> text(static_cast<std::size_t>(length));
    ASSERT_EQ(pelko_product_contract(text.data(), length, &again), PELKO_OK);
    const std::string doc(text.begin(), text.end());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check. Later parts of the document may change without failing it.
    EXPECT_EQ(doc.rfind("{\n  \"schemaVersion\": 1,\n  \"contract\": \"pelko-product-v1\"", 0), 0u);
}

} // namespace
