/*
 * Drives a projection state through its C entry points and checks what a call answers and what it
 * leaves behind. Event lines are built as JSON text and fed by sequence number through the
 * Projection fixture; rendered snapshots and status values taken before and after are then
 * compared. Memory comes from a lender that remembers the pieces it hands out, so a test can fail
 * a chosen allocation, compare bytes used, and see at the end whether something was left over or
 * wrongly released. A state has to be begun before it takes events. A refused event leaves the
 * cursor alone, which is why several tests send the same sequence number again after a refusal.
 */
#include "native/tests/projection_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::Projection;
using pelko::test_support::ProjectionLender;
using pelko::test_support::projectionTarget;

using pelko::test_support::eventLine;
using pelko::test_support::messageLine;

// The lender's address is the context that both callbacks cast back, so the lender has to outlive
// the state that is set up with this configuration.
pelko_projection_config config(ProjectionLender& lender, std::uint64_t memory,
                               std::uint64_t records) {
    return pelko_projection_config{&lender, &ProjectionLender::allocate, &ProjectionLender::release,
                                   memory, records};
}

// Both ranges are inclusive: memory from 4096 to 67108864 bytes (64 MiB) and records from 1 to
// 512. The rows stand on the limits and one step outside them, with the other value kept valid, so
// a refused row has one cause.
TEST(ProjectionState, ConfigurationBounds) {
    struct Row {
        std::uint64_t memory;
        std::uint64_t records;
        pelko_status expected;
    };
    const Row rows[] = {
        {4095, 1, PELKO_BAD_ARGUMENT}, {4096, 1, PELKO_OK},
        {67108864, 512, PELKO_OK},     {67108865, 512, PELKO_BAD_ARGUMENT},
        {4096, 0, PELKO_BAD_ARGUMENT}, {4096, 513, PELKO_BAD_ARGUMENT},
    };
    for (const Row& row : rows) {
        ProjectionLender lender;
        // Words of 8 bytes give the block the alignment init asks for, and the extra word covers
        // the remainder of the division. A size of 20 would give 20 / 8 + 1 = 3 words, or 24
        // bytes.
        std::vector<std::uint64_t> block(pelko_projection_state_size() / 8 + 1);
        auto* state = reinterpret_cast<pelko_projection_state*>(block.data());
        const pelko_projection_config c = config(lender, row.memory, row.records);
        EXPECT_EQ(pelko_projection_init(state, pelko_projection_state_size(), &c), row.expected)
            << row.memory << " " << row.records;
        // Runs for the refused rows too, so deinit has to cope with a zeroed block that init
        // turned down.
        pelko_projection_deinit(state);
    }
    ProjectionLender lender;
    // One word more than above, because the misaligned pointer below starts 4 bytes in and still
    // needs the full size behind it. That leaves alignment as the only reason to refuse it.
    std::vector<std::uint64_t> block(pelko_projection_state_size() / 8 + 2);
    auto* state = reinterpret_cast<pelko_projection_state*>(block.data());
    pelko_projection_config c = config(lender, 4096, 1);
    // The block itself is large enough; only the size passed in is one byte short.
    EXPECT_EQ(pelko_projection_init(state, pelko_projection_state_size() - 1, &c),
              PELKO_BAD_ARGUMENT);
    auto* misaligned = reinterpret_cast<pelko_projection_state*>(
        reinterpret_cast<std::uint8_t*>(block.data()) + 4);
    EXPECT_EQ(pelko_projection_init(misaligned, pelko_projection_state_size(), &c),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_init(state, pelko_projection_state_size(), nullptr),
              PELKO_BAD_ARGUMENT);
    // Memory that can be taken but not given back is no use to a state, so a configuration without
    // a release callback is refused.
    c.release = nullptr;
    EXPECT_EQ(pelko_projection_init(state, pelko_projection_state_size(), &c), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_init(nullptr, pelko_projection_state_size(), &c),
              PELKO_BAD_ARGUMENT);
}

