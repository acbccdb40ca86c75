/*
 * Keeps, in memory the caller supplies, a table of targets with the last sequence number reached
 * for each, and moves those cursors in two steps. A batch is first run against a copy of the
 * table, which becomes an open plan named by a token; extend adds further batches, commit copies
 * the plan over the table and discard drops it. Init must come first, then binding, and while a
 * plan is open the table refuses bind, unbind and another prepare. The decoder at the end splits
 * the same batch format into events without needing a block.
 */
#include "common.h"
#include "replica_internal.h"

#include <cstddef>
#include <pelko/replica.h>

namespace {

using namespace pelko::native;

constexpr std::uint64_t kMagic = magic_of("pelkoRP1");
constexpr std::uint64_t kMax = ~std::uint64_t{0};
// The fixed part of a record ahead of its body: host at 0, session at 16, incarnation at 32,
// sequence at 48, message at 56, kind at 72, three zero bytes at 73 and the body length at 76.
constexpr std::size_t kHeaderBytes = 80;

// One bound target. A record is accepted only if its sequence is exactly one above `cursor`, so a
// target bound with cursor 0 takes 1 first. An unused slot is all zero.
struct Slot {
    std::uint64_t cursor;
    pelko_target target;
    std::uint8_t used;
    std::uint8_t padding[7];
};
static_assert(sizeof(Slot) == 64);

struct ReplicaBlock {
    BlockHeader header;
    // Taken afresh by each init, so a token made by another block, or by this memory before it was
    // initialised again, does not match.
    std::uint64_t owner;
    // Stays 0 until the first bind.
    std::uint64_t tableId;
    Slot slots[PELKO_REPLICA_SLOTS];
    // Counts commits only. Bind and unbind leave it alone, which works because neither can run
    // while a plan is pending.
    std::uint64_t version;
    std::uintptr_t planLink; // the committed table the plan was made from
    std::uint64_t planTableId;
    std::uint64_t planBaseVersion;
    Slot planSlots[PELKO_REPLICA_SLOTS];
    std::uint32_t planBits;
    // Nonzero from prepare until commit or discard.
    std::uint8_t pending;
    std::uint8_t padding[3];
    std::uint64_t planId;
    // Source of plan ids. It starts at 1, so no plan gets id 0, and rises with bind, unbind,
    // prepare and extend; at kMax those four refuse instead of wrapping.
    std::uint64_t changes;
    std::uint8_t reserved[8];
};
// Callers allocate by the public size, so the struct must match it exactly.
static_assert(sizeof(ReplicaBlock) == PELKO_REPLICA_SIZE);
static_assert(alignof(ReplicaBlock) <= kStateAlign);
// The offsets follow from 32 slots of 64 bytes: 32 + 2048 puts `version` at 2080, and 2112 + 2048
// puts `planBits` at 4160.
static_assert(offsetof(ReplicaBlock, owner) == 16);
static_assert(offsetof(ReplicaBlock, tableId) == 24);
static_assert(offsetof(ReplicaBlock, slots) == 32);
static_assert(offsetof(ReplicaBlock, version) == 2080);
static_assert(offsetof(ReplicaBlock, planLink) == 2088);
static_assert(offsetof(ReplicaBlock, planTableId) == 2096);
static_assert(offsetof(ReplicaBlock, planBaseVersion) == 2104);
static_assert(offsetof(ReplicaBlock, planSlots) == 2112);
static_assert(offsetof(ReplicaBlock, planBits) == 4160);
static_assert(offsetof(ReplicaBlock, pending) == 4164);
static_assert(offsetof(ReplicaBlock, planId) == 4168);
static_assert(offsetof(ReplicaBlock, changes) == 4176);

// Process-wide numbering, so no two blocks share an owner or a table id; both start at 1.
std::uint64_t gOwners = 0;
std::uint64_t gTables = 0;

// Hands out the next number, or returns false with `out` untouched once the counter is used up.
// Relaxed order is enough because only the uniqueness of the number matters and no other data is
// published through it.
bool takeNumber(std::uint64_t& counter, std::uint64_t& out) {
    std::uint64_t current = __atomic_load_n(&counter, __ATOMIC_RELAXED);
    do {
        // A failed exchange reloads `current`, so the limit is tested again on every round.
        if (current == kMax)
            return false;
    } while (!__atomic_compare_exchange_n(&counter, &current, current + 1, false, __ATOMIC_RELAXED,
                                          __ATOMIC_RELAXED));
    out = current + 1;
    return true;
}

// Stops at the maximum, so a full counter never falls back to 0.
void countOne(std::uint64_t& counter) {
    if (counter != kMax)
        ++counter;
}

bool same16(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 16) == 0;
}

