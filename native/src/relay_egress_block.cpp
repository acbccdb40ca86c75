// The relay egress scheduler: 32 ticket slots, batches of at most 32 frames and 1 MiB taken at
// least 50 ms apart (one at a time over a websocket), and pace slots 250 ms apart.
#include "common.h"
#include "noise_internal.h"
#include "relay_frame_internal.h"

#include <atomic>
#include <cstddef>
#include <pelko/egress.h>

namespace {

using namespace pelko::native;

constexpr std::uint64_t kMagic = magic_of("plkegrs1");
constexpr std::uint64_t kBatchSpacingNs = 50'000'000;
constexpr std::uint64_t kPaceSpacingNs = 250'000'000;
constexpr std::uint64_t kLast = ~std::uint64_t{0};
constexpr std::uint32_t kRecordPrefix = 4;

constexpr std::uint8_t kFree = 0;
constexpr std::uint8_t kQueued = 1;
constexpr std::uint8_t kInFlight = 2;

struct Slot {
    std::uint64_t id;    // 0 when free
    std::uint64_t batch; // the first ticket id of its batch; 0 while queued
    std::uint32_t bytes; // its batch record: the frame and its length prefix
    std::uint8_t session[8];
    std::uint8_t state;
    std::uint8_t padding[3];
};
static_assert(sizeof(Slot) == 32);
static_assert(offsetof(Slot, batch) == 8);
static_assert(offsetof(Slot, bytes) == 16);
static_assert(offsetof(Slot, session) == 20);
static_assert(offsetof(Slot, state) == 28);

struct EgressBlock {
    BlockHeader header;
    std::uint64_t generation; // the owner of every ticket this block hands out
    std::uint64_t next_ticket;
    std::uint64_t last_time;
    std::uint64_t next_batch;
    std::uint64_t next_pace;
    Slot slots[PELKO_EGRESS_SLOTS];
    std::uint32_t mode;
    std::uint32_t padding;
};
static_assert(sizeof(EgressBlock) == PELKO_EGRESS_SIZE);
static_assert(offsetof(EgressBlock, generation) == 16);
static_assert(offsetof(EgressBlock, next_ticket) == 24);
static_assert(offsetof(EgressBlock, last_time) == 32);
static_assert(offsetof(EgressBlock, next_batch) == 40);
static_assert(offsetof(EgressBlock, next_pace) == 48);
static_assert(offsetof(EgressBlock, slots) == 56);
static_assert(offsetof(EgressBlock, mode) == 1080);

static_assert(sizeof(pelko_egress_ticket) == 16);
static_assert(sizeof(pelko_egress_plan_record) == 552);
static_assert(offsetof(pelko_egress_plan_record, deadline) == 16);
static_assert(offsetof(pelko_egress_plan_record, tickets) == 24);
static_assert(offsetof(pelko_egress_plan_record, count) == 536);
static_assert(offsetof(pelko_egress_plan_record, bytes) == 540);
static_assert(offsetof(pelko_egress_plan_record, action) == 544);

// No two blocks of this process share a generation, so a ticket never passes for another's.
std::atomic<std::uint64_t> next_generation{1};

// The checks every entry but init makes on the block.
EgressBlock* live(void* block, std::size_t size) {
    if (!block_init_ok(block, size, PELKO_EGRESS_SIZE) || block_check(block, kMagic) != PELKO_OK)
        return nullptr;
    return static_cast<EgressBlock*>(block);
}

bool clear_of_block(const void* block, const void* out, std::size_t out_size) {
    return out != nullptr && !overlaps(block, PELKO_EGRESS_SIZE, out, out_size);
}

} // namespace

extern "C" size_t pelko_egress_size(void) {
    return PELKO_EGRESS_SIZE;
}

