/*
 * Checks a table that keeps one sequence cursor per bound session and moves it by batches of
 * events. Prepare reads a batch against the table and opens a plan, giving back a bit mask of the
 * new events and a token; extend adds a batch and renews the token; commit stores the plan's
 * cursors and discard drops them. While a plan is open, binding, unbinding and another prepare are
 * refused. The observed form of prepare also counts its work, and its tests place outputs at
 * chosen byte offsets. Stream decoding shares the refused batches, and JSON depth is checked on
 * its own.
 */
#include "native/src/replica_internal.h"
#include "native/testing/event_batch_builder.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <pelko/json_input.h>
#include <pelko/replica.h>
#include <string>
#include <vector>

namespace {

using Event = pelko::test_support::BatchEvent;

// Fills each 16-byte part with one repeated value, 48 bytes in all, so targets differ in exactly
// the parts whose arguments differ.
pelko_target targetOf(uint8_t host, uint8_t session, uint8_t incarnation = 1) {
    pelko_target t;
    std::memset(t.host, host, 16);
    std::memset(t.session, session, 16);
    std::memset(t.incarnation, incarnation, 16);
    return t;
}

std::vector<uint8_t> batchOf(const std::vector<Event>& events) {
    return pelko::test_support::eventBatch(events);
}

// One aligned replica block with everything a prepare writes, laid out in one region so that
// the tests can place outputs right against the work record.
struct Replica {
    // Uses EXPECT because a fatal assertion returns from its function, which a constructor does
    // not allow. aligned_alloc wants the size to be a multiple of the alignment, here 8, and its
    // memory goes back through free.
    Replica()
        : memory(static_cast<uint8_t*>(std::aligned_alloc(8, PELKO_REPLICA_SIZE)), &std::free) {
        EXPECT_EQ(pelko_replica_init(block(), PELKO_REPLICA_SIZE), PELKO_OK);
    }
    void* block() { return memory.get(); }
    // A failed ASSERT leaves only this helper, and the test that called it goes on.
    void bind(const pelko_target& t, uint64_t cursor) {
        ASSERT_EQ(pelko_replica_bind(block(), &t, cursor), PELKO_OK);
    }
    std::unique_ptr<uint8_t, decltype(&std::free)> memory;
    // Zero until a test sets it. Tests that prepare fill it with 7 to match the host of their
    // targets.
    uint8_t host[16] = {};
};

TEST(ReplicaBind, SlotsAndSessions) {
    Replica r;
    auto first = targetOf(1, 1);
    EXPECT_EQ(pelko_replica_bind(nullptr, &first, 0), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_replica_bind(r.block(), nullptr, 0), PELKO_BAD_ARGUMENT);
    r.bind(first, 10);
    // The same session under another incarnation (or host) is refused.
    auto again = targetOf(2, 1, 9);
    EXPECT_EQ(pelko_replica_bind(r.block(), &again, 0), PELKO_WRONG_TARGET);
    // Together with the first target this fills 32 slots, so the next new session is one too many.
    for (uint8_t s = 2; s <= 32; ++s)
        r.bind(targetOf(1, s), 0);
    auto extra = targetOf(1, 33);
    EXPECT_EQ(pelko_replica_bind(r.block(), &extra, 0), PELKO_OVER_LIMIT);
    // A zeroed block that went through no init is refused for its state, before the full table
    // could matter.
    uint8_t foreign[PELKO_REPLICA_SIZE] = {};
    EXPECT_EQ(pelko_replica_bind(foreign, &extra, 0), PELKO_REFUSED_STATE);
}

TEST(ReplicaPrepare, PlanBitsAndRefusals) {
    Replica r;
    auto t = targetOf(7, 1);
    std::memset(r.host, 7, 16);
    r.bind(t, 10);
    // Bits and token start nonzero, so the zeros checked after the refusal must have been written
    // by it.
    uint32_t bits = 0xFFFF;
    pelko_plan_token token{9, 9};

    // A gap opens nothing.
    auto gap = batchOf({{t, 11}, {t, 13}});
    EXPECT_EQ(pelko_replica_prepare(r.block(), r.host, gap.data(), gap.size(), &bits, &token),
              PELKO_SEQUENCE_GAP);
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(token.id, 0u);

    // 10 was saved before; 11 and 12 advance the cursor.
    auto batch = batchOf({{t, 10}, {t, 11}, {t, 12}});
    ASSERT_EQ(pelko_replica_prepare(r.block(), r.host, batch.data(), batch.size(), &bits, &token),
              PELKO_OK);
    // Bit i stands for event i of the batch. Event 0 carries sequence 10, which the cursor already
    // covers, so only bits 1 and 2 are set.
    EXPECT_EQ(bits, 0b110u);
    EXPECT_NE(token.owner, 0u);
    EXPECT_NE(token.id, 0u);
    // One plan at a time; binding waits for it too.
    EXPECT_EQ(pelko_replica_prepare(r.block(), r.host, batch.data(), batch.size(), &bits, &token),
              PELKO_BUSY);
    auto other = targetOf(7, 2);
    EXPECT_EQ(pelko_replica_bind(r.block(), &other, 0), PELKO_BUSY);
}

// One batch with the status it must give; the text names the row when a check fails.
struct BatchRow {
    const char* what;
    std::vector<uint8_t> batch;
    pelko_status status;
};

// Batches that the one parser of prepare, extend and decode refuses, each with its status.
std::vector<BatchRow> refusedByTheParser(const pelko_target& t) {
    // Changes one byte in a fresh copy of a valid batch of one event, so a row differs from an
    // accepted batch in that byte alone. Offset 4 + 73 is byte 73 of the event, after the 4-byte
    // batch head.
    auto withByte = [&](std::size_t at, uint8_t value) {
        auto b = batchOf({{t, 1}});
        b[at] = value;
        return b;
    };
    // The extra byte lies past the one event the batch announces, so a parser that stopped after
    // the last event would miss it.
    auto spare = batchOf({{t, 1}});
    spare.push_back(0);
    // One more than the 32 events a batch may hold.
    std::vector<Event> many(33, Event{t, 1});
    // Kinds 0 and 6 lie just outside 1 to 5, the range the decoding test uses. These rows fail on
    // the bytes alone, without a table, which lets prepare and decode share them.
    return {
        {"reserved byte", withByte(4 + 73, 1), PELKO_MALFORMED},
        {"kind 0", batchOf({{t, 1, 0, 0}}), PELKO_MALFORMED},
        {"kind 6", batchOf({{t, 1, 0, 6}}), PELKO_MALFORMED},
        {"spare byte", spare, PELKO_MALFORMED},
        {"sequence 0", batchOf({{t, 0}}), PELKO_MALFORMED},
        {"wrong leading byte", withByte(0, 0x31), PELKO_MALFORMED},
        {"wrong version", withByte(1, 2), PELKO_MALFORMED},
        {"count 0", {0x30, 1, 0, 0}, PELKO_OVER_LIMIT},
        {"count 33", batchOf(many), PELKO_OVER_LIMIT},
    };
}

TEST(ReplicaPrepare, BatchRules) {
    auto t = targetOf(7, 1);
    std::vector<BatchRow> rows = refusedByTheParser(t);
    // The first three rows parse well and fail only against the table or the given host, so they
    // belong to prepare and not to the shared list. The last one shows that a body of 16,300 bytes
    // is accepted.
    rows.insert(rows.end(),
                {
                    {"another host", batchOf({{targetOf(8, 1), 1}}), PELKO_WRONG_TARGET},
                    {"untracked session", batchOf({{targetOf(7, 5), 1}}), PELKO_WRONG_TARGET},
                    {"another incarnation", batchOf({{targetOf(7, 1, 2), 1}}), PELKO_WRONG_TARGET},
                    {"body of 16,300", batchOf({{t, 1, 16300}}), PELKO_OK},
                });
    for (const auto& row : rows) {
        // A new block per row, because a row that succeeds leaves its plan open and would make a
        // later prepare on the same block busy.
        Replica r;
        std::memset(r.host, 7, 16);
        r.bind(t, 0);
        uint32_t bits = 0;
        pelko_plan_token token{};
        EXPECT_EQ(pelko_replica_prepare(r.block(), r.host, row.batch.data(), row.batch.size(),
                                        &bits, &token),
                  row.status)
            << row.what;
    }
}

// The work record sits right after the receipt so that overlaps can be placed byte by byte.
struct Outputs {
    // The bits take bytes 0 to 3, the token 8 to 23 and the work record 24 to 39, with 16 spare
    // bytes behind. Offsets 8 and 24 keep both structures aligned to 8.
    alignas(8) uint8_t bytes[4 + 4 + 16 + 16 + 16] = {};
    uint32_t* bits() { return reinterpret_cast<uint32_t*>(bytes); }
    pelko_plan_token* token() { return reinterpret_cast<pelko_plan_token*>(bytes + 8); }
    pelko_replica_work* work() { return reinterpret_cast<pelko_replica_work*>(bytes + 24); }
};

TEST(ReplicaPrepareObserved, EntryChecks) {
    auto t = targetOf(7, 1);
    std::vector<uint8_t> big(16'385, 0);
    // A batch head of 4 bytes and an event head of 80 leave 16,300 for the body, which makes the
    // message exactly as long as the limit allows. The zero-filled one above is a single byte
    // longer.
    auto exact = batchOf({{t, 1, 16'384 - 4 - 80}});
    ASSERT_EQ(exact.size(), 16'384u);

    Replica r;
    std::memset(r.host, 7, 16);
    r.bind(t, 0);
    Outputs out;
    const pelko_replica_work given{5, 6};

    *out.work() = given;
    EXPECT_EQ(pelko_replica_prepare_observed(r.block(), r.host, big.data(), big.size(), out.bits(),
                                             out.token(), out.work()),
              PELKO_OVER_LIMIT);
    // A message over the limit leaves the work record as given. This differs from failures found
    // while reading events, which do store their counts.
    EXPECT_EQ(out.work()->events, given.events);
    EXPECT_EQ(out.work()->comparisons, given.comparisons);
    // The size is checked before anything reaches the prepare step: no state, or a foreign one.
    uint8_t foreign[PELKO_REPLICA_SIZE] = {};
    // Either state would be refused on its own account with a different status, so
    // PELKO_OVER_LIMIT shows that the length was looked at first.
    for (void* state : {static_cast<void*>(nullptr), static_cast<void*>(foreign)}) {
        EXPECT_EQ(pelko_replica_prepare_observed(state, r.host, big.data(), big.size(), out.bits(),
                                                 out.token(), out.work()),
                  PELKO_OVER_LIMIT);
        EXPECT_EQ(out.work()->events, given.events);
    }
    // Without a work record the call must not open a plan either, or the next prepare on this
    // block would be busy.
    EXPECT_EQ(pelko_replica_prepare_observed(r.block(), r.host, exact.data(), exact.size(),
                                             out.bits(), out.token(), nullptr),
              PELKO_BAD_ARGUMENT);
    ASSERT_EQ(pelko_replica_prepare_observed(r.block(), r.host, exact.data(), exact.size(),
                                             out.bits(), out.token(), out.work()),
              PELKO_OK);
    EXPECT_EQ(*out.bits(), 1u);
    EXPECT_EQ(out.work()->events, 1u);
    // The session sits in the first slot, so it is found with one comparison.
    EXPECT_EQ(out.work()->comparisons, 1u);
}

TEST(ReplicaPrepareObserved, RegionsAgainstTheWorkRecord) {
    auto t = targetOf(7, 1);
    auto batch = batchOf({{t, 1}});
    Replica r;
    std::memset(r.host, 7, 16);
    r.bind(t, 0);

    // A receipt that ends where the work record begins passes.
    Outputs out;
    // The token ends before byte 24 and the work record begins there: regions that touch do not
    // overlap.
    EXPECT_EQ(pelko_replica_prepare_observed(r.block(), r.host, batch.data(), batch.size(),
                                             out.bits(), out.token(), out.work()),
              PELKO_OK);

    // One byte of overlap is refused, and the work record is left as given.
    Replica again;
    std::memcpy(again.host, r.host, 16);
    again.bind(t, 0);
    Outputs tight;
    // Moved by one, the token covers bytes 9 to 24 and shares just byte 24 with the work record.
    auto* token = reinterpret_cast<pelko_plan_token*>(tight.bytes + 9);
    tight.work()->events = 77;
    EXPECT_EQ(pelko_replica_prepare_observed(again.block(), again.host, batch.data(), batch.size(),
                                             tight.bits(), token, tight.work()),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(tight.work()->events, 77u);

    // Host, bits and message over the work record, and a work record that wraps.
    EXPECT_EQ(pelko_replica_prepare_observed(again.block(), tight.bytes + 24, batch.data(),
                                             batch.size(), tight.bits(), tight.token(),
                                             tight.work()),
              PELKO_BAD_ARGUMENT);
    // Bytes 36 to 39 are the last four of the work record.
    EXPECT_EQ(pelko_replica_prepare_observed(again.block(), again.host, batch.data(), batch.size(),
                                             reinterpret_cast<uint32_t*>(tight.bytes + 36),
                                             tight.token(), tight.work()),
              PELKO_BAD_ARGUMENT);
    // A message of 30 bytes reaches over bytes 24 to 29, the first six of the work record.
    EXPECT_EQ(pelko_replica_prepare_observed(again.block(), again.host, tight.bytes, 30,
                                             tight.bits(), tight.token(), tight.work()),
              PELKO_BAD_ARGUMENT);
    // Only 8 bytes remain from this address to the top of the address space, but the record needs
    // 16, so its end wraps around. The call has to refuse it without writing through it.
    auto* wrapping = reinterpret_cast<pelko_replica_work*>(UINTPTR_MAX - 7);
    EXPECT_EQ(
        pelko_replica_prepare_observed(nullptr, nullptr, nullptr, 0, nullptr, nullptr, wrapping),
        PELKO_BAD_ARGUMENT);
    EXPECT_EQ(tight.work()->events, 77u);
    // Nothing given but the work record: the prepare step refuses the missing outputs.
    EXPECT_EQ(pelko_replica_prepare_observed(nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                             tight.work()),
              PELKO_BAD_ARGUMENT);
}

TEST(ReplicaPrepareObserved, Counts) {
    Replica r;
    std::memset(r.host, 7, 16);
    // Occupied slots 0 to 4; the events' sessions sit in slots 0, 2 and 4.
    for (uint8_t s = 1; s <= 5; ++s)
        r.bind(targetOf(7, s), 0);
    Outputs out;

    // An empty message, with and without a pointer: malformed, counted as nothing.
    for (const uint8_t* message :
         {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(r.host)}) {
        *out.work() = pelko_replica_work{3, 4};
        EXPECT_EQ(pelko_replica_prepare_observed(r.block(), r.host, message, 0, out.bits(),
                                                 out.token(), out.work()),
                  PELKO_MALFORMED);
        EXPECT_EQ(out.work()->events, 0u);
        EXPECT_EQ(out.work()->comparisons, 0u);
    }

    // A failure keeps what was counted up to where it stopped.
    auto stops = batchOf({{targetOf(7, 3), 1}, {targetOf(7, 9), 1}, {targetOf(7, 1), 1}});
    EXPECT_EQ(pelko_replica_prepare_observed(r.block(), r.host, stops.data(), stops.size(),
                                             out.bits(), out.token(), out.work()),
              PELKO_WRONG_TARGET);
    EXPECT_EQ(out.work()->events, 2u);
    EXPECT_EQ(out.work()->comparisons, 3u + 5u);

    auto three = batchOf({{targetOf(7, 1), 1}, {targetOf(7, 3), 1}, {targetOf(7, 5), 1}});
    // Succeeding here also shows that the failure above left no plan open. The slots 0, 2 and 4
    // cost 1, 3 and 5 comparisons, 9 in all.
    ASSERT_EQ(pelko_replica_prepare_observed(r.block(), r.host, three.data(), three.size(),
                                             out.bits(), out.token(), out.work()),
              PELKO_OK);
    EXPECT_EQ(*out.bits(), 0b111u);
    EXPECT_EQ(out.work()->events, 3u);
    EXPECT_EQ(out.work()->comparisons, 1u + 3u + 5u);
}

// With a token this reads the cursor inside the open plan; with null it reads the committed one.
pelko_status cursorOf(Replica& r, const pelko_target& t, const pelko_plan_token* token,
                      uint64_t& cursor) {
    return pelko_replica_cursor(r.block(), &t, token, &cursor);
}

TEST(ReplicaPlan, CursorsThroughPrepareExtendCommitAndDiscard) {
    Replica r;
    auto t = targetOf(7, 1);
    std::memset(r.host, 7, 16);
    r.bind(t, 10);
    uint32_t bits = 0;
    pelko_plan_token token{};
    auto batch = batchOf({{t, 10}, {t, 11}, {t, 12}});
    ASSERT_EQ(pelko_replica_prepare(r.block(), r.host, batch.data(), batch.size(), &bits, &token),
              PELKO_OK);
    EXPECT_EQ(bits, 0b110u);
    uint64_t cursor = 0;
    // The plan already stands at 12 while the table still says 10, which only the commit below
    // brings together.
    ASSERT_EQ(cursorOf(r, t, &token, cursor), PELKO_OK);
    EXPECT_EQ(cursor, 12u);
    ASSERT_EQ(cursorOf(r, t, nullptr, cursor), PELKO_OK);
    EXPECT_EQ(cursor, 10u);

    // Nothing that changes the table while the plan is open.
    pelko_plan_token again{};
    EXPECT_EQ(pelko_replica_prepare(r.block(), r.host, batch.data(), batch.size(), &bits, &again),
              PELKO_BUSY);
    auto other = targetOf(7, 2);
    EXPECT_EQ(pelko_replica_bind(r.block(), &other, 0), PELKO_BUSY);
    EXPECT_EQ(pelko_replica_unbind(r.block(), &t), PELKO_BUSY);
    ASSERT_EQ(pelko_replica_commit(r.block(), &token), PELKO_OK);
    ASSERT_EQ(cursorOf(r, t, nullptr, cursor), PELKO_OK);
    EXPECT_EQ(cursor, 12u);

    // Extend renews the token; the old one no longer reads, extends or commits.
    Replica s;
    std::memset(s.host, 7, 16);
    s.bind(t, 10);
    pelko_plan_token first{};
    ASSERT_EQ(pelko_replica_prepare(s.block(), s.host, batch.data(), batch.size(), &bits, &first),
              PELKO_OK);
    // Sequence 12 is already in the open plan although the table still stands at 10. Extend
    // measures against the plan, so only 13 counts as new and the mask is 0b10.
    auto more = batchOf({{t, 12}, {t, 13}});
    // Extend reads the token and writes the new one to the same place, so a copy keeps the first
    // for the checks below.
    pelko_plan_token second = first;
    ASSERT_EQ(
        pelko_replica_extend(s.block(), s.host, more.data(), more.size(), &bits, &second, nullptr),
        PELKO_OK);
    EXPECT_EQ(bits, 0b10u);
    EXPECT_NE(second.id, first.id);
    pelko_plan_token stale = first;
    EXPECT_EQ(
        pelko_replica_extend(s.block(), s.host, more.data(), more.size(), &bits, &stale, nullptr),
        PELKO_REFUSED_STATE);
    EXPECT_EQ(cursorOf(s, t, &first, cursor), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_replica_commit(s.block(), &first), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_replica_discard(s.block(), &first), PELKO_REFUSED_STATE);

    // A refused extension leaves the plan and its token as they were.
    auto gap = batchOf({{t, 15}});
    pelko_plan_token kept = second;
    EXPECT_EQ(
        pelko_replica_extend(s.block(), s.host, gap.data(), gap.size(), &bits, &kept, nullptr),
        PELKO_SEQUENCE_GAP);
    // Unlike a refused prepare, which clears its token, a refused extend must keep it, because the
    // open plan can be finished only with it.
    EXPECT_EQ(kept.id, second.id);
    ASSERT_EQ(cursorOf(s, t, &second, cursor), PELKO_OK);
    EXPECT_EQ(cursor, 13u);

    // One commit stores both batches at once and moves the table from 10 to 13.
    ASSERT_EQ(pelko_replica_commit(s.block(), &second), PELKO_OK);
    ASSERT_EQ(cursorOf(s, t, nullptr, cursor), PELKO_OK);
    EXPECT_EQ(cursor, 13u);
    // The commit used the token up, so neither reading nor committing with it works again.
    EXPECT_EQ(cursorOf(s, t, &second, cursor), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_replica_commit(s.block(), &second), PELKO_REFUSED_STATE);

    // Discard drops the plan's cursors and frees the table again.
    auto next = batchOf({{t, 14}});
    pelko_plan_token third{};
    // Sequence 14 follows the committed 13, so the table is ready for a new plan right after the
    // commit.
    ASSERT_EQ(pelko_replica_prepare(s.block(), s.host, next.data(), next.size(), &bits, &third),
              PELKO_OK);
    ASSERT_EQ(pelko_replica_discard(s.block(), &third), PELKO_OK);
    ASSERT_EQ(cursorOf(s, t, nullptr, cursor), PELKO_OK);
    EXPECT_EQ(cursor, 13u);
    // The plan ended with the first discard; a second one finds nothing to drop.
    EXPECT_EQ(pelko_replica_discard(s.block(), &third), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_replica_unbind(s.block(), &t), PELKO_OK);
    EXPECT_EQ(cursorOf(s, t, nullptr, cursor), PELKO_WRONG_TARGET);
}

TEST(ReplicaPlan, TokensOfAnotherBlockAndArguments) {
    Replica r;
    Replica other;
    auto t = targetOf(7, 1);
    std::memset(r.host, 7, 16);
    r.bind(t, 0);
    other.bind(t, 0);
    uint32_t bits = 0;
    pelko_plan_token token{};
    auto batch = batchOf({{t, 1}});
    ASSERT_EQ(pelko_replica_prepare(r.block(), r.host, batch.data(), batch.size(), &bits, &token),
              PELKO_OK);
    // Writes over the token of the first block, whose plan stays open with no token left here that
    // fits it.
    ASSERT_EQ(
        pelko_replica_prepare(other.block(), r.host, batch.data(), batch.size(), &bits, &token),
        PELKO_OK);
    // `token` is now the other block's; this block's plan does not take it.
    EXPECT_EQ(pelko_replica_commit(r.block(), &token), PELKO_REFUSED_STATE);
    // A missing token is refused like a wrong one, as a matter of state, while a missing block is
    // a bad argument.
    EXPECT_EQ(pelko_replica_commit(r.block(), nullptr), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_replica_commit(nullptr, &token), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_replica_discard(nullptr, &token), PELKO_BAD_ARGUMENT);
    // Unbind needs all 48 bytes to match.
    Replica s;
    s.bind(t, 0);
    // Host and session are the same as bound; only the last 16 bytes differ.
    auto otherIncarnation = targetOf(7, 1, 2);
    EXPECT_EQ(pelko_replica_unbind(s.block(), &otherIncarnation), PELKO_WRONG_TARGET);
    EXPECT_EQ(pelko_replica_unbind(s.block(), nullptr), PELKO_BAD_ARGUMENT);
    uint64_t cursor = 0;
    EXPECT_EQ(pelko_replica_cursor(s.block(), &t, nullptr, nullptr), PELKO_BAD_ARGUMENT);
    // This block has no open plan, so a token that is valid for another block is refused here.
    EXPECT_EQ(pelko_replica_cursor(s.block(), &t, &token, &cursor), PELKO_REFUSED_STATE);
    // Outputs of an extension that share bytes are refused before anything is read.
    alignas(8) uint8_t shared[16] = {};
    EXPECT_EQ(pelko_replica_extend(r.block(), r.host, batch.data(), batch.size(),
                                   reinterpret_cast<uint32_t*>(shared + 4),
                                   reinterpret_cast<pelko_plan_token*>(shared), nullptr),
              PELKO_BAD_ARGUMENT);
}

TEST(ReplicaInit, RefusalLeavesALiveBlockAsItWas) {
    Replica r;
    auto t = targetOf(7, 1);
    r.bind(t, 42);
    // A reference to the counter itself, so the test can pretend that the owner numbers are used
    // up.
    uint64_t& owners = pelko::native::replicaOwnerCounter();
    const uint64_t saved = owners;
    owners = UINT64_MAX;
    const pelko_status status = pelko_replica_init(r.block(), PELKO_REPLICA_SIZE);
    // Put back before the first check, so that a failing check cannot leave the counter exhausted
    // for later tests.
    owners = saved;
    EXPECT_EQ(status, PELKO_OVER_LIMIT);
    // The old cursor still reads as 42, so init has to refuse before it clears anything in the
    // block.
    EXPECT_EQ(pelko_replica_check(r.block()), PELKO_OK);
    uint64_t cursor = 0;
    ASSERT_EQ(pelko_replica_cursor(r.block(), &t, nullptr, &cursor), PELKO_OK);
    EXPECT_EQ(cursor, 42u);
}

TEST(StreamDecode, EventsInBatchOrder) {
    std::vector<Event> events;
    // Session, sequence, body length and kind all follow from the position, so swapped events
    // would show. Event 32 has kind 1 + 32 % 5 = 3.
    for (uint64_t i = 1; i <= 32; ++i)
        events.push_back(Event{targetOf(1, static_cast<uint8_t>(i)), i, static_cast<uint32_t>(i),
                               static_cast<uint8_t>(1 + i % 5)});
    // Gives the fourth event an empty body, which must decode to a null data pointer. It has to
    // happen before the batch is encoded.
    events[3].bodyLength = 0;
    auto batch = batchOf(events);
    pelko_event out[32];
    uint32_t count = 99;
    ASSERT_EQ(pelko_stream_decode(batch.data(), batch.size(), out, 32, &count), PELKO_OK);
    ASSERT_EQ(count, 32u);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(&out[i].target, &events[i].target, 48), 0);
        EXPECT_EQ(out[i].sequence, events[i].sequence);
        EXPECT_EQ(out[i].kind, events[i].kind);
        EXPECT_EQ(out[i].message[0], 0x5A);
        EXPECT_EQ(out[i].length, static_cast<ptrdiff_t>(events[i].bodyLength));
        if (out[i].length > 0) {
            // The decoded body points into the batch and is no copy, so the batch has to stay
            // alive and unchanged as long as the events are used.
            EXPECT_GE(out[i].data, batch.data());
            EXPECT_LE(out[i].data + out[i].length, batch.data() + batch.size());
            EXPECT_EQ(out[i].data[0], 0x42);
        }
    }
    EXPECT_EQ(out[3].data, nullptr);
}

TEST(StreamDecode, RefusedBatches) {
    auto t = targetOf(7, 1);
    std::vector<BatchRow> rows = refusedByTheParser(t);
    rows.insert(rows.end(), {
                                {"empty", {}, PELKO_MALFORMED},
                                {"16,385 bytes", std::vector<uint8_t>(16'385, 0), PELKO_OVER_LIMIT},
                                {"3 events, room for 2", batchOf({{t, 1}, {t, 2}, {t, 3}}),
                                 PELKO_OUTPUT_TOO_SMALL},
                            });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        pelko_event out[32];
        uint32_t count = 7;
        // Only the row with three events gets room for two; the others have room for 32, so space
        // cannot be their reason.
        const std::size_t room = row.status == PELKO_OUTPUT_TOO_SMALL ? 2 : 32;
        EXPECT_EQ(pelko_stream_decode(row.batch.data(), row.batch.size(), out, room, &count),
                  row.status);
        // Even where two of three events would have fitted, the count goes to 0, so a caller is
        // not told of a partial result.
        EXPECT_EQ(count, 0u);
    }
    auto batch = batchOf({{t, 1}});
    pelko_event out[2];
    uint32_t count = 0;
    EXPECT_EQ(pelko_stream_decode(batch.data(), batch.size(), out, 2, nullptr), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_stream_decode(batch.data(), batch.size(), nullptr, 2, &count),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_stream_decode(nullptr, 4, out, 2, &count), PELKO_BAD_ARGUMENT);
    // Points the output at the batch itself. Writing an event there would destroy the bytes still
    // to be read, so the overlap is refused.
    auto* inside = reinterpret_cast<pelko_event*>(batch.data());
    EXPECT_EQ(pelko_stream_decode(batch.data(), batch.size(), inside, 1, &count),
              PELKO_BAD_ARGUMENT);
}

TEST(JsonDepth, NestingAndStrings) {
    // The limit is 32 levels, and brackets inside strings do not count. An escaped quote leaves
    // the string open, so the bracket after it is still text; in a pair of backslashes the second
    // is used up and the next quote does close. Levels left open pass, since the check covers
    // depth and early closing brackets, not complete JSON.
    const struct {
        const char* what;
        std::string text;
        uint32_t result;
    } rows[] = {
        {"32 arrays", std::string(32, '[') + std::string(32, ']'), 0},
        {"33 arrays", std::string(33, '[') + std::string(33, ']'), PELKO_JSON_TOO_DEEP},
        {"a bracket inside a string", R"(["]"])", 0},
        {"an escaped quote keeps the string open", R"(["\"]"])", 0},
        {"an escaped backslash ends nothing", R"(["\\"])", 0},
        {"leading close bracket", "]", PELKO_JSON_UNBALANCED},
        {"levels left open", "{[", 0},
        {"empty", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(
            pelko_json_depth_ok(reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size()),
            row.result);
    }
    // A null pointer with a nonzero length is an argument error, told apart from the empty text
    // above, which passes.
    EXPECT_EQ(pelko_json_depth_ok(nullptr, 1), PELKO_JSON_BAD_ARGUMENT);
}

} // namespace
