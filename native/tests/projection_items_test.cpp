/*
 * Feeds event lines to a projection and checks the items, turns and snapshots that result. The
 * first tests cover how later events change or settle earlier items and what is dropped when a
 * text, the item list or the turn table is full. The snapshot tests then check that an incremental
 * snapshot, which marks unchanged items as reused and gives their previous position, leads to the
 * same view as a full one. A turn event takes an item of its own besides updating its turn, which
 * matters wherever items are counted or picked by position.
 */
#include "native/tests/projection_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::Projection;
using pelko::test_support::Snapshot;
using pelko::test_support::SnapshotItem;

using pelko::test_support::eventLine;
using pelko::test_support::messageLine;

// Returns the first match in snapshot order, or null. Reused items are skipped, so it suits full
// snapshots. An empty `tool` matches any tool id. The pointer refers into `snap`, which must
// outlive it.
const SnapshotItem* findKind(const Snapshot& snap, std::uint32_t kind,
                             const std::string& tool = "") {
    for (const auto& item : snap.items) {
        if (!item.reused && item.record.kind == kind && (tool.empty() || item.tool_id == tool))
            return &item;
    }
    return nullptr;
}

TEST(ProjectionItems, DeltasThenCompleteText) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    const std::string c =
        R"(,"content_id":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","role":"assistant")";
    // All three deltas arrive in a single apply and share one content id, so they grow one item: 4
    // + 4 + 5 = 13 bytes. The later event without a mode replaces that text instead of adding to
    // it.
    ASSERT_EQ(
        projection.apply(1, eventLine("message", c + R"(,"mode":"delta","text":"one ")") +
                                eventLine("message", c + R"(,"mode":"delta","text":"two ")") +
                                eventLine("message", c + R"(,"mode":"delta","text":"three")")),
        PELKO_OK);
    auto snap = projection.snapshot();
    ASSERT_EQ(snap.items.size(), 1u);
    EXPECT_EQ(snap.items[0].text, "one two three");
    EXPECT_EQ(snap.items[0].record.text_length, 13u);
    ASSERT_EQ(projection.apply(2, eventLine("message", c + R"(,"text":"whole")")), PELKO_OK);
    snap = projection.snapshot();
    ASSERT_EQ(snap.items.size(), 1u);
    EXPECT_EQ(snap.items[0].text, "whole");
}

TEST(ProjectionItems, CancellationWithdrawsThePendingQuestionInPlace) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(projection.apply(
                  1, eventLine("question", R"(,"turn_id":"t1","request_id":"r1","text":"?")")),
              PELKO_OK);
    auto snap = projection.snapshot();
    ASSERT_EQ(snap.items.size(), 1u);
    EXPECT_EQ(snap.items[0].record.pending, 1u);
    EXPECT_EQ(snap.items[0].record.request_state, int(PELKO_REQUEST_WAITING));
    // The cancellation carries only the request id, so the question is found by that alone. It
    // adds no item, and the question keeps its kind and its turn.
    ASSERT_EQ(projection.apply(2, eventLine("approval_cancelled", R"(,"request_id":"r1")")),
              PELKO_OK);
    snap = projection.snapshot();
    ASSERT_EQ(snap.items.size(), 1u);
    EXPECT_EQ(snap.items[0].record.kind, PELKO_KIND_QUESTION);
    EXPECT_EQ(snap.items[0].record.pending, 0u);
    EXPECT_EQ(snap.items[0].record.outcome, int(PELKO_OUTCOME_WITHDRAWN));
    EXPECT_EQ(snap.items[0].record.request_state, int(PELKO_REQUEST_WITHDRAWN));
    EXPECT_EQ(snap.items[0].turn_id, "t1");
}

