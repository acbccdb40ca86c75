/*
 * Drives a native projection that builds up a conversation from session events, and copies its
 * state out as snapshots. The projection must be begun or restored before a snapshot can be taken.
 * Each kept snapshot is stored in published_ with the native revision it belongs to; the next one
 * hands both back, so unchanged items can be reused. Whatever replaces the native state clears the
 * two together. Native statuses pass through check(), apart from a few that checkpoint() and
 * restore() handle themselves.
 */
#include "core/conversation_projection/core_conversation_projection.h"

#include "core/conversation/core_projection_snapshot_builder.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/pelko_performance.h"

#include <algorithm>
#include <new>

namespace pelko {
namespace {

using Case = CoreProjectionError::Case;

// Raises small alignments to 8 and keeps larger ones: 1 becomes 8, 16 stays 16. Both allocate()
// and release() use it, because aligned memory must be deleted with the alignment it was created
// with.
std::align_val_t alignmentOf(std::size_t alignment) {
    return std::align_val_t(std::max<std::size_t>(alignment, 8));
}

// Called from native code, so it reports a lack of memory by returning null; an exception must not
// travel through those frames.
void* allocate(void*, size_t size, size_t alignment) {
    return ::operator new(size, alignmentOf(alignment), std::nothrow);
}

void release(void*, void* memory, size_t, size_t alignment) {
    ::operator delete(memory, alignmentOf(alignment));
}

} // namespace

// The native state, allocated once at the alignment every state block needs.
struct CoreConversationProjection::Block {
    explicit Block(std::size_t size)
        : bytes(static_cast<std::uint8_t*>(
              ::operator new(size, std::align_val_t(pelko_state_align())))) {}
    ~Block() { ::operator delete(bytes, std::align_val_t(pelko_state_align())); }
    // The block owns its bytes, and a copy would free them a second time.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    std::uint8_t* bytes;
    // Stays false until the native init succeeds, so that deinit never runs on bytes that were not
    // set up.
    bool initialised = false;
};

// Statuses without a case of their own fall to invalidState. So would PELKO_OK, which is why
// check() tests for it first.
CoreProjectionError::Case CoreConversationProjection::errorCase(pelko_status status) {
    switch (status) {
    case PELKO_BAD_ARGUMENT:
        return Case::invalidConfiguration;
    case PELKO_OVER_LIMIT:
        return Case::memoryOrRecordLimit;
    case PELKO_WRONG_TARGET:
        return Case::wrongTarget;
    case PELKO_SEQUENCE_GAP:
        return Case::sequenceGap;
    case PELKO_BUSY:
        return Case::busy;
    case PELKO_MALFORMED:
        return Case::malformedRecord;
    case PELKO_HISTORY_NEEDED:
        return Case::historyNeeded;
    case PELKO_UNSUPPORTED_VERSION:
        return Case::unsupportedVersion;
    default:
        return Case::invalidState;
    }
}

void CoreConversationProjection::check(pelko_status status) {
    if (status != PELKO_OK)
        throw CoreProjectionError(errorCase(status));
}

CoreConversationProjection::CoreConversationProjection(std::uint64_t memoryBytes,
                                                       std::uint64_t recordLimit,
                                                       SnapshotEntry snapshotEntry)
    : snapshotEntry_(snapshotEntry) {
    if (memoryBytes < PELKO_PROJECTION_MEMORY_MIN || memoryBytes > PELKO_PROJECTION_MEMORY_MAX ||
        recordLimit < 1 || recordLimit > PELKO_PROJECTION_RECORDS_MAX) {
        throw CoreProjectionError(Case::invalidConfiguration);
    }
    // The size is known only to the native library, so the block is allocated as raw bytes and
    // handle() casts them.
    const std::size_t size = pelko_projection_state_size();
    memory_ = std::make_unique<Block>(size);
    const pelko_projection_config config{nullptr, &allocate, &release, memoryBytes, recordLimit};
    check(pelko_projection_init(handle(), size, &config));
    memory_->initialised = true;
}

CoreConversationProjection::~CoreConversationProjection() {
    // This body runs before memory_ is destroyed, so the native side can still give back its own
    // allocations through release() before the block itself is freed.
    if (memory_ && memory_->initialised)
        pelko_projection_deinit(handle());
}

pelko_projection_state* CoreConversationProjection::handle() const {
    return reinterpret_cast<pelko_projection_state*>(memory_->bytes);
}

void CoreConversationProjection::begin(const CoreSessionTarget& target, std::uint64_t cursor) {
    const pelko_target native = target.native();
    // A refusal throws here, before the two lines below, so the last snapshot and its revision
    // stay paired.
    check(pelko_projection_begin(handle(), &native, cursor));
    published_.reset();
    revision_ = {};
}

void CoreConversationProjection::apply(std::span<const pelko_event> events,
                                       const async::TaskContext& context) {
    CoreTimingSpan::measure(context, runtime_timing::Stage::projectionApply, [&] {
        platform::SignpostScope interval(pelko_performance::signposter(), "core_projection_apply");
        // Stops at the first refused event: if the third of five fails, the first two stay applied
        // and the last two are not tried.
        for (const pelko_event& event : events)
            check(pelko_projection_apply(handle(), &event));
    });
}

pelko_projection_status CoreConversationProjection::statusRecord() {
    pelko_projection_status status{};
    check(pelko_projection_read_status(handle(), &status));
    // A status can be read before begin(), but it then describes no conversation and has no target
    // to build a snapshot from.
    if (status.begun != 1)
        throw CoreProjectionError(Case::invalidState);
    return status;
}

CoreConversationSnapshot CoreConversationProjection::snapshot(const async::TaskContext& context) {
    return take(context, true);
}

CoreConversationSnapshot
CoreConversationProjection::snapshotOnce(const async::TaskContext& context) {
    return take(context, false);
}

CoreConversationSnapshot CoreConversationProjection::take(const async::TaskContext& context,
                                                          bool keep) {
    return CoreTimingSpan::measure(context, runtime_timing::Stage::projectionSnapshot, [&] {
        platform::SignpostScope interval(pelko_performance::signposter(),
                                         "core_projection_snapshot");
        const pelko_projection_status status = statusRecord();
        const CoreSessionTarget target(status.target);
        // The builder gets pointers into published_, so published_ must not change until build()
        // has returned.
        CoreProjectionSnapshotBuilder builder(published_ ? &published_->items : nullptr,
                                              static_cast<std::size_t>(status.items),
                                              published_ ? &published_->turns : nullptr);
        const pelko_projection_visitor visitor = CoreProjectionSnapshotBuilder::visitor(&builder);
        pelko_projection_reuse reuse = CoreProjectionSnapshotBuilder::reuse(&builder);
        pelko_projection_changes changes{};
        // On an error this throws before published_, revision_ and changes_ are touched, so the
        // next snapshot can still build on the previous one.
        check(snapshotEntry_(handle(), &revision_, &visitor, &reuse, &changes));
        // turns_kept has its meaning only after the native call above, which receives reuse by
        // pointer.
        CoreConversationSnapshot snapshot = builder.build(target, status, reuse.turns_kept == 1);
        if (keep) {
            // Snapshot and revision are stored as a pair. A revision newer than the kept items
            // would make the native side call items unchanged that published_ does not have.
            published_ = snapshot;
            revision_ = changes.revision;
        } else {
            // With nothing kept, the revision goes back to its default as well, which makes the
            // next snapshot a full one.
            published_.reset();
            revision_ = {};
        }
        changes_ = CoreConversationChanges{changes.full == 1, changes.copiedItems,
                                           changes.reusedItems, changes.copiedTextBytes};
        return snapshot;
    });
}

CoreConversationSnapshot CoreConversationProjection::advance(std::span<const pelko_event> events,
                                                             const async::TaskContext& context) {
    // If an event is refused, the exception leaves before a snapshot is taken, and published_
    // still shows the state before the call.
    apply(events, context);
    return snapshot(context);
}

Bytes CoreConversationProjection::checkpoint() {
    std::size_t length = 0;
    // The first call has no buffer and only measures. PELKO_OUTPUT_TOO_SMALL is the expected
    // answer to that, so it is not treated as an error.
    const pelko_status measured = pelko_projection_checkpoint(handle(), nullptr, 0, &length);
    if (measured != PELKO_OK && measured != PELKO_OUTPUT_TOO_SMALL)
        check(measured);
    Bytes bytes(length);
    std::size_t written = 0;
    check(pelko_projection_checkpoint(handle(), bytes.data(), bytes.size(), &written));
    // Cuts the buffer to what the second call reports as written.
    bytes.resize(written);
    return bytes;
}

bool CoreConversationProjection::restore(ByteView checkpoint, const CoreSessionTarget& target,
                                         std::uint64_t cursor) {
    const pelko_target native = target.native();
    const pelko_status status =
        pelko_projection_restore(handle(), &native, cursor, checkpoint.data(), checkpoint.size());
    // These mean that the checkpoint cannot be used, which the caller answers with begin(), so
    // they are returned instead of thrown. published_ and revision_ stay as they were.
    if (status == PELKO_MALFORMED || status == PELKO_CHANGED ||
        status == PELKO_UNSUPPORTED_VERSION) {
        return false;
    }
    check(status);
    // The earlier snapshot does not describe the restored state, so nothing from it may be reused.
    published_.reset();
    revision_ = {};
    return true;
}

} // namespace pelko
