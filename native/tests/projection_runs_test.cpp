// Snapshots taken by runs of reused items, with the held turns kept while they stand, show a
// viewer exactly what snapshots taken item by item show, and what a full snapshot shows.
#include "native/tests/projection_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::eventLine;
using pelko::test_support::Projection;
using pelko::test_support::Snapshot;
using pelko::test_support::SnapshotItem;
using pelko::test_support::SnapshotTurn;

// What a viewer holds after a snapshot: the turn records, and each item with its turn.
struct View {
    // One rendered string for each turn, in snapshot order; turn_ids runs parallel to it, so a
    // position in either is the number that item_turns stores.
    std::vector<std::string> turns;
    std::vector<std::string> turn_ids;
    // Rendered text of each item. The two vectors below grow in step with it, so one index reads
    // an item's text, turn id and turn position.
    std::vector<std::string> items;
    std::vector<std::string> item_turn_ids;
    std::vector<std::uint32_t> item_turns;
};

// Joins the fields into one string, so that comparing two vectors of strings compares every turn
// field and a failure prints both sides readably.
std::string renderTurn(const SnapshotTurn& t) {
    return t.id + ' ' + std::to_string(t.phase) + ' ' + std::to_string(t.origin) + ' ' +
           std::to_string(t.started) + ' ' + std::to_string(t.ended) + ' ' +
           std::to_string(t.active);
}

// Leaves out the record's index and turn_index on purpose: the string of a reused item is carried
// over from an older view, and both numbers can change while the item itself stands.
std::string renderItem(const SnapshotItem& item) {
    const auto& r = item.record;
    std::string out = std::to_string(r.sequence) + ' ' + std::to_string(r.kind) + ' ' +
                      std::to_string(r.pending) + ' ' + std::to_string(r.origin) + ' ' +
                      std::to_string(r.admitted_at) + ' ' + item.turn_id + ' ' + item.request_id +
                      " [" + item.text + "] ";
    // The bytes print as numbers, and the comma keeps them apart: without it 1,23 and 12,3 would
    // read the same.
    for (std::uint8_t b : r.identifier)
        out += std::to_string(b) + ',';
    return out;
}

// The view after `snap` for a viewer holding `held`. By runs, a reused item is in the turn of
// its own turn id; item by item, in the turn the callback names.
View resolve(const View& held, const Snapshot& snap, bool byRuns) {
    View now;
    // The turns must be settled before the items, because the lookup by turn id below searches
    // now.turn_ids.
    if (snap.turns_kept) {
        now.turns = held.turns;
        now.turn_ids = held.turn_ids;
    } else {
        for (const SnapshotTurn& t : snap.turns) {
            now.turns.push_back(renderTurn(t));
            now.turn_ids.push_back(t.id);
        }
    }
    for (std::size_t i = 0; i < snap.items.size(); ++i) {
        const SnapshotItem& item = snap.items[i];
        // Items must arrive in order and without gaps, as later snapshots refer to them by
        // position.
        EXPECT_EQ(item.record.index, i);
        if (!item.reused) {
            now.items.push_back(renderItem(item));
            now.item_turn_ids.push_back(item.turn_id);
            now.item_turns.push_back(item.record.turn_index);
            continue;
        }
        // `previous` is a position in the held view, so it must be checked before it is used as an
        // index. With an empty held view any reused item ends here, and the view returned is cut
        // short, which the comparison then also reports.
        if (item.previous >= held.items.size()) {
            ADD_FAILURE() << "item " << i << " reuses " << item.previous << " of "
                          << held.items.size();
            return now;
        }
        // The text comes from the held view and not from the snapshot, so an item wrongly reported
        // as reused shows its old text and differs from the full snapshot.
        now.items.push_back(held.items[item.previous]);
        const std::string& turn_id = held.item_turn_ids[item.previous];
        now.item_turn_ids.push_back(turn_id);
        std::uint32_t turn = item.record.turn_index;
        if (byRuns) {
            turn = PELKO_PROJECTION_NO_TURN;
            // The position has to be looked up anew, since turns can go or come while the item
            // stands: with held turns a, b and new turns b, c, an item of b moves from turn 1 to
            // turn 0. An empty turn id skips the loop and stays at PELKO_PROJECTION_NO_TURN.
            for (std::uint32_t t = 0; t < now.turn_ids.size() && !turn_id.empty(); ++t) {
                if (now.turn_ids[t] == turn_id)
                    turn = t;
            }
        }
        now.item_turns.push_back(turn);
    }
    return now;
}

