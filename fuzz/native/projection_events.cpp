// Arbitrary sequences of session events applied to a projection, each followed by a snapshot
// against the latest or an older revision, under a small budget or an allocator that fails. Two
// more projections take the same events, one viewed item by item and one by runs (keeping its
// turns unless the head says not to); both must show a viewer the same items in the same turns.
//
// Input: one byte of settings (record limit, budget, failing allocations), then events of a
// three-byte head (kind, older revision, turns not kept, sequence step; message; data length /
// 64) and their data.
#include "fuzz/native/projection_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <pelko/projection.h>
#include <string>
#include <vector>

namespace {

using Lender = pelko::fuzz::ProjectionLender;

// A length of zero or below gives an empty string without touching data, so a null pointer is fine
// there. The result owns its bytes and can outlive the record it was read from.
std::string textOf(const pelko_native_bytes& bytes) {
    return bytes.length <= 0 ? std::string()
                             : std::string(reinterpret_cast<const char*>(bytes.data),
                                           static_cast<std::size_t>(bytes.length));
}

// What a viewer holds: rendered turn records, and each item with its turn id and turn index.
struct View {
    std::vector<std::string> turns;
    std::vector<std::string> turn_ids;
    std::vector<std::string> items;
    std::vector<std::string> item_turn_ids;
    std::vector<std::uint32_t> item_turns;
    // The two id lists are left out because their text is already compared: renderTurn starts with
    // the turn id and renderItem ends with it. They are kept only to look turns up.
    bool operator==(const View& other) const {
        return turns == other.turns && items == other.items && item_turns == other.item_turns;
    }
};

// Index and turn index stay out of the string, because take copies it unchanged from the held view
// while the item's place and turn may have moved. Those two are checked separately.
std::string renderItem(const pelko_projection_item_record& r) {
    std::string out(reinterpret_cast<const char*>(r.identifier), sizeof r.identifier);
    out += std::to_string(r.sequence) + ' ' + std::to_string(r.text_length) + ' ' +
           std::to_string(r.pending) + ' ' + std::to_string(r.kind) + ' ' + textOf(r.turn_id);
    return out;
}

std::string renderTurn(const pelko_projection_turn& t) {
    return textOf(t.turn_id) + ' ' + std::to_string(t.phase) + ' ' + std::to_string(t.origin) +
           ' ' + std::to_string(t.started) + ' ' + std::to_string(t.ended) + ' ' +
           std::to_string(t.active);
}

// Builds the view after one snapshot from the one held before it.
struct Resolver {
    // Read by take and finish, so the view it points at must stay unchanged until finish has
    // returned.
    const View* held;
    View now;
    bool by_runs = false;
    bool bad = false;
    std::vector<std::uint32_t> pending_turns; // run items, resolved by turn id at the end