// Borrows from the batch: `header` points into the caller's bytes and the body follows it
// directly, so a record is good only as long as the batch is.
struct Record {
    const std::uint8_t* header;
    std::uint32_t bodyLength;
};

// Splits a batch into at most `capacity` records (32 at most). 11 for a malformed batch, 6 for a
// count of 0 or above 32, 2 for a count above the capacity.
pelko_status parseBatch(const std::uint8_t* batch, std::uint64_t length, Record* records,
                        std::size_t capacity, std::uint32_t& count) {
    // The length test comes first, so an empty batch with a null pointer is refused before any
    // byte is read.
    if (length < 4 || length > PELKO_REPLICA_MAX_BATCH || batch[0] != 0x30 || batch[1] != 1)
        return PELKO_MALFORMED;
    count = loadBe16(batch + 2);
    if (count == 0 || count > PELKO_REPLICA_SLOTS)
        return PELKO_OVER_LIMIT;
    if (count > capacity)
        return PELKO_OUTPUT_TOO_SMALL;
    std::uint64_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` never passes `length`, so this subtraction and the one below cannot wrap. One
        // record with a 5-byte body needs 4 + 80 + 5 = 89 bytes; at 88 the body no longer fits.
        if (length - at < kHeaderBytes)
            return PELKO_MALFORMED;
        const std::uint8_t* header = batch + at;
        const std::uint8_t kind = header[72];
        if (header[73] != 0 || header[74] != 0 || header[75] != 0 || kind < 1 || kind > 5 ||
            loadBe64(header + 48) == 0)
            return PELKO_MALFORMED;
        const std::uint32_t body = loadBe32(header + 76);
        at += kHeaderBytes;
        if (body > length - at)
            return PELKO_MALFORMED;
        at += body;
        records[i] = Record{header, body};
    }
    // Bytes left over after the last record also make the batch malformed.
    return at == length ? PELKO_OK : PELKO_MALFORMED;
}

// Applies the records in order to `slots`; any refusal abandons the whole batch.
pelko_status applyRecords(Slot (&slots)[PELKO_REPLICA_SLOTS], const std::uint8_t* host,
                          const Record* records, std::uint32_t count, std::uint32_t& bits,
                          pelko_replica_work* work) {
    bits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* header = records[i].header;
        if (work != nullptr)
            countOne(work->events);
        if (!same16(header, host))
            return PELKO_WRONG_TARGET;
        const std::uint64_t sequence = loadBe64(header + 48);
        // Splitting only proved that the body fits inside the batch; the limit for a single body
        // is held here.
        if (records[i].bodyLength > PELKO_REPLICA_MAX_BODY || sequence == 0)
            return PELKO_MALFORMED;
        Slot* slot = nullptr;
        for (auto& candidate : slots) {
            if (!candidate.used)
                continue;
            if (work != nullptr)
                countOne(work->comparisons);
            // Looked up by session alone, which is enough because bind refuses a second slot with
            // the same session. Host and incarnation are compared afterwards, so a record from
            // another incarnation is refused, not treated as unknown.
            if (same16(candidate.target.session, header + 16)) {
                slot = &candidate;
                break;
            }
        }
        if (slot == nullptr || !same16(slot->target.host, header) ||
            !same16(slot->target.incarnation, header + 32))
            return PELKO_WRONG_TARGET;
        // With cursor 5, records 5, 6, 7 skip the first and accept the others, giving mask 0b110;
        // a record 8 straight after 5 would be a gap. Testing this first also keeps `cursor + 1`
        // below from wrapping, since no sequence exceeds a cursor at the maximum.
        if (sequence <= slot->cursor)
            continue; // saved before
        if (sequence != slot->cursor + 1)
            return PELKO_SEQUENCE_GAP;
        slot->cursor = sequence;
        // The bit is the record's position in the batch, which parsing keeps below 32, so the
        // shift stays in range.
        bits |= std::uint32_t{1} << i;
    }
    return PELKO_OK;
}

// The token names the plan that is open on this block now.
bool tokenMatches(const ReplicaBlock& replica, const pelko_plan_token* token) {
    // Id 0 is what a cleared token and a block without a plan both hold, so it must never count as
    // a match.
    return token != nullptr && token->owner == replica.owner && token->id != 0 && replica.pending &&
           token->id == replica.planId;
}

// The used slot holding exactly `target` (all 48 bytes), or null.
const Slot* slotOf(const Slot (&slots)[PELKO_REPLICA_SLOTS], const pelko_target& target) {
    for (const auto& slot : slots) {
        if (slot.used && std::memcmp(&slot.target, &target, sizeof(target)) == 0)
            return &slot;
    }
    return nullptr;
}

// Leaves `changes` alone, so the next plan gets a new id and a token already spent cannot match
// again.
void clearPlan(ReplicaBlock& replica) {
    replica.planLink = 0;
    replica.planTableId = 0;
    replica.planBaseVersion = 0;
    std::memset(static_cast<void*>(replica.planSlots), 0, sizeof(replica.planSlots));
    replica.planBits = 0;
    replica.pending = 0;
    replica.planId = 0;
}

// A block that may take a change: its check's status, or PELKO_BUSY while a plan is pending.
pelko_status idleBlock(void* block, ReplicaBlock*& out) {
    if (pelko_status status = block_check(block, kMagic); status != PELKO_OK)
        return status;
    out = static_cast<ReplicaBlock*>(block);
    return out->pending ? PELKO_BUSY : PELKO_OK;
}

// The plan was made from this block's committed table as it stands.
bool planFitsTable(const ReplicaBlock& replica) {
    // The address is part of the test: a block copied elsewhere with its plan still carries the
    // old address, so extend and commit refuse there.
    return replica.planLink == reinterpret_cast<std::uintptr_t>(replica.slots) &&
           replica.planTableId == replica.tableId && replica.planBaseVersion == replica.version;
}

// Applies a batch to a copy of the committed table (a prepare) or of the open plan (an extend),
// leaving the block as it was; the caller stores `copy` and `mask` on success.
pelko_status planBatch(const ReplicaBlock& replica, bool extending, const std::uint8_t* host,
                       const std::uint8_t* batch, std::uint64_t length,
                       Slot (&copy)[PELKO_REPLICA_SLOTS], std::uint32_t& mask,
                       pelko_replica_work* work) {
    // Checked up front because storePlan uses and raises `changes` without a test of its own.
    if (replica.changes == kMax || length > PELKO_REPLICA_MAX_BATCH)
        return PELKO_OVER_LIMIT;
    if (batch == nullptr && length != 0)
        return PELKO_BAD_ARGUMENT;
    Record records[PELKO_REPLICA_SLOTS];
    std::uint32_t count = 0;
    if (pelko_status status = parseBatch(batch, length, records, PELKO_REPLICA_SLOTS, count);
        status != PELKO_OK)
        return status;
    if (extending && !planFitsTable(replica))
        return PELKO_REFUSED_STATE;
    // Commit has to raise the version, so a plan that could never be committed is not opened.
    if (!extending && replica.version == kMax)
        return PELKO_OVER_LIMIT;
    // Extending starts from the planned cursors, so a batch may continue where the previous one
    // ended: after a plan that reached 7, the next record must be 8 even if the committed cursor
    // is still 5.
    std::memcpy(copy, extending ? replica.planSlots : replica.slots, sizeof(copy));
    // Extend passes `work` straight through, so a refusal before this point leaves the caller's
    // counts as they were.
    if (work != nullptr)
        *work = pelko_replica_work{0, 0};
    return applyRecords(copy, host, records, count, mask, work);
}

// Keeps a planned table and its mask, and names the plan anew with the change counter.
void storePlan(ReplicaBlock& replica, const Slot (&copy)[PELKO_REPLICA_SLOTS], std::uint32_t mask,
               std::uint32_t* bits, pelko_plan_token* token) {
    std::memcpy(replica.planSlots, copy, sizeof(copy));
    replica.planBits = mask;
    // A new block has `changes` 1; one bind makes it 2, a prepare then gets id 2 and leaves 3, and
    // an extend gets id 3 and leaves 4. The token with id 2 is dead from then on.
    replica.planId = replica.changes;
    ++replica.changes;
    *bits = mask;
    *token = pelko_plan_token{replica.owner, replica.planId};
}

// The block whose open plan `token` names: 1 for no block, 3 for a bad block or another token.
pelko_status plannedBlock(void* block, const pelko_plan_token* token, ReplicaBlock*& out) {
    if (block == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (pelko_status status = block_check(block, kMagic); status != PELKO_OK)
        return status;
    out = static_cast<ReplicaBlock*>(block);
    // A null token ends here as well, as a refused state and not as a bad argument.
    return tokenMatches(*out, token) ? PELKO_OK : PELKO_REFUSED_STATE;
}

// Clears each output as soon as its pointer is known to be non-null, so a refusal after that
// leaves an empty mask and a token that matches nothing. The block itself is written only once the
// whole batch has been accepted.
pelko_status prepare(void* block, const std::uint8_t* host, const std::uint8_t* batch,
                     std::uint64_t length, std::uint32_t* bits, pelko_plan_token* token,
                     pelko_replica_work* work) {
    if (bits == nullptr)
        return PELKO_BAD_ARGUMENT;
    *bits = 0;
    if (token == nullptr)
        return PELKO_BAD_ARGUMENT;
    *token = pelko_plan_token{0, 0};
    if (block == nullptr || host == nullptr)
        return PELKO_BAD_ARGUMENT;
    ReplicaBlock* replica = nullptr;
    if (pelko_status status = idleBlock(block, replica); status != PELKO_OK)
        return status;
    Slot copy[PELKO_REPLICA_SLOTS];
    std::uint32_t mask = 0;
    if (pelko_status status = planBatch(*replica, false, host, batch, length, copy, mask, work);
        status != PELKO_OK)
        return status;

    // Records which table, at which version, the plan rests on; planFitsTable compares these again
    // before extend or commit uses it.
    replica->planLink = reinterpret_cast<std::uintptr_t>(replica->slots);
    replica->planTableId = replica->tableId;
    replica->planBaseVersion = replica->version;
    replica->pending = 1;
    storePlan(*replica, copy, mask, bits, token);
    return PELKO_OK;
}

// A region that is given must not wrap around and must stay clear of the work record.
bool clearOfWork(const void* region, std::uint64_t size, const pelko_replica_work* work) {
    // A null region passes because prepare refuses null pointers itself.
    if (region == nullptr)
        return true;
    const auto start = reinterpret_cast<std::uintptr_t>(region);
    if (size > kMax - start || !range_ok(work, sizeof(*work)))
        return false;
    return !overlaps(region, static_cast<std::size_t>(size), work, sizeof(*work));
}

} // namespace

std::uint64_t& pelko::native::replicaOwnerCounter() {
    return gOwners;
}

extern "C" size_t pelko_replica_size(void) {
    return PELKO_REPLICA_SIZE;
}

extern "C" pelko_status pelko_replica_init(void* block, size_t size) {
    if (!block_init_ok(block, size, PELKO_REPLICA_SIZE))
        return PELKO_BAD_ARGUMENT;
    // The owner number comes first: a refusal must leave a live block as it was.
    std::uint64_t owner = 0;
    if (!takeNumber(gOwners, owner))
        return PELKO_OVER_LIMIT;
    auto* replica = static_cast<ReplicaBlock*>(block);
    // This clears the header too, so sealing has to come after it.
    std::memset(static_cast<void*>(replica), 0, sizeof(*replica));
    replica->owner = owner;
    replica->changes = 1;
    block_seal(block, kMagic);
    return PELKO_OK;
}

extern "C" pelko_status pelko_replica_check(const void* block) {
    return block_check(block, kMagic);
}

extern "C" void pelko_replica_wipe(void* block) {
    // Memory that does not pass the check is not touched, and the caller gets no signal.
    if (block_check(block, kMagic) != PELKO_OK)
        return;
    wipe(block, PELKO_REPLICA_SIZE);
}

// Adds a target whose records up to `cursor` count as already saved.
extern "C" pelko_status pelko_replica_bind(void* block, const pelko_target* target,
                                           uint64_t cursor) {
    if (block == nullptr || target == nullptr)
        return PELKO_BAD_ARGUMENT;
    ReplicaBlock* replica = nullptr;
    if (pelko_status status = idleBlock(block, replica); status != PELKO_OK)
        return status;
    // Taken once and then kept, even if a later test refuses this bind. A failed take leaves the
    // id at 0.
    if (replica->tableId == 0 && !takeNumber(gTables, replica->tableId))
        return PELKO_OVER_LIMIT;
    if (replica->changes == kMax)
        return PELKO_OVER_LIMIT;
    Slot* free = nullptr;
    for (auto& slot : replica->slots) {
        // The scan goes on after a free slot is found, because unbind leaves holes: with slots 0
        // and 2 used, slot 1 is free but slot 2 may still hold the same session.
        if (!slot.used) {
            if (free == nullptr)
                free = &slot;
            continue;
        }
        if (same16(slot.target.session, target->session))
            return PELKO_WRONG_TARGET;
    }
    if (free == nullptr)
        return PELKO_OVER_LIMIT;
    free->cursor = cursor;
    free->target = *target;
    free->used = 1;
    ++replica->changes;
    return PELKO_OK;
}

extern "C" pelko_status pelko_replica_prepare(void* block, const uint8_t* host,
                                              const uint8_t* batch, uint64_t length, uint32_t* bits,
                                              pelko_plan_token* token) {
    return prepare(block, host, batch, length, bits, token, nullptr);
}

extern "C" pelko_status pelko_replica_prepare_observed(void* block, const uint8_t* host,
                                                       const uint8_t* batch, uint64_t length,
                                                       uint32_t* bits, pelko_plan_token* token,
                                                       pelko_replica_work* work) {
    if (work == nullptr)
        return PELKO_BAD_ARGUMENT;
    // `work` is written while the other regions are in use, so it may not share memory with them.
    if (!clearOfWork(block, PELKO_REPLICA_SIZE, work) || !clearOfWork(host, 16, work) ||
        !clearOfWork(bits, sizeof(*bits), work) || !clearOfWork(token, sizeof(*token), work))
        return PELKO_BAD_ARGUMENT;
    if (length > PELKO_REPLICA_MAX_BATCH)
        return PELKO_OVER_LIMIT;
    if (length != 0 && !clearOfWork(batch, length, work))
        return PELKO_BAD_ARGUMENT;
    // Not covered by the tests above: if every region was null or empty, none of them looked at
    // `work`.
    if (!range_ok(work, sizeof(*work)))
        return PELKO_BAD_ARGUMENT;
    *work = pelko_replica_work{0, 0};
    return prepare(block, host, batch, length, bits, token, work);
}

extern "C" pelko_status pelko_replica_unbind(void* block, const pelko_target* target) {
    if (block == nullptr || target == nullptr)
        return PELKO_BAD_ARGUMENT;
    ReplicaBlock* replica = nullptr;
    if (pelko_status status = idleBlock(block, replica); status != PELKO_OK)
        return status;
    if (replica->changes == kMax)
        return PELKO_OVER_LIMIT;
    // The whole target must match, so unbinding with an outdated incarnation is refused even
    // though the session is bound.
    auto* slot = const_cast<Slot*>(slotOf(replica->slots, *target));
    if (slot == nullptr)
        return PELKO_WRONG_TARGET;
    std::memset(static_cast<void*>(slot), 0, sizeof(*slot));
    ++replica->changes;
    return PELKO_OK;
}

// Without a token this reads the committed cursor, even while a plan is pending; with one it reads
// the cursor the plan would commit. `cursor` is written only on success.
extern "C" pelko_status pelko_replica_cursor(const void* block, const pelko_target* target,
                                             const pelko_plan_token* token, uint64_t* cursor) {
    if (block == nullptr || target == nullptr || cursor == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (pelko_status status = block_check(block, kMagic); status != PELKO_OK)
        return status;
    const auto& replica = *static_cast<const ReplicaBlock*>(block);
    if (token != nullptr && !tokenMatches(replica, token))
        return PELKO_REFUSED_STATE;
    const Slot* slot = slotOf(token != nullptr ? replica.planSlots : replica.slots, *target);
    if (slot == nullptr)
        return PELKO_WRONG_TARGET;
    *cursor = slot->cursor;
    return PELKO_OK;
}

// Here `token` is both input and output. A refusal leaves it and the stored plan as they were, so
// the earlier plan can still be extended, committed or discarded; success replaces it. `bits` then
// covers the new batch only, not the earlier ones.
extern "C" pelko_status pelko_replica_extend(void* block, const uint8_t* host, const uint8_t* batch,
                                             uint64_t length, uint32_t* bits,
                                             pelko_plan_token* token, pelko_replica_work* work) {
    if (bits == nullptr || token == nullptr || block == nullptr || host == nullptr ||
        overlaps(bits, sizeof(*bits), token, sizeof(*token)) ||
        (work != nullptr && (overlaps(bits, sizeof(*bits), work, sizeof(*work)) ||
                             overlaps(token, sizeof(*token), work, sizeof(*work)))))
        return PELKO_BAD_ARGUMENT;
    *bits = 0;
    ReplicaBlock* replica = nullptr;
    if (pelko_status status = plannedBlock(block, token, replica); status != PELKO_OK)
        return status;
    Slot copy[PELKO_REPLICA_SLOTS];
    std::uint32_t mask = 0;
    if (pelko_status status = planBatch(*replica, true, host, batch, length, copy, mask, work);
        status != PELKO_OK)
        return status;

    // The link, table id and base version stay as prepare set them, since the longer plan still
    // rests on the same committed table.
    storePlan(*replica, copy, mask, bits, token);
    return PELKO_OK;
}

extern "C" pelko_status pelko_replica_commit(void* block, const pelko_plan_token* token) {
    ReplicaBlock* replica = nullptr;
    if (pelko_status status = plannedBlock(block, token, replica); status != PELKO_OK)
        return status;
    if (!planFitsTable(*replica))
        return PELKO_REFUSED_STATE;
    if (replica->version == kMax)
        return PELKO_OVER_LIMIT;
    // The table is replaced as a whole, so either all planned cursors take effect or none do.
    std::memcpy(replica->slots, replica->planSlots, sizeof(replica->slots));
    ++replica->version;
    clearPlan(*replica);
    return PELKO_OK;
}

extern "C" pelko_status pelko_replica_discard(void* block, const pelko_plan_token* token) {
    ReplicaBlock* replica = nullptr;
    if (pelko_status status = plannedBlock(block, token, replica); status != PELKO_OK)
        return status;
    // There is no planFitsTable test here, so a plan that no longer fits its table can still be
    // dropped.
    clearPlan(*replica);
    return PELKO_OK;
}

static_assert(sizeof(pelko_event) == 96);
static_assert(offsetof(pelko_event, target) == 0);
static_assert(offsetof(pelko_event, sequence) == 48);
static_assert(offsetof(pelko_event, message) == 56);
static_assert(offsetof(pelko_event, kind) == 72);
static_assert(offsetof(pelko_event, reserved) == 76);
static_assert(offsetof(pelko_event, data) == 80);
static_assert(offsetof(pelko_event, length) == 88);

// Works on the batch alone and checks neither targets nor sequence order. The events point into
// `batch`, which must outlive them.
extern "C" pelko_status pelko_stream_decode(const uint8_t* batch, uint64_t length,
                                            pelko_event* events, size_t capacity, uint32_t* count) {
    if (count == nullptr)
        return PELKO_BAD_ARGUMENT;
    *count = 0;
    if (length > PELKO_REPLICA_MAX_BATCH)
        return PELKO_OVER_LIMIT;
    if ((batch == nullptr && length != 0) || events == nullptr)
        return PELKO_BAD_ARGUMENT;
    // Bounds both the size computed below and the local record array: a capacity of 100 gives room
    // for 32.
    const std::size_t room = capacity < PELKO_REPLICA_SLOTS ? capacity : PELKO_REPLICA_SLOTS;
    const auto batchBytes = static_cast<std::size_t>(length);
    // Events are written while later headers are still to be read, so the two ranges must be
    // apart.
    if (!range_ok(batch, batchBytes) || !range_ok(events, room * sizeof(pelko_event)) ||
        overlaps(batch, batchBytes, events, room * sizeof(pelko_event)))
        return PELKO_BAD_ARGUMENT;
    Record records[PELKO_REPLICA_SLOTS];
    std::uint32_t found = 0;
    // The whole batch is parsed before the first event is written, so a refusal leaves `events`
    // untouched and `count` at 0.
    if (pelko_status status = parseBatch(batch, length, records, room, found); status != PELKO_OK)
        return status;
    for (std::uint32_t i = 0; i < found; ++i) {
        const std::uint8_t* header = records[i].header;
        pelko_event& event = events[i];
        std::memcpy(&event.target, header, sizeof(event.target));
        event.sequence = loadBe64(header + 48);
        std::memcpy(event.message, header + 56, sizeof(event.message));
        event.kind = header[72];
        event.reserved = 0;
        event.length = static_cast<std::ptrdiff_t>(records[i].bodyLength);
        event.data = records[i].bodyLength == 0 ? nullptr : header + kHeaderBytes;
    }
    *count = found;
    return PELKO_OK;
}