// The id vectors need no check of their own: renderTurn and renderItem already put the turn id
// into the strings compared here.
void expectSameView(const View& seen, const View& full, const char* form) {
    SCOPED_TRACE(form);
    EXPECT_EQ(seen.turns, full.turns);
    EXPECT_EQ(seen.items, full.items);
    EXPECT_EQ(seen.item_turns, full.item_turns);
}

// Arguments are pasted in unescaped, so they must not hold quotes or backslashes. `extra` follows
// the closing quote of the text and therefore has to bring its own leading comma, as in
// `,"at":300`.
std::string message(const std::string& id, const std::string& turn, const std::string& text,
                    const std::string& extra = "") {
    return eventLine("message", R"(,"event_id":")" + id + R"(","turn_id":")" + turn +
                                    R"(","text":")" + text + "\"" + extra);
}

std::string turnRecord(const std::string& turn, const std::string& phase, int at) {
    return eventLine("turn", R"(,"turn_id":")" + turn + R"(","phase":")" + phase + R"(","at":)" +
                                 std::to_string(at));
}

// One step is one apply call, though its data may hold several event lines joined together.
struct Step {
    std::string data;
    bool snapshot = true; // false: the next snapshot comes after a later event
};

struct Sequence {
    const char* what;
    // Limit given to all three projections. The sequences about removals set it to 3 or 4, fewer
    // than the items they send; 512 is far above what the others send.
    std::uint64_t records;
    std::vector<Step> steps;
};

// A message that repeats an earlier event_id edits that item, or moves it when the turn id
// differs, as with m1 going from a to b. Steps written with data alone keep the default and are
// followed by a snapshot.
std::vector<Sequence> sequences() {
    return {
        {"appends in one turn, then in new turns",
         512,
         {{turnRecord("a", "working", 100)},
          {message("m0", "a", "zero")},
          {message("m1", "a", "one")},
          {message("m2", "a", "two")},
          {message("m3", "b", "three")},
          {message("m4", "b", "four")},
          {message("m5", "c", "five") + message("m6", "c", "six")},
          {message("m7", "c", "seven")}}},
        {"edits in the middle",
         512,
         {{message("m0", "a", "zero") + message("m1", "a", "one") + message("m2", "b", "two") +
           message("m3", "b", "three") + message("m4", "c", "four")},
          {message("m2", "b", "two again")},
          {message("m1", "a", "one again")},
          {message("m0", "a", "zero again"), false},
          {message("m3", "b", "three again")},
          {message("m1", "a", "once more") + message("m3", "b", "and more")}}},
        {"removals from the front, turns going with their last item",
         3,
         {{message("m0", "a", "zero")},
          {message("m1", "a", "one")},
          {message("m2", "b", "two")},
          {message("m3", "b", "three")},
          {message("m4", "c", "four")},
          {message("m5", "c", "five"), false},
          {message("m6", "d", "six")},
          {message("m7", "d", "seven")}}},
        {"removals behind a pending question",
         4,
         {{message("m0", "a", "zero")},
          {message("m1", "a", "one")},
          {eventLine("question", R"(,"turn_id":"a","request_id":"q1","text":"open?")")},
          {message("m2", "b", "two")},
          {message("m3", "b", "three")},
          {message("m4", "b", "four")},
          {message("m5", "c", "five")},
          {message("m3", "b", "three again")},
          {eventLine("approval_cancelled", R"(,"request_id":"q1")")},
          {message("m6", "c", "six")},
          {message("m7", "a", "seven")}}},
        {"turn boundaries, phases, admissions and origins change",
         512,
         {{turnRecord("a", "working", 100) + message("m0", "a", "zero", R"(,"at":300)")},
          {message("m1", "a", "one", R"(,"at":200)")},
          {message("m2", "a", "two", R"(,"origin":"background")")},
          {message("m3", "b", "three")},
          {message("m1", "b", "one moves")},
          {message("m4", "a", "a again")},
          {message("m2", "a", "two", R"(,"origin":"human")")},
          {turnRecord("a", "finished", 900)},
          {message("m0", "a", "zero")},
          {eventLine("message", R"(,"event_id":"m5","text":"no turn")")},
          {message("m6", "b", "b again")}}},
        {"the oldest items go while their turns stay",
         4,
         {{message("m0", "a", "zero", R"(,"at":50)")},
          {message("m1", "a", "one", R"(,"origin":"human")")},
          {message("m2", "a", "two")},
          {message("m3", "a", "three")},
          {message("m4", "a", "four")},
          {message("m5", "a", "five")},
          {message("m6", "a", "six")},
          {message("m7", "b", "seven")}}},
    };
}