// ctest runs each test in a process of its own, where this state is the first one.
TEST(ProjectionState, LifetimesAreDistinctAndStartAtOne) {
    // The order of these two declarations matters: the second state is set up and begun after the
    // first, and the test expects its lifetime to be exactly one higher.
    Projection first;
    Projection second;
    ASSERT_EQ(first.begin(), PELKO_OK);
    ASSERT_EQ(second.begin(), PELKO_OK);
    const auto a = first.snapshot();
    const auto b = second.snapshot();
    ASSERT_EQ(a.status, PELKO_OK);
    EXPECT_NE(a.changes.revision.lifetime, b.changes.revision.lifetime);
    EXPECT_EQ(b.changes.revision.lifetime, a.changes.revision.lifetime + 1);
    // The absolute value can be checked only when this test runs alone. In a run of the whole
    // binary, states set up by earlier tests have already taken the lower numbers, so only the
    // difference between the two is known.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        EXPECT_EQ(a.changes.revision.lifetime, 1u);
    }
}

// A state is bound to the address it was set up at. A byte copy carries the same pointers as the
// original, so if the copy were accepted, two states would believe they own the same pieces.
TEST(ProjectionState, CopiedBlockIsRefusedByEveryEntry) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(projection.apply(1, messageLine("m1", "hello")), PELKO_OK);
    std::vector<std::uint64_t> copy(pelko_projection_state_size() / 8 + 1);
    std::memcpy(copy.data(), projection.state(), pelko_projection_state_size());
    auto* moved = reinterpret_cast<pelko_projection_state*>(copy.data());
    // The arguments from here on are filled in properly (matching target, next sequence number,
    // callbacks that exist), so that the moved address is what the calls refuse.
    const pelko_target target = projectionTarget();
    pelko_projection_status status{};
    pelko_event event{};
    event.target = target;
    event.sequence = 2;
    event.kind = 1;
    pelko_projection_changes changes{};
    pelko_projection_visitor visitor{nullptr, [](void*, const pelko_projection_turn*) {},
                                     [](void*, const pelko_projection_item_record*) {},
                                     [](void*, std::uint32_t, const std::uint8_t*, size_t) {}};
    const auto reuse = [](void*, std::uint32_t, std::uint32_t, std::uint32_t) {};
    EXPECT_EQ(pelko_projection_begin(moved, &target, 0), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_projection_read_status(moved, &status), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_projection_apply(moved, &event), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_projection_snapshot(moved, nullptr, &visitor, reuse, &changes),
              PELKO_REFUSED_STATE);
    pelko_projection_deinit(moved); // does nothing: the original still owns the items
    EXPECT_EQ(projection.status().items, 1u);
    // Had the copy released the item's memory, this close would release the same addresses again;
    // the lender would no longer find them and would set its misuse flag.
    EXPECT_EQ(projection.close(), 0u);
    EXPECT_FALSE(projection.lender().misuse());
}

// Status can be read before begin and then reports zeros, while apply and snapshot are refused
// until a begin has succeeded.
TEST(ProjectionState, StatusBeforeAndAfterBegin) {
    Projection projection;
    const pelko_projection_status before = projection.status();
    const pelko_target zero{};
    EXPECT_EQ(std::memcmp(&before.target, &zero, sizeof zero), 0);
    EXPECT_EQ(before.begun, 0u);
    EXPECT_EQ(before.cursor, 0u);
    EXPECT_EQ(before.items, 0u);
    EXPECT_EQ(before.memory_used, 0u);
    EXPECT_EQ(before.partial, 0u);
    EXPECT_EQ(projection.apply(1, messageLine("m1", "a")), PELKO_REFUSED_STATE);
    EXPECT_EQ(projection.snapshot().status, PELKO_REFUSED_STATE);

    // Beginning at 0 means the history is followed from its start, so nothing is missing and
    // truncated stays 0.
    ASSERT_EQ(projection.begin(0), PELKO_OK);
    EXPECT_EQ(projection.status().truncated, 0u);
    EXPECT_EQ(projection.status().begun, 1u);
    // A second begin needs no deinit in between. Cursor 5 says that events 1 to 5 were not seen
    // here, so the state is marked truncated.
    ASSERT_EQ(projection.begin(5), PELKO_OK);
    const pelko_projection_status later = projection.status();
    EXPECT_EQ(later.truncated, 1u);
    EXPECT_EQ(later.cursor, 5u);
    const pelko_target target = projectionTarget();
    EXPECT_EQ(std::memcmp(&later.target, &target, sizeof target), 0);
}