extern "C" pelko_status pelko_egress_init(void* block, size_t size, uint64_t now, uint32_t mode) {
    if (!block_init_ok(block, size, PELKO_EGRESS_SIZE))
        return PELKO_BAD_ARGUMENT;
    if (mode != PELKO_EGRESS_WEBSOCKET && mode != PELKO_EGRESS_HTTP)
        return PELKO_BAD_ARGUMENT;
    std::uint64_t generation = next_generation.load(std::memory_order_relaxed);
    do {
        if (generation == kLast)
            return PELKO_OVER_LIMIT;
    } while (!next_generation.compare_exchange_weak(generation, generation + 1,
                                                    std::memory_order_relaxed));
    if (now >= kLast - kBatchSpacingNs + 1)
        return PELKO_OVER_LIMIT; // the generation stays taken
    auto* egress = static_cast<EgressBlock*>(block);
    egress->header.magic = 0; // a repeated init never leaves a valid magic over half-written fields
    egress->generation = generation;
    egress->next_ticket = 1;
    egress->last_time = now;
    egress->next_batch = now + kBatchSpacingNs;
    egress->next_pace = now;
    std::memset(egress->slots, 0, sizeof egress->slots);
    egress->mode = mode;
    egress->padding = 0;
    block_seal(block, kMagic);
    return PELKO_OK;
}

extern "C" pelko_status pelko_egress_enqueue(void* block, size_t size, const uint8_t* session,
                                             const uint8_t* frame, ptrdiff_t frame_length,
                                             pelko_egress_ticket* ticket) {
    EgressBlock* egress = live(block, size);
    if (egress == nullptr || session == nullptr || !range_ok(frame, frame_length) ||
        !clear_of_block(block, ticket, sizeof *ticket) ||
        overlaps(ticket, sizeof *ticket, session, 8) ||
        overlaps(ticket, sizeof *ticket, frame, usize(frame_length)))
        return PELKO_BAD_ARGUMENT;
    RelayFrameView view{};
    if (const auto outcome = relay_frame_check(frame, usize(frame_length), view);
        outcome != kOutcomeOk)
        return pelko_error_code(outcome);
    if (std::memcmp(view.session_id, session, 8) != 0)
        return PELKO_WRONG_TARGET;
    Slot* free = nullptr;
    for (auto& slot : egress->slots) {
        if (slot.state != kFree && std::memcmp(slot.session, session, 8) == 0)
            return PELKO_REFUSED_STATE;
        if (slot.state == kFree && free == nullptr)
            free = &slot;
    }
    if (free == nullptr || egress->next_ticket == kLast)
        return PELKO_OVER_LIMIT;
    free->id = egress->next_ticket++;
    free->batch = 0;
    free->bytes = static_cast<std::uint32_t>(frame_length) + kRecordPrefix;
    std::memcpy(free->session, session, 8);
    free->state = kQueued;
    *ticket = pelko_egress_ticket{egress->generation, free->id};
    return PELKO_OK;
}

extern "C" pelko_status pelko_egress_cancel(void* block, size_t size, uint64_t owner, uint64_t id,
                                            uint8_t* removed) {
    EgressBlock* egress = live(block, size);
    if (egress == nullptr || !clear_of_block(block, removed, sizeof *removed))
        return PELKO_BAD_ARGUMENT;
    if (owner != egress->generation || id == 0)
        return PELKO_REFUSED_STATE;
    for (auto& slot : egress->slots) {
        if (slot.state == kFree || slot.id != id)
            continue;
        if (slot.state == kInFlight) {
            *removed = 0;
        } else {
            slot = Slot{};
            *removed = 1;
        }
        return PELKO_OK;
    }
    return PELKO_REFUSED_STATE;
}