TEST(ProjectionItems, ToolResultsSettleTheirCall) {
    struct Row {
        const char* what;
        std::string result;
        std::size_t items;
        std::int32_t call_status;
    };
    const std::string t = R"(,"turn_id":"t1")";
    // Each row ends with two items, because a result is an item of its own even when it settles a
    // call. A result that is still running, or that names another tool id, leaves the call
    // running.
    const Row rows[] = {
        {"completed", eventLine("tool_result", t + R"(,"tool_id":"x1","tool_status":"completed")"),
         2, PELKO_TOOL_COMPLETED},
        {"running", eventLine("tool_result", t + R"(,"tool_id":"x1","tool_status":"running")"), 2,
         PELKO_TOOL_RUNNING},
        {"of an unknown call",
         eventLine("tool_result", t + R"(,"tool_id":"x9","tool_status":"completed")"), 2,
         PELKO_TOOL_RUNNING},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Projection projection;
        ASSERT_EQ(projection.begin(), PELKO_OK);
        ASSERT_EQ(projection.apply(
                      1, eventLine("tool_call", t + R"(,"tool_id":"x1","tool_status":"running")")),
                  PELKO_OK);
        const auto before = projection.snapshot();
        ASSERT_EQ(projection.apply(2, row.result), PELKO_OK);
        const auto snap = projection.snapshot();
        ASSERT_EQ(snap.items.size(), row.items);
        const SnapshotItem* call = findKind(snap, PELKO_KIND_TOOL_CALL);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->record.tool_status, row.call_status);
        // A call that is settled takes the sequence of the result, 2. One that is left alone keeps
        // its old sequence, so a reader can tell that it did not change.
        if (row.call_status == PELKO_TOOL_RUNNING)
            EXPECT_EQ(call->record.sequence, before.items[0].record.sequence);
        else
            EXPECT_EQ(call->record.sequence, 2u);
    }
}

// Calls of one tool id in other turns or under other parents are other calls: a result settles
// only the one it names, however recently the others were seen.
TEST(ProjectionItems, ToolResultsSettleOnlyTheCallOfTheirTurnAndParent) {
    const auto call = [](const std::string& extra) {
        return eventLine("tool_call", extra + R"(,"tool_id":"x1","tool_status":"running")");
    };
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    // The same tool id is used three times: in t1, in t2, and in t2 under a parent. The result
    // below names t2 without a parent, so it must settle the middle call although the third is
    // more recent.
    ASSERT_EQ(projection.apply(1, call(R"(,"turn_id":"t1")") + call(R"(,"turn_id":"t2")") +
                                      call(R"(,"turn_id":"t2","parent_tool_id":"p")")),
              PELKO_OK);
    ASSERT_EQ(projection.apply(
                  2, eventLine("tool_result",
                               R"(,"turn_id":"t2","tool_id":"x1","tool_status":"completed")")),
              PELKO_OK);
    const auto snap = projection.snapshot();
    std::vector<std::pair<std::string, std::int32_t>> calls;
    for (const auto& item : snap.items) {
        if (item.record.kind == PELKO_KIND_TOOL_CALL)
            calls.emplace_back(item.turn_id, item.record.tool_status);
    }
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"t1", PELKO_TOOL_RUNNING}, {"t2", PELKO_TOOL_COMPLETED}, {"t2", PELKO_TOOL_RUNNING}};
    EXPECT_EQ(calls, expected);

    // After a new begin the same call is made again, and its result still settles it.
    ASSERT_EQ(projection.begin(0, pelko::test_support::projectionTarget(9)), PELKO_OK);
    const pelko_target other = pelko::test_support::projectionTarget(9);
    ASSERT_EQ(projection.apply(1, call(R"(,"turn_id":"t1")"), 1, 5, other), PELKO_OK);
    ASSERT_EQ(
        projection.apply(
            2, eventLine("tool_result", R"(,"turn_id":"t1","tool_id":"x1","tool_status":"failed")"),
            1, 5, other),
        PELKO_OK);
    const auto after = projection.snapshot();
    const SnapshotItem* again = findKind(after, PELKO_KIND_TOOL_CALL);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->record.tool_status, PELKO_TOOL_FAILED);
}

