/*
 * Manages a projection state's memory, its lookup tables and its life from init through begin to
 * deinit. Memory is drawn from the configured allocator through projection_allocate, which keeps
 * the total within config.memory. Text buffers, item records and a work buffer can be kept as
 * spares; these still count against the budget and are given up when an allocation needs their
 * room. Calls on an initialised state pass through enter, which sets busy, and must clear it on
 * the way out. Item ids and turn digests are looked up by linear probing in fixed tables.
 */
#include "projection_internal.h"

#include <algorithm>
#include <bit>
#include <pelko/projection.h>

namespace pelko::native {
namespace {

constexpr std::uint64_t kMagic = magic_of("pelkoPJ1");

// Lifetimes of states in this process; the value before an increment is taken.
std::uint64_t lifetime_counter = 1;

bool take_lifetime(std::uint64_t* out) {
    // A failed exchange, which the weak form allows even without a competitor, reloads seen for
    // the next try. Relaxed order is enough because the numbers only have to be distinct. Stopping
    // at UINT64_MAX keeps the counter from wrapping to 0, a lifetime that take_snapshot refuses.
    std::uint64_t seen = __atomic_load_n(&lifetime_counter, __ATOMIC_RELAXED);
    do {
        if (seen == UINT64_MAX)
            return false;
    } while (!__atomic_compare_exchange_n(&lifetime_counter, &seen, seen + 1, true,
                                          __ATOMIC_RELAXED, __ATOMIC_RELAXED));
    *out = seen;
    return true;
}

// The place of a size (a value of spare_size up to kSpareTextMax) among the spare lists.
std::uint32_t spare_index(std::size_t size) {
    // 16, 32, 48 and 64 take places 0 to 3.
    if (size <= 64)
        return static_cast<std::uint32_t>(size / 16 - 1);
    // Above 64 each power of two has eight places. For 144 the range is 8 and the step 16, so the
    // place is 4 + 8 + 1 - 1 = 12; 72 gives 4 and 128 gives 11.
    const int range = std::bit_width(size - 1); // size lies in (2^(range-1), 2^range]
    const std::size_t step = std::size_t{1} << (range - 4);
    return static_cast<std::uint32_t>(4 + (range - 7) * 8 +
                                      (size - (std::size_t{1} << (range - 1))) / step - 1);
}

// The inverse of spare_index: place 12 gives range 8 and 128 + 1 * 16 = 144. Both must change
// together with spare_size, or buffers would be released with a wrong size.
std::size_t spare_size_at(std::uint32_t index) {
    if (index < 4)
        return 16 * (index + 1);
    const std::uint32_t range = (index - 4) / 8 + 7;
    return (std::size_t{1} << (range - 1)) +
           ((index - 4) % 8 + 1) * (std::size_t{1} << (range - 4));
}

// Pops the head of one list. The first bytes of a spare hold the address of the next, for which
// even the smallest size has room. s.used stays as it is, because spares are counted in it all
// along.
void* spare_take(ProjectionState& s, std::uint32_t index, std::size_t size) {
    std::uint8_t* memory = s.spare_texts[index];
    if (memory == nullptr)
        return nullptr;
    std::uint8_t* next;
    std::memcpy(&next, memory, sizeof next);
    s.spare_texts[index] = next;
    s.spare_text_bytes -= size;
    return memory;
}

// The item rules' strings come in the sizes of text buffers, and are taken from the spares of
// exactly their size, so that giving one back knows what was drawn.
void* lend(void* context, std::size_t size, std::size_t align) {
    // Memory is requested with kProjectionAlign, so a stricter alignment cannot be promised.
    if (align > kProjectionAlign)
        return nullptr;
    return spare_draw(*static_cast<ProjectionState*>(context), size);
}

// The item rules overwrite what they give back.
void give(void* context, void* memory, std::size_t size) {
    spare_return(*static_cast<ProjectionState*>(context), memory, size);
}

// The common checks; on success the state is marked busy and must be released with `leave`.
pelko_status enter(pelko_projection_state* state, ProjectionState** out) {
    const pelko_status status = block_check(state, kMagic);
    if (status != PELKO_OK)
        return status;
    ProjectionState* s = inner(state);
    // Reached when a callback calls back into a state that is in use; *out is then left unset.
    if (s->busy)
        return PELKO_BUSY;
    s->busy = 1;
    *out = s;
    return PELKO_OK;
}

bool touches_state(const ProjectionState& s, const void* p, std::size_t n) {
    return overlaps(p, n, reinterpret_cast<const void*>(s.start), s.end - s.start);
}

// The id index is zeroed as a whole, since none of the items it points to remains. The block of
// item pointers is kept.
void release_items(ProjectionState& s) {
    for (std::uint32_t i = 0; i < s.item_count; ++i)
        item_free(s, s.items[i]);
    s.item_count = 0;
    s.pending_items = s.pending_cost = 0;
    items_place(s, 0);
    std::memset(s.id_index, 0, sizeof s.id_index);
}

} // namespace

// Sixteen bytes up to 64 and eight steps per power of two up to kSpareTextMax, so a spare fits
// the many texts of about its size; longer ones are drawn exactly. A size is its own.
std::size_t spare_size(std::size_t length) {
    // Lengths 0 to 16 give 16, and 17 gives 32.
    if (length <= 64)
        return length <= 16 ? 16 : (length + 15) & ~std::size_t{15};
    if (length > kSpareTextMax)
        return length;
    // For 100 the step is 64 / 8 = 8 and the size 104; for 129 the step is 16 and the size 144.
    // Using length - 1 keeps a power of two in the range it closes, so 128 stays 128.
    const std::size_t step = (std::size_t{1} << (std::bit_width(length - 1) - 1)) / 8;
    return (length + step - 1) & ~(step - 1);
}

// Returns null when the budget or the allocator is exhausted. A call may release all the spares,
// so no pointer to spare memory may be held across it.
void* projection_allocate(ProjectionState& s, std::size_t size) {
    // projection_release counts an empty block as one byte too, which keeps used balanced.
    if (size == 0)
        size = 1;
    // Written as a subtraction because used + size could overflow; it relies on used staying
    // within config.memory.
    if (size > s.config.memory - s.used) {
        // Spares give way to what the budget is needed for.
        if (s.spare_text_bytes == 0 && s.spare_item_count == 0 && s.spare_work == nullptr)
            return nullptr;
        spares_release(s);
        if (size > s.config.memory - s.used)
            return nullptr;
    }
    void* memory = s.config.allocate(s.config.context, size, kProjectionAlign);
    if (memory == nullptr)
        return nullptr;
    // A block that is misaligned or overlaps the state is handed back and treated as a failure,
    // before it is counted in used.
    if (reinterpret_cast<std::uintptr_t>(memory) % kProjectionAlign != 0 ||
        touches_state(s, memory, size)) {
        s.config.release(s.config.context, memory, size, kProjectionAlign);
        return nullptr;
    }
    s.used += size;
    if (s.used > s.peak)
        s.peak = s.used;
    return memory;
}

// size must be the one given to projection_allocate, as it is both taken off used and passed on to
// the release callback.
void projection_release(ProjectionState& s, void* memory, std::size_t size) {
    if (memory == nullptr)
        return;
    if (size == 0)
        size = 1;
    s.used -= size;
    s.config.release(s.config.context, memory, size, kProjectionAlign);
}

void arena_release(ProjectionState& s) {
    if (s.arena == nullptr)
        return;
    // Only the bytes a line used held anything, so only they are overwritten.
    std::memset(s.arena, kReleasedFill, s.arena_used);
    projection_release(s, s.arena, s.arena_capacity);
    s.arena = nullptr;
    s.arena_capacity = s.arena_used = 0;
}

void spares_release(ProjectionState& s) {
    spares_trim(s, 0);
    for (std::uint32_t i = 0; i < s.spare_item_count; ++i)
        forget(s, s.spare_items[i], sizeof(StoredItem));
    s.spare_item_count = 0;
    forget(s, s.spare_work, sizeof(WorkEntry) * s.spare_work_capacity);
    s.spare_work = nullptr;
    s.spare_work_capacity = 0;
}

// The caller must pass the same size to spare_return, which works out the capacity from it again.
void* spare_draw(ProjectionState& s, std::size_t size) {
    const std::size_t capacity = spare_size(size);
    if (capacity <= kSpareTextMax) {
        if (void* memory = spare_take(s, spare_index(capacity), capacity))
            return memory;
    }
    return projection_allocate(s, capacity);
}

void spare_return(ProjectionState& s, void* memory, std::size_t size) {
    if (memory == nullptr)
        return;
    const std::size_t capacity = spare_size(size);
    // The piece made here serves only to carry the pointer and the capacity into text_recycle.
    if (s.recycling)
        text_recycle(s, TextPiece{static_cast<std::uint8_t*>(memory), 0, 0, capacity});
    else
        projection_release(s, memory, capacity);
}

void spares_trim(ProjectionState& s, std::size_t bytes) {
    // Goes from the largest size down, so big buffers leave first, and stops as soon as the total
    // is within bytes.
    for (std::uint32_t i = kSpareSizes; i-- > 0 && s.spare_text_bytes > bytes;) {
        const std::size_t size = spare_size_at(i);
        while (s.spare_text_bytes > bytes) {
            void* memory = spare_take(s, i, size);
            if (memory == nullptr)
                break;
            wipe_release(s, memory, size);
        }
    }
}

bool text_take(ProjectionState& s, std::size_t length, TextPiece* out) {
    const std::size_t capacity = spare_size(length);
    if (capacity <= kSpareTextMax) {
        // A spare of its size or of the next two, wasting at most a quarter.
        const std::uint32_t first = spare_index(capacity);
        for (std::uint32_t i = first; i < kSpareSizes && i < first + 3; ++i) {
            const std::size_t size = spare_size_at(i);
            // For length 100 the size is 104, and 112 and 120 may serve too, as 16 wasted bytes
            // are within 26. For size 16 the next is 32, whose 16 wasted bytes exceed 4, so only
            // its own list is tried.
            if (size - capacity > capacity / 4)
                break;
            // The piece records the spare's real size, not the one asked for, so that it later
            // returns to the list it came from.
            if (void* memory = spare_take(s, i, size)) {
                *out = TextPiece{static_cast<std::uint8_t*>(memory), length, 0, size};
                return true;
            }
        }
    }
    auto* data = static_cast<std::uint8_t*>(projection_allocate(s, capacity));
    if (data == nullptr)
        return false;
    *out = TextPiece{data, length, 0, capacity};
    return true;
}

void text_recycle(ProjectionState& s, const TextPiece& piece) {
    // Only sizes of the lists are kept (a restored text is drawn exactly), within the room.
    if (piece.capacity > kSpareTextMax || spare_size(piece.capacity) != piece.capacity ||
        s.spare_text_bytes + piece.capacity >
            std::min<std::size_t>(kSpareTextBytesMax, spare_room(s))) {
        text_give_back(s, piece);
        return;
    }
    // Pushes the buffer on the front of its list. The link overwrites the start of the text, so
    // nothing may still be reading the piece.
    std::uint8_t*& head = s.spare_texts[spare_index(piece.capacity)];
    const std::uint8_t* next = head;
    std::memcpy(piece.data, &next, sizeof next);
    head = piece.data;
    s.spare_text_bytes += piece.capacity;
}

// The memory is either unset or left from an earlier item, so the caller has to fill in the fields
// it relies on.
StoredItem* item_take(ProjectionState& s) {
    if (s.spare_item_count != 0)
        return s.spare_items[--s.spare_item_count];
    return static_cast<StoredItem*>(projection_allocate(s, sizeof(StoredItem)));
}

// Pieces before list.first are passed over, but the array goes back with its full capacity.
// pieces_recycle differs only in offering the texts to the spare lists.
void pieces_release(ProjectionState& s, PieceList& list) {
    for (std::uint32_t i = list.first; i < list.count; ++i)
        text_give_back(s, list.pieces[i]);
    spare_return(s, list.pieces, sizeof(TextPiece) * list.capacity);
    list = PieceList{};
}

void pieces_recycle(ProjectionState& s, PieceList& list) {
    for (std::uint32_t i = list.first; i < list.count; ++i)
        text_recycle(s, list.pieces[i]);
    spare_return(s, list.pieces, sizeof(TextPiece) * list.capacity);
    list = PieceList{};
}

// Raising first skips items at the front without moving the others. Both pointers must move
// together, because a position means the same item in items and refs.
void items_place(ProjectionState& s, std::uint32_t first) {
    s.item_first = first;
    s.items = s.item_block == nullptr ? nullptr : s.item_block + first;
    s.refs = s.ref_block + first;
}

void item_release(ProjectionState& s, StoredItem& item) {
    pelko_item_body_release(&s.lender, &item.body);
    pieces_release(s, item.text);
}

// Returns null when the id is absent. The probe ends only at a match or an empty cell, so the
// table must never be completely full.
StoredItem* id_find(const ProjectionState& s, const std::uint8_t id[32]) {
    for (std::uint32_t i = digest_hash(id) % kIdIndexSize;; i = (i + 1) % kIdIndexSize) {
        StoredItem* item = s.id_index[i];
        if (item == nullptr || ids_equal(item->id, id))
            return item;
    }
}

// No check for an equal id is made here: with two of them id_find would return whichever it met
// first. The table holds the pointer, so the item must stay in place while indexed.
void id_insert(ProjectionState& s, StoredItem* item) {
    std::uint32_t i = digest_hash(item->id) % kIdIndexSize;
    while (s.id_index[i] != nullptr)
        i = (i + 1) % kIdIndexSize;
    s.id_index[i] = item;
}

// Linear probing with the later entries of a run shifted back, so no tombstones pile up.
void id_erase(ProjectionState& s, const StoredItem* item) {
    // The item has to be in the index, or this search would not end. Its id is read here, so
    // erasing comes before item_free or item_recycle.
    std::uint32_t hole = digest_hash(item->id) % kIdIndexSize;
    while (s.id_index[hole] != item)
        hole = (hole + 1) % kIdIndexSize;
    for (std::uint32_t j = (hole + 1) % kIdIndexSize; s.id_index[j] != nullptr;
         j = (j + 1) % kIdIndexSize) {
        const std::uint32_t home = digest_hash(s.id_index[j]->id) % kIdIndexSize;
        // An entry stays if its home lies after the hole and not past j, going round the table;
        // otherwise a probe from its home would stop at the hole. With the hole at 5 and j at 6,
        // home 6 stays, while home 5 moves into 5 and leaves the hole at 6. The second form
        // handles a run that passes the table's end.
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            s.id_index[hole] = s.id_index[j];
            hole = j;
        }
    }
    s.id_index[hole] = nullptr;
}

