/*
 * Drives CoreConversationProjection through its whole cycle against the native projection: begin
 * with a target, feed events with apply or advance, then compare snapshots, change counts,
 * published state and thrown error cases. The helpers at the top build event lines and keep their
 * text alive. Failure tests pass in a replacement snapshot entry that wraps the native callbacks
 * and tampers with what passes through them, as chosen by the global `damage`. That global has to
 * be set after the undamaged steps of a test, and the fixture resets it afterwards.
 */
#include "core/conversation_projection/core_conversation_projection.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/platform/signposter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace pelko {
namespace {

using Case = CoreProjectionError::Case;

// Host and incarnation are fixed, so two targets differ just when their session byte differs;
// tests use 8 against the default 7 to get a foreign target.
CoreSessionTarget target(std::uint8_t session = 7) {
    pelko_target t{};
    std::memset(t.host, 1, 16);
    std::memset(t.session, session, 16);
    std::memset(t.incarnation, 3, 16);
    return CoreSessionTarget(t);
}

// `extra` lands directly behind the closing quote of the kind, so a non-empty one has to start
// with a comma. Nothing is escaped. The trailing newline lets two lines be joined into one event's
// data.
std::string line(const std::string& kind, const std::string& extra) {
    return R"({"version":1,"provider":"claude","kind":")" + kind + "\"" + extra + "}\n";
}

std::string message(const std::string& id, const std::string& text) {
    return line("message", R"(,"event_id":")" + id + R"(","text":")" + text + "\"");
}

// Events of one message each, with the texts they carry kept alive beside them.
struct Events {
    std::vector<std::string> data;
    std::vector<pelko_event> records;

    // Growing `data` can move the strings, and short ones hold their bytes inside the string
    // object, so the pointers of all records are set again after each push, not just the new one.
    // A copied Events would still point at the source's strings.
    Events& add(std::uint64_t sequence, std::string text, CoreSessionTarget to = target()) {
        data.push_back(std::move(text));
        pelko_event e{};
        e.target = to.native();
        e.sequence = sequence;
        // memset uses the low byte of the sequence, so the message ids stay distinct for sequences
        // up to 255.
        std::memset(e.message, static_cast<int>(sequence), 16);
        e.kind = 5;
        records.push_back(e);
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].data = reinterpret_cast<const std::uint8_t*>(data[i].data());
            records[i].length = static_cast<std::ptrdiff_t>(data[i].size());
        }
        return *this;
    }
};