TEST(ProjectionItems, EndOfTurnClosesItsTools) {
    const std::string running = R"(,"tool_status":"running")";
    const std::string tools =
        eventLine("tool_call", R"(,"turn_id":"t1","tool_id":"a")" + running) +
        eventLine("tool_call", R"(,"turn_id":"t1","tool_id":"b","origin":"background")" + running) +
        eventLine("tool_call", R"(,"turn_id":"t2","tool_id":"c")" + running);
    struct Row {
        const char* what;
        std::string end;
        std::int32_t a, b, c;
    };
    const std::int32_t unknown = PELKO_TOOL_UNKNOWN, open = PELKO_TOOL_RUNNING;
    // A finished turn closes only its own foreground call, so the background call and the call of
    // t2 stay running. An exit status closes all three, background and other turns included, even
    // though its line names t1 and says it is working. Closed calls become unknown, since no
    // result ever told how they ended.
    const Row rows[] = {
        {"a finished turn", eventLine("turn", R"(,"turn_id":"t1","phase":"finished")"), unknown,
         open, open},
        {"a working turn", eventLine("turn", R"(,"turn_id":"t1","phase":"working")"), open, open,
         open},
        {"an exit status",
         eventLine("status", R"(,"turn_id":"t1","phase":"working","exit_status":0)"), unknown,
         unknown, unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Projection projection;
        ASSERT_EQ(projection.begin(), PELKO_OK);
        ASSERT_EQ(projection.apply(1, tools), PELKO_OK);
        ASSERT_EQ(projection.apply(2, row.end), PELKO_OK);
        const auto snap = projection.snapshot();
        // The calls are looked up by tool id because turn events can add items of their own, so
        // positions would not be reliable.
        EXPECT_EQ(findKind(snap, PELKO_KIND_TOOL_CALL, "a")->record.tool_status, row.a);
        EXPECT_EQ(findKind(snap, PELKO_KIND_TOOL_CALL, "b")->record.tool_status, row.b);
        EXPECT_EQ(findKind(snap, PELKO_KIND_TOOL_CALL, "c")->record.tool_status, row.c);
    }
}

std::string emoji(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += "\xf0\x9f\x98\x80";
    return out;
}

TEST(ProjectionItems, LongFinishedTextKeepsItsEnd) {
    // 150,000 four-byte characters and an "z": the cut falls three bytes into a character.
    const std::string text = emoji(150000) + "z";
    ASSERT_EQ(text.size(), 600001u);
    // The limit of 524,288 bytes would start the kept end at 600,001 - 524,288 = 75,713, one byte
    // into a character that starts at 75,712. Moving on to the next character, at 75,716, leaves
    // 524,285 bytes: 131,071 emoji and the "z".
    const std::string kept = text.substr(text.size() - 524285);
    struct Row {
        const char* what;
        std::vector<std::string> events;
    };
    // Ends inside the open text string, so each event below adds its piece and the closing quote.
    // The pieces are split at 200,000 and 400,000, both multiples of four, so no event carries
    // half a character.
    const std::string c =
        R"(,"content_id":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","mode":"delta","text":")";
    const Row rows[] = {
        {"one complete text", {eventLine("message", R"(,"event_id":"m1","text":")" + text + "\"")}},
        {"deltas over several events",
         {eventLine("message", c + text.substr(0, 200000) + "\""),
          eventLine("message", c + text.substr(200000, 200000) + "\""),
          eventLine("message", c + text.substr(400000) + "\"")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Projection projection;
        ASSERT_EQ(projection.begin(), PELKO_OK);
        std::uint64_t sequence = 0;
        for (const auto& event : row.events) {
            ++sequence;
            ASSERT_EQ(projection.apply(sequence, event, static_cast<std::uint8_t>(sequence)),
                      PELKO_OK);
        }
        const auto snap = projection.snapshot();
        ASSERT_EQ(snap.items.size(), 1u);
        EXPECT_EQ(snap.items[0].record.text_length, kept.size());
        // EXPECT_TRUE keeps a failure from printing two texts of half a megabyte each.
        EXPECT_TRUE(snap.items[0].text == kept);
        EXPECT_EQ(projection.status().truncated, 1u);
    }
}

TEST(ProjectionItems, LongConversationKeepsItsNewestItemsAndPendingOnes) {
    Projection projection(256);
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(projection.apply(1, eventLine("question", R"(,"request_id":"q1","text":"open?")")),
              PELKO_OK);
    std::uint64_t memory_at_300 = 0;
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(projection.apply(i + 2, messageLine("m" + std::to_string(i), std::to_string(i)),
                                   static_cast<std::uint8_t>(i)),
                  PELKO_OK);
        projection.next();
        // At this point 301 items have been added against a limit of 256, so the table is already
        // full and its memory use should stay level from here on. Messages 45 to 299 are held now
        // and 345 to 599 at the end, so a few ids and texts are one digit longer, which the 1,024
        // bytes of slack cover.
        if (i == 299)
            memory_at_300 = projection.status().memory_used;
    }
    const pelko_projection_status status = projection.status();
    EXPECT_EQ(status.items, 256u);
    EXPECT_EQ(status.truncated, 1u);
    // The dropped items gave their memory back.
    EXPECT_LT(status.memory_used, memory_at_300 + 1024);
    const auto snap = projection.snapshot();
    ASSERT_EQ(snap.items.size(), 256u);
    // The pending question is the oldest item of all, yet it is kept while newer messages are
    // dropped. It takes one of the 256 places, which leaves 255 for messages: 600 - 255 = 345 is
    // the oldest one left.
    EXPECT_EQ(snap.items[0].record.kind, PELKO_KIND_QUESTION);
    EXPECT_EQ(snap.items[0].record.pending, 1u);
    EXPECT_EQ(snap.items[1].text, "345");
    EXPECT_EQ(snap.items[255].text, "599");

    // A viewer keeps reusing what it holds: one new item, one dropped.
    projection.next();
    ASSERT_EQ(projection.apply(602, messageLine("m600", "600"), 9), PELKO_OK);
    const auto incremental = projection.next();
    EXPECT_EQ(incremental.changes.full, 0u);
    EXPECT_EQ(incremental.changes.copiedItems, 1u);
    EXPECT_EQ(incremental.changes.reusedItems, 255u);
}

TEST(ProjectionTurns, FinishedSlotStaysFinished) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(
        projection.apply(1, eventLine("turn", R"(,"turn_id":"t1","phase":"working","at":1000)")),
        PELKO_OK);
    ASSERT_EQ(
        projection.apply(2, eventLine("turn", R"(,"turn_id":"t1","phase":"finished","at":5000)")),
        PELKO_OK);
    // An event for a turn that has ended does not reopen it: neither the phase nor the end time
    // moves, although this one is later than the end.
    ASSERT_EQ(
        projection.apply(3, eventLine("turn", R"(,"turn_id":"t1","phase":"working","at":9000)")),
        PELKO_OK);
    const auto snap = projection.snapshot();
    ASSERT_EQ(snap.turns.size(), 1u);
    EXPECT_EQ(snap.turns[0].phase, int(PELKO_PHASE_FINISHED));
    EXPECT_EQ(snap.turns[0].active, 0u);
    EXPECT_EQ(snap.turns[0].started, 1000);
    EXPECT_EQ(snap.turns[0].ended, 5000);
}

