/*
 * Keeps a projection's items and turn slots up to date from normalized events, in two stages. An
 * event is first staged in a WorkList, where projection_upsert merges it with the newest known
 * body of the item and gathers its text as pieces. projection_check_commit then tests the limits
 * and takes the memory needed, so that projection_commit can move bodies, text and fresh items
 * into the stored arrays without a failure path. projection_drop_working ends the work either way,
 * releasing what the entries still own. Stored items and their refs share positions, which stay
 * put until projection_commit drops old items.
 */
#include "projection_internal.h"

#include <pelko/digest.h>

namespace pelko::native {
namespace {

// These kinds make an item pending in projection_upsert, and a pending item is neither trimmed nor
// dropped.
bool is_request(std::uint8_t kind) {
    return kind == PELKO_KIND_QUESTION || kind == PELKO_KIND_APPROVAL;
}

// An absent status does not count as unfinished, so an item without a tool status is left alone
// when a turn closes.
bool unfinished(const pelko_event_word& status) {
    return status.present &&
           (status.value == PELKO_TOOL_PENDING || status.value == PELKO_TOOL_RUNNING);
}

bool control_is(const pelko_normalized_event& e, std::uint8_t control, std::uint8_t tool) {
    return e.control_status.present && e.control_status.value == control && e.tool_status.present &&
           e.tool_status.value == tool;
}

// An item's text has no presence flag of its own, so an empty one turns into an absent event
// field.
pelko_event_text text_of(const pelko_item_text& text) {
    return pelko_event_text{text.data, text.length, static_cast<std::uint8_t>(text.length != 0)};
}

bool same_text(const pelko_item_text& a, const std::uint8_t* b, std::size_t b_length) {
    return bytes_equal(a.data, a.length, b, b_length);
}

// Sums the text lengths that count towards the limit on pending bytes. A text field missing from
// this list would be held without being counted.
std::size_t strings_cost(const pelko_item_body& b) {
    std::size_t n = 0;
    for (const pelko_item_text* t :
         {&b.turn_id, &b.name, &b.request_id, &b.parent_tool_id, &b.tool_id, &b.review_reason,
          &b.risk_reason, &b.risk_action, &b.path, &b.detail, &b.command, &b.diff, &b.output,
          &b.decided_by, &b.answer}) {
        n += t->length;
    }
    return n;
}

std::uint64_t item_cost(const StoredItem& item) {
    // The piece list counts by capacity rather than by live pieces, because the whole array is
    // held. Growing the list therefore changes the cost even when no text was added.
    return sizeof(StoredItem) + strings_cost(item.body) + item.text_length +
           sizeof(TextPiece) * std::uint64_t{item.text.capacity};
}

// Room for `needed` live pieces, the live ones moved to the front.
bool pieces_reserve(ProjectionState& s, PieceList& list, std::uint32_t needed) {
    // Pieces before list.first are already gone; the live ones run from first up to count.
    const std::uint32_t live = list.count - list.first;
    if (needed <= list.capacity - list.first)
        return true;
    // The array is big enough once the dead front is reclaimed. With capacity 4, first 3, count 4
    // and needed 2, one place is left behind first, so the single live piece moves to index 0. The
    // ranges may overlap, hence memmove.
    if (needed <= list.capacity) {
        std::memmove(list.pieces, list.pieces + list.first, sizeof(TextPiece) * live);
        list.first = 0;
        list.count = live;
        return true;
    }
    // Capacity starts at 4 and doubles: a full list of 8 asked for 9 grows to 16. The old array is
    // returned only after the copy, so a failed draw leaves the list as it was.
    std::uint32_t capacity = list.capacity < 4 ? 4 : list.capacity;
    while (capacity < needed)
        capacity *= 2;
    auto* fresh = static_cast<TextPiece*>(spare_draw(s, sizeof(TextPiece) * capacity));
    if (fresh == nullptr) [[unlikely]]
        return false;
    if (live != 0)
        std::memcpy(fresh, list.pieces + list.first, sizeof(TextPiece) * live);
    spare_return(s, list.pieces, sizeof(TextPiece) * list.capacity);
    list.pieces = fresh;
    list.first = 0;
    list.count = live;
    list.capacity = capacity;
    return true;
}

// Gives back the text of the live pieces but keeps the array itself, so the list can be filled
// again without a new reservation.
void pieces_drop(ProjectionState& s, PieceList& list) {
    for (std::uint32_t i = list.first; i < list.count; ++i)
        text_give_back(s, list.pieces[i]);
    list.first = list.count = 0;
}

std::int64_t find_entry(const WorkList& work, const std::uint8_t id[32]) {
    for (std::uint32_t i = 0; i < work.count; ++i) {
        if (ids_equal(work.entries[i].id, id))
            return i;
    }
    return -1;
}

// The position indexes both s.items and s.refs. It must not be held across projection_commit,
// which can shift positions when it drops items.
std::int64_t find_stored(const ProjectionState& s, const std::uint8_t id[32]) {
    const StoredItem* item = id_find(s, id);
    return item == nullptr ? -1 : static_cast<std::int64_t>(item_position(s, *item));
}

// Makes room for one more entry. An empty list first takes over the spare array kept by
// projection_drop_working; otherwise capacity runs 8, 16, 32 and so on. Growing moves the entries,
// so pointers into them do not survive this call.
bool work_reserve(ProjectionState& s, WorkList& work) {
    if (work.count < work.capacity)
        return true;
    if (work.capacity == 0 && s.spare_work != nullptr) {
        work.entries = s.spare_work;
        work.capacity = s.spare_work_capacity;
        s.spare_work = nullptr;
        s.spare_work_capacity = 0;
        return true;
    }
    const std::uint32_t capacity = work.capacity == 0 ? 8 : work.capacity * 2;
    auto* fresh = static_cast<WorkEntry*>(projection_allocate(s, sizeof(WorkEntry) * capacity));
    if (fresh == nullptr) [[unlikely]]
        return false;
    if (work.count != 0)
        std::memcpy(static_cast<void*>(fresh), work.entries, sizeof(WorkEntry) * work.count);
    forget(s, work.entries, sizeof(WorkEntry) * work.capacity);
    work.entries = fresh;
    work.capacity = capacity;
    // Marks an array allocated during this work; projection_drop_working does not keep such an
    // array when the work was not accepted.
    work.drawn = true;
    return true;
}

// Drops text from the front of a finished item until it fits, starting on a character.
bool trim(ProjectionState& s, StoredItem& item) {
    if (item.text_length <= PELKO_PROJECTION_TEXT_MAX)
        return false;
    PieceList& list = item.text;
    // The loop below has no bound on list.first: it relies on text_length being the sum of the
    // live pieces. With pieces of 10 and 20 bytes and an excess of 15, the first is recycled, the
    // excess falls to 5, and the second starts 5 bytes later.
    std::uint64_t excess = item.text_length - PELKO_PROJECTION_TEXT_MAX;
    while (excess != 0) {
        TextPiece& piece = list.pieces[list.first];
        const std::size_t length = piece.end - piece.start;
        if (excess < length) {
            piece.start += excess;
            item.text_length -= excess;
            break;
        }
        excess -= length;
        item.text_length -= length;
        text_recycle(s, piece);
        ++list.first;
    }
    // The kept text begins on a character.
    while (list.first < list.count) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character whose start was cut off, so they
        // go too. A character can be split across pieces, which is why the scan moves on when a
        // piece runs empty.
        TextPiece& piece = list.pieces[list.first];
        while (piece.start < piece.end && (piece.data[piece.start] & 0xc0) == 0x80) {
            ++piece.start;
            --item.text_length;
        }
        if (piece.start < piece.end)
            break;
        text_recycle(s, piece);
        ++list.first;
    }
    // Compacts once more than half of the used places are dead: with first 3 and count 5 the two
    // live pieces move to the front. Waiting for that keeps repeated trims from moving the list
    // each time.
    if (list.first * 2 > list.count) {
        const std::uint32_t live = list.count - list.first;
        std::memmove(list.pieces, list.pieces + list.first, sizeof(TextPiece) * live);
        list.first = 0;
        list.count = live;
    }
    return true;
}

// The values of the body that lookups and snapshots read, kept beside the identity; the turn
// digest is kept when the turn id stayed the same, and taken from the item before (`before`,
// or null) when that one is of the same turn.
void hot_fields(StoredItem& item, bool same_turn, const StoredItem* before) {
    item.admitted_at = item.body.has_admitted_at ? item.body.admitted_at : 0;
    // An origin of -1 stands for none given.
    item.origin = item.body.origin.present ? item.body.origin.value : -1;
    item.has_turn = item.body.turn_id.length != 0 ? 1 : 0;
    // Without a turn the digest keeps whatever it held before, so readers must test has_turn
    // first, as prune_slots and turn_link do.
    if (!item.has_turn || same_turn)
        return;
    if (before != nullptr && before->has_turn &&
        same_text(before->body.turn_id, item.body.turn_id.data, item.body.turn_id.length)) {
        std::memcpy(item.turn_digest, before->turn_digest, 32);
    } else {
        pelko_digest_sha256(item.body.turn_id.data,
                            static_cast<std::ptrdiff_t>(item.body.turn_id.length),
                            item.turn_digest);
    }
}

// Open addressing with linear probing. The slot's digest must be set beforehand, and the index
// needs at least one free place or the probe would not end.
void slot_insert(ProjectionState& s, std::uint16_t slot) {
    std::uint32_t i = digest_hash(s.slots[slot].digest) % kSlotIndexSize;
    while (s.slot_index[i] != kNoSlot)
        i = (i + 1) % kSlotIndexSize;
    s.slot_index[i] = slot;
}

std::uint16_t free_slot(const ProjectionState& s) {
    for (std::uint16_t i = 0; i < PELKO_PROJECTION_TURN_SLOTS; ++i) {
        if (!s.slots[i].present)
            return i;
    }
    return kNoSlot;
}

// Empties every slot no stored item's turn refers to.
void prune_slots(ProjectionState& s) {
    // Refs describe committed items only, so a turn known just from staged entries does not hold
    // its slot here.
    bool keep[PELKO_PROJECTION_TURN_SLOTS] = {};
    for (std::uint32_t i = 0; i < s.item_count; ++i) {
        if (!s.refs[i].has_turn)
            continue;
        const std::uint16_t slot = slot_find(s, s.refs[i].turn_digest);
        if (slot != kNoSlot)
            keep[slot] = true;
    }
    for (std::uint32_t i = 0; i < PELKO_PROJECTION_TURN_SLOTS; ++i) {
        if (!keep[i])
            s.slots[i] = TurnSlot{};
    }
    // Clearing slots leaves their numbers behind in the index, and removing those singly would
    // break the probe chains running past them, so the index is built anew.
    slot_index_rebuild(s);
}

// Sets whether the item continues the turn of the one before it. Both refs must already be filled.
// Position 0 and items without a turn do not follow anything.
void turn_link(ProjectionState& s, std::uint32_t position) {
    ItemRef& ref = s.refs[position];
    ref.follows = position != 0 && ref.has_turn && s.refs[position - 1].has_turn &&
                          ids_equal(s.refs[position - 1].turn_digest, ref.turn_digest)
                      ? 1
                      : 0;
}

} // namespace

