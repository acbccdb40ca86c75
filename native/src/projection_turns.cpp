// The live grouping of the items into turns, and the list of items changed since the last
// snapshot. A commit keeps both up to date for what it can follow cheaply: a changed item that
// stays in its turn, a new item at the end, items dropped in front (the first turn going with its
// last item, or finding its earliest admission and origin again among its other items). What it
// cannot follow (an item changing turn, a turn's earliest admission or origin moving back, drops
// from behind the front) it leaves to the next snapshot, which groups every item anew.
#include "projection_internal.h"

namespace pelko::native {
namespace {

std::uint16_t turn_lookup(const ProjectionState& s, const std::uint8_t digest[32]) {
    for (std::uint32_t h = digest_hash(digest) % kSlotIndexSize;; h = (h + 1) % kSlotIndexSize) {
        const std::uint16_t t = s.turn_index[h];
        if (t == kNoSlot || ids_equal(s.turns[t].digest, digest))
            return t;
    }
}

std::uint32_t turn_add(ProjectionState& s, const std::uint8_t digest[32]) {
    const std::uint32_t turn = s.turn_count++;
    SnapshotTurn& t = s.turns[turn];
    std::memcpy(t.digest, digest, 32);
    t.earliest = 0;
    t.origin_sequence = 0;
    t.last_ordinal = 0;
    t.origin = -1;
    t.count = 0;
    t.earliest_count = 0;
    std::uint32_t h = digest_hash(digest) % kSlotIndexSize;
    while (s.turn_index[h] != kNoSlot)
        h = (h + 1) % kSlotIndexSize;
    s.turn_index[h] = static_cast<std::uint16_t>(turn);
    return turn;
}

void invalidate(ProjectionState& s) {
    s.grouping_valid = 0;
    s.turns_changed = 1;
}

// Counts an item into its turn's earliest admission and origin. `before` is what it held in
// the same turn until now, or null; false when the turn must be grouped anew.
bool contribute(ProjectionState& s, SnapshotTurn& t, const ItemRef& ref, const ItemRef* before) {
    const bool moved = before == nullptr || before->admitted_at != ref.admitted_at;
    if (moved && before != nullptr && before->admitted_at > 0 &&
        before->admitted_at == t.earliest) {
        // It leaves the earliest admission, unless it moves earlier still.
        if (--t.earliest_count == 0 && (ref.admitted_at <= 0 || ref.admitted_at > t.earliest))
            return false;
    }
    if (moved && ref.admitted_at > 0) {
        if (t.earliest == 0 || ref.admitted_at < t.earliest) {
            t.earliest = ref.admitted_at;
            t.earliest_count = 1;
            s.turns_changed = 1;
        } else if (ref.admitted_at == t.earliest) {
            t.earliest_count += 1;
        }
    }
    // The origin is that of the latest item with one, the later in order of equal sequences.
    const bool held_origin = before != nullptr && before->origin >= 0 && t.origin >= 0 &&
                             before->sequence == t.origin_sequence;
    if (held_origin && (ref.origin < 0 || ref.sequence < before->sequence))
        return false;
    if (ref.origin < 0)
        return true;
    if (t.origin < 0 || ref.sequence > t.origin_sequence ||
        (before == nullptr && ref.sequence == t.origin_sequence)) {
        // A new item comes after every other one, so it wins a tie.
        if (t.origin != ref.origin)
            s.turns_changed = 1;
        t.origin = ref.origin;
        t.origin_sequence = ref.sequence;
        return true;
    }
    // A tie with an earlier or later item: which one is latest is not known here.
    return ref.sequence < t.origin_sequence || ref.origin == t.origin;
}

// Counts an item into its turn's earliest admission and origin while a turn's items are taken
// in order, so the later of equal sequences wins.
void fold_in_order(SnapshotTurn& t, const ItemRef& item) {
    if (item.admitted_at > 0 && (t.earliest == 0 || item.admitted_at < t.earliest)) {
        t.earliest = item.admitted_at;
        t.earliest_count = 1;
    } else if (item.admitted_at > 0 && item.admitted_at == t.earliest) {
        t.earliest_count += 1;
    }
    if (item.origin >= 0 && item.sequence >= t.origin_sequence) {
        t.origin_sequence = item.sequence;
        t.origin = item.origin;
    }
}

// Finds a turn's earliest admission and origin again from its items at `from` and after, where
// all of them are.
void turn_recount(ProjectionState& s, std::uint32_t turn, std::uint32_t from) {
    SnapshotTurn& t = s.turns[turn];
    const std::int64_t earliest = t.earliest;
    const std::int32_t origin = t.origin;
    t.earliest = 0;
    t.earliest_count = 0;
    t.origin = -1;
    t.origin_sequence = 0;
    std::uint32_t seen = 0;
    for (std::uint32_t i = from; i < s.item_count && seen < t.count; ++i) {
        const ItemRef& item = s.refs[i];
        if (!item.has_turn || item.turn != turn)
            continue;
        ++seen;
        fold_in_order(t, item);
    }
    if (t.earliest != earliest || t.origin != origin)
        s.turns_changed = 1;
}

} // namespace

void projection_track(ProjectionState& s, std::uint32_t position, const ItemRef* before) {
    ItemRef& ref = s.refs[position];
    if (s.changed_count < kChangedMax)
        s.changed[s.changed_count++] = ref.ordinal;
    else
        s.reshaped = 1;
    if (!s.grouping_valid)
        return;
    if (before != nullptr && (before->has_turn != ref.has_turn ||
                              (ref.has_turn && !ids_equal(before->turn_digest, ref.turn_digest)))) {
        invalidate(s);
        return;
    }
    if (!ref.has_turn) {
        ref.turn = PELKO_PROJECTION_NO_TURN;
        return;
    }
    std::uint32_t turn;
    if (before != nullptr) {
        turn = before->turn;
    } else {
        turn = ref.follows ? s.refs[position - 1].turn : turn_lookup(s, ref.turn_digest);
        if (turn == kNoSlot) {
            if (s.turn_count >= kItemsMax) {
                invalidate(s);
                return;
            }
            turn = turn_add(s, ref.turn_digest);
            s.turns_changed = 1;
        }
    }
    ref.turn = turn;
    SnapshotTurn& t = s.turns[turn];
    if (before == nullptr) {
        t.count += 1;
        t.last_ordinal = ref.ordinal;
    }
    if (!contribute(s, t, ref, before))
        invalidate(s);
}

void grouping_drop_front(ProjectionState& s, std::uint32_t position) {
    const ItemRef& ref = s.refs[position];
    if (!s.grouping_valid || !ref.has_turn)
        return;
    SnapshotTurn& t = s.turns[ref.turn];
    t.count -= 1;
    if (t.count == 0) {
        // The first turn goes with its last item; the others move up one.
        if (ref.turn != 0) {
            invalidate(s);
            return;
        }
        s.turn_count -= 1;
        std::memmove(s.turns, s.turns + 1, sizeof(SnapshotTurn) * s.turn_count);
        std::memset(s.turn_index, 0xff, sizeof s.turn_index);
        for (std::uint32_t turn = 0; turn < s.turn_count; ++turn) {
            std::uint32_t h = digest_hash(s.turns[turn].digest) % kSlotIndexSize;
            while (s.turn_index[h] != kNoSlot)
                h = (h + 1) % kSlotIndexSize;
            s.turn_index[h] = static_cast<std::uint16_t>(turn);
        }
        for (std::uint32_t i = position + 1; i < s.item_count; ++i) {
            if (s.refs[i].has_turn)
                s.refs[i].turn -= 1;
        }
        s.turns_changed = 1;
        return;
    }
    // The turn now first appears at its next item; when another turn's item comes before that
    // one, that turn is the first to appear, and the next snapshot numbers the turns anew.
    for (std::uint32_t i = position + 1; i < s.item_count; ++i) {
        const ItemRef& next = s.refs[i];
        if (!next.has_turn)
            continue;
        if (next.turn != ref.turn) {
            invalidate(s);
            return;
        }
        break;
    }
    // An item that set the earliest admission or the origin leaves them to be found again
    // among the turn's other items, all of which come after it.
    if ((ref.admitted_at > 0 && ref.admitted_at == t.earliest && --t.earliest_count == 0) ||
        (ref.origin >= 0 && ref.sequence == t.origin_sequence)) {
        turn_recount(s, ref.turn, position + 1);
    }
}

void projection_unpublish(ProjectionState& s) {
    s.published_count = 0;
    s.published_base = 0;
    s.published_end = 0;
    s.changed_count = 0;
    s.reshaped = 0;
    s.has_published = 0;
    invalidate(s);
}

// Groups every item anew: turns in order of first appearance, with what a turn record needs.
void grouping_rebuild(ProjectionState& s) {
    std::memset(s.turn_index, 0xff, sizeof s.turn_index);
    s.turn_count = 0;
    for (std::uint32_t i = 0; i < s.item_count; ++i) {
        ItemRef& item = s.refs[i];
        if (!item.has_turn) {
            item.turn = PELKO_PROJECTION_NO_TURN;
            continue;
        }
        // Items of one turn mostly follow each other, and the commit marked those that do.
        std::uint32_t turn = item.follows ? s.refs[i - 1].turn : turn_lookup(s, item.turn_digest);
        if (turn == kNoSlot)
            turn = turn_add(s, item.turn_digest);
        SnapshotTurn& t = s.turns[turn];
        t.count += 1;
        t.last_ordinal = item.ordinal;
        fold_in_order(t, item);
        item.turn = turn;
    }
    s.grouping_valid = 1;
    s.turns_changed = 1;
}

} // namespace pelko::native
