#pragma once

// Gathers one snapshot from the native projection's callbacks: turns, new items with their text
// pieces, and items taken over unchanged from the previous snapshot, one by one or in runs. The
// callbacks never fail; whatever the builder cannot accept marks it malformed, and `build` then
// throws CoreProjectionError(malformedRecord).
//
//   CoreProjectionSnapshotBuilder builder(&published->items, status.items, &published->turns);
//   pelko_projection_reuse reuse = CoreProjectionSnapshotBuilder::reuse(&builder);
//   ... pelko_projection_snapshot_reusing(state, &revision, &visitor, &reuse, &changes) ...
//   CoreConversationSnapshot snapshot = builder.build(target, status, reuse.turns_kept == 1);
//
// A new item is made in place in room reserved for the expected count, its text gathered in the
// item itself, and that room becomes the snapshot's item list; a reused item is copied once,
// from the previous snapshot into its place. The turns' item lists are made in `build`, in item
// order: a reused item joins the turn of its turn id, which is where the projection keeps it.

#include "core/conversation/core_conversation_item.h"

#include <cstdint>
#include <pelko/projection.h>
#include <vector>

namespace pelko {

class CoreProjectionSnapshotBuilder {
  public:
    // `expectedItems` only reserves room; more or fewer items are still gathered.
    // With `previousTurns` the builder asks to keep the previous turns while they stand.
    explicit CoreProjectionSnapshotBuilder(
        const std::vector<CoreConversationItem>* previous, std::size_t expectedItems = 0,
        const std::vector<CoreConversationTurn>* previousTurns = nullptr)
        : previous_(previous), previousTurns_(previousTurns) {
        const std::size_t room = expectedItems < PELKO_PROJECTION_RECORDS_MAX
                                     ? expectedItems
                                     : PELKO_PROJECTION_RECORDS_MAX;
        items_.reserve(room);
        slots_.reserve(room);
    }

    void turn(const pelko_projection_turn& record);
    void item(const pelko_projection_item_record& record);
    void text(std::uint32_t itemIndex, const std::uint8_t* bytes, std::size_t count);
    void reuse(std::uint32_t itemIndex, std::uint32_t previousIndex, std::uint32_t turnIndex);
    void reuseRun(std::uint32_t firstIndex, std::uint32_t previousFirst, std::uint32_t count);

    bool malformed() const { return malformed_; }
    // The snapshot for `target` at the status record's cursor and flags, with the previous
    // turns when the projection kept them; it takes the gathered values, so a builder builds
    // once. Nothing is taken when it throws.
    CoreConversationSnapshot build(const CoreSessionTarget& target,
                                   const pelko_projection_status& status, bool turnsKept = false);

    // The visitor and reuse callback that feed `builder`; null contexts and records are ignored.
    static pelko_projection_visitor visitor(CoreProjectionSnapshotBuilder* builder);
    static void onReuse(void* context, std::uint32_t itemIndex, std::uint32_t previousIndex,
                        std::uint32_t turnIndex);
    static void onReuseRun(void* context, std::uint32_t firstIndex, std::uint32_t previousFirst,
                           std::uint32_t count);
    // Both reuse callbacks, runs preferred, and turns kept when the builder has previous ones.
    static pelko_projection_reuse reuse(const CoreProjectionSnapshotBuilder* builder);

  private:
    struct Turn {
        CoreConversationTurn value;
    };
    static constexpr std::size_t kNew = static_cast<std::size_t>(-1);
    // The turn of a run's item: the one of its turn id.
    static constexpr std::uint32_t kTurnOfId = 0xfffffffe;
    // The most text reserved ahead for one item: what all pending items may hold together.
    static constexpr std::uint64_t kTextReserveMax = PELKO_PROJECTION_PENDING_BYTES_MAX;
    // Where each gathered item comes from; the item itself is the same index of `items_`, a new
    // one with its text gathered piece by piece, a reused one empty until `build`.
    struct Slot {
        std::uint64_t textLength = 0;
        std::size_t previous = kNew; // a reused item's index in the previous snapshot
        std::uint32_t turn = PELKO_PROJECTION_NO_TURN;
    };

    // Lists every item in its turn; false for an unknown turn.
    bool attachAll(std::vector<CoreConversationTurn>& turns) const;

    const std::vector<CoreConversationItem>* previous_;
    const std::vector<CoreConversationTurn>* previousTurns_;
    std::vector<Turn> turns_;
    std::vector<CoreConversationItem> items_;
    std::vector<Slot> slots_;
    bool malformed_ = false;
};

} // namespace pelko