TEST(ProjectionTurns, FullTableFreesSlotsNoItemRefersTo) {
    // Each turn event leaves an item behind, so with a limit of four only the last four turns are
    // still referred to by one.
    Projection projection(4);
    ASSERT_EQ(projection.begin(), PELKO_OK);
    std::uint64_t sequence = 0;
    for (int i = 0; i < 512; ++i) {
        // Turn 510 is the only finished one, and it is still in the final snapshot. The slot given
        // to the new turn therefore came from one that was still working: what frees a slot is
        // that no item refers to it, not that its turn has ended.
        const std::string phase = i == 510 ? "finished" : "working";
        ASSERT_EQ(projection.apply(++sequence,
                                   eventLine("turn", R"(,"turn_id":"t)" + std::to_string(i) +
                                                         R"(","phase":")" + phase + "\""),
                                   static_cast<std::uint8_t>(i)),
                  PELKO_OK);
    }
    ASSERT_EQ(
        projection.apply(++sequence, eventLine("turn", R"(,"turn_id":"new","phase":"waiting")")),
        PELKO_OK);
    const auto snap = projection.snapshot();
    // The items left are those of t509, t510, t511 and the new turn, and the snapshot lists just
    // the turns its items belong to.
    ASSERT_EQ(snap.turns.size(), 4u);
    EXPECT_EQ(snap.turns[0].id, "t509");
    EXPECT_EQ(snap.turns[0].phase, int(PELKO_PHASE_WORKING));
    EXPECT_EQ(snap.turns[1].phase, int(PELKO_PHASE_FINISHED));
    EXPECT_EQ(snap.turns[3].id, "new");
    EXPECT_EQ(snap.turns[3].phase, int(PELKO_PHASE_WAITING));
    EXPECT_EQ(snap.turns[3].active, 1u);
}