// Exceptions of other types pass through and fail the test by themselves. When nothing is thrown,
// the returned `busy` is a filler: ADD_FAILURE has already failed the test, even one that expects
// `busy`.
template <class Body> Case caseOf(Body&& body) {
    try {
        body();
    } catch (const CoreProjectionError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "nothing was thrown";
    return Case::busy;
}

// A snapshot entry that damages what the native projection hands out, one way per mode.
enum class Damage {
    none,
    shortText,
    invalidText,
    unknownTurn,
    missingItem,
    busy,
    status9,
    status12
};
// The snapshot entry has no parameter for test state, so the mode travels in a global that the tap
// callbacks read too.
Damage damage = Damage::none;

// The native projection hands the visitor's context to the reuse callbacks too.
struct Tap {
    // Both pointers are borrowed from the arguments of one damagedSnapshot call, so a Tap is good
    // for that call alone.
    const pelko_projection_visitor* inner;
    const pelko_projection_reuse* reuse;
};

void tapReuse(void* context, std::uint32_t index, std::uint32_t previous, std::uint32_t turn) {
    auto* tap = static_cast<Tap*>(context);
    // The receiver expects its own context, not the Tap, so each forwarder unwraps it before
    // calling on.
    tap->reuse->item(tap->inner->context, index, previous, turn);
}

void tapReuseRun(void* context, std::uint32_t first, std::uint32_t previous, std::uint32_t count) {
    auto* tap = static_cast<Tap*>(context);
    tap->reuse->run(tap->inner->context, first, previous, count);
}

void tapTurn(void* context, const pelko_projection_turn* turn) {
    auto* tap = static_cast<Tap*>(context);
    tap->inner->turn(tap->inner->context, turn);
}

void tapItem(void* context, const pelko_projection_item_record* record) {
    auto* tap = static_cast<Tap*>(context);
    // The record is const and belongs to the native side, so the altered turn index goes into a
    // copy. 99 is far beyond the turns that the two messages of the damage test can create.
    pelko_projection_item_record copy = *record;
    if (damage == Damage::unknownTurn)
        copy.turn_index = 99;
    // The second item, the one the damaged snapshot copies anew, goes missing.
    if (damage == Damage::missingItem && record->index == 1)
        return;
    tap->inner->item(tap->inner->context, &copy);
}

void tapText(void* context, std::uint32_t index, const std::uint8_t* bytes, size_t count) {
    auto* tap = static_cast<Tap*>(context);
    // The text has to vanish together with its record; otherwise the receiver would see text for
    // an item it was never given, which is a different kind of damage.
    if (damage == Damage::missingItem && index == 1)
        return;
    // Works on a copy for the same reason as tapItem. With shortText, "new" arrives as the two
    // bytes "ne". The empty checks matter because pop_back and operator[] on an empty vector are
    // undefined.
    std::vector<std::uint8_t> copy(bytes, bytes + count);
    if (damage == Damage::shortText && !copy.empty())
        copy.pop_back();
    // The byte 0xff cannot occur anywhere in valid UTF-8, so replacing the first byte is enough to
    // spoil any text.
    if (damage == Damage::invalidText && !copy.empty())
        copy[0] = 0xff;
    tap->inner->text(tap->inner->context, index, copy.data(), copy.size());
}

// Has the same signature as the native entry so that it can stand in for it. The status modes
// return before the native call, leaving the visitor, `reuse` and `changes` untouched; the other
// modes run the real snapshot and alter data on its way to the visitor.
pelko_status damagedSnapshot(pelko_projection_state* state, const pelko_projection_revision* held,
                             const pelko_projection_visitor* visitor, pelko_projection_reuse* reuse,
                             pelko_projection_changes* changes) {
    switch (damage) {
    case Damage::busy:
        return PELKO_BUSY;
    case Damage::status9:
        return 9;
    case Damage::status12:
        return 12;
    default:
        break;
    }
    Tap tap{visitor, reuse};
    const pelko_projection_visitor wrapped{&tap, &tapTurn, &tapItem, &tapText};
    // A callback the caller left null stays null here. Wrapping it anyway would offer the native
    // side a reuse path that ends in a call through a null pointer.
    pelko_projection_reuse tapped{reuse->item != nullptr ? &tapReuse : nullptr,
                                  reuse->run != nullptr ? &tapReuseRun : nullptr, reuse->keep_turns,
                                  0};
    const pelko_status status =
        pelko_projection_snapshot_reusing(state, held, &wrapped, &tapped, changes);
    // The native call was given the local `tapped`, so its result has to be carried back to the
    // struct the caller reads.
    reuse->turns_kept = tapped.turns_kept;
    return status;
}

class ConversationProjectionTest : public ::testing::Test {
  protected:
    // Runs even when an ASSERT ends a test early, so a mode left set cannot spoil the snapshots of
    // the next test.
    void TearDown() override { damage = Damage::none; }
};

TEST_F(ConversationProjectionTest, BudgetAndRecordLimitBounds) {
    struct Row {
        std::uint64_t memory;
        std::uint64_t records;
        bool accepted;
    };
    // Each limit is tried at its edge and one step past it: 4096 to 67108864 bytes and 1 to 512
    // records are accepted, both ends included.
    for (const Row& row : {Row{4095, 1, false}, Row{67108865, 1, false}, Row{4096, 0, false},
                           Row{4096, 513, false}, Row{4096, 1, true}, Row{67108864, 512, true}}) {
        if (row.accepted) {
            EXPECT_NO_THROW(CoreConversationProjection(row.memory, row.records));
        } else {
            EXPECT_EQ(caseOf([&] { CoreConversationProjection(row.memory, row.records); }),
                      Case::invalidConfiguration)
                << row.memory << " bytes, " << row.records << " records";
        }
    }
}

TEST_F(ConversationProjectionTest, EveryReadBeforeBeginIsAnInvalidState) {
    CoreConversationProjection projection(1 << 20, 16);
    EXPECT_EQ(caseOf([&] { projection.snapshot(); }), Case::invalidState);
    EXPECT_EQ(caseOf([&] { projection.status(); }), Case::invalidState);
    EXPECT_EQ(caseOf([&] { projection.checkpoint(); }), Case::invalidState);
}

TEST_F(ConversationProjectionTest, FirstSnapshotIsFullAndAnUnchangedOneReusesEverything) {
    CoreConversationProjection projection(1 << 20, 16);
    projection.begin(target(), 0);
    Events events;
    events.add(1, message("m1", "one")).add(2, message("m2", "two")).add(3, message("m3", "six"));
    const auto first = projection.advance(events.records);
    ASSERT_EQ(first.items.size(), 3u);
    EXPECT_EQ(first.items[1].text, "two");
    EXPECT_EQ(first.items[1].id.size(), 64u);
    EXPECT_EQ(first.cursor, 3u);
    EXPECT_EQ(first.target, target());
    // Three items were copied and none reused, and the texts "one", "two" and "six" add up to 9
    // bytes. The repeated snapshot below reuses all three and copies no bytes.
    EXPECT_EQ(projection.changes(), (CoreConversationChanges{true, 3, 0, 9}));
    const auto second = projection.snapshot();
    EXPECT_EQ(second, first);
    EXPECT_EQ(projection.changes(), (CoreConversationChanges{false, 0, 3, 0}));
    EXPECT_EQ(projection.status(), 3u);

    Events gap;
    // The cursor stands at 3, so 4 is the next sequence accepted and 5 leaves a hole.
    gap.add(5, message("m5", "late"));
    EXPECT_EQ(caseOf([&] { projection.apply(gap.records); }), Case::sequenceGap);
    Events foreign;
    // Sequence 4 is the right successor, which leaves the target as the sole reason for refusal.
    foreign.add(4, message("m4", "other"), target(8));
    EXPECT_EQ(caseOf([&] { projection.apply(foreign.records); }), Case::wrongTarget);
}

TEST_F(ConversationProjectionTest, ASnapshotOnceIsNotKeptAndTheNextIsFull) {
    CoreConversationProjection projection(1 << 20, 16);
    projection.begin(target(), 0);
    Events events;
    events.add(1, message("m1", "one")).add(2, message("m2", "two"));
    projection.apply(events.records);
    const auto kept = projection.snapshot();
    Events more;
    more.add(3, message("m3", "three"));
    projection.apply(more.records);
    const auto once = projection.snapshotOnce();
    ASSERT_EQ(once.items.size(), 3u);
    EXPECT_EQ(once.items[0], kept.items[0]) << "a reused item is taken from the kept snapshot";
    EXPECT_EQ(once.items[2].text, "three");
    // The two items of the kept snapshot are reused; just "three", 5 bytes, is copied.
    EXPECT_EQ(projection.changes(), (CoreConversationChanges{false, 1, 2, 5}));
    EXPECT_FALSE(projection.published());
    EXPECT_EQ(projection.snapshot(), once);
    // snapshotOnce left nothing published to reuse, so all three items are copied again: 3 + 3 + 5
    // = 11 bytes.
    EXPECT_EQ(projection.changes(), (CoreConversationChanges{true, 3, 0, 11}));
}

TEST_F(ConversationProjectionTest, DamagedRecordsLeaveThePublishedSnapshot) {
    for (Damage d :
         {Damage::shortText, Damage::invalidText, Damage::unknownTurn, Damage::missingItem}) {
        CoreConversationProjection projection(1 << 20, 16, &damagedSnapshot);
        projection.begin(target(), 0);
        Events events;
        // The first message is snapshotted while `damage` is still `none`, which gives the later
        // failure a published snapshot to preserve.
        events.add(1, message("m1", "kept"));
        const auto shown = projection.advance(events.records);
        const auto changes = projection.changes();
        Events more;
        more.add(2, line("message", R"(,"event_id":"m2","turn_id":"t1","text":"new")"));
        projection.apply(more.records);
        damage = d;
        EXPECT_EQ(caseOf([&] { projection.snapshot(); }), Case::malformedRecord)
            << static_cast<int>(d);
        // A failed snapshot must not replace the published one or its change counts, even though
        // some records had already been delivered when the damage showed.
        EXPECT_EQ(projection.published(), shown) << static_cast<int>(d);
        EXPECT_EQ(projection.changes(), changes) << static_cast<int>(d);
        // Without this reset the retry below would fail again, and so would the first advance of
        // the next round.
        damage = Damage::none;
        EXPECT_EQ(projection.snapshot().items.size(), 2u) << "the next snapshot works again";
    }
}

// The snapshot entry as a caller that sets only the one-item reuse callback uses it.
pelko_status itemByItem(pelko_projection_state* state, const pelko_projection_revision* held,
                        const pelko_projection_visitor* visitor, pelko_projection_reuse* reuse,
                        pelko_projection_changes* changes) {
    // With no run callback and keep_turns at 0, the native side has to report reused items one at
    // a time and cannot skip turns.
    pelko_projection_reuse each{reuse->item, nullptr, 0, 0};
    const pelko_status status =
        pelko_projection_snapshot_reusing(state, held, visitor, &each, changes);
    // The caller may have asked to keep turns, but that request was not passed on, so it must be
    // told that none were kept.
    reuse->turns_kept = 0;
    return status;
}

TEST_F(ConversationProjectionTest, RunsAndItemByItemBuildTheSameSnapshots) {
    const auto inTurn = [](const std::string& id, const std::string& turn, const std::string& text,
                           const std::string& extra = "") {
        return line("message", R"(,"event_id":")" + id + R"(","turn_id":")" + turn +
                                   R"(","text":")" + text + "\"" + extra);
    };
    // The steps mix new messages, a changed text for m1, one event with two lines, a turn that
    // finishes and m2 moving from turn b to turn c. Eight distinct messages against a limit of 5
    // force old items out.
    const std::vector<std::string> steps = {
        line("turn", R"(,"turn_id":"a","phase":"working","at":100,"origin":"human")"),
        inTurn("m0", "a", "zero", R"(,"at":150)"),
        inTurn("m1", "a", "one"),
        inTurn("m2", "b", "two"),
        inTurn("m1", "a", "one again"),
        inTurn("m3", "b", "three") + inTurn("m4", "c", "four"),
        line("turn", R"(,"turn_id":"a","phase":"finished","at":900)"),
        inTurn("m2", "c", "two moves"),
        inTurn("m5", "c", "five"),
        inTurn("m6", "d", "six"),
        inTurn("m7", "d", "seven"),
    };
    // Limit 5: the oldest items and their turns go on the way.
    CoreConversationProjection runs(1 << 20, 5), each(1 << 20, 5, &itemByItem);
    runs.begin(target(), 0);
    each.begin(target(), 0);
    Events events;
    for (std::size_t n = 0; n < steps.size(); ++n)
        events.add(n + 1, steps[n]);
    std::uint32_t reused = 0;
    for (std::size_t n = 0; n < steps.size(); ++n) {
        SCOPED_TRACE(n);
        // Feeding one event at a time yields a snapshot pair per step, so a difference shows up at
        // the step that caused it.
        const std::span<const pelko_event> one(&events.records[n], 1);
        const auto byRuns = runs.advance(one);
        const auto byItems = each.advance(one);
        EXPECT_EQ(byRuns, byItems);
        EXPECT_EQ(runs.changes(), each.changes());
        reused += runs.changes().reusedItems;
    }
    // Two projections that reused nothing would also agree, so this makes sure the reuse callbacks
    // were really at work.
    EXPECT_GT(reused, 10u);
    // Copied out first because snapshotOnce clears the published snapshot.
    const auto shown = runs.published();
    ASSERT_TRUE(shown);
    EXPECT_EQ(runs.snapshotOnce(), *shown) << "a full snapshot shows the same";
}

