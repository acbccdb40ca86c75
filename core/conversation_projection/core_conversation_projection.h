#pragma once

// The engine's face over one native conversation projection: it owns the state block, passes
// session events in, builds snapshots that reuse the unchanged items of the previous one, and
// exports and restores checkpoints. Every native status becomes a CoreProjectionError.
//
//   CoreConversationProjection projection(16 << 20, 256);
//   projection.begin(target, 0);
//   projection.apply(events, *context);                 // pelko_event records
//   CoreConversationSnapshot shown = projection.snapshot(*context);
//   Bytes saved = projection.checkpoint();
//   if (!projection.restore(saved, target, savedCursor)) projection.begin(target, 0);
//
// One operation at a time from one task; it does no locking. Neither copied nor moved.

#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/conversation/core_conversation_item.h"
#include "core/errors/projection_error.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <pelko/projection.h>
#include <span>

namespace pelko {

class CoreConversationProjection {
  public:
    // The native snapshot entry, reusing unchanged items in runs; tests hand in one that wraps
    // it.
    using SnapshotEntry = pelko_status (*)(pelko_projection_state*,
                                           const pelko_projection_revision*,
                                           const pelko_projection_visitor*, pelko_projection_reuse*,
                                           pelko_projection_changes*);

    // invalidConfiguration outside 4,096 to 67,108,864 bytes or 1 to 512 records, before
    // anything is allocated; the mapped native error when the state cannot be set up.
    CoreConversationProjection(std::uint64_t memoryBytes, std::uint64_t recordLimit,
                               SnapshotEntry snapshotEntry = &pelko_projection_snapshot_reusing);
    ~CoreConversationProjection();
    CoreConversationProjection(const CoreConversationProjection&) = delete;
    CoreConversationProjection& operator=(const CoreConversationProjection&) = delete;

    // Starts over for `target` after `cursor`; the next snapshot is full.
    void begin(const CoreSessionTarget& target, std::uint64_t cursor);
    // Applies the events in order; the first refusal is thrown and the events before it stay.
    void apply(std::span<const pelko_event> events,
               const async::TaskContext& context = *async::emptyContext());
    CoreConversationSnapshot snapshot(const async::TaskContext& context = *async::emptyContext());
    // A snapshot that is not kept for the next one to reuse, for a projection about to go: it
    // saves copying every item once more; the next snapshot is full.
    CoreConversationSnapshot
    snapshotOnce(const async::TaskContext& context = *async::emptyContext());
    CoreConversationSnapshot advance(std::span<const pelko_event> events,
                                     const async::TaskContext& context = *async::emptyContext());

    Bytes checkpoint();
    // True when the checkpoint replaced the state; false for one that is damaged, of another
    // format or taken beyond `cursor` (the caller then begins afresh); other refusals throw.
    bool restore(ByteView checkpoint, const CoreSessionTarget& target, std::uint64_t cursor);

    // invalidState before the first begin or restore.
    pelko_projection_status statusRecord();
    std::uint64_t status() { return statusRecord().cursor; }
    const CoreConversationChanges& changes() const { return changes_; }
    const std::optional<CoreConversationSnapshot>& published() const { return published_; }

    // The error of a non-zero native status.
    static CoreProjectionError::Case errorCase(pelko_status status);
    static void check(pelko_status status);

  private:
    struct Block;

    pelko_projection_state* handle() const;
    CoreConversationSnapshot take(const async::TaskContext& context, bool keep);

    std::unique_ptr<Block> memory_;
    SnapshotEntry snapshotEntry_;
    std::optional<CoreConversationSnapshot> published_;
    pelko_projection_revision revision_{};
    CoreConversationChanges changes_{};
};

} // namespace pelko
