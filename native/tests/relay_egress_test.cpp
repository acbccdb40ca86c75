// The relay egress scheduler: its refusals (which leave the block byte for byte as it was), the
// spacing of batches, their limits, the websocket's one batch in flight, tickets and pace slots,
// and generations unique across threads.
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pelko/egress.h>
#include <set>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// Times in these tests are nanoseconds, so 50 * kMs is 50,000,000.
constexpr std::uint64_t kMs = 1'000'000;
// This is 2^64 - 50,000,000, the first time at which adding the 50 ms batch spacing no longer fits
// in 64 bits. One nanosecond earlier the sum is 2^64 - 1, which still fits, so kBound - 1 is
// accepted and kBound is refused.
constexpr std::uint64_t kBound = ~std::uint64_t{0} - 50'000'000 + 1;

// A relay data frame of `length` bytes for session `tag` (its 8 bytes all `tag`).
Bytes frame(std::size_t length, std::uint8_t tag) {
    // `length` must be at least 17, because the header bytes are written without a bounds check.
    // From byte 17 on the frame keeps the 0x5a filler.
    Bytes f(length, 0x5a);
    f[0] = 1;
    std::fill(f.begin() + 1, f.begin() + 9, tag);
    std::fill(f.begin() + 9, f.begin() + 17, 0); // counter 0: data
    return f;
}

Bytes session(std::uint8_t tag) {
    return Bytes(8, tag);
}

// Holds one initialised scheduler block and checks the status of the calls made through it. Do not
// copy or move a Block: the block records its own address at byte 8, so a copy would name the old
// place and be refused. The helpers use EXPECT because gtest's ASSERT macros return from the
// function, which a constructor or a function with a result can't do.
struct Block {
    explicit Block(std::uint64_t now, std::uint32_t mode = PELKO_EGRESS_HTTP) {
        EXPECT_EQ(pelko_egress_init(bytes, sizeof bytes, now, mode), PELKO_OK);
    }
    // Builds a frame whose session bytes match the session passed beside it, so a refusal here
    // comes from the block's state and not from the frame. Callers that want a refusal pass its
    // status as `expected`, and the ticket that comes back is then of no use.
    pelko_egress_ticket enqueue(std::uint8_t tag, std::size_t length = 40,
                                pelko_status expected = PELKO_OK) {
        const Bytes f = frame(length, tag);
        const Bytes s = session(tag);
        pelko_egress_ticket ticket{};
        EXPECT_EQ(pelko_egress_enqueue(bytes, sizeof bytes, s.data(), f.data(),
                                       static_cast<ptrdiff_t>(f.size()), &ticket),
                  expected);
        return ticket;
    }
    // With `commit` 0 the call only reports what could be done at `now`. With 1 it also takes the
    // batch when one is due, and those frames are then in flight until complete() is called with
    // the batch's ticket.
    pelko_egress_plan_record plan(std::uint64_t now, std::uint32_t commit) {
        pelko_egress_plan_record record;
        // The record starts as 0xee bytes, so a field that reads zero afterwards was written by
        // the call and not left over.
        std::memset(&record, 0xee, sizeof record);
        EXPECT_EQ(pelko_egress_plan(bytes, sizeof bytes, now, commit, &record), PELKO_OK);
        return record;
    }
    pelko_status complete(std::uint64_t owner, std::uint64_t batch) {
        return pelko_egress_complete(bytes, sizeof bytes, owner, batch);
    }
    std::uint64_t reserve(std::uint64_t now) {
        std::uint64_t slot = 0;
        EXPECT_EQ(pelko_egress_reserve(bytes, sizeof bytes, now, &slot), PELKO_OK);
        return slot;
    }
    // The block must start on an 8-byte boundary: a misaligned pointer is refused.
    alignas(8) std::uint8_t bytes[PELKO_EGRESS_SIZE];
};