TEST_F(ConversationProjectionTest, NativeStatusesBecomeErrorCases) {
    struct Row {
        pelko_status status;
        Case expected;
    };
    // Several statuses share invalidState, and 0xffffffff shows that a value without a case of its
    // own ends there too.
    for (const Row& row :
         {Row{1, Case::invalidConfiguration}, Row{2, Case::invalidState},
          Row{3, Case::invalidState}, Row{6, Case::memoryOrRecordLimit}, Row{7, Case::wrongTarget},
          Row{8, Case::sequenceGap}, Row{9, Case::invalidState}, Row{10, Case::busy},
          Row{11, Case::malformedRecord}, Row{12, Case::invalidState}, Row{16, Case::invalidState},
          Row{19, Case::historyNeeded}, Row{20, Case::unsupportedVersion},
          Row{0xffffffffu, Case::invalidState}}) {
        EXPECT_EQ(CoreConversationProjection::errorCase(row.status), row.expected) << row.status;
    }
    // Checks the same mapping end to end, with the status coming back from the snapshot entry.
    for (auto [d, expected] :
         {std::pair{Damage::busy, Case::busy}, std::pair{Damage::status9, Case::invalidState},
          std::pair{Damage::status12, Case::invalidState}}) {
        CoreConversationProjection projection(1 << 20, 16, &damagedSnapshot);
        projection.begin(target(), 0);
        damage = d;
        EXPECT_EQ(caseOf([&] { projection.snapshot(); }), expected);
        EXPECT_EQ(projection.published(), std::nullopt);
    }
}