// Feeds the same events to three separate projections, so that the way one is asked cannot affect
// another, and compares the two incremental views with the full one after each snapshot.
TEST(ProjectionRuns, RunsShowWhatItemByItemAndFullSnapshotsShow) {
    std::uint32_t kept = 0, runs = 0, reused = 0;
    for (const Sequence& sequence : sequences()) {
        SCOPED_TRACE(sequence.what);
        Projection each(sequence.records), byRuns(sequence.records), full(sequence.records);
        ASSERT_EQ(each.begin(), PELKO_OK);
        ASSERT_EQ(byRuns.begin(), PELKO_OK);
        ASSERT_EQ(full.begin(), PELKO_OK);
        // These live across the steps of one sequence and start empty for the next, so the first
        // snapshot of a sequence cannot lean on held items.
        View heldEach, heldRuns;
        for (std::size_t n = 0; n < sequence.steps.size(); ++n) {
            SCOPED_TRACE(n);
            const Step& step = sequence.steps[n];
            // Numbers start at 1, and the same ones go to all three projections because the
            // rendered items include the record's identifier bytes. The longest sequence has 11
            // steps, so the cast loses nothing.
            const auto message_id = static_cast<std::uint8_t>(n + 1);
            ASSERT_EQ(each.apply(n + 1, step.data, message_id), PELKO_OK);
            ASSERT_EQ(byRuns.apply(n + 1, step.data, message_id), PELKO_OK);
            ASSERT_EQ(full.apply(n + 1, step.data, message_id), PELKO_OK);
            // The held views stay as they were, so the next snapshot has to carry the changes of
            // both steps.
            if (!step.snapshot)
                continue;
            const Snapshot one = each.next();
            const Snapshot run = byRuns.next(true);
            const Snapshot all = full.snapshot();
            ASSERT_EQ(one.status, PELKO_OK);
            ASSERT_EQ(run.status, PELKO_OK);
            ASSERT_EQ(all.status, PELKO_OK);
            // Resolved against an empty view, so the reference must be complete in itself: a
            // reused item would fail the range check.
            const View reference = resolve(View{}, all, false);
            // Each form builds only on its own previous result, as a real viewer would, so a
            // mistake in one snapshot can still show up in later ones.
            heldEach = resolve(heldEach, one, false);
            heldRuns = resolve(heldRuns, run, true);
            expectSameView(heldEach, reference, "item by item");
            expectSameView(heldRuns, reference, "by runs");
            // Runs change how reuse is reported, not how much is reused, so the counts must agree
            // between the two forms.
            EXPECT_EQ(run.changes.full, one.changes.full);
            EXPECT_EQ(run.changes.copiedItems, one.changes.copiedItems);
            EXPECT_EQ(run.changes.reusedItems, one.changes.reusedItems);
            EXPECT_EQ(run.changes.copiedTextBytes, one.changes.copiedTextBytes);
            EXPECT_FALSE(one.turns_kept);
            // A run covers a whole stretch: two runs touch only where the held items they take
            // do not follow each other.
            for (std::size_t r = 1; r < run.runs.size(); ++r) {
                // `first` counts in the new snapshot and `previous` in the held one. After an edit
                // at position 2 of five items, runs 0-1 and 3-4 leave a gap for the copied item.
                // If held item 1 is dropped instead, the runs touch at position 1, but the second
                // takes held item 2, so they cannot be joined.
                const auto& before = run.runs[r - 1];
                const auto& after = run.runs[r];
                EXPECT_LE(before.first + before.count, after.first);
                if (before.first + before.count == after.first) {
                    EXPECT_NE(before.previous + before.count, after.previous) << r;
                }
            }
            // Totals over all the sequences, checked after the loops so that the comparisons
            // cannot pass merely because nothing was kept or reused.
            kept += run.turns_kept ? 1 : 0;
            runs += static_cast<std::uint32_t>(run.runs.size());
            reused += run.changes.reusedItems;
        }
    }
    // The table holds snapshots that keep their turns and runs longer than one item.
    EXPECT_GE(kept, 5u);
    // If each run held a single item the two sums would be equal, so a greater count of reused
    // items proves that some run is longer.
    EXPECT_GT(reused, runs);
}