TEST(ProjectionSnapshot, FullThenIncremental) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(projection.apply(1, messageLine("m1", "first") + messageLine("m2", "second")),
              PELKO_OK);
    const std::string c =
        R"(,"content_id":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","mode":"delta","text":")";
    ASSERT_EQ(projection.apply(2, eventLine("message", c + "abc\"")), PELKO_OK);

    // A revision the projection never published is not an error: it leads to a full snapshot whose
    // base is reported as zero. The copied text is 5 + 6 + 3 = 14 bytes.
    const pelko_projection_revision bogus{12345, 7};
    const auto first = projection.snapshot(&bogus);
    ASSERT_EQ(first.status, PELKO_OK);
    EXPECT_EQ(first.changes.full, 1u);
    EXPECT_EQ(first.changes.base.lifetime, 0u);
    EXPECT_EQ(first.changes.base.revision, 0u);
    EXPECT_EQ(first.changes.reusedItems, 0u);
    EXPECT_EQ(first.changes.copiedItems, 3u);
    EXPECT_EQ(first.changes.copiedTextBytes, 14u);

    // Nothing changed since the first snapshot, so no item is copied, but the call still publishes
    // a new revision. A viewer must therefore move on to the newest revision even when it received
    // no new items.
    const auto second = projection.snapshot(&first.changes.revision);
    EXPECT_EQ(second.changes.full, 0u);
    EXPECT_EQ(second.changes.copiedItems, 0u);
    EXPECT_EQ(second.changes.reusedItems, 3u);
    EXPECT_EQ(second.changes.copiedTextBytes, 0u);
    EXPECT_EQ(second.changes.revision.revision, first.changes.revision.revision + 1);
    EXPECT_EQ(second.changes.base.revision, first.changes.revision.revision);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(second.items[i].reused);
        EXPECT_EQ(second.items[i].previous, i);
    }

    ASSERT_EQ(projection.apply(3, eventLine("message", c + "def\"")), PELKO_OK);
    const auto third = projection.snapshot(&second.changes.revision);
    EXPECT_EQ(third.changes.full, 0u);
    // A changed item is copied with its whole text: six bytes for "abcdef", not just the three
    // that were added.
    EXPECT_EQ(third.changes.copiedItems, 1u);
    EXPECT_EQ(third.changes.reusedItems, 2u);
    EXPECT_EQ(third.changes.copiedTextBytes, 6u);
    EXPECT_EQ(third.items[2].text, "abcdef");

    // The third snapshot has already replaced this base. Only the latest published revision can be
    // built upon, so an older one gives a full copy, although it was valid a call earlier.
    const auto stale = projection.snapshot(&second.changes.revision);
    EXPECT_EQ(stale.changes.full, 1u);
    EXPECT_EQ(stale.changes.copiedItems, 3u);

    // Begin empties the published table: full again, whatever is held.
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(projection.apply(1, messageLine("m1", "first")), PELKO_OK);
    EXPECT_EQ(projection.snapshot(&stale.changes.revision).changes.full, 1u);
}

// What a viewer shows of an item, whichever way the snapshot delivered it.
std::string shown(const SnapshotItem& item) {
    // Leaves out the turn index on purpose. That index can change while the item itself is reused,
    // so the test below compares it separately from the text a viewer would have stored.
    std::string out = std::to_string(item.record.sequence) + ' ' +
                      std::to_string(item.record.kind) + ' ' + std::to_string(item.record.pending) +
                      ' ' + item.turn_id + " [" + item.text + "] ";
    for (std::uint8_t b : item.record.identifier)
        out += std::to_string(b) + ',';
    return out;
}