// The body's strings go back through the lender, so they can still become spares while recycling
// is set. The id index is not touched.
void item_free(ProjectionState& s, StoredItem* item) {
    item_release(s, *item);
    forget(s, item, sizeof(StoredItem));
}

// The record becomes a spare only if both the count limit and spare_room allow one more.
void item_recycle(ProjectionState& s, StoredItem* item) {
    pelko_item_body_release(&s.lender, &item->body);
    pieces_recycle(s, item->text);
    if (s.spare_item_count < kSpareItemsMax &&
        sizeof(StoredItem) * (s.spare_item_count + 1) <= spare_room(s)) {
        s.spare_items[s.spare_item_count++] = item;
    } else {
        forget(s, item, sizeof(StoredItem));
    }
}

std::uint16_t slot_find(const ProjectionState& s, const std::uint8_t digest[32]) {
    for (std::uint32_t i = digest_hash(digest) % kSlotIndexSize;; i = (i + 1) % kSlotIndexSize) {
        const std::uint16_t slot = s.slot_index[i];
        if (slot == kNoSlot)
            return kNoSlot;
        if (ids_equal(s.slots[slot].digest, digest))
            return slot;
    }
}

// Builds the index again from the slots marked present. The 0xff fill makes each 16-bit cell equal
// kNoSlot; zeros would not do, as 0 is a valid slot.
void slot_index_rebuild(ProjectionState& s) {
    std::memset(s.slot_index, 0xff, sizeof s.slot_index);
    for (std::uint16_t slot = 0; slot < PELKO_PROJECTION_TURN_SLOTS; ++slot) {
        if (!s.slots[slot].present)
            continue;
        std::uint32_t i = digest_hash(s.slots[slot].digest) % kSlotIndexSize;
        while (s.slot_index[i] != kNoSlot)
            i = (i + 1) % kSlotIndexSize;
        s.slot_index[i] = slot;
    }
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" size_t pelko_projection_state_size(void) {
    return sizeof(ProjectionState);
}

