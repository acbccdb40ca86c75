/*
 * Publishes the state's turns and items through caller callbacks, copying only what differs when
 * the caller still holds the last published revision. Both exported functions end in
 * take_snapshot, which marks the state busy, rebuilds a stale grouping, emits the turns and then
 * lets SnapshotWalk report unchanged items as reused and copy the others through fill_item. An
 * item reference keeps a published number which, less published_base, is the item's index in the
 * last snapshot. Each successful call renews that bookkeeping and raises the revision.
 */
#include "projection_internal.h"

namespace pelko::native {
namespace {

constexpr char kReasonUnavailable[] = "The original host review reason is unavailable.";

// The result is a view: it carries the text's pointer and length and copies no bytes, so records
// built from it lead back into stored items.
pelko_native_bytes bytes_of(const pelko_item_text& text) {
    return pelko_native_bytes{text.data, static_cast<std::ptrdiff_t>(text.length)};
}

// An absent word becomes -1, so a present value of 0 stays distinct from no value.
std::int32_t word_or_none(const pelko_event_word& word) {
    return word.present ? word.value : -1;
}

std::int32_t state_or_none(std::uint32_t state) {
    return state == PELKO_STATE_NONE ? -1 : static_cast<std::int32_t>(state);
}

// The turn's id comes from the item at its last ordinal, which must still be stored because its
// position indexes s.items directly. Phase and times come from the slot found by digest; without
// one the phase stays -1 and ended and active stay 0.
void emit_turn(const ProjectionState& s, const pelko_projection_visitor& visitor,
               std::uint32_t index) {
    const SnapshotTurn& t = s.turns[index];
    const StoredItem& member = *s.items[ordinal_position(s, t.last_ordinal)];
    pelko_projection_turn record{};
    record.index = index;
    record.turn_id = bytes_of(member.body.turn_id);
    record.origin = t.origin;
    record.started = t.earliest;
    record.phase = -1;
    const std::uint16_t slot = slot_find(s, t.digest);
    if (slot != kNoSlot) {
        const TurnSlot& ts = s.slots[slot];
        record.phase = ts.phase;
        // The earlier known start wins, 0 meaning unknown: a slot start of 300 replaces an
        // earliest of 500 and also an earliest of 0. A slot start of 0 is ignored.
        if (ts.has_started && ts.started > 0 &&
            (record.started == 0 || static_cast<std::int64_t>(ts.started) < record.started)) {
            record.started = static_cast<std::int64_t>(ts.started);
        }
        record.ended = ts.has_ended ? static_cast<std::int64_t>(ts.ended) : 0;
        record.active = phase_active(ts.phase) ? 1 : 0;
    }
    visitor.turn(visitor.context, &record);
}

// Overwrites all of r, so the caller may pass an uninitialised record. Derived values such as step
// state, exit code and diff are worked out by pelko_projection_publish_item in a scratch record
// and moved over.
void fill_item(pelko_projection_item_record& r, const StoredItem& item, std::uint32_t index,
               std::uint32_t turn) {
    const pelko_item_body& b = item.body;
    r = pelko_projection_item_record{};
    r.index = index;
    std::memcpy(r.identifier, item.id, 32);
    r.turn_index = turn;
    r.sequence = item.sequence;
    r.provider = b.provider;
    r.kind = b.kind;
    r.role = word_or_none(b.role);
    r.phase = word_or_none(b.phase);
    r.tool_status = word_or_none(b.tool_status);
    r.origin = word_or_none(b.origin);
    r.server_side = b.server_side;
    r.pending = item.pending;
    r.has_exit_status = b.has_exit_status;
    r.exit_status = b.has_exit_status ? b.exit_status : 0;
    r.turn_id = bytes_of(b.turn_id);
    r.name = bytes_of(b.name);
    r.detail = bytes_of(b.detail);
    r.request_id = bytes_of(b.request_id);
    r.tool_id = bytes_of(b.tool_id);
    r.parent_tool_id = bytes_of(b.parent_tool_id);
    r.text_length = item.text_length;
    r.text_incomplete = item.text_incomplete;
    r.outcome = word_or_none(b.outcome);
    // No flag goes along with these two times, so 0 stands for a time that was not given.
    r.admitted_at = b.has_admitted_at ? b.admitted_at : 0;
    r.decided_at = b.has_decided_at ? b.decided_at : 0;
    r.decided_by = bytes_of(b.decided_by);
    r.answer = bytes_of(b.answer);
    r.decided_locally = b.decided_locally;
    r.can_approve = word_or_none(b.can_approve);
    r.risk = word_or_none(b.risk);
    r.review_reason = bytes_of(b.review_reason);
    r.risk_reason = bytes_of(b.risk_reason);
    // An approval without a risk reason gets the fixed sentence. Its review reason gets it only if
    // that is empty and no risk is present either; with a risk present, an empty review reason
    // stays empty.
    if (b.kind == PELKO_KIND_APPROVAL && b.risk_reason.length == 0) {
        // sizeof counts the terminating zero, which is not part of the text.
        const pelko_native_bytes unavailable{
            reinterpret_cast<const std::uint8_t*>(kReasonUnavailable),
            sizeof kReasonUnavailable - 1};
        r.risk_reason = unavailable;
        if (!b.risk.present && b.review_reason.length == 0)
            r.review_reason = unavailable;
    }
    pelko_projection_item detail{};
    // Set before the call, so an item for which these are left alone reports -1 and not the value
    // 0.
    detail.notice_reason = -1;
    detail.notice_recovery = -1;
    pelko_projection_publish_item(&detail, &b, item.pending);
    r.step_state = state_or_none(detail.step_state);
    r.exit_code = detail.exit_code;
    r.has_exit_code = detail.has_exit_code;
    r.has_duration = detail.has_duration;
    r.duration = detail.duration;
    r.risk_action = detail.risk_action;
    r.path = detail.path;
    r.command = detail.command;
    r.diff = detail.diff;
    r.output = detail.output;
    r.request_state = state_or_none(detail.request_state);
    r.notice_reason = detail.notice_reason;
    r.notice_recovery = detail.notice_recovery;
    r.notice_resets_at = detail.resets_at;
    r.notice_retry_at = detail.retry_at;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

namespace pelko::native {
namespace {

// One snapshot's walk over the items: runs of unchanged ones go to the reuse callbacks, the
// others are copied with their text.
struct SnapshotWalk {
    ProjectionState& s;
    const pelko_projection_visitor& v;
    const pelko_projection_reuse& reuse;
    // Counted up during the walk; take_snapshot hands it to the caller only at the end.
    pelko_projection_changes& result;

    // Reports count items that now start at first and started at previous in the caller's
    // snapshot. Empty runs are ignored, which lets the walks flush without a test of their own.
    void run(std::uint32_t first, std::uint32_t previous, std::uint32_t count) {
        if (count == 0)
            return;
        result.reusedItems += count;
        if (reuse.run != nullptr) {
            reuse.run(v.context, first, previous, count);
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i)
            reuse.item(v.context, first + i, previous + i, s.refs[first + i].turn);
    }

    void copy(std::uint32_t i) {
        const StoredItem& item = *s.items[i];
        ++result.copiedItems;
        result.copiedTextBytes += item.text_length;
        pelko_projection_item_record record;
        fill_item(record, item, i, s.refs[i].turn);
        v.item(v.context, &record);
        // text.count is an end index, not the number of pieces left: with first 2 and count 5,
        // pieces 2, 3 and 4 are sent.
        for (std::uint32_t p = item.text.first; p < item.text.count; ++p) {
            const TextPiece& piece = item.text.pieces[p];
            v.text(v.context, i, piece.data + piece.start, piece.end - piece.start);
        }
    }

    // Every item, the unchanged ones by their published index; renumbers them all from 0.
    void all(bool incremental) {
        // These three describe the run still open. It is flushed before each copy, so the
        // callbacks come in ascending item order.
        std::uint32_t first = 0, previous = 0, count = 0;
        for (std::uint32_t i = 0; i < s.item_count; ++i) {
            ItemRef& ref = s.refs[i];
            // The subtraction is unsigned, so a number below the base wraps to a huge value and
            // fails the test too. With base 2 and count 5, numbers 2 to 6 pass.
            const bool unchanged = incremental && ref.published != kNotPublished &&
                                   ref.published - s.published_base < s.published_count;
            const std::uint32_t k = ref.published - s.published_base;
            ref.published = i;
            if (unchanged) {
                // A run grows only while the previous indices are consecutive as well. Previous
                // indices 0, 1, 3 give the runs (0, 0, 2) and (2, 3, 1).
                if (count != 0 && k == previous + count) {
                    ++count;
                    continue;
                }
                run(first, previous, count);
                first = i;
                previous = k;
                count = 1;
                continue;
            }
            run(first, previous, count);
            count = 0;
            copy(i);
        }
        run(first, previous, count);
        // Reset only after the loop, which still measures old numbers against the old base.
        s.published_base = 0;
    }

    // Only the items listed as changed; the rest keep their numbers, and the base moves past
    // the `dropped` items that left the front.
    void changed(std::uint32_t dropped) {
        // Receives the positions of changed items still stored, ascending and distinct;
        // changed_count must not exceed kChangedMax.
        std::uint32_t positions[kChangedMax];
        std::uint32_t n = 0;
        for (std::uint32_t c = 0; c < s.changed_count; ++c) {
            const std::uint32_t p = ordinal_position(s, s.changed[c]);
            if (p >= s.item_count || s.refs[p].ordinal != s.changed[c])
                continue; // dropped since
            // In order, without repeats; the list is short.
            std::uint32_t at = n;
            while (at != 0 && positions[at - 1] > p)
                --at;
            if (at != 0 && positions[at - 1] == p)
                continue;
            for (std::uint32_t m = n; m > at; --m)
                positions[m] = positions[m - 1];
            positions[at] = p;
            ++n;
        }
        // Moving the base by the number dropped makes each kept number, less the base, equal the
        // new position. If items 0 to 4 lose the first two, numbers 2 to 4 stand at positions 0 to
        // 2 under base 2.
        const std::uint32_t base = s.published_base + dropped;
        std::uint32_t next = 0;
        for (std::uint32_t c = 0; c < n; ++c) {
            const std::uint32_t p = positions[c];
            // Previous indices are taken against the old base, which is why published_base is
            // assigned after the last run.
            if (p > next)
                run(next, s.refs[next].published - s.published_base, p - next);
            copy(p);
            s.refs[p].published = base + p;
            next = p + 1;
        }
        if (next < s.item_count)
            run(next, s.refs[next].published - s.published_base, s.item_count - next);
        s.published_base = base;
    }
};

} // namespace
} // namespace pelko::native

using namespace pelko::native;

namespace {

// The busy mark stays set while the callbacks run, so a call they make back into this state gets
// PELKO_BUSY. A refusal leaves the revision and *changes untouched.
pelko_status take_snapshot(pelko_projection_state* state, const pelko_projection_revision* held,
                           const pelko_projection_visitor* visitor, pelko_projection_reuse* reuse,
                           pelko_projection_changes* changes) {
    ProjectionState* sp = nullptr;
    const pelko_status entered = projection_enter(state, &sp);
    // Not returned through leave: on PELKO_BUSY the mark belongs to the call already running and
    // must not be cleared here.
    if (entered != PELKO_OK)
        return entered;
    ProjectionState& s = *sp;
    const auto leave = [&](pelko_status status) {
        s.busy = 0;
        return status;
    };
    if (visitor == nullptr || visitor->turn == nullptr || visitor->item == nullptr ||
        visitor->text == nullptr || reuse == nullptr ||
        (reuse->item == nullptr && reuse->run == nullptr) || changes == nullptr ||
        projection_touches(s, visitor, sizeof *visitor) ||
        projection_touches(s, reuse, sizeof *reuse) ||
        projection_touches(s, changes, sizeof *changes) ||
        (held != nullptr && projection_touches(s, held, sizeof *held))) [[unlikely]] {
        return leave(PELKO_BAD_ARGUMENT);
    }
    // At the largest revision the next number would wrap to 0, so the snapshot is refused.
    if (!s.begun || s.lifetime == 0 || s.revision == UINT64_MAX) [[unlikely]]
        return leave(PELKO_REFUSED_STATE);
    const pelko_projection_revision current{s.lifetime, s.revision};
    // Only the exact current revision allows reuse. A caller holding 7 while the state is at 8
    // gets every item copied.
    const bool incremental = s.has_published && held != nullptr &&
                             held->lifetime == current.lifetime &&
                             held->revision == current.revision;
    const pelko_projection_visitor v = *visitor;
    pelko_projection_reuse r = *reuse;
    r.turns_kept = 0;

    // The turns and each item's turn index are read below, so the grouping has to be valid first.
    if (!s.grouping_valid)
        grouping_rebuild(s);
    // Turns are left out only for a caller that asked for it and takes runs;
    // pelko_projection_snapshot passes no run callback, so it always emits them.
    if (incremental && r.run != nullptr && r.keep_turns != 0 && !s.turns_changed) {
        r.turns_kept = 1;
    } else {
        for (std::uint32_t t = 0; t < s.turn_count; ++t)
            emit_turn(s, v, t);
    }

    pelko_projection_changes result{};
    result.base = incremental ? current : pelko_projection_revision{};
    result.revision = pelko_projection_revision{s.lifetime, s.revision + 1};
    result.full = incremental ? 0 : 1;
    SnapshotWalk walk{s, v, r, result};
    // Items keep their order and new ones come last, so while nothing went from between others
    // the unchanged items stand in runs between the listed changed ones, each `dropped` places
    // before its published index.
    const std::uint32_t dropped = s.published_count - ordinal_position(s, s.published_end);
    // When the base would grow too far, the full walk takes over, since it renumbers from 0 and
    // resets the base. It can still reuse unchanged items.
    if (incremental && !s.reshaped && s.published_base + dropped < kPublishedBaseMax) [[likely]]
        walk.changed(dropped);
    else
        walk.all(incremental);
    // From here the stored items are the published ones, and ordinals from published_end on count
    // as new next time.
    s.published_count = s.item_count;
    s.published_end = s.next_ordinal;
    s.changed_count = 0;
    s.reshaped = 0;
    s.has_published = 1;
    s.turns_changed = 0;
    s.revision += 1;
    reuse->turns_kept = r.turns_kept;
    *changes = result;
    return leave(PELKO_OK);
}

} // namespace

extern "C" pelko_status pelko_projection_snapshot(pelko_projection_state* state,
                                                  const pelko_projection_revision* held,
                                                  const pelko_projection_visitor* visitor,
                                                  pelko_projection_reuse_fn reuse,
                                                  pelko_projection_changes* changes) {
    // Without a run callback, unchanged items are reported one by one. A null reuse leaves both
    // callbacks null and is refused as a bad argument.
    pelko_projection_reuse each{reuse, nullptr, 0, 0};
    return take_snapshot(state, held, visitor, &each, changes);
}

extern "C" pelko_status pelko_projection_snapshot_reusing(pelko_projection_state* state,
                                                          const pelko_projection_revision* held,
                                                          const pelko_projection_visitor* visitor,
                                                          pelko_projection_reuse* reuse,
                                                          pelko_projection_changes* changes) {
    return take_snapshot(state, held, visitor, reuse, changes);
}