// Walks one projection through single changes. Each next call is measured against the snapshot
// before it, so the order of the steps matters.
TEST(ProjectionRuns, TurnsAreKeptOnlyWhileTheyStand) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    ASSERT_EQ(projection.apply(1, turnRecord("a", "working", 100) + message("m0", "a", "zero")),
              PELKO_OK);
    const Snapshot first = projection.next(true);
    EXPECT_FALSE(first.turns_kept) << "a full snapshot sends its turns";
    ASSERT_EQ(first.turns.size(), 1u);

    ASSERT_EQ(projection.apply(2, message("m1", "a", "one")), PELKO_OK);
    const Snapshot same = projection.next(true);
    EXPECT_TRUE(same.turns_kept) << "a new item in the same turn changes no turn record";
    EXPECT_TRUE(same.turns.empty());
    // The turn record's item and the first message.
    ASSERT_EQ(same.runs.size(), 1u);
    // The run covers positions 0 and 1; the new message m1 comes after them and is copied.
    EXPECT_EQ(same.runs[0].first, 0u);
    EXPECT_EQ(same.runs[0].count, 2u);

    ASSERT_EQ(projection.apply(3, turnRecord("a", "finished", 500)), PELKO_OK);
    const Snapshot ended = projection.next(true);
    EXPECT_FALSE(ended.turns_kept) << "the turn's phase changed";
    ASSERT_EQ(ended.turns.size(), 1u);
    // The `at` of the finishing record comes back as the end of the turn.
    EXPECT_EQ(ended.turns[0].ended, 500);

    ASSERT_EQ(projection.apply(4, message("m2", "b", "two")), PELKO_OK);
    EXPECT_FALSE(projection.next(true).turns_kept) << "a new turn";

    // The message joins turn b, which already stands, so the turns could be kept here; only the
    // false passed below makes the snapshot send both a and b.
    ASSERT_EQ(projection.apply(5, message("m3", "b", "three")), PELKO_OK);
    const Snapshot unasked = projection.next(true, false);
    EXPECT_FALSE(unasked.turns_kept) << "turns are kept only when asked";
    EXPECT_EQ(unasked.turns.size(), 2u);

    // Nothing was applied since the last snapshot, so all the items come back as a single run. The
    // turns are kept even though the snapshot before was asked to send them.
    const Snapshot again = projection.next(true);
    EXPECT_TRUE(again.turns_kept);
    const std::uint64_t items = projection.status().items;
    EXPECT_EQ(again.changes.reusedItems, items);
    ASSERT_EQ(again.runs.size(), 1u);
    EXPECT_EQ(again.runs[0].count, items);

    // A stale revision is full whatever the form, and sends its turns.
    const pelko_projection_revision stale = first.changes.revision;
    // The revision is that of the first snapshot, with four applies and several snapshots since,
    // so there is nothing to reuse against: no runs, and the turns are sent even though keeping
    // them was asked for.
    const Snapshot old = projection.snapshotRuns(&stale, true);
    EXPECT_EQ(old.changes.full, 1u);
    EXPECT_FALSE(old.turns_kept);
    EXPECT_TRUE(old.runs.empty());
}