extern "C" pelko_status pelko_projection_init(pelko_projection_state* state, size_t size,
                                              const pelko_projection_config* config) {
    if (!block_init_ok(state, size, sizeof(ProjectionState)))
        return PELKO_BAD_ARGUMENT;
    ProjectionState* s = inner(state);
    // Cleared before the configuration is checked, so a failed init leaves no earlier seal
    // standing.
    __atomic_store_n(&s->header.magic, 0, __ATOMIC_RELEASE);
    if (config == nullptr || overlaps(config, sizeof *config, state, sizeof(ProjectionState)) ||
        config->memory < PELKO_PROJECTION_MEMORY_MIN ||
        config->memory > PELKO_PROJECTION_MEMORY_MAX || config->records < 1 ||
        config->records > PELKO_PROJECTION_RECORDS_MAX || config->allocate == nullptr ||
        config->release == nullptr) {
        return PELKO_BAD_ARGUMENT;
    }
    std::uint64_t lifetime = 0;
    if (!take_lifetime(&lifetime))
        return PELKO_REFUSED_STATE;
    const pelko_projection_config copy = *config;
    // Zeroing releases nothing, so a state that holds memory has to pass through deinit before it
    // is initialised again.
    std::memset(static_cast<void*>(s), 0, sizeof(ProjectionState));
    s->config = copy;
    // The bounds and the lender hold the state's own address, so the block must not be moved after
    // init.
    s->start = reinterpret_cast<std::uintptr_t>(state);
    s->end = s->start + sizeof(ProjectionState);
    s->lender = pelko_allocator{s, &lend, &give};
    s->records = copy.records;
    s->lifetime = lifetime;
    items_place(*s, 0);
    std::memset(s->slot_index, 0xff, sizeof s->slot_index);
    // Sealed last, once every field is ready for use.
    block_seal(s, kMagic);
    return PELKO_OK;
}