// Beginning again drops the items and returns their memory, but the recorded peak survives it.
TEST(ProjectionState, BeginGivesItemMemoryBack) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    std::string lines;
    for (int i = 0; i < 20; ++i)
        lines += messageLine("m" + std::to_string(i), std::string(2000, 'x'));
    ASSERT_EQ(projection.apply(1, lines), PELKO_OK);
    const pelko_projection_status full = projection.status();
    EXPECT_EQ(full.items, 20u);
    ASSERT_EQ(projection.begin(), PELKO_OK);
    const pelko_projection_status empty = projection.status();
    EXPECT_EQ(empty.items, 0u);
    // The 20 texts of 2000 characters make 40000 bytes. The drop has to be larger than that, so
    // more than the bare text must have been given back.
    EXPECT_LT(empty.memory_used, full.memory_used - 40000);
    // The peak belongs to the state and not to one begin: it neither falls when the items go nor
    // lies below what was in use while they were held.
    EXPECT_EQ(empty.memory_peak, full.memory_peak);
    EXPECT_GE(empty.memory_peak, full.memory_used);
}

// The line arena stays for the next event and counts as used; a refusal that drew a new one,
// begin and restore give it back, and one too large for the budget is not kept.
TEST(ProjectionState, KeptLineArenaIsGivenBackOnRefusalAndBegin) {
    const std::string line = messageLine("m1", std::string(3000, 'a'));
    // The arena holds a line without its newline.
    const std::uint64_t arena = pelko_event_line_arena_bound(line.size() - 1);
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(projection.apply(1, line), PELKO_OK);
    // This is the baseline for the checks below: it covers the stored item and the line arena that
    // stayed after the event.
    const std::uint64_t kept = projection.status().memory_used;
    ASSERT_GT(kept, arena);

    // This line is far shorter than the 3000-character one, so it is read in the arena already
    // held and the refusal has nothing to give back.
    EXPECT_EQ(projection.apply(2, "{\"version\":1,\n"), PELKO_MALFORMED);
    EXPECT_EQ(projection.status().memory_used, kept) << "refused in the arena it had";
    const std::string longer = messageLine("m2", std::string(9000, 'b'));
    // Cutting the line at 8000 bytes and closing it with a newline makes it malformed, yet too
    // long for the kept arena. Usage then falls by exactly the old arena: neither the old one nor
    // its larger replacement is still held.
    EXPECT_EQ(projection.apply(2, longer.substr(0, 8000) + "\n"), PELKO_MALFORMED);
    EXPECT_EQ(projection.status().memory_used, kept - arena) << "refused in a new arena";

    // Sequence 2 is still the next one, since both refusals above left the cursor at 1.
    ASSERT_EQ(projection.apply(2, messageLine("m2", std::string(3000, 'b'))), PELKO_OK);
    // The checkpoint takes two calls. The first has no buffer, is answered with too small and
    // reports the length needed; the second writes into a buffer of that length.
    std::size_t length = 0;
    ASSERT_EQ(pelko_projection_checkpoint(projection.state(), nullptr, 0, &length),
              PELKO_OUTPUT_TOO_SMALL);
    std::vector<std::uint8_t> checkpoint(length);
    ASSERT_EQ(pelko_projection_checkpoint(projection.state(), checkpoint.data(), length, &length),
              PELKO_OK);
    // Moves the used state past its checkpoint and leaves it holding a line arena, so the restore
    // below has something to give back.
    ASSERT_EQ(projection.apply(3, line), PELKO_OK);
    Projection twin;
    const pelko_target target = projectionTarget();
    // One state has been used and the other was never begun. Equal usage after the same restore
    // shows that nothing from the earlier use remains.
    for (Projection* p : {&projection, &twin}) {
        ASSERT_EQ(pelko_projection_restore(p->state(), &target, 10, checkpoint.data(), length),
                  PELKO_OK);
    }
    EXPECT_EQ(projection.status().memory_used, twin.status().memory_used) << "restore";

    // The checkpoint was taken after event 2, so the restored state expects sequence 3 although it
    // had applied a 3 before the restore.
    ASSERT_EQ(projection.apply(3, line), PELKO_OK);
    ASSERT_GT(projection.status().memory_used, arena);
    ASSERT_EQ(projection.begin(), PELKO_OK);
    EXPECT_LT(projection.status().memory_used, arena) << "begin";
    EXPECT_EQ(projection.close(), 0u);
    EXPECT_FALSE(projection.lender().misuse());

    // A sixteenth of 64 KiB holds no arena for this line.
    Projection small(512, 65536);
    // Guards the premise of this part: 65536 / 16 is 4096, and the arena has to be larger than
    // that for the case to mean something.
    ASSERT_GT(arena, 65536u / 16);
    ASSERT_EQ(small.begin(), PELKO_OK);
    ASSERT_EQ(small.apply(1, line), PELKO_OK);
    // The item with its 3000 characters is still held, yet usage is below the size of one arena,
    // so the arena cannot be among what was kept.
    EXPECT_LT(small.status().memory_used, arena);
}