TEST(RelayEgress, BlockLayoutAndMagic) {
    Block block(7);
    std::uint64_t magic = 0, self = 0;
    std::memcpy(&magic, block.bytes, 8);
    std::memcpy(&self, block.bytes + 8, 8);
    // The magic's bytes read most significant first spell the tag.
    std::uint8_t tag[8];
    // Shifting the integer instead of reading its bytes in memory gives the same text on either
    // byte order: i = 0 shifts by 56 and yields the top byte, i = 7 shifts by 0 and yields the
    // lowest.
    for (int i = 0; i < 8; ++i)
        tag[i] = static_cast<std::uint8_t>(magic >> (56 - 8 * i));
    EXPECT_EQ(std::string(tag, tag + 8), "plkegrs1");
    EXPECT_EQ(self, reinterpret_cast<std::uintptr_t>(block.bytes));
    // Both sizes are pinned as plain numbers, so a change to the layout of the block or the record
    // shows up here.
    EXPECT_EQ(pelko_egress_size(), 1'088u);
    EXPECT_EQ(sizeof(pelko_egress_plan_record), 552u);
}

// Builds one block with a frame in flight, a frame queued and a pace slot taken, then runs each
// case on a fresh copy of it. A case can't disturb the next one, and the block has real state that
// a faulty refusal could change.
TEST(RelayEgress, EveryRefusedCallLeavesTheBlockByteForByte) {
    Block base(1'000 * kMs);
    const auto first = base.enqueue(1);
    // 1,050 ms is the earliest time a batch may leave after the init at 1,000 ms. Ticket 1 goes
    // out here, and ticket 2 below stays queued for the cancel cases.
    base.plan(1'050 * kMs, 1); // in flight
    base.enqueue(2);           // queued
    // Moves the block's latest time to 1,060 ms. The cases at 1,059 ms are later than the plan but
    // earlier than this reserve, so the plan case shows that both calls share one clock.
    base.reserve(1'060 * kMs);
    const Bytes good = frame(40, 3), s3 = session(3), s4 = session(4);
    Bytes bad = good;
    // Only the format byte differs from `good`, so the refusal can't come from the length or the
    // session.
    bad[0] = 2;
    pelko_egress_ticket ticket{};
    pelko_egress_plan_record record{};
    std::uint8_t removed = 0;
    std::uint64_t slot = 0;
    using Call = std::function<pelko_status(std::uint8_t*)>;
    const std::uint64_t owner = first.owner;
    struct Case {
        const char* name;
        pelko_status status;
        Call call;
        // Optional damage to the copy, done before the snapshot so that it is not mistaken for a
        // change made by the call.
        void (*spoil)(std::uint8_t*) = nullptr;
    } cases[] = {
        {"enqueue: no ticket out", PELKO_BAD_ARGUMENT,
         [&](auto* b) {
             return pelko_egress_enqueue(b, PELKO_EGRESS_SIZE, s3.data(), good.data(), 40, nullptr);
         }},
        {"enqueue: no session", PELKO_BAD_ARGUMENT,
         [&](auto* b) {
             return pelko_egress_enqueue(b, PELKO_EGRESS_SIZE, nullptr, good.data(), 40, &ticket);
         }},
        {"enqueue: ticket inside the block", PELKO_BAD_ARGUMENT,
         [&](auto* b) {
             // Offset 64 keeps the ticket pointer aligned, which leaves the overlap with the block
             // as the reason for the refusal.
             return pelko_egress_enqueue(b, PELKO_EGRESS_SIZE, s3.data(), good.data(), 40,
                                         reinterpret_cast<pelko_egress_ticket*>(b + 64));
         }},
        {"enqueue: ticket over the frame", PELKO_BAD_ARGUMENT,
         [&](auto* b) {
             // The cast only makes the pointer fit the parameter. The frame is const, so the call
             // has to refuse before it writes a ticket.
             return pelko_egress_enqueue(
                 b, PELKO_EGRESS_SIZE, s3.data(), good.data(), 40,
                 const_cast<pelko_egress_ticket*>(
                     reinterpret_cast<const pelko_egress_ticket*>(good.data() + 8)));
         }},
        {"enqueue: short size", PELKO_BAD_ARGUMENT,
         [&](auto* b) {
             return pelko_egress_enqueue(b, PELKO_EGRESS_SIZE - 1, s3.data(), good.data(), 40,
                                         &ticket);
         }},
        {"enqueue: not a relay frame", PELKO_MALFORMED,
         [&](auto* b) {
             return pelko_egress_enqueue(b, PELKO_EGRESS_SIZE, s3.data(), bad.data(), 40, &ticket);
         }},
        {"enqueue: 32 bytes", PELKO_MALFORMED,
         [&](auto* b) {
             // The buffer holds 40 bytes, but the call is told 32, one less than the shortest
             // relay frame.
             return pelko_egress_enqueue(b, PELKO_EGRESS_SIZE, s3.data(), good.data(), 32, &ticket);
         }},
        {"enqueue: another session in the frame", PELKO_WRONG_TARGET,
         [&](auto* b) {
             // Frame and session are both well formed here. They disagree, 3 against 4, which has
             // its own status.
             return pelko_egress_enqueue(b, PELKO_EGRESS_SIZE, s4.data(), good.data(), 40, &ticket);
         }},
        {"enqueue: bad magic", PELKO_BAD_ARGUMENT,
         [&](auto* b) {
             return pelko_egress_enqueue(b, PELKO_EGRESS_SIZE, s3.data(), good.data(), 40, &ticket);
         },
         [](auto* b) { b[0] ^= 1; }},
        {"enqueue: bad self pointer", PELKO_BAD_ARGUMENT,
         [&](auto* b) {
             // Flipping the bit worth 8 leaves the stored address a multiple of 8 on a
             // little-endian machine, so it looks like a plausible block address and fails only
             // because it is not this one.
             return pelko_egress_enqueue(b, PELKO_EGRESS_SIZE, s3.data(), good.data(), 40, &ticket);
         },
         [](auto* b) { b[8] ^= 8; }},
        {"cancel: another block's ticket", PELKO_REFUSED_STATE,
         [&](auto* b) {
             // Ticket 2 exists and is queued, so the owner is the one wrong value.
             return pelko_egress_cancel(b, PELKO_EGRESS_SIZE, owner + 1, 2, &removed);
         }},
        {"cancel: id 0", PELKO_REFUSED_STATE,
         [&](auto* b) { return pelko_egress_cancel(b, PELKO_EGRESS_SIZE, owner, 0, &removed); }},
        {"cancel: no such ticket", PELKO_REFUSED_STATE,
         [&](auto* b) { return pelko_egress_cancel(b, PELKO_EGRESS_SIZE, owner, 9, &removed); }},
        {"cancel: no out", PELKO_BAD_ARGUMENT,
         [&](auto* b) { return pelko_egress_cancel(b, PELKO_EGRESS_SIZE, owner, 2, nullptr); }},
        {"cancel: out inside the block", PELKO_BAD_ARGUMENT,
         [&](auto* b) { return pelko_egress_cancel(b, PELKO_EGRESS_SIZE, owner, 2, b + 100); }},
        {"plan: commit 2", PELKO_BAD_ARGUMENT,
         [&](auto* b) { return pelko_egress_plan(b, PELKO_EGRESS_SIZE, 2'000 * kMs, 2, &record); }},
        {"plan: no record", PELKO_BAD_ARGUMENT,
         [&](auto* b) { return pelko_egress_plan(b, PELKO_EGRESS_SIZE, 2'000 * kMs, 1, nullptr); }},
        {"plan: record over the block", PELKO_BAD_ARGUMENT,
         [&](auto* b) {
             // The record starts inside the block and ends past it: 600 + 552 = 1,152, beyond
             // 1,088. A partial overlap is enough for the refusal.
             return pelko_egress_plan(b, PELKO_EGRESS_SIZE, 2'000 * kMs, 1,
                                      reinterpret_cast<pelko_egress_plan_record*>(b + 600));
         }},
        {"plan: time going back", PELKO_MALFORMED,
         [&](auto* b) { return pelko_egress_plan(b, PELKO_EGRESS_SIZE, 1'059 * kMs, 0, &record); }},
        {"plan: a batch at the bound", PELKO_OVER_LIMIT,
         [&](auto* b) { return pelko_egress_plan(b, PELKO_EGRESS_SIZE, kBound, 1, &record); }},
        {"complete: another block's ticket", PELKO_REFUSED_STATE,
         [&](auto* b) { return pelko_egress_complete(b, PELKO_EGRESS_SIZE, owner + 1, first.id); }},
        {"complete: batch 0", PELKO_REFUSED_STATE,
         [&](auto* b) { return pelko_egress_complete(b, PELKO_EGRESS_SIZE, owner, 0); }},
        {"complete: a batch nothing carries", PELKO_REFUSED_STATE,
         [&](auto* b) { return pelko_egress_complete(b, PELKO_EGRESS_SIZE, owner, 2); }},
        {"complete: bad magic", PELKO_BAD_ARGUMENT,
         [&](auto* b) { return pelko_egress_complete(b, PELKO_EGRESS_SIZE, owner, first.id); },
         [](auto* b) { b[7] ^= 1; }},
        {"reserve: time going back", PELKO_MALFORMED,
         [&](auto* b) { return pelko_egress_reserve(b, PELKO_EGRESS_SIZE, 1'059 * kMs, &slot); }},
        {"reserve: a slot at the bound", PELKO_OVER_LIMIT,
         [&](auto* b) {
             // The pace version of kBound: 2^64 - 250,000,000 is the first time at which adding a
             // quarter second no longer fits.
             return pelko_egress_reserve(b, PELKO_EGRESS_SIZE, ~std::uint64_t{0} - 250'000'000 + 1,
                                         &slot);
         }},
        {"reserve: no out", PELKO_BAD_ARGUMENT,
         [&](auto* b) { return pelko_egress_reserve(b, PELKO_EGRESS_SIZE, 2'000 * kMs, nullptr); }},
        {"reserve: misaligned", PELKO_BAD_ARGUMENT,
         [&](auto* b) {
             return pelko_egress_reserve(b + 4, PELKO_EGRESS_SIZE, 2'000 * kMs, &slot);
         }},
        {"wipe: bad magic", PELKO_BAD_ARGUMENT,
         [&](auto* b) { return pelko_egress_wipe(b, PELKO_EGRESS_SIZE); },
         [](auto* b) { b[3] ^= 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 8 spare bytes are for the misaligned case, which passes copy + 4 with the full size:
        // 4 + 1,088 = 1,092 stays within the 1,096 bytes.
        alignas(8) std::uint8_t copy[PELKO_EGRESS_SIZE + 8];
        std::memcpy(copy, base.bytes, PELKO_EGRESS_SIZE);
        // The copy lives elsewhere: its self pointer must name it for the block to be live.
        const std::uint64_t self = reinterpret_cast<std::uintptr_t>(copy);
        // Without this each case would be refused for its stale address, and the cases that expect
        // PELKO_BAD_ARGUMENT would pass for the wrong reason.
        std::memcpy(copy + 8, &self, 8);
        if (c.spoil)
            c.spoil(copy);
        std::uint8_t before[PELKO_EGRESS_SIZE];
        // Taken after the address is rewritten and the damage is done, so the comparison below
        // sees what the call itself changed.
        std::memcpy(before, copy, PELKO_EGRESS_SIZE);
        EXPECT_EQ(c.call(copy), c.status);
        EXPECT_EQ(std::memcmp(before, copy, PELKO_EGRESS_SIZE), 0);
    }
    // A null block has no bytes to compare, so these two calls stand outside the table.
    EXPECT_EQ(pelko_egress_enqueue(nullptr, PELKO_EGRESS_SIZE, s3.data(), good.data(), 40, &ticket),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_egress_plan(nullptr, PELKO_EGRESS_SIZE, 0, 0, &record), PELKO_BAD_ARGUMENT);
}

TEST(RelayEgress, InitRefusesAndUsesUpGenerations) {
    // Must be built before the refused inits, because its generation is the base for the count at
    // the end. Its time is the last one that init accepts.
    Block a(kBound - 1, PELKO_EGRESS_WEBSOCKET);
    alignas(8) std::uint8_t block[PELKO_EGRESS_SIZE] = {};
    EXPECT_EQ(pelko_egress_init(block, sizeof block, 0, 0), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_egress_init(block, sizeof block, 0, 3), PELKO_BAD_ARGUMENT);
    // Mode 1 is valid, so this call gets past the argument checks and is refused for its time
    // alone.
    EXPECT_EQ(pelko_egress_init(block, sizeof block, kBound, 1), PELKO_OVER_LIMIT);
    const std::uint8_t zero[PELKO_EGRESS_SIZE] = {};
    EXPECT_EQ(std::memcmp(block, zero, sizeof block), 0);
    // If `a` has generation g, the init refused at the bound used g + 1, so this block has g + 2.
    // The sum holds only while nothing else in the process runs an init in between.
    Block b(0);
    // The init refused at the bound took a generation of its own; the ones refused for their
    // arguments did not.
    EXPECT_EQ(b.enqueue(1).owner, a.enqueue(1).owner + 2);
}

TEST(RelayEgress, BatchesAreSpacedFiftyMillisecondsApart) {
    const std::uint64_t t0 = 3'000 * kMs;
    Block block(t0);
    // With nothing queued the answer is idle, even though the first 50 ms have not passed.
    EXPECT_EQ(block.plan(t0, 1).action, PELKO_EGRESS_IDLE);
    const auto ticket = block.enqueue(1, 60);
    EXPECT_EQ(ticket.id, 1u);
    // The spacing also counts from init: 10 ms after it the block says wait, with the deadline at
    // t0 + 50 ms.
    auto plan = block.plan(t0 + 10 * kMs, 1);
    EXPECT_EQ(plan.action, PELKO_EGRESS_WAIT);
    EXPECT_EQ(plan.deadline, t0 + 50 * kMs);
    EXPECT_EQ(plan.count, 0u);
    // The deadline itself is already late enough. This look takes nothing, which is why the same
    // call with commit 1 still finds the frame.
    plan = block.plan(t0 + 50 * kMs, 0);
    EXPECT_EQ(plan.action, PELKO_EGRESS_READY);
    EXPECT_EQ(plan.deadline, t0 + 50 * kMs);
    EXPECT_EQ(plan.count, 0u);
    plan = block.plan(t0 + 50 * kMs, 1);
    EXPECT_EQ(plan.action, PELKO_EGRESS_SEND);
    EXPECT_EQ(plan.count, 1u);
    // A frame counts 4 bytes more than its length: 60 + 4 = 64.
    EXPECT_EQ(plan.bytes, 64u);
    // A batch goes by the ticket of its first frame, and complete() expects that pair of owner and
    // id.
    EXPECT_EQ(plan.batch.id, ticket.id);
    EXPECT_EQ(plan.batch.owner, ticket.owner);
    EXPECT_EQ(plan.tickets[0].id, ticket.id);
    EXPECT_EQ(plan.tickets[1].id, 0u); // the rest of the record is zero

    // A batch taken at t waits until t + 50 ms for the next, and takes nothing before.
    const std::uint64_t t = t0 + 50 * kMs;
    // The first batch is never completed in this test, so the send at the end leaves while it is
    // still in flight.
    block.enqueue(2);
    plan = block.plan(t + 30 * kMs, 1);
    EXPECT_EQ(plan.action, PELKO_EGRESS_WAIT);
    EXPECT_EQ(plan.deadline, t + 50 * kMs);
    // HTTP batches may overlap.
    EXPECT_EQ(block.plan(t + 50 * kMs, 1).action, PELKO_EGRESS_SEND);
}

// Frames are taken in queue order until the next one would not fit. At 262,144 + 4 bytes each,
// three make 786,444. The fourth would bring it to 1,048,592, so it waits for the next batch, 50
// ms later.
TEST(RelayEgress, ABatchStopsAtItsByteAndTicketLimits) {
    Block block(0);
    for (std::uint8_t tag = 1; tag <= 4; ++tag)
        block.enqueue(tag, 262'144);
    auto plan = block.plan(50 * kMs, 1);
    EXPECT_EQ(plan.count, 3u);
    EXPECT_EQ(plan.bytes, 786'444u);
    plan = block.plan(100 * kMs, 1);
    EXPECT_EQ(plan.count, 1u);
    EXPECT_EQ(plan.tickets[0].id, 4u);

    Block small(0);
    for (std::uint8_t tag = 1; tag <= 32; ++tag)
        small.enqueue(tag, 40);
    small.enqueue(33, 40, PELKO_OVER_LIMIT);
    plan = small.plan(50 * kMs, 1);
    EXPECT_EQ(plan.count, 32u);
    // 32 frames of 40 + 4 bytes, far from the byte limit, so the ticket count is what fills this
    // batch.
    EXPECT_EQ(plan.bytes, 1'408u);
    for (std::uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(plan.tickets[i].id, i + 1);
    small.enqueue(33, 40, PELKO_OVER_LIMIT); // in flight still counts
    // Completing the batch frees its 32 places, and the frame refused twice above is now accepted.
    ASSERT_EQ(small.complete(plan.batch.owner, plan.batch.id), PELKO_OK);
    small.enqueue(33, 40);
}

TEST(RelayEgress, OneFramePerSessionAndTicketsOfThisBlockOnly) {
    Block block(0);
    const auto first = block.enqueue(1);
    block.enqueue(1, 40, PELKO_REFUSED_STATE); // queued
    // Starts at 9, a value the test never expects back, so the 1 below must have been written by
    // cancel.
    std::uint8_t removed = 9;
    ASSERT_EQ(pelko_egress_cancel(block.bytes, PELKO_EGRESS_SIZE, first.owner, first.id, &removed),
              PELKO_OK);
    EXPECT_EQ(removed, 1);
    const auto second = block.enqueue(1);
    // The refused enqueue used no id, and cancelling ticket 1 did not give its id back.
    EXPECT_EQ(second.id, 2u);
    const auto plan = block.plan(50 * kMs, 1);
    block.enqueue(1, 40, PELKO_REFUSED_STATE); // in flight
    // Cancelling a frame in flight succeeds as a call but removes nothing. `removed` still held 1
    // from the first cancel, so the 0 is a fresh answer.
    ASSERT_EQ(
        pelko_egress_cancel(block.bytes, PELKO_EGRESS_SIZE, second.owner, second.id, &removed),
        PELKO_OK);
    EXPECT_EQ(removed, 0); // a frame in flight stays
    EXPECT_EQ(block.complete(plan.batch.owner, plan.batch.id), PELKO_OK);
    // Once completed, the batch is carried by no frame, so the same ticket is refused the second
    // time.
    EXPECT_EQ(block.complete(plan.batch.owner, plan.batch.id), PELKO_REFUSED_STATE);
    block.enqueue(1);

    Block other(0);
    const auto foreign = other.enqueue(1);
    EXPECT_NE(foreign.owner, second.owner);
    // Id 3 is queued in this block by the enqueue above, so the refusal rests on the foreign owner
    // alone.
    EXPECT_EQ(pelko_egress_cancel(block.bytes, PELKO_EGRESS_SIZE, foreign.owner, 3, &removed),
              PELKO_REFUSED_STATE);
    EXPECT_EQ(block.complete(foreign.owner, plan.batch.id), PELKO_REFUSED_STATE);
}

TEST(RelayEgress, AWebsocketHasOneBatchInFlightAndIdleWinsWhenNothingIsQueued) {
    Block block(0, PELKO_EGRESS_WEBSOCKET);
    block.enqueue(1);
    const auto sent = block.plan(50 * kMs, 1);
    ASSERT_EQ(sent.action, PELKO_EGRESS_SEND);
    // A batch is in flight, but with nothing queued the answer is idle and not blocked.
    EXPECT_EQ(block.plan(60 * kMs, 1).action, PELKO_EGRESS_IDLE);
    block.enqueue(2);
    // 60 ms falls within the spacing, 100 ms is exactly its end and 900 ms is long past it. All
    // three are blocked with deadline 0, since no passing of time can free the socket, only
    // complete().
    for (std::uint64_t at : {60 * kMs, 100 * kMs, 900 * kMs}) {
        const auto plan = block.plan(at, 1);
        EXPECT_EQ(plan.action, PELKO_EGRESS_BLOCKED);
        EXPECT_EQ(plan.deadline, 0u);
        EXPECT_EQ(plan.count, 0u);
    }
    ASSERT_EQ(block.complete(sent.batch.owner, sent.batch.id), PELKO_OK);
    // Asking again at 900 ms is allowed: time may stand still between calls, but not go back.
    EXPECT_EQ(block.plan(900 * kMs, 0).action, PELKO_EGRESS_READY);
    EXPECT_EQ(block.plan(900 * kMs, 1).action, PELKO_EGRESS_SEND);
}

// A slot is the later of `now` and the previous slot plus 250 ms. The third call comes at 5.1 s
// after a slot at 5.25 s and gets 5.5 s; the last comes at 7 s, past 5.75 s, and gets its own
// time.
TEST(RelayEgress, PaceSlotsAreAQuarterSecondApart) {
    Block block(0);
    const std::uint64_t s = 1'000 * kMs;
    EXPECT_EQ(block.reserve(5 * s), 5 * s);
    EXPECT_EQ(block.reserve(5 * s), 5 * s + 250 * kMs);
    EXPECT_EQ(block.reserve(5 * s + 100 * kMs), 5 * s + 500 * kMs);
    EXPECT_EQ(block.reserve(7 * s), 7 * s);
}

TEST(RelayEgress, InitsOnManyThreadsGetDistinctGenerations) {
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    // Sized before the threads start, so the outer vector never moves and each thread appends only
    // to its own list, without a lock.
    std::vector<std::vector<std::uint64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&seen, t] {
            alignas(8) std::uint8_t block[PELKO_EGRESS_SIZE];
            const Bytes f = frame(40, 1), s = session(1);
            for (int i = 0; i < kEach; ++i) {
                pelko_egress_ticket ticket{};
                // Each init reuses the same live block and must still give it a new generation,
                // which the test reads from the ticket's owner. A failure ends the thread early,
                // and the length check after the join reports the short list.
                if (pelko_egress_init(block, sizeof block, 0, 2) != PELKO_OK ||
                    pelko_egress_enqueue(block, sizeof block, s.data(), f.data(), 40, &ticket) !=
                        PELKO_OK)
                    return;
                seen[t].push_back(ticket.owner);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<std::uint64_t> all;
    for (const auto& list : seen) {
        EXPECT_EQ(list.size(), static_cast<std::size_t>(kEach));
        all.insert(list.begin(), list.end());
    }
    // A generation handed out twice would collapse in the set and leave fewer than 8 * 200 =
    // 1,600.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

} // namespace