extern "C" void pelko_projection_deinit(pelko_projection_state* state) {
    ProjectionState* s = nullptr;
    if (enter(state, &s) != PELKO_OK)
        return;
    // Items go first: with recycling set, their strings land in the spare lists, which
    // spares_release then empties. The item block must outlast them because release_items reads
    // it.
    release_items(*s);
    arena_release(*s);
    spares_release(*s);
    forget(*s, s->item_block, sizeof(StoredItem*) * s->item_capacity);
    wipe_release(*s, s->partial, s->partial_capacity);
    s->item_block = nullptr;
    items_place(*s, 0);
    s->partial = nullptr;
    s->item_capacity = 0;
    s->partial_capacity = s->partial_length = 0;
    // The seal goes before the busy mark, so the state is never both sealed and idle with its
    // memory gone.
    __atomic_store_n(&s->header.magic, 0, __ATOMIC_RELEASE);
    s->busy = 0;
}

extern "C" pelko_status pelko_projection_begin(pelko_projection_state* state,
                                               const pelko_target* target, uint64_t cursor) {
    ProjectionState* s = nullptr;
    pelko_status status = enter(state, &s);
    if (status != PELKO_OK)
        return status;
    if (target == nullptr || touches_state(*s, target, sizeof *target)) {
        s->busy = 0;
        return PELKO_BAD_ARGUMENT;
    }
    const pelko_target copy = *target;
    release_items(*s);
    arena_release(*s);
    spares_release(*s);
    // Only the length is reset; the partial buffer stays drawn for the new target.
    s->partial_length = 0;
    s->target = copy;
    s->begun = 1;
    s->cursor = s->base_cursor = cursor;
    s->provider = 0;
    s->provider_known = 0;
    s->session_id_length = 0;
    s->has_message = 0;
    std::memset(s->message, 0, sizeof s->message);
    s->message_bytes = s->message_lines = 0;
    s->identity = pelko_delta_identity_cache{};
    // Slots and index are cleared together, or the index would lead to slots whose digests are
    // gone.
    std::memset(s->slots, 0, sizeof s->slots);
    std::memset(s->slot_index, 0xff, sizeof s->slot_index);
    // Starting at 0 clears both marks; starting at any other cursor sets them.
    s->truncated = s->resync = cursor != 0 ? 1 : 0;
    projection_unpublish(*s);
    s->tool_memo_count = s->tool_memo_next = 0; // identities are of the target
    s->busy = 0;
    return PELKO_OK;
}