// What the items no longer hold stays inside the state for the next lines; a refused event
// leaves no more memory held than before, and begin gives everything back.
TEST(ProjectionState, SpareMemoryIsGivenBackOnRefusalAndBegin) {
    // Pairs the lines up: an even n is a call and the odd n after it is the result for the same
    // tool, and eight consecutive numbers share a turn. For example 10 and 11 both give turn t1
    // and tool x5, first as tool_call, then as tool_result.
    const auto tool = [](int n, const std::string& status, const std::string& extra) {
        return eventLine(n % 2 == 0 ? "tool_call" : "tool_result",
                         R"(,"turn_id":"t)" + std::to_string(n / 8) + R"(","tool_id":"x)" +
                             std::to_string(n / 2) + R"(","tool_status":")" + status + "\"" +
                             extra);
    };
    // Sizes vary with n so that freed pieces do not simply fit the next request. For n = 4 the
    // command has 300 + 160 = 460 characters and the message 1200 + 500 = 1700.
    const auto event = [&](int n) {
        return tool(n, n % 2 == 0 ? "running" : "completed",
                    n % 2 == 0
                        ? R"(,"data":{"command":")" + std::string(300 + n % 5 * 40, 'c') + R"("})"
                        : R"(,"text":")" + std::string(900 + n % 7 * 100, 'o') + "\"") +
               messageLine("m" + std::to_string(n), std::string(1200 + n % 3 * 500, 'm'));
    };
    // A limit of 8 records makes the 59 events below push out older items again and again, which
    // is where the spare memory comes from.
    Projection projection(8);
    ASSERT_EQ(projection.begin(), PELKO_OK);
    int n = 0;
    // A long line first, so the line arena kept holds every later line.
    ASSERT_EQ(projection.apply(1, messageLine("long", std::string(6000, 'l'))), PELKO_OK);
    // n runs from 1 to 59 and is sent as sequence n + 1, because the long line took sequence 1.
    // After the loop n is 60 and the next sequence is 61.
    for (++n; n < 60; ++n)
        ASSERT_EQ(projection.apply(n + 1, event(n), static_cast<std::uint8_t>(n)), PELKO_OK);
    const std::string before = projection.snapshot().render();
    const std::uint64_t used = projection.status().memory_used;

    // Lines that merge and copy text, one with strings of sizes held by no spare, then one that
    // is refused.
    const std::string refused =
        event(n) + event(n + 1) +
        tool(n + 2, "running", R"(,"data":{"command":")" + std::string(3333, 'c') + R"("})") +
        eventLine("message", R"(,"text":)");
    EXPECT_EQ(projection.apply(n + 1, refused, 7), PELKO_MALFORMED);
    // Not an equality: a refusal may hand spare memory back, but it must not leave more held than
    // before.
    EXPECT_LE(projection.status().memory_used, used);
    EXPECT_EQ(projection.snapshot().render(), before);

    // The same sequence number now goes through, so the refused attempt neither moved the cursor
    // nor spoiled the state for good lines.
    ASSERT_EQ(projection.apply(n + 1, event(n), 7), PELKO_OK);
    EXPECT_EQ(projection.status().items, 8u);
    ASSERT_EQ(projection.begin(), PELKO_OK);
    // Begin keeps only the item array, as for a state that never dropped an item.
    Projection twin(8);
    ASSERT_EQ(twin.begin(), PELKO_OK);
    // Nine messages are one more than the twin's 8 records, so the twin has filled its item array
    // before it begins again.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += messageLine("n" + std::to_string(i), "x");
    ASSERT_EQ(twin.apply(1, nine), PELKO_OK);
    ASSERT_EQ(twin.begin(), PELKO_OK);
    EXPECT_EQ(projection.status().memory_used, twin.status().memory_used);
    // Bytes alone could agree by chance, so the number of pieces held is compared as well.
    EXPECT_EQ(projection.lender().live(), twin.lender().live());
    EXPECT_EQ(projection.close(), 0u);
    EXPECT_FALSE(projection.lender().misuse());
}