void turn_link_all(ProjectionState& s) {
    for (std::uint32_t i = 0; i < s.item_count; ++i)
        turn_link(s, i);
}

// Copies into the ref what scans need without touching the item. It must run after hot_fields,
// whose results it copies, and it leaves `follows` to turn_link, since that depends on the
// neighbour.
void ref_fill(ItemRef& ref, const StoredItem& item) {
    std::memcpy(ref.turn_digest, item.turn_digest, 32);
    ref.ordinal = item.ordinal;
    ref.sequence = item.sequence;
    // Items that are not pending carry no cost, as the byte limit covers pending ones alone.
    ref.cost = item.pending ? item_cost(item) : 0;
    ref.admitted_at = item.admitted_at;
    ref.origin = item.origin;
    ref.published = kNotPublished;
    ref.has_turn = item.has_turn;
    ref.pending = item.pending;
    // Matches the first test of `settles` in projection_close_turn_tools, which uses this flag to
    // pass over the other items.
    ref.open_tool = item.body.request_id.length == 0 && unfinished(item.body.tool_status) ? 1 : 0;
}

// Finds the first position whose ordinal is not below the given one, or item_count when there is
// none. Refs are in rising ordinal order because new items are appended with the next ordinal and
// removals keep the order.
std::uint32_t ordinal_position(const ProjectionState& s, std::uint64_t ordinal) {
    if (s.item_count == 0 || s.refs[s.item_count - 1].ordinal < ordinal)
        return s.item_count;
    // While no item went from between others, the ordinals run without gaps.
    const std::uint64_t guess = ordinal - s.refs[0].ordinal;
    // The subtraction wraps when the ordinal lies before the first item, so that is tested before
    // the guess is used. With a first ordinal of 100, ordinal 105 is tried at position 5. With
    // ordinals 100, 101 and 104, asking for 104 guesses 4, which is past the end, and the search
    // below finds position 2.
    if (ordinal >= s.refs[0].ordinal && guess < s.item_count && s.refs[guess].ordinal == ordinal)
        return static_cast<std::uint32_t>(guess);
    std::uint32_t low = 0, high = s.item_count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (s.refs[middle].ordinal < ordinal)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

pelko_status projection_upsert(ProjectionState& s, WorkList& work, const std::uint8_t id[32],
                               const pelko_normalized_event& event, std::uint64_t sequence) {
    // A staged entry is newer than the stored item, so it is looked up first and its body is the
    // one merged with. Several events for one item within the same work thus build on each other.
    const std::int64_t w = find_entry(work, id);
    const std::int64_t stored = w >= 0 ? work.entries[w].stored : find_stored(s, id);
    const pelko_item_body* existing = nullptr;
    std::uint8_t was_pending = 0, was_incomplete = 0;
    std::uint64_t existing_sequence = 0;
    if (w >= 0) {
        const WorkEntry& e = work.entries[w];
        existing = &e.body;
        was_pending = e.pending;
        was_incomplete = e.text_incomplete;
        existing_sequence = e.sequence;
    } else if (stored >= 0) {
        const StoredItem& item = (*s.items[stored]);
        existing = &item.body;
        was_pending = item.pending;
        was_incomplete = item.text_incomplete;
        existing_sequence = item.sequence;
    }

    // A request makes the item pending and other events settle it, except two control reports on
    // an existing request: one that is requested and still running, and one that failed. Those
    // leave the pending state as it was, so a failed answer does not close an open request.
    std::uint8_t pending = 0;
    if (is_request(event.kind)) {
        pending = 1;
    } else if (event.kind == PELKO_KIND_CONTROL && event.request_id.present &&
               existing != nullptr && is_request(existing->kind) &&
               (control_is(event, PELKO_CONTROL_REQUEST, PELKO_TOOL_RUNNING) ||
                control_is(event, PELKO_CONTROL_FAILED, PELKO_TOOL_FAILED))) {
        pending = was_pending;
    }
    // Text that is present but empty is complete as well: it clears the item's text although no
    // piece is copied for it.
    const bool complete = event.text.present && event.delta == 0;
    // The mark stays until a complete text arrives. With base_cursor 40, a delta for an item last
    // changed at sequence 40 sets it, while one last changed at 41 keeps the mark it had.
    std::uint8_t incomplete = was_incomplete;
    if (complete) {
        incomplete = 0;
    } else if (s.base_cursor != 0 && (existing == nullptr || existing_sequence <= s.base_cursor)) {
        // The item's beginning may lie before the event the projection began after.
        incomplete = 1;
    }

    pelko_item_body body;
    // The event may borrow strings from the existing body, as the records built by
    // projection_settle_tool_call and projection_close_turn_tools do. The old body must therefore
    // last until this merge is done, and it is released further down.
    const pelko_status merged = pelko_projection_merge_item(&body, &s.lender, &event, existing);
    if (merged != PELKO_OK) [[unlikely]]
        return merged;
    TextPiece copy{};
    if (event.text.present && event.text.length != 0) {
        if (!text_take(s, event.text.length, &copy)) {
            pelko_item_body_release(&s.lender, &body);
            return PELKO_OVER_LIMIT;
        }
        std::memcpy(copy.data, event.text.data, event.text.length);
    }
    // Everything that can fail comes before the entry is changed. On failure the new body and text
    // copy are given back and the item's staged state stays as it was.
    WorkEntry* entry = nullptr;
    bool room = true;
    if (w < 0) {
        room = work_reserve(s, work);
    }
    if (room) {
        // A new entry's list is built in the place just past work.count, which is not counted yet.
        // Its old contents mean nothing, so it is reset before pieces_reserve reads it.
        PieceList& list = w >= 0 ? work.entries[w].text : work.entries[work.count].text;
        if (w < 0)
            list = PieceList{};
        room = copy.end == 0 || pieces_reserve(s, list, list.count - list.first + 1);
    }
    if (!room) [[unlikely]] {
        if (copy.data != nullptr)
            text_give_back(s, copy);
        pelko_item_body_release(&s.lender, &body);
        return PELKO_OVER_LIMIT;
    }
    if (w >= 0) {
        entry = &work.entries[w];
        pelko_item_body_release(&s.lender, &entry->body);
    } else {
        entry = &work.entries[work.count];
        // Resetting the entry would lose the list reserved above, so it is carried across.
        const PieceList list = entry->text;
        *entry = WorkEntry{};
        entry->text = list;
        entry->stored = stored;
        std::memcpy(entry->id, id, 32);
        // Links the stored item to its entry, so that scans over stored items can tell that a
        // newer state is staged.
        if (stored >= 0)
            (*s.items[stored]).work = static_cast<std::int32_t>(work.count);
        ++work.count;
    }
    entry->body = body;
    // Earlier staged pieces are superseded, and `replaces` tells the commit to discard the stored
    // text too. It stays set for later deltas in the same work: a complete text of 10 bytes and
    // then a delta of 5 give one replacement of 15 bytes.
    if (complete) {
        pieces_drop(s, entry->text);
        entry->replaces = 1;
        entry->added_length = 0;
    }
    if (copy.end != 0) {
        // The place was reserved above, and dropping the pieces only freed more of them, so this
        // write needs no check.
        entry->text.pieces[entry->text.count++] = copy;
        entry->added_length += copy.end;
    }
    entry->pending = pending;
    entry->text_incomplete = incomplete;
    entry->delta = event.delta;
    entry->sequence = sequence;
    return PELKO_OK;
}

// Finds the item of an open request by its request id, looking at staged entries before stored
// items. On false, `id` is left unwritten.
bool projection_pending_request(const ProjectionState& s, const WorkList& work,
                                const pelko_event_text& request_id, std::uint8_t id[32]) {
    for (std::uint32_t i = 0; i < work.count; ++i) {
        const WorkEntry& e = work.entries[i];
        if (e.pending && same_text(e.body.request_id, request_id.data, request_id.length)) {
            std::memcpy(id, e.id, 32);
            return true;
        }
    }
    for (std::uint32_t i = 0; i < s.item_count; ++i) {
        if (!s.refs[i].pending)
            continue;
        const StoredItem& item = (*s.items[i]);
        if (!same_text(item.body.request_id, request_id.data, request_id.length))
            continue;
        // The stored item still says pending, but the staged entry has already settled it.
        if (item.work >= 0 && !work.entries[item.work].pending)
            continue;
        std::memcpy(id, item.id, 32);
        return true;
    }
    return false;
}

namespace {

// The parts a tool call's identity is made of, in one buffer; false when they are too long to keep.
bool call_key(const pelko_normalized_event& call, ToolCallMemo& key) {
    // The length limit also makes the casts to 16 bits below lossless. A call that names a content
    // id gets no key, so it is not remembered and its identity is worked out each time.
    if (call.kind != PELKO_KIND_TOOL_CALL || !call.tool_id.present || call.content_id.present ||
        call.turn_id.length + call.parent_tool_id.length + call.tool_id.length > kToolMemoKeyMax) {
        return false;
    }
    key.provider = call.provider;
    key.turn_present = call.turn_id.present;
    key.parent_present = call.parent_tool_id.present;
    key.turn_length = static_cast<std::uint16_t>(call.turn_id.length);
    key.parent_length = static_cast<std::uint16_t>(call.parent_tool_id.length);
    key.tool_length = static_cast<std::uint16_t>(call.tool_id.length);
    std::uint8_t* at = key.key;
    for (const pelko_event_text* part : {&call.turn_id, &call.parent_tool_id, &call.tool_id}) {
        if (part->length != 0)
            std::memcpy(at, part->data, part->length);
        at += part->length;
    }
    return true;
}

bool same_key(const ToolCallMemo& a, const ToolCallMemo& b) {
    // The parts lie end to end without separators, so the lengths must agree before the bytes are
    // compared: "ab" with "c" and "a" with "bc" fill the buffer alike. Only bytes covered by the
    // lengths are compared, since call_key writes no others.
    return a.provider == b.provider && a.turn_present == b.turn_present &&
           a.parent_present == b.parent_present && a.turn_length == b.turn_length &&
           a.parent_length == b.parent_length && a.tool_length == b.tool_length &&
           std::memcmp(a.key, b.key, a.turn_length + a.parent_length + a.tool_length) == 0;
}

// The memo is a ring: once it is full, the oldest entry is overwritten. A key already present
// keeps its first id and its place.
void remember(ProjectionState& s, const ToolCallMemo& key, const std::uint8_t id[32]) {
    for (std::uint32_t i = 0; i < s.tool_memo_count; ++i) {
        if (same_key(s.tool_memo[i], key))
            return;
    }
    ToolCallMemo& slot = s.tool_memo[s.tool_memo_next];
    slot = key;
    std::memcpy(slot.id, id, 32);
    s.tool_memo_next = (s.tool_memo_next + 1) % kToolMemoSize;
    if (s.tool_memo_count < kToolMemoSize)
        s.tool_memo_count += 1;
}

} // namespace

// Stores the id under the call's key, so that projection_settle_tool_call can find it for a result
// without working out the identity again.
void projection_remember_call(ProjectionState& s, const pelko_normalized_event& event,
                              const std::uint8_t id[32]) {
    ToolCallMemo key;
    if (call_key(event, key))
        remember(s, key, id);
}

pelko_status projection_settle_tool_call(ProjectionState& s, WorkList& work,
                                         const pelko_normalized_event& result,
                                         const std::uint8_t message[16], std::uint64_t position,
                                         std::uint64_t sequence) {
    // Results that are still pending or running, or that lack a tool id or status, settle nothing
    // and are not an error.
    if (result.kind != PELKO_KIND_TOOL_RESULT || !result.tool_id.present ||
        !result.tool_status.present || unfinished(result.tool_status)) {
        return PELKO_OK;
    }
    // An identity depends on the event it is taken from, so the result is recast as a call to
    // arrive at the item of the call rather than one of its own.
    pelko_normalized_event call = result;
    call.kind = PELKO_KIND_TOOL_CALL;
    std::uint8_t id[32];
    ToolCallMemo key;
    const bool keyed = call_key(call, key);
    const ToolCallMemo* known = nullptr;
    for (std::uint32_t i = 0; keyed && i < s.tool_memo_count && known == nullptr; ++i) {
        if (same_key(s.tool_memo[i], key))
            known = &s.tool_memo[i];
    }
    if (known != nullptr) {
        std::memcpy(id, known->id, 32);
    } else {
        pelko_delta_identity_cache scratch{};
        pelko_projection_item_identity(id, &s.target, &call, message, position, &scratch);
        if (keyed)
            remember(s, key, id);
    }
    const std::int64_t w = find_entry(work, id);
    const std::int64_t stored = w >= 0 ? -1 : find_stored(s, id);
    if (w < 0 && stored < 0)
        return PELKO_OK; // no call to settle, and none is made up
    const pelko_item_body& existing = w >= 0 ? work.entries[w].body : (*s.items[stored]).body;
    // Keeps the kind, parent and server_side of the call, and takes status, time and text from the
    // result. Through projection_upsert, a result text with delta 0 replaces the call's text, a
    // delta is appended to it, and an absent text leaves it alone.
    pelko_normalized_event record{};
    record.version = 1;
    record.kind = existing.kind;
    record.provider = result.provider;
    record.session_id = result.session_id;
    record.turn_id = result.turn_id;
    record.has_at = result.has_at;
    record.at = result.at;
    record.tool_id = result.tool_id;
    record.tool_status = result.tool_status;
    record.text = result.text;
    record.delta = result.delta;
    record.parent_tool_id = text_of(existing.parent_tool_id);
    record.server_side = existing.server_side;
    record.notice.present = 0;
    return projection_upsert(s, work, id, record, sequence);
}

pelko_status projection_close_turn_tools(ProjectionState& s, WorkList& work,
                                         const pelko_normalized_event& record,
                                         std::uint64_t sequence) {
    // Goes on for a turn or status record with a phase, provided it either carries an exit status
    // or names a phase that is no longer active.
    if ((record.kind != PELKO_KIND_TURN && record.kind != PELKO_KIND_STATUS) ||
        !record.phase.present) {
        return PELKO_OK;
    }
    const bool closed = !phase_active(record.phase.value);
    if (!record.has_exit_status && !closed)
        return PELKO_OK;
    // Items with a request id are left out. An exit status closes the unfinished tools of all
    // turns, background ones included; a closed phase alone closes those of the record's own turn
    // and spares background ones.
    const auto settles = [&](const pelko_item_body& b) {
        if (b.request_id.length != 0 || !unfinished(b.tool_status))
            return false;
        if (record.has_exit_status)
            return true;
        return !(b.origin.present && b.origin.value == PELKO_ORIGIN_BACKGROUND) &&
               same_text(b.turn_id, record.turn_id.data, record.turn_id.length);
    };
    // Builds the event that marks a tool as unknown at the record's time. Its strings point into
    // the given body, which is why projection_upsert must merge before releasing that body. It has
    // no text, so the tool's output is kept.
    const auto unknown = [&](const pelko_item_body& b) {
        pelko_normalized_event r{};
        r.version = 1;
        r.kind = b.kind;
        r.provider = b.provider;
        r.server_side = b.server_side;
        r.turn_id = text_of(b.turn_id);
        r.tool_id = text_of(b.tool_id);
        r.tool_status = pelko_event_word{1, PELKO_TOOL_UNKNOWN};
        r.has_exit_status = b.has_exit_status;
        r.exit_status = b.exit_status;
        r.has_at = record.has_at;
        r.at = record.at;
        return r;
    };
    const std::uint32_t entries = work.count;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (!settles(work.entries[i].body))
            continue;
        std::uint8_t id[32];
        std::memcpy(id, work.entries[i].id, 32);
        const pelko_normalized_event r = unknown(work.entries[i].body);
        const pelko_status status = projection_upsert(s, work, id, r, sequence);
        if (status != PELKO_OK)
            return status;
    }
    for (std::uint32_t i = 0; i < s.item_count; ++i) {
        if (!s.refs[i].open_tool)
            continue;
        const StoredItem& item = (*s.items[i]);
        // An item with a staged entry was judged by that newer entry in the loop above; its stored
        // body may still look unfinished.
        if (item.work >= 0 || !settles(item.body))
            continue;
        const pelko_status status =
            projection_upsert(s, work, item.id, unknown(item.body), sequence);
        if (status != PELKO_OK)
            return status;
    }
    return PELKO_OK;
}