TEST_F(ConversationProjectionTest, CheckpointsRestoreOrAreRefused) {
    CoreConversationProjection original(1 << 20, 16);
    original.begin(target(), 0);
    Events events;
    events.add(1, message("m1", "one")).add(2, message("m2", "two"));
    const auto shown = original.advance(events.records);
    const Bytes saved = original.checkpoint();

    CoreConversationProjection restored(1 << 20, 16);
    restored.begin(target(), 0);
    // Publishes a snapshot before the restore, so the empty published() below shows that restoring
    // discards it.
    restored.snapshot();
    ASSERT_TRUE(restored.restore(saved, target(), 2));
    EXPECT_EQ(restored.published(), std::nullopt);
    EXPECT_EQ(restored.snapshot(), shown);
    EXPECT_TRUE(restored.changes().full);

    const auto before = restored.published();
    Bytes damaged = saved;
    // Flips one bit in the first byte after the header, leaving the header and the length as they
    // were.
    damaged[PELKO_PROJECTION_CHECKPOINT_HEADER] ^= 1;
    EXPECT_FALSE(restored.restore(damaged, target(), 2)) << "the digest no longer matches";
    // The checkpoint was taken at sequence 2, but the caller states a cursor of 1.
    EXPECT_FALSE(restored.restore(saved, target(), 1)) << "taken beyond the cursor";
    EXPECT_FALSE(restored.restore(Bytes{}, target(), 2));
    EXPECT_EQ(restored.published(), before);
    // A foreign target is thrown as an error, whereas the unusable checkpoints above are reported
    // by returning false.
    EXPECT_EQ(caseOf([&] { restored.restore(saved, target(8), 2); }), Case::wrongTarget);
}