// An allocator that returns a badly aligned address is treated like one that has no memory: the
// event is refused as over the limit, and the unusable piece goes back to the lender at the
// address it came from.
TEST(ProjectionState, MisalignedMemoryIsRefusedAndGivenBack) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    projection.lender().misalign(true);
    EXPECT_EQ(projection.apply(1, messageLine("m1", "a")), PELKO_OVER_LIMIT);
    EXPECT_GT(projection.lender().calls(), 0);
    EXPECT_EQ(projection.lender().live(), 0u);
    EXPECT_EQ(projection.status().memory_used, 0u);
    projection.lender().misalign(false);
    // The same event is accepted once the lender behaves, so the failure left no lasting mark on
    // the state.
    EXPECT_EQ(projection.apply(1, messageLine("m1", "a")), PELKO_OK);
    EXPECT_FALSE(projection.lender().misuse());
}

// Covers how a sequence number is judged against the cursor: a number already passed is accepted
// without effect, the next one is applied, and a later one is a gap.
TEST(ProjectionApply, ReplaysAndGaps) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(projection.apply(1, messageLine("m1", "one"), 1), PELKO_OK);
    ASSERT_EQ(projection.apply(2, messageLine("m2", "two"), 2), PELKO_OK);
    ASSERT_EQ(projection.apply(3, messageLine("m3", "three"), 3), PELKO_OK);
    const std::string before = projection.snapshot().render();
    // The cursor is at 3, so sequence 2 counts as a replay. It answers OK without looking like new
    // data: m9 must not appear in the snapshot.
    EXPECT_EQ(projection.apply(2, messageLine("m9", "again"), 2), PELKO_OK);
    EXPECT_EQ(projection.snapshot().render(), before);
    EXPECT_EQ(projection.status().cursor, 3u);
    EXPECT_EQ(projection.apply(5, messageLine("m5", "five"), 5), PELKO_SEQUENCE_GAP);
    // Sequence 4 would be the right one here, so the differing session in the target is the only
    // thing wrong.
    EXPECT_EQ(projection.apply(4, messageLine("m4", "x"), 4, 5, projectionTarget(9)),
              PELKO_WRONG_TARGET);
    // Zero lies below the cursor too, but it is refused as malformed and not taken for a replay.
    EXPECT_EQ(projection.apply(0, messageLine("m0", "x")), PELKO_MALFORMED);
    EXPECT_EQ(projection.apply(4, messageLine("m4", "x"), 4, 6), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(projection.snapshot().render(), before);
}