extern "C" pelko_status pelko_projection_read_status(pelko_projection_state* state,
                                                     pelko_projection_status* status) {
    ProjectionState* s = nullptr;
    pelko_status result = enter(state, &s);
    if (result != PELKO_OK)
        return result;
    if (status == nullptr || touches_state(*s, status, sizeof *status)) {
        s->busy = 0;
        return PELKO_BAD_ARGUMENT;
    }
    *status = pelko_projection_status{};
    // Before the first begin the target is reported as zeros.
    if (s->begun)
        status->target = s->target;
    status->cursor = s->cursor;
    status->items = s->item_count;
    // Spares are included, since they stay counted in used.
    status->memory_used = s->used;
    status->memory_peak = s->peak;
    status->begun = s->begun;
    status->truncated = s->truncated;
    status->partial = s->partial_length != 0 ? 1 : 0;
    s->busy = 0;
    return PELKO_OK;
}

namespace pelko::native {

// On success the caller holds the busy mark and must clear it on each way out, as take_snapshot
// does through leave.
pelko_status projection_enter(pelko_projection_state* state, ProjectionState** out) {
    return enter(state, out);
}

// Tests only the state's own block, not the buffers drawn for it.
bool projection_touches(const ProjectionState& s, const void* p, std::size_t n) {
    return touches_state(s, p, n);
}

} // namespace pelko::native