TEST(ProjectionSnapshot, ReusedItemsRebuildTheFullSnapshotAsOldItemsGo) {
    const auto message = [](const std::string& id, const std::string& turn,
                            const std::string& text) {
        return eventLine("message", R"(,"event_id":")" + id + R"(","turn_id":")" + turn +
                                        R"(","text":")" + text + "\"");
    };
    // Limit 4: the oldest go from the front, then from behind a pending question, which later
    // settles and goes itself; items change in place on the way.
    const std::vector<std::string> lines = {
        message("m0", "a", "zero"),
        message("m1", "a", "one"),
        eventLine("question", R"(,"turn_id":"a","request_id":"q1","text":"open?")"),
        message("m2", "b", "two"),
        message("m3", "b", "three"),
        message("m4", "b", "four"),
        message("m5", "c", "five"),
        message("m3", "b", "three again"),
        eventLine("approval_cancelled", R"(,"request_id":"q1")"),
        message("m6", "c", "six"),
        message("m7", "a", "seven"),
    };
    // Both receive the same events. The viewer reads them incrementally, and the reference takes
    // full snapshots that show what the viewer should end up with.
    Projection viewer(4), reference(4);
    ASSERT_EQ(viewer.begin(), PELKO_OK);
    ASSERT_EQ(reference.begin(), PELKO_OK);
    std::vector<std::string> held;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        SCOPED_TRACE(n);
        const auto message_id = static_cast<std::uint8_t>(n + 1);
        ASSERT_EQ(viewer.apply(n + 1, lines[n], message_id), PELKO_OK);
        ASSERT_EQ(reference.apply(n + 1, lines[n], message_id), PELKO_OK);
        const Snapshot incremental = viewer.next();
        const Snapshot full = reference.snapshot();
        ASSERT_EQ(incremental.status, PELKO_OK);
        ASSERT_EQ(incremental.items.size(), full.items.size());
        // The first snapshot is left out, as the viewer has nothing to build on yet.
        if (n != 0) {
            EXPECT_EQ(incremental.changes.full, 0u);
        }
        std::vector<std::string> now;
        for (std::size_t i = 0; i < full.items.size(); ++i) {
            const SnapshotItem& item = incremental.items[i];
            ASSERT_TRUE(!item.reused || item.previous < held.size());
            // `previous` is a position in the table of the step before, so `held` must stay
            // untouched until every item is done. Writing into it during the loop would let an
            // item that moved forward overwrite one still to be read.
            now.push_back(item.reused ? held[item.previous] : shown(item));
            EXPECT_EQ(now.back(), shown(full.items[i])) << i;
            EXPECT_EQ(item.record.turn_index, full.items[i].record.turn_index) << i;
        }
        held = now;
    }
    EXPECT_EQ(viewer.status().truncated, 1u);
}