    static void onTurn(void* context, const pelko_projection_turn* turn) {
        auto* r = static_cast<Resolver*>(context);
        r->now.turns.push_back(renderTurn(*turn));
        r->now.turn_ids.push_back(textOf(turn->turn_id));
    }
    static void onItem(void* context, const pelko_projection_item_record* item) {
        auto* r = static_cast<Resolver*>(context);
        // Copied and reused items share one dense numbering, so an item's index must equal the
        // number of items already held. A mismatch is only noted here; the caller aborts once both
        // sides are done.
        if (item->index != r->now.items.size())
            r->bad = true;
        r->now.items.push_back(renderItem(*item));
        r->now.item_turn_ids.push_back(textOf(item->turn_id));
        r->now.item_turns.push_back(item->turn_index);
    }
    static void onText(void*, std::uint32_t, const std::uint8_t*, size_t) {}
    void take(std::uint32_t index, std::uint32_t previous, std::uint32_t turn) {
        // Both indexes are checked before the held lists are read. With 2 items taken so far and 3
        // held, take(2, 2, t) copies the last held item, while take(2, 3, t) marks the view bad
        // and adds nothing.
        if (index != now.items.size() || previous >= held->items.size()) {
            bad = true;
            return;
        }
        now.items.push_back(held->items[previous]);
        now.item_turn_ids.push_back(held->item_turn_ids[previous]);
        now.item_turns.push_back(turn);
    }
    static void onReuse(void* context, std::uint32_t index, std::uint32_t previous,
                        std::uint32_t turn) {
        static_cast<Resolver*>(context)->take(index, previous, turn);
    }
    // Expands a run into single items: first 4, previous 6 and count 3 make held items 6, 7 and 8
    // the new items 4, 5 and 6. An empty run counts as an error.
    static void onRun(void* context, std::uint32_t first, std::uint32_t previous,
                      std::uint32_t count) {
        auto* r = static_cast<Resolver*>(context);
        if (count == 0)
            r->bad = true;
        for (std::uint32_t i = 0; i < count && !r->bad; ++i) {
            r->pending_turns.push_back(first + i);
            // A run carries no turn indexes, so this value stands in until finish. It remains for
            // an item whose turn id is empty, which belongs to no turn.
            r->take(first + i, previous + i, PELKO_PROJECTION_NO_TURN);
        }
    }
    // Run items join the turn of their own turn id.
    void finish(bool turns_kept) {
        // This has to come before the loop below, which searches now.turn_ids. With turns kept,
        // the held list replaces whatever the snapshot delivered.
        if (turns_kept) {
            now.turns = held->turns;
            now.turn_ids = held->turn_ids;
        }
        for (std::uint32_t i : pending_turns) {
            const std::string& id = now.item_turn_ids[i];
            // With turn ids a and b, an item of turn b gets index 1. An empty id skips the search,
            // and an id that matches no turn leaves the item without one.
            for (std::uint32_t t = 0; t < now.turn_ids.size() && !id.empty(); ++t) {
                if (now.turn_ids[t] == id)
                    now.item_turns[i] = t;
            }
        }
    }
};

// Collects one snapshot of the first projection. Its callbacks abort at the first wrong index,
// where Resolver sets a flag instead.
struct Counts {
    std::uint32_t items = 0;
    std::uint32_t turns = 0;
    std::uint64_t text = 0;
    // The turn ids of the items the caller holds from the last snapshot, and of this one's.
    const std::vector<std::string>* held_turn_ids = nullptr;
    std::vector<std::string> turn_ids;
    std::vector<std::uint32_t> turn_indexes;
    std::vector<std::string> turn_records;
};

void onTurn(void* context, const pelko_projection_turn* turn) {
    auto* counts = static_cast<Counts*>(context);
    ++counts->turns;
    counts->turn_records.push_back(textOf(turn->turn_id));
}
void onItem(void* context, const pelko_projection_item_record* item) {
    auto* counts = static_cast<Counts*>(context);
    if (item->index != counts->items)
        std::abort();
    ++counts->items;
    counts->turn_ids.push_back(textOf(item->turn_id));
    counts->turn_indexes.push_back(item->turn_index);
}
void onText(void* context, std::uint32_t, const std::uint8_t* bytes, size_t count) {
    // Touching the first and last byte lets a memory checker notice a range that is too long, and
    // volatile keeps the reads from being optimised away. An empty range is not read at all.
    volatile std::uint8_t sink = count != 0 ? bytes[0] ^ bytes[count - 1] : 0;
    (void)sink;
    static_cast<Counts*>(context)->text += count;
}
void onReuse(void* context, std::uint32_t index, std::uint32_t previous, std::uint32_t turn) {
    auto* counts = static_cast<Counts*>(context);
    if (index != counts->items || previous >= counts->held_turn_ids->size())
        std::abort();
    ++counts->items;
    // A reused item arrives without its turn id, so the id comes from the list saved after the
    // previous snapshot, while the turn index is the new one.
    counts->turn_ids.push_back((*counts->held_turn_ids)[previous]);
    counts->turn_indexes.push_back(turn);
}

// Every item names the turn record of its own turn id, and the turns are numbered in the order
// the items first mention them.
void checkTurns(const Counts& counts) {
    // The number of distinct turns met so far, which is also the only new index allowed next.
    // Items of turns a, a, b, a must carry 0, 0, 1, 0, and the count goes 1, 1, 2, 2. A first b
    // with index 2 would fail, as 2 is above 1.
    std::uint32_t mentioned = 0;
    for (std::size_t i = 0; i < counts.turn_ids.size(); ++i) {
        const std::uint32_t turn = counts.turn_indexes[i];
        if (counts.turn_ids[i].empty()) {
            if (turn != PELKO_PROJECTION_NO_TURN)
                std::abort();
            continue;
        }
        if (turn > mentioned || turn >= counts.turn_records.size() ||
            counts.turn_records[turn] != counts.turn_ids[i]) {
            std::abort();
        }
        if (turn == mentioned)
            ++mentioned;
    }
    // Catches turn records that no item mentions; a snapshot without items must have no turns
    // either.
    if (mentioned != counts.turn_records.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t settings = data[0];
    Lender lender;
    // Gives 7 to 22, or 0 for no refusals. The low bits also choose the record limit below:
    // settings 0x83 refuses every tenth allocation and allows 6 records.
    lender.fail_every = settings & 0x80 ? (settings & 0x0f) + 7 : 0;
    const std::uint64_t records = (settings & 0x03) == 0 ? 512 : (settings & 0x03) * 2;
    const std::uint64_t memory = settings & 0x40 ? 65536 : 16u << 20;
    // Words of 64 bits keep the state aligned to 8 bytes, and the extra word covers the division's
    // remainder: 100 bytes need 13 words, or 104 bytes. The block must stay in place until deinit.
    std::vector<std::uint64_t> block(pelko_projection_state_size() / 8 + 1);
    auto* state = reinterpret_cast<pelko_projection_state*>(block.data());
    const pelko_projection_config config{&lender, &Lender::allocate, &Lender::release, memory,
                                         records};
    // Setup must succeed even with refusals on; the earliest one comes at the lender's seventh
    // allocation.
    if (pelko_projection_init(state, pelko_projection_state_size(), &config) != PELKO_OK)
        std::abort();
    pelko_target target{};
    target.session[0] = 1;
    const std::uint64_t start = settings & 0x20 ? 40 : 0;
    if (pelko_projection_begin(state, &target, start) != PELKO_OK)
        std::abort();
    // Two more projections of the same events: one viewed item by item, one by runs.
    Lender each_lender, runs_lender;
    // Both lenders refuse at the same pace but count their own calls. The two projections must
    // return the same status for each event, so they need equal conditions.
    each_lender.fail_every = runs_lender.fail_every = lender.fail_every;
    std::vector<std::uint64_t> each_block(pelko_projection_state_size() / 8 + 1);
    std::vector<std::uint64_t> runs_block(pelko_projection_state_size() / 8 + 1);
    auto* each = reinterpret_cast<pelko_projection_state*>(each_block.data());
    auto* runs = reinterpret_cast<pelko_projection_state*>(runs_block.data());
    const pelko_projection_config each_config{&each_lender, &Lender::allocate, &Lender::release,
                                              memory, records};
    const pelko_projection_config runs_config{&runs_lender, &Lender::allocate, &Lender::release,
                                              memory, records};
    if (pelko_projection_init(each, pelko_projection_state_size(), &each_config) != PELKO_OK ||
        pelko_projection_begin(each, &target, start) != PELKO_OK ||
        pelko_projection_init(runs, pelko_projection_state_size(), &runs_config) != PELKO_OK ||
        pelko_projection_begin(runs, &target, start) != PELKO_OK) {
        std::abort();
    }
    pelko_projection_revision runs_latest{}, runs_older{}, each_latest{}, each_older{};
    View each_view, runs_view;

    pelko_projection_revision latest{}, older{};
    std::vector<std::string> held_turn_ids;
    std::uint64_t sequence = start;
    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint8_t head = data[at];
        const std::uint8_t message = data[at + 1];
        // Up to 255 * 64 = 16320 bytes, cut to what is left: a length byte of 2 asks for 128 but
        // gets 100 if only 100 remain.
        std::size_t length = std::size_t{data[at + 2]} * 64;
        at += 3;
        if (length > size - at)
            length = size - at;
        // An exact copy, so a read past the event's data is caught.
        std::vector<std::uint8_t> bytes(data + at, data + at + length);
        at += length;

        pelko_projection_status before{};
        pelko_projection_read_status(state, &before);
        pelko_event event{};
        event.target = target;
        // Mostly the next sequence; sometimes a replay or a gap.
        const std::uint8_t step = head >> 6;
        // After sequence 40, steps 0 to 3 send 40 (a replay), 41 (the next), 42 and 43 (gaps).
        event.sequence = step == 0 ? sequence : sequence + step;
        std::memset(event.message, message, 16);
        // Kinds run from 1 to 5; the head values 5, 6 and 7 wrap round to kinds 1, 2 and 3.
        event.kind = (head & 0x07) % 5 + 1;
        event.data = bytes.empty() ? nullptr : bytes.data();
        event.length = static_cast<std::ptrdiff_t>(bytes.size());
        const pelko_status status = pelko_projection_apply(state, &event);
        const pelko_status each_status = pelko_projection_apply(each, &event);
        if (pelko_projection_apply(runs, &event) != each_status)
            std::abort();
        pelko_projection_status after{};
        pelko_projection_read_status(state, &after);
        // Only an accepted next event moves the counter on, so after a refusal the same number can
        // be tried again.
        if (status == PELKO_OK && event.sequence == sequence + 1)
            sequence = event.sequence;
        // A refused event must leave the cursor and the item count as they were.
        if (status != PELKO_OK && (after.cursor != before.cursor || after.items != before.items))
            std::abort();
        if (after.items > records || after.memory_used > memory)
            std::abort();

        Counts counts;
        counts.held_turn_ids = &held_turn_ids;
        const pelko_projection_visitor visitor{&counts, &onTurn, &onItem, &onText};
        pelko_projection_changes changes{};
        // On the first event both revisions are still zeroed; on the second, older is still the
        // zeroed one and latest is the first snapshot's.
        const pelko_projection_revision* held = head & 0x08 ? &older : &latest;
        // A snapshot has to succeed after every event, including one that was refused and with the
        // failing allocator.
        if (pelko_projection_snapshot(state, held, &visitor, &onReuse, &changes) != PELKO_OK)
            std::abort();
        if (counts.items != after.items ||
            changes.copiedItems + changes.reusedItems != counts.items ||
            changes.copiedTextBytes != counts.text) {
            std::abort();
        }
        checkTurns(counts);
        // Must follow checkTurns, since the move takes the ids out of counts.
        held_turn_ids = std::move(counts.turn_ids);
        // The order matters: storing the new revision first would make both the same and lose the
        // older one.
        older = latest;
        latest = changes.revision;

        // The same snapshot item by item and by runs, against the same held revision.
        const bool stale = head & 0x08;
        Resolver each_side{&each_view, {}, false, false, {}};
        const pelko_projection_visitor each_visitor{&each_side, &Resolver::onTurn,
                                                    &Resolver::onItem, &Resolver::onText};
        pelko_projection_changes each_changes{};
        if (pelko_projection_snapshot(each, stale ? &each_older : &each_latest, &each_visitor,
                                      &Resolver::onReuse, &each_changes) != PELKO_OK) {
            std::abort();
        }
        each_side.finish(false);
        Resolver runs_side{&runs_view, {}, true, false, {}};
        const pelko_projection_visitor runs_visitor{&runs_side, &Resolver::onTurn,
                                                    &Resolver::onItem, &Resolver::onText};
        // The last field starts at 0 and is read back after the call, telling finish whether the
        // held turns still stand.
        pelko_projection_reuse reuse{nullptr, &Resolver::onRun, head & 0x10 ? 0u : 1u, 0};
        pelko_projection_changes runs_changes{};
        if (pelko_projection_snapshot_reusing(runs, stale ? &runs_older : &runs_latest,
                                              &runs_visitor, &reuse, &runs_changes) != PELKO_OK) {
            std::abort();
        }
        runs_side.finish(reuse.turns_kept == 1);
        if (each_side.bad || runs_side.bad || !(each_side.now == runs_side.now) ||
            each_changes.full != runs_changes.full ||
            each_changes.copiedItems != runs_changes.copiedItems ||
            each_changes.reusedItems != runs_changes.reusedItems ||
            each_changes.copiedTextBytes != runs_changes.copiedTextBytes) {
            std::abort();
        }
        // The views are replaced only after the comparison, because both resolvers read them
        // through held until finish is done.
        each_view = std::move(each_side.now);
        runs_view = std::move(runs_side.now);
        each_older = each_latest;
        each_latest = each_changes.revision;
        runs_older = runs_latest;
        runs_latest = runs_changes.revision;
    }
    pelko_projection_deinit(state);
    pelko_projection_deinit(each);
    pelko_projection_deinit(runs);
    // Valid only after the three deinit calls: anything still listed here was allocated and not
    // given back.
    if (!lender.live.empty() || !each_lender.live.empty() || !runs_lender.live.empty())
        std::abort();
    return 0;
}