extern "C" pelko_status pelko_egress_plan(void* block, size_t size, uint64_t now, uint32_t commit,
                                          pelko_egress_plan_record* plan) {
    EgressBlock* egress = live(block, size);
    if (egress == nullptr || commit > 1 || !clear_of_block(block, plan, sizeof *plan))
        return PELKO_BAD_ARGUMENT;
    if (now < egress->last_time)
        return PELKO_MALFORMED;
    pelko_egress_plan_record record;
    std::memset(&record, 0, sizeof record);
    bool queued = false;
    bool in_flight = false;
    for (const auto& slot : egress->slots) {
        queued = queued || slot.state == kQueued;
        in_flight = in_flight || slot.state == kInFlight;
    }
    // Nothing queued is idle even while batches fly.
    if (queued && egress->mode == PELKO_EGRESS_WEBSOCKET && in_flight) {
        record.action = PELKO_EGRESS_BLOCKED;
    } else if (queued && now < egress->next_batch) {
        record.action = PELKO_EGRESS_WAIT;
        record.deadline = egress->next_batch;
    } else if (queued && commit == 0) {
        record.action = PELKO_EGRESS_READY;
        record.deadline = now;
    } else if (queued) {
        if (now >= kLast - kBatchSpacingNs + 1)
            return PELKO_OVER_LIMIT;
        // Oldest first; the first frame that does not fit ends the batch, so none overtakes it.
        std::uint64_t last_picked = 0;
        std::uint32_t total = 0;
        for (;;) {
            Slot* next = nullptr;
            for (auto& slot : egress->slots) {
                if (slot.state == kQueued && slot.id > last_picked &&
                    (next == nullptr || slot.id < next->id))
                    next = &slot;
            }
            if (next == nullptr || total + next->bytes > PELKO_EGRESS_BATCH_MAX)
                break;
            record.tickets[record.count++] = pelko_egress_ticket{egress->generation, next->id};
            total += next->bytes;
            last_picked = next->id;
        }
        record.batch = record.tickets[0];
        record.action = PELKO_EGRESS_SEND;
        record.deadline = now;
        record.bytes = total;
        for (auto& slot : egress->slots) {
            if (slot.state == kQueued && slot.id <= last_picked) {
                slot.state = kInFlight;
                slot.batch = record.batch.id;
            }
        }
        egress->next_batch = now + kBatchSpacingNs;
    }
    egress->last_time = now;
    *plan = record;
    return PELKO_OK;
}

extern "C" pelko_status pelko_egress_complete(void* block, size_t size, uint64_t owner,
                                              uint64_t batch) {
    EgressBlock* egress = live(block, size);
    if (egress == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (owner != egress->generation || batch == 0)
        return PELKO_REFUSED_STATE;
    bool found = false;
    for (auto& slot : egress->slots) {
        if (slot.state == kInFlight && slot.batch == batch) {
            slot = Slot{};
            found = true;
        }
    }
    return found ? PELKO_OK : PELKO_REFUSED_STATE;
}

extern "C" pelko_status pelko_egress_reserve(void* block, size_t size, uint64_t now,
                                             uint64_t* slot) {
    EgressBlock* egress = live(block, size);
    if (egress == nullptr || !clear_of_block(block, slot, sizeof *slot))
        return PELKO_BAD_ARGUMENT;
    if (now < egress->last_time)
        return PELKO_MALFORMED;
    const std::uint64_t start = now > egress->next_pace ? now : egress->next_pace;
    if (start >= kLast - kPaceSpacingNs + 1)
        return PELKO_OVER_LIMIT;
    egress->last_time = now;
    egress->next_pace = start + kPaceSpacingNs;
    *slot = start;
    return PELKO_OK;
}

extern "C" pelko_status pelko_egress_mode(const void* block, uint32_t* mode) {
    if (mode == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (auto status = block_check(block, kMagic); status != PELKO_OK)
        return status;
    if (overlaps(block, PELKO_EGRESS_SIZE, mode, sizeof *mode))
        return PELKO_BAD_ARGUMENT;
    *mode = static_cast<const EgressBlock*>(block)->mode;
    return PELKO_OK;
}

extern "C" pelko_status pelko_egress_wipe(void* block, size_t size) {
    if (live(block, size) == nullptr)
        return PELKO_BAD_ARGUMENT;
    wipe(block, PELKO_EGRESS_SIZE);
    return PELKO_OK;
}