// Tests the limits as they would stand after the commit and takes the memory for it. On failure
// the stored items keep their contents, and anything already handed to the entries is released by
// projection_drop_working.
pelko_status projection_check_commit(ProjectionState& s, WorkList& work) {
    std::uint64_t count = s.pending_items, cost = s.pending_cost;
    std::uint32_t fresh = 0;
    for (std::uint32_t i = 0; i < work.count; ++i) {
        const WorkEntry& e = work.entries[i];
        const StoredItem* item = e.stored >= 0 ? &(*s.items[e.stored]) : nullptr;
        if (item != nullptr && item->pending) {
            // The stored share is taken out first and the staged one added below, so an item is
            // not counted twice. With a total of 1000, an item that cost 300 and would now cost
            // 350 gives 1050.
            --count;
            cost -= s.refs[e.stored].cost;
        }
        if (item == nullptr)
            ++fresh;
        if (e.pending) {
            ++count;
            // Stored text counts again unless it is being replaced, in which case added_length is
            // already the whole text.
            cost += sizeof(StoredItem) + strings_cost(e.body) + e.added_length +
                    (item != nullptr && !e.replaces ? item->text_length : 0);
        }
    }
    // Pending items are exempt from trimming and dropping, so their number and size have to be
    // bounded here. The bound on the number also ensures that projection_commit finds enough other
    // items to drop.
    if (count > s.records || cost > PELKO_PROJECTION_PENDING_BYTES_MAX) [[unlikely]]
        return PELKO_HISTORY_NEEDED;
    const std::uint32_t needed = s.item_count + fresh;
    if (needed > kItemsMax) [[unlikely]]
        return PELKO_OVER_LIMIT;
    // Capacity starts at 16 and doubles. Places emptied at the front count as used until the items
    // move back: with capacity 16, item_first 10 and needed 8, the total 18 does not fit, so the
    // second branch slides the items down without allocating.
    if (needed > s.item_capacity) [[unlikely]] {
        std::uint32_t capacity = s.item_capacity < 16 ? 16 : s.item_capacity;
        while (capacity < needed)
            capacity *= 2;
        auto** items =
            static_cast<StoredItem**>(projection_allocate(s, sizeof(StoredItem*) * capacity));
        if (items == nullptr) [[unlikely]]
            return PELKO_OVER_LIMIT;
        // Copies from s.items, the live front, rather than from the start of the block, so dropped
        // places are left behind.
        if (s.item_count != 0)
            std::memcpy(items, s.items, sizeof(StoredItem*) * s.item_count);
        forget(s, s.item_block, sizeof(StoredItem*) * s.item_capacity);
        s.item_block = items;
        s.item_capacity = capacity;
        std::memmove(s.ref_block, s.refs, sizeof(ItemRef) * s.item_count);
        items_place(s, 0);
    } else if (s.item_first + needed > s.item_capacity || s.item_first + needed > kItemsMax)
        [[unlikely]] {
        // The oldest were dropped from the front; the live ones move back to it.
        std::memmove(s.item_block, s.items, sizeof(StoredItem*) * s.item_count);
        std::memmove(s.ref_block, s.refs, sizeof(ItemRef) * s.item_count);
        items_place(s, 0);
    }
    for (std::uint32_t i = 0; i < work.count; ++i) {
        WorkEntry& e = work.entries[i];
        // An entry that got its item in an earlier check keeps it, so checking the same work again
        // does not take a second one.
        if (e.stored >= 0 || e.fresh != nullptr)
            continue;
        e.fresh = item_take(s);
        if (e.fresh == nullptr) [[unlikely]]
            return PELKO_OVER_LIMIT;
    }
    for (std::uint32_t i = 0; i < work.count; ++i) {
        const WorkEntry& e = work.entries[i];
        // Replaced text takes the entry's list whole.
        if (e.stored < 0 || e.replaces || e.text.count == e.text.first)
            continue;
        StoredItem& item = *s.items[e.stored];
        // Reserves places for appended pieces now, as the commit adds them without a check.
        if (!pieces_reserve(s, item.text,
                            item.text.count - item.text.first + e.text.count - e.text.first))
            return PELKO_OVER_LIMIT;
        // A grown piece list is part of what the item holds, even if this event goes no further.
        ItemRef& ref = s.refs[e.stored];
        // The ref is counted out at its old cost before the cost changes and counted in again
        // afterwards; otherwise the pending total would drift.
        pending_count(s, ref, false);
        ref.cost = item.pending ? item_cost(item) : 0;
        pending_count(s, ref, true);
    }
    return PELKO_OK;
}

