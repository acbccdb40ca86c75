#include "projection_internal.h"

namespace pelko::native {
namespace {

constexpr char kReasonUnavailable[] = "The original host review reason is unavailable.";

pelko_native_bytes bytes_of(const pelko_item_text& text) {
    return pelko_native_bytes{text.data, static_cast<std::ptrdiff_t>(text.length)};
}

std::int32_t word_or_none(const pelko_event_word& word) {
    return word.present ? word.value : -1;
}

std::int32_t state_or_none(std::uint32_t state) {
    return state == PELKO_STATE_NONE ? -1 : static_cast<std::int32_t>(state);
}

// Numbers the items' turns in order of first appearance, keeping what a turn record needs.
std::uint32_t group_turns(ProjectionState& s) {
    std::memset(s.turn_index, 0xff, sizeof s.turn_index);
    std::uint32_t turns = 0;
    for (std::uint32_t i = 0; i < s.item_count; ++i) {
        const ItemRef& item = s.refs[i];
        if (!item.has_turn) {
            s.item_turn[i] = PELKO_PROJECTION_NO_TURN;
            continue;
        }
        // Items of one turn mostly follow each other, and the commit marked those that do.
        std::uint32_t turn = PELKO_PROJECTION_NO_TURN;
        if (item.follows)
            turn = s.item_turn[i - 1];
        for (std::uint32_t h = digest_hash(item.turn_digest) % kSlotIndexSize;
             turn == PELKO_PROJECTION_NO_TURN; h = (h + 1) % kSlotIndexSize) {
            const std::uint16_t t = s.turn_index[h];
            if (t == kNoSlot) {
                turn = turns++;
                s.turn_index[h] = static_cast<std::uint16_t>(turn);
                s.turns[turn] = SnapshotTurn{i, 0, 0, -1};
            } else if (ids_equal(s.refs[s.turns[t].first_item].turn_digest, item.turn_digest)) {
                // Equal digests of the turn ids: equal ids.
                turn = t;
            }
        }
        SnapshotTurn& t = s.turns[turn];
        if (item.admitted_at > 0 && (t.earliest == 0 || item.admitted_at < t.earliest)) {
            t.earliest = item.admitted_at;
        }
        // Items come in order, so the later of equal sequences wins.
        if (item.origin >= 0 && item.sequence >= t.origin_sequence) {
            t.origin_sequence = item.sequence;
            t.origin = item.origin;
        }
        s.item_turn[i] = turn;
    }
    return turns;
}

void emit_turn(const ProjectionState& s, const pelko_projection_visitor& visitor,
               std::uint32_t index) {
    const SnapshotTurn& t = s.turns[index];
    const StoredItem& first = (*s.items[t.first_item]);
    pelko_projection_turn record{};
    record.index = index;
    record.turn_id = bytes_of(first.body.turn_id);
    record.origin = t.origin;
    record.started = t.earliest;
    record.phase = -1;
    const std::uint16_t slot = slot_find(s, s.refs[t.first_item].turn_digest);
    if (slot != kNoSlot) {
        const TurnSlot& ts = s.slots[slot];
        record.phase = ts.phase;
        if (ts.has_started && ts.started > 0 &&
            (record.started == 0 || static_cast<std::int64_t>(ts.started) < record.started)) {
            record.started = static_cast<std::int64_t>(ts.started);
        }
        record.ended = ts.has_ended ? static_cast<std::int64_t>(ts.ended) : 0;
        record.active = phase_active(ts.phase) ? 1 : 0;
    }
    visitor.turn(visitor.context, &record);
}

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
    r.admitted_at = b.has_admitted_at ? b.admitted_at : 0;
    r.decided_at = b.has_decided_at ? b.decided_at : 0;
    r.decided_by = bytes_of(b.decided_by);
    r.answer = bytes_of(b.answer);
    r.decided_locally = b.decided_locally;
    r.can_approve = word_or_none(b.can_approve);
    r.risk = word_or_none(b.risk);
    r.review_reason = bytes_of(b.review_reason);
    r.risk_reason = bytes_of(b.risk_reason);
    if (b.kind == PELKO_KIND_APPROVAL && b.risk_reason.length == 0) {
        const pelko_native_bytes unavailable{
            reinterpret_cast<const std::uint8_t*>(kReasonUnavailable),
            sizeof kReasonUnavailable - 1};
        r.risk_reason = unavailable;
        if (!b.risk.present && b.review_reason.length == 0)
            r.review_reason = unavailable;
    }
    pelko_projection_item detail{};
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

extern "C" pelko_status pelko_projection_snapshot(pelko_projection_state* state,
                                                  const pelko_projection_revision* held,
                                                  const pelko_projection_visitor* visitor,
                                                  pelko_projection_reuse_fn reuse,
                                                  pelko_projection_changes* changes) {
    ProjectionState* sp = nullptr;
    const pelko_status entered = projection_enter(state, &sp);
    if (entered != PELKO_OK)
        return entered;
    ProjectionState& s = *sp;
    const auto leave = [&](pelko_status status) {
        s.busy = 0;
        return status;
    };
    if (visitor == nullptr || visitor->turn == nullptr || visitor->item == nullptr ||
        visitor->text == nullptr || reuse == nullptr || changes == nullptr ||
        projection_touches(s, visitor, sizeof *visitor) ||
        projection_touches(s, changes, sizeof *changes) ||
        (held != nullptr && projection_touches(s, held, sizeof *held))) {
        return leave(PELKO_BAD_ARGUMENT);
    }
    if (!s.begun || s.lifetime == 0 || s.revision == UINT64_MAX)
        return leave(PELKO_REFUSED_STATE);
    const pelko_projection_revision current{s.lifetime, s.revision};
    const bool incremental = s.has_published && held != nullptr &&
                             held->lifetime == current.lifetime &&
                             held->revision == current.revision;
    const pelko_projection_visitor v = *visitor;

    const std::uint32_t turns = group_turns(s);
    for (std::uint32_t t = 0; t < turns; ++t)
        emit_turn(s, v, t);

    pelko_projection_changes result{};
    result.base = incremental ? current : pelko_projection_revision{};
    result.revision = pelko_projection_revision{s.lifetime, s.revision + 1};
    result.full = incremental ? 0 : 1;
    // An item keeps the entry of the last snapshot until a commit changes it; items keep their
    // order and new ones come last, so an entry never lies before its item's index and the
    // table is rewritten in place.
    for (std::uint32_t i = 0; i < s.item_count; ++i) {
        ItemRef& ref = s.refs[i];
        const std::uint32_t k = ref.published;
        ref.published = i;
        if (incremental && k != kNotPublished && k < s.published_count &&
            s.published[k] == ref.sequence) {
            if (k != i)
                s.published[i] = s.published[k];
            ++result.reusedItems;
            reuse(v.context, i, k, s.item_turn[i]);
            continue;
        }
        const StoredItem& item = (*s.items[i]);
        s.published[i] = item.sequence;
        ++result.copiedItems;
        result.copiedTextBytes += item.text_length;
        pelko_projection_item_record record;
        fill_item(record, item, i, s.item_turn[i]);
        v.item(v.context, &record);
        for (std::uint32_t p = item.text.first; p < item.text.count; ++p) {
            const TextPiece& piece = item.text.pieces[p];
            v.text(v.context, i, piece.data + piece.start, piece.end - piece.start);
        }
    }
    s.published_count = s.item_count;
    s.has_published = 1;
    s.revision += 1;
    *changes = result;
    return leave(PELKO_OK);
}