TEST(ProjectionApply, LineSplitAcrossEventsOfOneMessage) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    // The first 20 bytes are {"version":1,"provid, so the cut falls inside a key and the first
    // event holds no complete line.
    const std::string line = messageLine("m1", "split here");
    // Both events carry message byte 4. A line may continue only within one message; the refusal
    // table below has the case where the message changes.
    ASSERT_EQ(projection.apply(1, line.substr(0, 20), 4), PELKO_OK);
    EXPECT_EQ(projection.status().partial, 1u);
    EXPECT_EQ(projection.status().items, 0u);
    // The second event finishes the held line and brings a whole one, so two items appear at once
    // and nothing stays unfinished.
    ASSERT_EQ(projection.apply(2, line.substr(20) + messageLine("m2", "next"), 4), PELKO_OK);
    EXPECT_EQ(projection.status().partial, 0u);
    const auto snap = projection.snapshot();
    ASSERT_EQ(snap.items.size(), 2u);
    EXPECT_EQ(snap.items[0].text, "split here");
    EXPECT_EQ(snap.items[1].text, "next");
}

// A begin at a cursor other than 0 may land in the middle of a line. The bytes up to the first
// newline are skipped without being parsed, and reading starts with the line after it.
TEST(ProjectionApply, ResynchronisationSkipsTheTornRecord) {
    Projection projection;
    ASSERT_EQ(projection.begin(100), PELKO_OK);
    // Dropping 30 bytes leaves a tail that starts at the last letter of "claude", which would be
    // malformed if it were read as a line.
    const std::string torn = messageLine("m0", "before the cursor").substr(30);
    ASSERT_EQ(projection.apply(101, torn + messageLine("m1", "kept")), PELKO_OK);
    auto snap = projection.snapshot();
    ASSERT_EQ(snap.items.size(), 1u);
    EXPECT_EQ(snap.items[0].text, "kept");
    // A complete text is whole, so it is not marked incomplete even after a late begin.
    EXPECT_EQ(snap.items[0].record.text_incomplete, 0u);

    // An empty first line during resynchronisation is skipped too.
    ASSERT_EQ(projection.begin(10), PELKO_OK);
    ASSERT_EQ(projection.apply(11, "\n" + messageLine("m2", "after")), PELKO_OK);
    snap = projection.snapshot();
    ASSERT_EQ(snap.items.size(), 1u);
    EXPECT_EQ(snap.items[0].text, "after");
    // Once a line was read, nothing more is skipped.
    EXPECT_EQ(projection.apply(12, "\n" + messageLine("m3", "x"), 2), PELKO_OVER_LIMIT);
}

TEST(ProjectionApply, SixtyFiveLinesPerMessage) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    std::string lines;
    for (int i = 0; i < 64; ++i)
        lines += messageLine("m" + std::to_string(i), "t");
    // The lines are counted per message and across events: 64 here and one more in the next event
    // make the 65 that are allowed.
    ASSERT_EQ(projection.apply(1, lines, 1), PELKO_OK);
    ASSERT_EQ(projection.apply(2, messageLine("m64", "t"), 1), PELKO_OK);
    EXPECT_EQ(projection.status().items, 65u);
    EXPECT_EQ(projection.apply(3, messageLine("m65", "t"), 1), PELKO_OVER_LIMIT);
    // A new message starts its count again.
    EXPECT_EQ(projection.apply(3, messageLine("m65", "t"), 2), PELKO_OK);
}

