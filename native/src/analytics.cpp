// The product queue lives in caller memory and never grows: 32 slots, then a dropped counter.
#include "analytics_internal.h"
#include "common.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/analytics.h>

namespace pelko::native {
namespace {

// Marks a block as a product queue. The entries that take an existing queue pass it to block_check
// before touching any other field.
constexpr std::uint64_t kQueueMagic = magic_of("PLKPROD1");
constexpr std::uint8_t kSnapshotMagic[4] = {'P', 'P', 'C', '1'};
constexpr std::uint8_t kBatchMagic[4] = {'P', 'P', 'A', '1'};
constexpr std::uint32_t kMaxEvent = 56;
constexpr std::uint32_t kWebsiteDownload = 30;
constexpr std::uint32_t kWebsiteSetup = 31;
constexpr std::uint32_t kMaxOutcome = 6;
constexpr std::uint32_t kMaxConnection = 3;
constexpr std::uint32_t kMaxProvider = 5;
// Both ends of the platform range are refused for a batch, which leaves 1 to 6.
constexpr std::uint32_t kPlatformUnknown = 0;
constexpr std::uint32_t kPlatformWeb = 7;
constexpr std::uint32_t kMaxEnvironment = 3;
constexpr std::uint32_t kSaturated = 0xFFFFFFFFu;

// Slot bytes: host build, duration and value in machine order, then four one-byte numbers.
struct Slot {
    // The batch record orders its fields differently and stores numbers big-endian, so
    // pelko_product_take_batch converts slot by slot instead of copying memory.
    std::uint32_t host_build;
    std::uint32_t duration_ms;
    std::uint32_t value;
    std::uint8_t event;
    std::uint8_t outcome;
    std::uint8_t connection;
    std::uint8_t provider;
};
static_assert(sizeof(Slot) == PELKO_PRODUCT_RECORD_BYTES);

// The slots below count are the queued events, oldest first; whatever lies at or above count is
// stale and is not read. Restore seals the block, record fills it, take_batch empties it, and
// clear wipes all but the first 16 bytes.
struct Queue {
    std::uint64_t magic;
    std::uint64_t self;
    std::uint64_t count;
    std::uint32_t consent_day;
    Slot slots[PELKO_PRODUCT_CAPACITY];
    std::uint32_t dropped;
    std::uint8_t installation[16];
    std::uint8_t enabled;
    std::uint8_t padding[7];
};
static_assert(sizeof(Queue) == PELKO_PRODUCT_QUEUE_SIZE);
static_assert(alignof(Queue) == kStateAlign);
static_assert(offsetof(Queue, count) == 16);
static_assert(offsetof(Queue, consent_day) == 24);
// 32 slots of 16 bytes take 512, so dropped starts at 28 + 512 = 540.
static_assert(offsetof(Queue, slots) == 28);
static_assert(offsetof(Queue, dropped) == 540);
static_assert(offsetof(Queue, installation) == 544);
static_assert(offsetof(Queue, enabled) == 560);
static_assert(sizeof(pelko_product_event) == 28);
static_assert(sizeof(pelko_product_status) == 16);

bool is_on(const Queue& queue) {
    return (queue.enabled & 1u) != 0;
}

// Comparing with the room that is left avoids the wrap of a + b. For a = 0xFFFFFFFE, adding 1
// still fits and gives 0xFFFFFFFF, while adding 5 leaves room only up to 0xFFFFFFFA and so returns
// the maximum.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return a > kSaturated - b ? kSaturated : a + b;
}

// The limits come first, so an out-of-range event is refused even while collection is off.
bool event_in_range(const pelko_product_event& e) {
    if (e.event < 1 || e.event > kMaxEvent)
        return false;
    if (e.outcome > kMaxOutcome || e.connection > kMaxConnection || e.provider > kMaxProvider) {
        return false;
    }
    if (e.duration_ms > PELKO_PRODUCT_MAX_DURATION_MS)
        return false;
    // Value starts at 1, unlike duration and build, where 0 is accepted.
    if (e.value < 1 || e.value > PELKO_PRODUCT_MAX_VALUE)
        return false;
    return e.host_build <= PELKO_PRODUCT_MAX_BUILD;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" size_t pelko_product_queue_size(void) {
    return sizeof(Queue);
}

// Builds an empty queue from a stored snapshot, which carries the consent state but no events.
// Every check runs before the first write, so a refused snapshot leaves the memory unchanged.
extern "C" pelko_status pelko_product_restore(void* memory, ptrdiff_t memory_length,
                                              const uint8_t* snapshot, ptrdiff_t snapshot_length) {
    if (memory_length < 0 || !range_ok(memory, memory_length) ||
        !block_init_ok(memory, usize(memory_length), sizeof(Queue))) {
        return PELKO_BAD_ARGUMENT;
    }
    if (snapshot == nullptr || snapshot_length <= 0 || !range_ok(snapshot, snapshot_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    // The snapshot is still read after the queue's first fields are written, so the two may not
    // overlap.
    if (overlaps(memory, usize(memory_length), snapshot, usize(snapshot_length))) {
        return PELKO_BAD_ARGUMENT;
    }
    if (snapshot_length != PELKO_PRODUCT_SNAPSHOT_BYTES)
        return PELKO_BAD_ARGUMENT;
    if (std::memcmp(snapshot, kSnapshotMagic, 4) != 0 || snapshot[4] > 1)
        return PELKO_BAD_ARGUMENT;
    // Bytes 5 to 7 and 28 to 31 are reserved and must be zero.
    if (!allZero(snapshot + 5, 3) || !allZero(snapshot + 28, 4))
        return PELKO_BAD_ARGUMENT;
    const bool enabled = snapshot[4] == 1;
    const std::uint32_t day = loadBe32(snapshot + 24);
    // Enabled requires both an installation id at bytes 8 to 23 and a consent day at bytes 24 to
    // 27.
    if (enabled && (allZero(snapshot + 8, 16) || day == 0))
        return PELKO_BAD_ARGUMENT;
    // The 20 bytes are the id and the day together: a disabled snapshot may not carry either.
    if (!enabled && !allZero(snapshot + 8, 20))
        return PELKO_BAD_ARGUMENT;

    auto* queue = static_cast<Queue*>(memory);
    // A block that is being re-made loses its old magic before anything else changes.
    __atomic_store_n(&queue->magic, std::uint64_t{0}, __ATOMIC_RELEASE);
    // The slots need no clearing, because a count of 0 keeps them from being read.
    queue->count = 0;
    queue->consent_day = day;
    queue->dropped = 0;
    std::memcpy(queue->installation, snapshot + 8, 16);
    queue->enabled = enabled ? 1 : 0;
    std::memset(queue->padding, 0, sizeof(queue->padding));
    // Sealing comes last, so the block is accepted by the other entries only once its fields are
    // set.
    block_seal(queue, kQueueMagic);
    return PELKO_OK;
}

// Writes the form that pelko_product_restore accepts, under the same rules for id and day. When
// disabled, both arguments are ignored and their bytes stay zero.
extern "C" pelko_status pelko_product_write_snapshot(uint32_t enabled, const uint8_t* installation,
                                                     uint32_t consent_day, uint8_t* output,
                                                     ptrdiff_t output_length) {
    if (enabled > 1)
        return PELKO_BAD_ARGUMENT;
    if (!range_ok(output, output_length))
        return PELKO_BAD_ARGUMENT;
    if (output_length < PELKO_PRODUCT_SNAPSHOT_BYTES)
        return PELKO_OUTPUT_TOO_SMALL;
    if (enabled == 1) {
        if (installation == nullptr || !range_ok(installation, std::size_t{16}) ||
            overlaps(installation, 16, output, usize(output_length)) || allZero(installation, 16) ||
            consent_day == 0) {
            return PELKO_BAD_ARGUMENT;
        }
    }
    // The snapshot is built locally and copied in one step, so output is untouched on every
    // refusal.
    std::uint8_t snapshot[PELKO_PRODUCT_SNAPSHOT_BYTES] = {};
    std::memcpy(snapshot, kSnapshotMagic, 4);
    if (enabled == 1) {
        snapshot[4] = 1;
        std::memcpy(snapshot + 8, installation, 16);
        storeBe32(snapshot + 24, consent_day);
    }
    std::memcpy(output, snapshot, sizeof(snapshot));
    return PELKO_OK;
}

// Success does not mean the event was stored: it is also returned when collection is off or the
// queue is full.
extern "C" pelko_status pelko_product_record(void* queue_memory, const pelko_product_event* event) {
    if (auto status = block_check(queue_memory, kQueueMagic); status != PELKO_OK)
        return status;
    if (event == nullptr || overlaps(event, sizeof(*event), queue_memory, sizeof(Queue))) {
        return PELKO_BAD_ARGUMENT;
    }
    // Working from one copy means the values that were checked are the values that get stored.
    const pelko_product_event e = *event;
    if (!event_in_range(e))
        return PELKO_BAD_ARGUMENT;
    auto* queue = static_cast<Queue*>(queue_memory);
    // This comes before the website test, so events 30 and 31 also return PELKO_OK while
    // collection is off.
    if (!is_on(*queue))
        return PELKO_OK;
    // The website's clicks come from no native client.
    if (e.event == kWebsiteDownload || e.event == kWebsiteSetup)
        return PELKO_BAD_ARGUMENT;
    // A full queue keeps the oldest events and counts the new one: 35 events into an empty queue
    // leave 32 queued and 3 dropped.
    if (queue->count >= PELKO_PRODUCT_CAPACITY) {
        queue->dropped = saturating_add(queue->dropped, 1);
        return PELKO_OK;
    }
    Slot& slot = queue->slots[queue->count];
    slot.host_build = e.host_build;
    slot.duration_ms = e.duration_ms;
    slot.value = e.value;
    // The range check makes the four casts lossless, since the highest allowed numbers are 56, 6,
    // 3 and 5.
    slot.event = static_cast<std::uint8_t>(e.event);
    slot.outcome = static_cast<std::uint8_t>(e.outcome);
    slot.connection = static_cast<std::uint8_t>(e.connection);
    slot.provider = static_cast<std::uint8_t>(e.provider);
    queue->count += 1;
    return PELKO_OK;
}

// Adds losses the caller counted itself to the same counter that a full queue uses. While
// collection is off the number is ignored and the call still succeeds.
extern "C" pelko_status pelko_product_count_dropped(void* queue_memory, uint32_t n) {
    if (auto status = block_check(queue_memory, kQueueMagic); status != PELKO_OK)
        return status;
    auto* queue = static_cast<Queue*>(queue_memory);
    if (is_on(*queue))
        queue->dropped = saturating_add(queue->dropped, n);
    return PELKO_OK;
}

extern "C" pelko_status pelko_product_read_status(const void* queue_memory,
                                                  pelko_product_status* out) {
    if (auto status = block_check(queue_memory, kQueueMagic); status != PELKO_OK)
        return status;
    if (out == nullptr || overlaps(out, sizeof(*out), queue_memory, sizeof(Queue))) {
        return PELKO_BAD_ARGUMENT;
    }
    const auto* queue = static_cast<const Queue*>(queue_memory);
    out->enabled = is_on(*queue) ? 1 : 0;
    // The narrowing loses nothing, since record stops count at the capacity.
    out->queued = static_cast<std::uint32_t>(queue->count);
    out->dropped = queue->dropped;
    out->consent_day = queue->consent_day;
    return PELKO_OK;
}

extern "C" pelko_status pelko_product_installation(const void* queue_memory, uint8_t* output) {
    if (auto status = block_check(queue_memory, kQueueMagic); status != PELKO_OK)
        return status;
    if (output == nullptr || !range_ok(output, std::size_t{16}) ||
        overlaps(output, 16, queue_memory, sizeof(Queue))) {
        return PELKO_BAD_ARGUMENT;
    }
    const auto* queue = static_cast<const Queue*>(queue_memory);
    // Being off is an error here, unlike in pelko_product_record, because there is no id to hand
    // out.
    if (!is_on(*queue))
        return PELKO_REFUSED_STATE;
    std::memcpy(output, queue->installation, 16);
    return PELKO_OK;
}

// Moves the queued events into one batch and empties the queue. Errors leave both the queue and
// written as they were.
extern "C" pelko_status pelko_product_take_batch(void* queue_memory, uint32_t platform,
                                                 uint32_t environment, uint32_t client_build,
                                                 uint8_t* output, ptrdiff_t capacity,
                                                 ptrdiff_t* written) {
    if (auto status = block_check(queue_memory, kQueueMagic); status != PELKO_OK)
        return status;
    if (!range_ok(output, capacity) || written == nullptr)
        return PELKO_BAD_ARGUMENT;
    const auto out_length = usize(capacity);
    if (overlaps(output, out_length, queue_memory, sizeof(Queue)) ||
        overlaps(output, out_length, written, sizeof(*written)) ||
        overlaps(written, sizeof(*written), queue_memory, sizeof(Queue))) {
        return PELKO_BAD_ARGUMENT;
    }
    if (platform > kPlatformWeb || environment < 1 || environment > kMaxEnvironment) {
        return PELKO_BAD_ARGUMENT;
    }
    if (client_build > PELKO_PRODUCT_MAX_BUILD || platform == kPlatformUnknown ||
        platform == kPlatformWeb) {
        return PELKO_BAD_ARGUMENT;
    }
    auto* queue = static_cast<Queue*>(queue_memory);
    // With no events there is no batch, even if some were dropped; that number waits for the next
    // batch.
    if (!is_on(*queue) || queue->count == 0) {
        *written = 0;
        return PELKO_OK;
    }
    const std::size_t count = queue->count;
    // A header plus 16 bytes per event, so 3 events add 48 bytes to the header.
    const std::size_t needed = PELKO_PRODUCT_HEADER_BYTES + PELKO_PRODUCT_RECORD_BYTES * count;
    // Nothing has been removed yet, so the caller can try again with a larger buffer.
    if (out_length < needed)
        return PELKO_OUTPUT_TOO_SMALL;

    // Byte 7 of the header is not set below and gets its zero from here. Output beyond the batch
    // is not touched.
    std::memset(output, 0, needed);
    std::memcpy(output, kBatchMagic, 4);
    output[4] = static_cast<std::uint8_t>(count);
    output[5] = static_cast<std::uint8_t>(platform);
    output[6] = static_cast<std::uint8_t>(environment);
    std::memcpy(output + 8, queue->installation, 16);
    storeBe32(output + 24, client_build);
    storeBe32(output + 28, queue->dropped);
    for (std::size_t i = 0; i < count; ++i) {
        const Slot& slot = queue->slots[i];
        std::uint8_t* record = output + PELKO_PRODUCT_HEADER_BYTES + PELKO_PRODUCT_RECORD_BYTES * i;
        record[0] = slot.event;
        record[1] = slot.outcome;
        record[2] = slot.connection;
        record[3] = slot.provider;
        storeBe32(record + 4, slot.host_build);
        storeBe32(record + 8, slot.duration_ms);
        storeBe32(record + 12, slot.value);
    }
    // From here the output holds the only copy of these events, so a caller that fails to send
    // them must keep that buffer. Resetting dropped makes each batch report the losses since the
    // one before; id and consent stay.
    queue->count = 0;
    queue->dropped = 0;
    *written = static_cast<ptrdiff_t>(needed);
    return PELKO_OK;
}

extern "C" pelko_status pelko_product_clear(void* queue_memory) {
    if (auto status = block_check(queue_memory, kQueueMagic); status != PELKO_OK)
        return status;
    // Magic and self occupy the first 16 bytes and survive, so the block still passes block_check.
    // The rest becomes zero, including enabled, which turns collection off until the next restore.
    wipe(static_cast<std::uint8_t*>(queue_memory) + 16, sizeof(Queue) - 16);
    return PELKO_OK;
}

extern "C" pelko_status pelko_product_contract(uint8_t* output, ptrdiff_t capacity,
                                               ptrdiff_t* length) {
    if (!range_ok(output, capacity) || length == nullptr)
        return PELKO_BAD_ARGUMENT;
    const std::size_t document = product_contract_length();
    // Capacity 0 is the way to ask for the length; output is not used, so no overlap check is
    // needed.
    if (capacity == 0) {
        *length = static_cast<ptrdiff_t>(document);
        return PELKO_OUTPUT_TOO_SMALL;
    }
    if (overlaps(output, usize(capacity), length, sizeof(*length))) {
        return PELKO_BAD_ARGUMENT;
    }
    *length = static_cast<ptrdiff_t>(document);
    // The length is already stored, so a caller with too small a buffer learns the size it needs.
    // This test is also the only bound on the write, as product_contract_write takes no capacity.
    if (usize(capacity) < document)
        return PELKO_OUTPUT_TOO_SMALL;
    product_contract_write(output);
    return PELKO_OK;
}