TEST(ProjectionSnapshot, ApprovalReasons) {
    constexpr const char* kUnavailable = "The original host review reason is unavailable.";
    struct Row {
        const char* what;
        std::string extra;
        std::string risk_reason;
        std::string review_reason;
    };
    // A missing risk reason is always shown as unavailable. A missing review reason is shown that
    // way only when the event gives no risk and no risk reason either; otherwise it stays empty.
    const Row rows[] = {
        {"nothing given", "", kUnavailable, kUnavailable},
        {"a risk", R"(,"risk":"destructive")", kUnavailable, ""},
        {"a review reason", R"(,"review_reason":"rm")", kUnavailable, "rm"},
        {"a risk reason", R"(,"risk_reason":"wipes")", "wipes", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Projection projection;
        ASSERT_EQ(projection.begin(), PELKO_OK);
        ASSERT_EQ(projection.apply(1, eventLine("approval", R"(,"request_id":"a1")" + row.extra)),
                  PELKO_OK);
        const auto snap = projection.snapshot();
        ASSERT_EQ(snap.items.size(), 1u);
        EXPECT_EQ(snap.items[0].risk_reason, row.risk_reason);
        EXPECT_EQ(snap.items[0].review_reason, row.review_reason);
    }
}

TEST(ProjectionSnapshot, TurnsAndItemsWithoutTurn) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(
        projection.apply(
            1, eventLine("turn", R"(,"turn_id":"t1","phase":"working","at":100,"origin":"human")") +
                   eventLine("message", R"(,"turn_id":"t1","event_id":"e1","at":50,"text":"a")") +
                   eventLine("turn", R"(,"turn_id":"t2","phase":"failed","at":300)") +
                   eventLine("message", R"(,"turn_id":"t3","event_id":"e3","text":"b")") +
                   messageLine("e4", "c")),
        PELKO_OK);
    const auto snap = projection.snapshot();
    ASSERT_EQ(snap.turns.size(), 3u);
    EXPECT_EQ(snap.turns[0].id, "t1");
    EXPECT_EQ(snap.turns[0].active, 1u);
    EXPECT_EQ(snap.turns[0].phase, int(PELKO_PHASE_WORKING));
    // The message at 50 is earlier than the turn event at 100, so it moves the start of the turn
    // back even though it arrived later.
    EXPECT_EQ(snap.turns[0].started, 50);
    EXPECT_EQ(snap.turns[0].origin, int(PELKO_ORIGIN_HUMAN));
    EXPECT_EQ(snap.turns[1].phase, int(PELKO_PHASE_FAILED));
    EXPECT_EQ(snap.turns[1].active, 0u);
    EXPECT_EQ(snap.turns[1].ended, 300);
    // Only a message names t3. The turn is listed all the same, with -1 for a phase and an origin
    // that no event has given.
    EXPECT_EQ(snap.turns[2].phase, -1);
    EXPECT_EQ(snap.turns[2].active, 0u);
    EXPECT_EQ(snap.turns[2].origin, -1);
    // Two turn events and three messages make five items. The last message names no turn and gets
    // the marker for that instead of an index.
    ASSERT_EQ(snap.items.size(), 5u);
    EXPECT_EQ(snap.items[1].record.turn_index, 0u);
    EXPECT_EQ(snap.items[3].record.turn_index, 2u);
    EXPECT_EQ(snap.items[4].record.turn_index, PELKO_PROJECTION_NO_TURN);
}