// The turns a snapshot reports as events keep arriving (ordered by first appearance, with their
// origin, earliest admission, phase and activity, and each item's turn) are those a projection
// that takes the same events afresh reports: the grouping kept up to date item by item, through
// turn changes, updates in place and items dropped in front, ends where grouping anew ends.
TEST(ProjectionRuns, TurnsFollowingTheEventsAreThoseOfAFreshProjection) {
    // A fixed seed gives the same events on every run, so the round and step in a failure's trace
    // can be reached again.
    std::uint32_t seed = 12345;
    // Returns 0 to n - 1; n must not be 0. The unsigned product wraps at 32 bits, and the upper
    // half is used because the low bits of such a generator repeat quickly. The first call turns
    // 12345 into 3554416254, whose upper half is 54236, so pick(6) gives 2 and round 0 gets a
    // limit of 4 records.
    const auto pick = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Compares only the turns and each item's place in them. Text is left out, since items that
    // `following` reuses need not carry it.
    const auto render = [](const Snapshot& snap) {
        std::string out;
        for (const SnapshotTurn& t : snap.turns)
            out += renderTurn(t) + '\n';
        for (const SnapshotItem& item : snap.items)
            out += std::to_string(item.record.turn_index) + ' ';
        return out;
    };
    std::uint32_t compared = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // A limit of 2 to 7 is small against 14 steps of one to three messages each, so items are
        // often dropped in front.
        const std::uint64_t records = 2 + pick(6);
        Projection following(records);
        ASSERT_EQ(following.begin(), PELKO_OK);
        std::vector<std::string> events;
        for (int step = 0; step < 14; ++step) {
            SCOPED_TRACE(step);
            std::string data;
            // The number of lines is drawn once, in the loop's initialiser; drawn in the condition
            // it would change with each pass.
            for (std::uint32_t line = 0, lines = 1 + pick(3); line < lines; ++line) {
                if (pick(5) == 0) {
                    data += eventLine("turn", R"(,"turn_id":"t)" + std::to_string(1 + pick(3)) +
                                                  R"(","phase":")" +
                                                  (pick(2) != 0 ? "working" : "finished") + "\"");
                }
                // Only five event ids exist, so messages soon repeat one and update an item in
                // place, often with another turn, origin or time.
                std::string extra = R"(,"event_id":"e)" + std::to_string(pick(5)) + "\"";
                // A draw of 0 leaves the field out, so some messages belong to no turn; the origin
                // below works the same way.
                if (const std::uint32_t turn = pick(4); turn != 0)
                    extra += R"(,"turn_id":"t)" + std::to_string(turn) + "\"";
                if (const std::uint32_t origin = pick(3); origin != 0)
                    extra += origin == 1 ? R"(,"origin":"human")" : R"(,"origin":"background")";
                // Times are 1, 11, 21, 31 or 41 in random order, so a later event can carry an
                // earlier admission than those before it.
                if (pick(2) == 0)
                    extra += R"(,"at":)" + std::to_string(1 + pick(5) * 10);
                data += eventLine("message", extra + R"(,"text":"x)" + std::to_string(step) + "\"");
            }
            // Stored before it is applied, so the replay includes this step and the size is its
            // number, counted from 1.
            events.push_back(data);
            const auto message = static_cast<std::uint8_t>(events.size());
            ASSERT_EQ(following.apply(events.size(), data, message), PELKO_OK);
            // About a third of the steps take no snapshot, so the next one has to follow several
            // steps at once.
            if (pick(3) == 0)
                continue;
            const Snapshot now = following.next();
            Projection fresh(records);
            ASSERT_EQ(fresh.begin(), PELKO_OK);
            // The replay uses the same limit, numbers and step boundaries, but takes no snapshot
            // until the end; only the way the grouping came about differs.
            for (std::size_t e = 0; e < events.size(); ++e)
                ASSERT_EQ(fresh.apply(e + 1, events[e], static_cast<std::uint8_t>(e + 1)),
                          PELKO_OK);
            ASSERT_EQ(render(now), render(fresh.snapshot()));
            ++compared;
        }
    }
    // 300 rounds of 14 steps make 4200, of which about two thirds, some 2800, are compared. The
    // bound leaves room for chance and still catches a test that compares too little.
    EXPECT_GT(compared, 2000u);
}

TEST(ProjectionRuns, ReuseNeedsACallback) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    Snapshot snap;
    // Every visitor callback is filled in with one that does nothing, so the missing reuse
    // callback is what the calls below are refused for.
    const pelko_projection_visitor visitor{
        &snap, [](void*, const pelko_projection_turn*) {},
        [](void*, const pelko_projection_item_record*) {},
        [](void*, std::uint32_t, const std::uint8_t*, size_t) {}};
    pelko_projection_reuse none{nullptr, nullptr, 1, 0};
    pelko_projection_changes changes{};
    EXPECT_EQ(
        pelko_projection_snapshot_reusing(projection.state(), nullptr, &visitor, &none, &changes),
        PELKO_BAD_ARGUMENT);
    // Leaving out the whole reuse struct is refused just like a struct with null callbacks, and
    // does not fall back to a full snapshot.
    EXPECT_EQ(
        pelko_projection_snapshot_reusing(projection.state(), nullptr, &visitor, nullptr, &changes),
        PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_snapshot(projection.state(), nullptr, &visitor, nullptr, &changes),
              PELKO_BAD_ARGUMENT);
}

} // namespace
