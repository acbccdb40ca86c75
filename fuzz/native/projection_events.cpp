// Arbitrary sequences of session events applied to a projection, each followed by a snapshot
// against the latest or an older revision, under a small budget or an allocator that fails.
//
// Input: one byte of settings (record limit, budget, failing allocations), then events of a
// three-byte head (kind and sequence step, message, then data length / 64) and their data.
#include "projection_fuzz_support.h"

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

std::string textOf(const pelko_native_bytes& bytes) {
    return bytes.length <= 0 ? std::string()
                             : std::string(reinterpret_cast<const char*>(bytes.data),
                                           static_cast<std::size_t>(bytes.length));
}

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
    volatile std::uint8_t sink = count != 0 ? bytes[0] ^ bytes[count - 1] : 0;
    (void)sink;
    static_cast<Counts*>(context)->text += count;
}
void onReuse(void* context, std::uint32_t index, std::uint32_t previous, std::uint32_t turn) {
    auto* counts = static_cast<Counts*>(context);
    if (index != counts->items || previous >= counts->held_turn_ids->size())
        std::abort();
    ++counts->items;
    counts->turn_ids.push_back((*counts->held_turn_ids)[previous]);
    counts->turn_indexes.push_back(turn);
}

// Every item names the turn record of its own turn id, and the turns are numbered in the order
// the items first mention them.
void checkTurns(const Counts& counts) {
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
    if (mentioned != counts.turn_records.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t settings = data[0];
    Lender lender;
    lender.fail_every = settings & 0x80 ? (settings & 0x0f) + 7 : 0;
    const std::uint64_t records = (settings & 0x03) == 0 ? 512 : (settings & 0x03) * 2;
    const std::uint64_t memory = settings & 0x40 ? 65536 : 16u << 20;
    std::vector<std::uint64_t> block(pelko_projection_state_size() / 8 + 1);
    auto* state = reinterpret_cast<pelko_projection_state*>(block.data());
    const pelko_projection_config config{&lender, &Lender::allocate, &Lender::release, memory,
                                         records};
    if (pelko_projection_init(state, pelko_projection_state_size(), &config) != PELKO_OK)
        std::abort();
    pelko_target target{};
    target.session[0] = 1;
    const std::uint64_t start = settings & 0x20 ? 40 : 0;
    if (pelko_projection_begin(state, &target, start) != PELKO_OK)
        std::abort();

    pelko_projection_revision latest{}, older{};
    std::vector<std::string> held_turn_ids;
    std::uint64_t sequence = start;
    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint8_t head = data[at];
        const std::uint8_t message = data[at + 1];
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
        event.sequence = step == 0 ? sequence : sequence + step;
        std::memset(event.message, message, 16);
        event.kind = (head & 0x07) % 5 + 1;
        event.data = bytes.empty() ? nullptr : bytes.data();
        event.length = static_cast<std::ptrdiff_t>(bytes.size());
        const pelko_status status = pelko_projection_apply(state, &event);
        pelko_projection_status after{};
        pelko_projection_read_status(state, &after);
        if (status == PELKO_OK && event.sequence == sequence + 1)
            sequence = event.sequence;
        if (status != PELKO_OK && (after.cursor != before.cursor || after.items != before.items))
            std::abort();
        if (after.items > records || after.memory_used > memory)
            std::abort();

        Counts counts;
        counts.held_turn_ids = &held_turn_ids;
        const pelko_projection_visitor visitor{&counts, &onTurn, &onItem, &onText};
        pelko_projection_changes changes{};
        const pelko_projection_revision* held = head & 0x08 ? &older : &latest;
        if (pelko_projection_snapshot(state, held, &visitor, &onReuse, &changes) != PELKO_OK)
            std::abort();
        if (counts.items != after.items ||
            changes.copiedItems + changes.reusedItems != counts.items ||
            changes.copiedTextBytes != counts.text) {
            std::abort();
        }
        checkTurns(counts);
        held_turn_ids = std::move(counts.turn_ids);
        older = latest;
        latest = changes.revision;
    }
    pelko_projection_deinit(state);
    if (!lender.live.empty())
        std::abort();
    return 0;
}