TEST(ProjectionApply, MessageByteLimit) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    const std::string head = R"({"version":1,"provider":"claude","kind":"message","text":")";
    const std::size_t limit = PELKO_PROJECTION_MESSAGE_BYTES_MAX;
    // The first event is filled to exactly 1000000 bytes including the head, and the second brings
    // the message to the limit exactly. Neither holds a newline, so both add to one unfinished
    // line.
    ASSERT_EQ(projection.apply(1, head + std::string(1000000 - head.size(), 'a'), 3), PELKO_OK);
    ASSERT_EQ(projection.apply(2, std::string(limit - 1000000, 'a'), 3), PELKO_OK);
    EXPECT_EQ(projection.status().partial, 1u);
    // A single byte goes over the limit, even though it is the newline that would have ended the
    // line.
    EXPECT_EQ(projection.apply(3, "\n", 3), PELKO_OVER_LIMIT);
    EXPECT_EQ(projection.status().cursor, 2u);
    EXPECT_EQ(projection.status().partial, 1u);
}

// Each row sets the projection up, then an event is refused and the projection is as before.
TEST(ProjectionApply, RefusalsChangeNothing) {
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::uint8_t>> setup; // data, message
        std::string refused;
        std::uint8_t message;
        std::uint32_t kind;
        pelko_status expected;
        // Only the row about pending questions needs a small limit; the others keep this default.
        std::uint64_t records = 512;
    };
    // Stops right after the opening quote of the request id, so a row completes it with an id, a
    // closing quote and nothing else.
    const std::string question = R"(,"turn_id":"t1","request_id":")";
    // Several rows put good lines before the bad one, so the refusal has to undo lines that were
    // already read. In the question row q1 comes from the setup, then m2, q2 and q3 arrive: three
    // unanswered questions against 2 records, and the whole event is refused, m2 included.
    const Row rows[] = {
        {"a line cut by the end of its message",
         {{messageLine("m1", "a") + messageLine("m2", "b").substr(0, 25), 1}},
         messageLine("m2", "b").substr(25),
         2,
         5,
         PELKO_MALFORMED},
        {"another provider",
         {{messageLine("m1", "a"), 1}},
         eventLine("message", R"(,"event_id":"m2","text":"b")", "codex"),
         2,
         5,
         PELKO_MALFORMED},
        {"kind 2 while a line is unfinished",
         {{messageLine("m1", "a") + messageLine("m2", "b").substr(0, 25), 1}},
         "",
         1,
         2,
         PELKO_MALFORMED},
        {"an empty line mid-message",
         {{messageLine("m1", "a"), 1}},
         messageLine("m2", "b") + "\n" + messageLine("m3", "c"),
         2,
         5,
         PELKO_OVER_LIMIT},
        {"a malformed line after good ones",
         {{messageLine("m1", "a"), 1}},
         messageLine("m2", "b") + "{\"version\":1,\n",
         2,
         5,
         PELKO_MALFORMED},
        {"an unsupported version",
         {{messageLine("m1", "a"), 1}},
         messageLine("m2", "b") + "{\"version\":2,\"provider\":\"claude\",\"kind\":\"message\"}\n",
         2,
         5,
         PELKO_UNSUPPORTED_VERSION},
        {"another provider session",
         {{eventLine("message", R"(,"session_id":"s1","event_id":"m1")"), 1}},
         eventLine("message", R"(,"session_id":"s2","event_id":"m2")"),
         2,
         5,
         PELKO_MALFORMED},
        {"a third pending question over a limit of 2",
         {{eventLine("question", question + R"(q1")"), 1}},
         messageLine("m2", "b") + eventLine("question", question + R"(q2")") +
             eventLine("question", question + R"(q3")"),
         2,
         5,
         PELKO_HISTORY_NEEDED,
         2},
        {"kind 5 without data", {{messageLine("m1", "a"), 1}}, "", 2, 5, PELKO_MALFORMED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Projection projection(row.records);
        ASSERT_EQ(projection.begin(), PELKO_OK);
        std::uint64_t sequence = 0;
        for (const auto& [data, message_id] : row.setup)
            ASSERT_EQ(projection.apply(++sequence, data, message_id), PELKO_OK);
        const std::string before = projection.snapshot().render();
        const pelko_projection_status status = projection.status();
        // Uses the next sequence number, so neither a replay nor a gap can hide the reason the row
        // is about.
        EXPECT_EQ(projection.apply(sequence + 1, row.refused, row.message, row.kind), row.expected);
        EXPECT_EQ(projection.snapshot().render(), before);
        const pelko_projection_status after = projection.status();
        // Memory use is not compared here, because a refusal may give back a line arena and so
        // lower it.
        EXPECT_EQ(after.cursor, status.cursor);
        EXPECT_EQ(after.items, status.items);
        EXPECT_EQ(after.partial, status.partial);
        EXPECT_EQ(after.truncated, status.truncated);
        EXPECT_EQ(projection.close(), 0u);
        EXPECT_FALSE(projection.lender().misuse());
    }
}

// The allocator refuses each of its calls in turn; each refusal is reported and undone.
TEST(ProjectionApply, AllocatorFailingAtEachCall) {
    // The event mixes kinds of lines so that many different allocations are reached: turns, two
    // deltas of one content id ("hel" and "lo"), a tool call with its result, and a question.
    const std::string turn = R"(,"turn_id":"t1","at":1000)";
    const std::string event =
        eventLine("turn", turn + R"(,"phase":"working","origin":"human")") +
        eventLine(
            "message",
            turn +
                R"(,"content_id":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","mode":"delta","text":"hel")") +
        eventLine(
            "message",
            turn +
                R"(,"content_id":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","mode":"delta","text":"lo")") +
        eventLine("tool_call",
                  turn + R"(,"tool_id":"x1","tool_status":"running","data":{"command":"ls"})") +
        eventLine("tool_result",
                  turn + R"(,"tool_id":"x1","tool_status":"completed","text":"out")") +
        eventLine("question", turn + R"(,"request_id":"q1","text":"why?")") +
        eventLine("turn", turn + R"(,"phase":"finished")");
    bool succeeded = false;
    // Each round uses a fresh projection and fails a later allocation. Once n reaches the number
    // of allocations the event makes, none fails, the event succeeds and the loop ends; 400 only
    // stops a loop that would never get there.
    for (long n = 0; n < 400 && !succeeded; ++n) {
        SCOPED_TRACE(n);
        Projection projection;
        ASSERT_EQ(projection.begin(), PELKO_OK);
        // Leaves the first 10 bytes of the m1 line pending, so a refusal must also restore an
        // unfinished line and not just the items.
        ASSERT_EQ(
            projection.apply(1, messageLine("m0", "first") + messageLine("m1", "x").substr(0, 10)),
            PELKO_OK);
        const std::string before = projection.snapshot().render();
        const pelko_projection_status status = projection.status();
        // Set only after the snapshot and status were taken. It also restarts the count, so n = 0
        // is the first allocation made by the apply below.
        projection.lender().failAt(n);
        const pelko_status result = projection.apply(2, messageLine("m1", "x").substr(10) + event);
        if (result == PELKO_OK) {
            succeeded = true;
            // Nine lines were read in all, but only 7 items exist, because some lines extend an
            // earlier item instead of adding one.
            EXPECT_EQ(projection.status().items, 7u);
        } else {
            EXPECT_EQ(result, PELKO_OVER_LIMIT);
            EXPECT_EQ(projection.snapshot().render(), before);
            EXPECT_EQ(projection.status().cursor, status.cursor);
            EXPECT_EQ(projection.status().partial, 1u);
        }
        EXPECT_EQ(projection.close(), 0u);
        EXPECT_FALSE(projection.lender().misuse());
    }
    // Without this the test could pass by being refused 400 times and never reach the end of the
    // allocations.
    EXPECT_TRUE(succeeded);
}

} // namespace