// Must follow a successful projection_check_commit for the same work, whose reservations it uses
// up. Returns true when text was trimmed or items were dropped.
bool projection_commit(ProjectionState& s, WorkList& work) {
    bool cut = false;
    for (std::uint32_t i = 0; i < work.count; ++i) {
        WorkEntry& e = work.entries[i];
        StoredItem* item;
        std::uint32_t position;
        bool same_turn = false;
        const StoredItem* before = nullptr;
        ItemRef described;
        const ItemRef* described_before = nullptr;
        if (e.stored >= 0) {
            position = static_cast<std::uint32_t>(e.stored);
            // A copy, because ref_fill overwrites the ref before projection_track is given the
            // earlier state.
            described = s.refs[position];
            described_before = &described;
            pending_count(s, s.refs[position], false);
            item = &(*s.items[e.stored]);
            // Compares the turn ids while the old body is still there; the next step releases it.
            same_turn = item->has_turn &&
                        same_text(item->body.turn_id, e.body.turn_id.data, e.body.turn_id.length);
            pelko_item_body_release(&s.lender, &item->body);
            if (e.replaces) {
                // The stored pieces are recycled and the entry's array becomes the item's own.
                pieces_recycle(s, item->text);
                item->text = e.text;
                item->text_length = e.added_length;
            } else {
                // Places for these were reserved by projection_check_commit. The pieces move to
                // the item, and the emptied array goes back.
                for (std::uint32_t p = e.text.first; p < e.text.count; ++p)
                    item->text.pieces[item->text.count++] = e.text.pieces[p];
                spare_return(s, e.text.pieces, sizeof(TextPiece) * e.text.capacity);
                item->text_length += e.added_length;
            }
        } else {
            item = e.fresh;
            e.fresh = nullptr;
            *item = StoredItem{};
            std::memcpy(item->id, e.id, 32);
            item->ordinal = s.next_ordinal++;
            position = s.item_count;
            // The item just before is often of the same turn, and then hot_fields copies its
            // digest instead of hashing again.
            if (position != 0)
                before = s.items[position - 1];
            s.items[s.item_count++] = item;
            id_insert(s, item);
            item->text = e.text;
            item->text_length = e.added_length;
        }
        // The item owns the text and body now. Emptying the entry keeps projection_drop_working
        // from releasing them a second time.
        e.text = PieceList{};
        item->body = e.body;
        e.body = pelko_item_body{};
        item->sequence = e.sequence;
        item->pending = e.pending;
        item->delta = e.delta;
        item->text_incomplete = e.text_incomplete;
        item->work = -1;
        // Stored positions may shift below, so the entry must not point at one when
        // projection_drop_working runs.
        e.stored = -1;
        hot_fields(*item, same_turn, before);
        // A pending item keeps its full text; it is cut to the limit by the commit that settles
        // it.
        if (!item->pending && trim(s, *item))
            cut = true;
        ref_fill(s.refs[position], *item);
        pending_count(s, s.refs[position], true);
        // Its turn may have changed, for it and for the item after it.
        turn_link(s, position);
        if (position + 1 < s.item_count)
            turn_link(s, position + 1);
        projection_track(s, position, described_before);
    }
    // A long conversation keeps its newest items and every pending one.
    if (s.item_count > s.records) {
        std::uint32_t excess = s.item_count - static_cast<std::uint32_t>(s.records);
        // The oldest items in front go by moving the front.
        std::uint32_t front = 0;
        // Stops at the first pending item. With a limit of 100, 103 items and a pending one at
        // position 1, one item goes from the front and the other two are taken from further back.
        while (front < excess && !s.refs[front].pending) {
            grouping_drop_front(s, front);
            id_erase(s, s.items[front]);
            item_recycle(s, s.items[front]);
            ++front;
        }
        items_place(s, s.item_first + front);
        s.item_count -= front;
        excess -= front;
        // The new first item has lost the one it followed.
        if (s.item_count != 0)
            s.refs[0].follows = 0;
        if (excess != 0) [[unlikely]] {
            // Items go from between others: the next snapshot walks and groups them all.
            s.reshaped = 1;
            s.grouping_valid = 0;
            std::uint32_t kept = 0;
            for (std::uint32_t i = 0; i < s.item_count; ++i) {
                // Drops the oldest items that are not pending and closes the gaps, moving pointers
                // and refs together so that positions still agree.
                if (excess != 0 && !s.refs[i].pending) {
                    id_erase(s, s.items[i]);
                    item_recycle(s, s.items[i]);
                    --excess;
                    continue;
                }
                if (kept != i) {
                    s.items[kept] = s.items[i];
                    s.refs[kept] = s.refs[i];
                }
                ++kept;
            }
            s.item_count = kept;
            // Items that lost a neighbour now follow another one.
            turn_link_all(s);
        }
        cut = true;
    }
    return cut;
}