// An item whose neighbour goes is grouped by its own turn, not by the one it used to follow.
TEST(ProjectionSnapshot, TurnsFollowItemsThatLoseANeighbour) {
    const auto turnOf = [](const Snapshot& snap, std::size_t item) {
        const std::uint32_t turn = snap.items[item].record.turn_index;
        // An index outside the table, such as the one for items without a turn, comes back as
        // "none" instead of being used to read the vector.
        return turn < snap.turns.size() ? snap.turns[turn].id : std::string("none");
    };
    {
        SCOPED_TRACE("the item before it is dropped behind a pending one");
        Projection projection(3);
        ASSERT_EQ(projection.begin(), PELKO_OK);
        ASSERT_EQ(
            projection.apply(
                1, eventLine("question", R"(,"turn_id":"t2","request_id":"q2","text":"a")") +
                       eventLine("question", R"(,"turn_id":"t1","request_id":"q1","text":"b")") +
                       eventLine("message", R"(,"turn_id":"t1","event_id":"e1","text":"c")")),
            PELKO_OK);
        ASSERT_EQ(projection.next().status, PELKO_OK);
        ASSERT_EQ(projection.apply(2, eventLine("approval_cancelled", R"(,"request_id":"q1")")),
                  PELKO_OK);
        ASSERT_EQ(projection.next().status, PELKO_OK);
        // This fourth item goes over the limit of three. The question of t2 is still pending, so
        // the cancelled one behind it goes, and e1 now directly follows an item of another turn.
        // It is reused, yet its turn must still be t1.
        ASSERT_EQ(projection.apply(
                      3, eventLine("message", R"(,"turn_id":"t3","event_id":"e3","text":"d")")),
                  PELKO_OK);
        const Snapshot incremental = projection.next();
        ASSERT_EQ(incremental.items.size(), 3u);
        EXPECT_TRUE(incremental.items[1].reused);
        EXPECT_EQ(turnOf(incremental, 0), "t2");
        EXPECT_EQ(turnOf(incremental, 1), "t1");
        EXPECT_EQ(turnOf(incremental, 2), "t3");
        EXPECT_EQ(incremental.turns.size(), 3u);
    }
    {
        SCOPED_TRACE("the first item is dropped from the front");
        Projection projection(2);
        ASSERT_EQ(projection.begin(), PELKO_OK);
        // From the third message on, each apply drops the front item. The turn has to remain a
        // single entry although the item that introduced it is gone.
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(projection.apply(
                          i + 1, eventLine("message", R"(,"turn_id":"t1","event_id":"e)" +
                                                          std::to_string(i) + R"(","text":"x")")),
                      PELKO_OK);
            const Snapshot snap = projection.next();
            ASSERT_EQ(snap.turns.size(), 1u);
            for (std::size_t item = 0; item < snap.items.size(); ++item)
                EXPECT_EQ(turnOf(snap, item), "t1");
        }
    }
    {
        SCOPED_TRACE("the first turn's front item goes and another turn now appears first");
        Projection projection(3);
        ASSERT_EQ(projection.begin(), PELKO_OK);
        const std::string lines[] = {
            eventLine("message", R"(,"turn_id":"t1","event_id":"e1","text":"a")"),
            eventLine("message", R"(,"turn_id":"t2","event_id":"e2","text":"b")"),
            eventLine("message", R"(,"turn_id":"t1","event_id":"e3","text":"c")"),
            eventLine("message", R"(,"turn_id":"t3","event_id":"e4","text":"d")"),
        };
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            ASSERT_EQ(projection.apply(i + 1, lines[i], static_cast<std::uint8_t>(i + 1)),
                      PELKO_OK);
            // No snapshot is taken after the last line, so the one below has to report the dropped
            // item and the new one against the table published before them.
            if (i + 1 < std::size(lines)) {
                ASSERT_EQ(projection.next().status, PELKO_OK);
            }
        }
        // e1 is gone: e2 (t2) comes first, then e3 (t1), then e4 (t3).
        const Snapshot snap = projection.next();
        // Turns are listed in the order in which the remaining items first mention them. t1 moves
        // behind t2 when e1 goes, but stays in the list because e3 still belongs to it.
        ASSERT_EQ(snap.turns.size(), 3u);
        EXPECT_EQ(snap.turns[0].id, "t2");
        EXPECT_EQ(snap.turns[1].id, "t1");
        EXPECT_EQ(snap.turns[2].id, "t3");
        ASSERT_EQ(snap.items.size(), 3u);
        EXPECT_EQ(turnOf(snap, 0), "t2");
        EXPECT_EQ(turnOf(snap, 1), "t1");
        EXPECT_EQ(turnOf(snap, 2), "t3");
    }
}

struct Reentry {
    pelko_projection_state* state;
    // Starts as PELKO_OK, so the test also fails if the item callback is never called.
    pelko_status seen = PELKO_OK;
};

TEST(ProjectionSnapshot, CallbacksCannotReenter) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(projection.apply(1, messageLine("m1", "a")), PELKO_OK);
    Reentry reentry{projection.state()};
    // Lambdas without captures are needed to convert to plain function pointers, so the state
    // reaches the callback through the context pointer.
    pelko_projection_visitor visitor{&reentry, [](void*, const pelko_projection_turn*) {},
                                     [](void* context, const pelko_projection_item_record*) {
                                         auto* r = static_cast<Reentry*>(context);
                                         pelko_projection_status status{};
                                         r->seen = pelko_projection_read_status(r->state, &status);
                                     },
                                     [](void*, std::uint32_t, const std::uint8_t*, size_t) {}};
    pelko_projection_changes changes{};
    ASSERT_EQ(pelko_projection_snapshot(
                  projection.state(), nullptr, &visitor,
                  [](void*, std::uint32_t, std::uint32_t, std::uint32_t) {}, &changes),
              PELKO_OK);
    // The inner call is refused as busy while the snapshot around it still succeeds. The status
    // read at the end shows that the state can be used again once the snapshot has returned.
    EXPECT_EQ(reentry.seen, PELKO_BUSY);
    EXPECT_EQ(pelko_projection_snapshot(projection.state(), nullptr, &visitor, nullptr, &changes),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(projection.status().items, 1u);
}

} // namespace