TEST_F(ConversationProjectionTest, AnUncertainTurnIsShown) {
    CoreConversationProjection projection(1 << 20, 16);
    projection.begin(target(), 0);
    Events events;
    events.add(1, line("turn", R"(,"turn_id":"t1","phase":"working","at":1000)"))
        .add(2, line("turn", R"(,"turn_id":"t1","phase":"uncertain","at":2000)"));
    const auto shown = projection.advance(events.records);
    ASSERT_EQ(shown.turns.size(), 1u);
    EXPECT_EQ(shown.turns[0].phase, "uncertain");
    EXPECT_TRUE(shown.turns[0].isActive);
    // No message was sent, so the item comes from the turn events alone. The ASSERT protects
    // back(), which is undefined on an empty list.
    ASSERT_FALSE(shown.items.empty());
    EXPECT_EQ(shown.items.back().phase, "uncertain");
}

TEST_F(ConversationProjectionTest, SignpostsAndSpansCloseOnEveryPath) {
    auto recorder = std::make_shared<platform::MemorySignpostRecorder>();
    platform::ScopedSignpostRecorder scoped(recorder);
    async::TaskContext context;
    context.collector = CoreTimingCollector::make();
    CoreConversationProjection projection(1 << 20, 16, &damagedSnapshot);
    projection.begin(target(), 0);
    Events events;
    events.add(1, message("m1", "one"));
    projection.apply(events.records, context);
    Events gap;
    gap.add(9, message("m9", "late"));
    EXPECT_THROW(projection.apply(gap.records, context), CoreProjectionError);
    projection.snapshot(context);
    Events more;
    more.add(2, message("m2", "two"));
    // Passes no context, so this apply leaves a signpost but no timing sample. That is why three
    // apply signposts are expected below, yet one success and one failure in the collector.
    projection.apply(more.records);
    damage = Damage::shortText;
    EXPECT_THROW(projection.snapshot(context), CoreProjectionError);

    std::map<std::string, int> closed;
    for (const auto& record : recorder->records()) {
        EXPECT_EQ(record.message, "") << record.name;
        // Records are counted by name, so an interval left open by a throwing call would show up
        // as a missing count.
        ++closed[record.name];
    }
    EXPECT_EQ(closed["core_projection_apply"], 3) << "two applied, one refused";
    EXPECT_EQ(closed["core_projection_snapshot"], 2);
    using Stage = runtime_timing::Stage;
    using Outcome = runtime_timing::Outcome;
    const auto op = context.operation;
    for (Stage stage : {Stage::projectionApply, Stage::projectionSnapshot}) {
        for (Outcome outcome : {Outcome::success, Outcome::failure})
            EXPECT_EQ(context.collector->sample(op, stage, outcome).attempts, 1u);
    }
}

} // namespace
} // namespace pelko