// Applies turn reports to the slots. A phase changes only while the turn is active, so a late
// report cannot reopen an ended turn, though it can still supply a missing start time.
void projection_update_turns(ProjectionState& s, const TurnReport* reports, std::size_t count) {
    for (std::size_t r = 0; r < count; ++r) {
        const TurnReport& report = reports[r];
        std::uint16_t slot = slot_find(s, report.digest);
        if (slot != kNoSlot) {
            TurnSlot& t = s.slots[slot];
            // The turn records read their phase and times from the slots.
            if ((phase_active(t.phase) &&
                 (t.phase != report.phase || !phase_active(report.phase))) ||
                (!t.has_started && report.has_time)) {
                s.turns_changed = 1;
            }
            if (phase_active(t.phase)) {
                t.phase = report.phase;
                if (!phase_active(report.phase)) {
                    t.has_ended = report.has_time;
                    t.ended = report.time;
                }
            }
            if (!t.has_started && report.has_time) {
                t.has_started = 1;
                t.started = report.time;
            }
            continue;
        }
        s.turns_changed = 1;
        slot = free_slot(s);
        // With all slots taken, those of turns without a stored item are emptied. If that frees
        // none, the report is passed over.
        if (slot == kNoSlot) {
            prune_slots(s);
            slot = free_slot(s);
            if (slot == kNoSlot)
                continue;
        }
        TurnSlot& t = s.slots[slot];
        t = TurnSlot{};
        std::memcpy(t.digest, report.digest, 32);
        t.present = 1;
        t.phase = report.phase;
        t.has_started = report.has_time;
        t.started = report.time;
        // A turn first seen when already over gets one time for both ends: a report at time 500
        // sets started and ended to 500.
        if (!phase_active(report.phase)) {
            t.has_ended = report.has_time;
            t.ended = report.time;
        }
        // Comes after the digest is written, because the index place is derived from it.
        slot_insert(s, slot);
    }
}

// Must run after a commit as well as after a failure. Committed entries are already empty, so just
// the entry array is left to deal with; for the others, bodies, pieces and unused fresh items are
// let go and the stored items are unlinked.
void projection_drop_working(ProjectionState& s, WorkList& work, bool accepted) {
    for (std::uint32_t i = 0; i < work.count; ++i) {
        WorkEntry& e = work.entries[i];
        pelko_item_body_release(&s.lender, &e.body);
        pieces_release(s, e.text);
        forget(s, e.fresh, sizeof(StoredItem));
        if (e.stored >= 0)
            (*s.items[e.stored]).work = -1;
    }
    // Keeps the array for the next work if there is no spare yet and it fits the limits. An array
    // allocated for work that was not accepted is let go, so such work does not add to the memory
    // held.
    if (work.entries != nullptr && s.spare_work == nullptr && (accepted || !work.drawn) &&
        work.capacity <= kSpareWorkMax && sizeof(WorkEntry) * work.capacity <= spare_room(s)) {
        s.spare_work = work.entries;
        s.spare_work_capacity = work.capacity;
    } else {
        forget(s, work.entries, sizeof(WorkEntry) * work.capacity);
    }
    work = WorkList{};
}

} // namespace pelko::native
