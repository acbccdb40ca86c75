/*
 * Keeps a native replica block in step with durable storage, running its operations as bodies or
 * turns on the actor's strand. A save plans its frames in the block under one token, parks the
 * resulting page in `pending_`, awaits the storage and lets `settle` commit or discard the plan.
 * Since other work can run while the storage is awaited, `loading_` and `pending_` make mutations
 * refuse in the meantime. `targets_` mirrors the block's bindings, so `rebuild` can bind a new
 * block from saved cursors. `needsRecovery_` stays set from the start of a rebuild until one
 * completes.
 */
#include "core-client/replica/core_replica_actor.h"

#include "core/diagnostics/core_timing_call.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/errors/sync_error.h"

#include <bit>
#include <pelko/replica.h>

namespace pelko {

using async::Awaitable;
using storage::CoreCursorChange;
using storage::CoreReplicaPage;
using storage::CoreStorageOutcome;
using Stage = runtime_timing::Stage;
using Kind = CoreWorkCounters::Kind;

namespace {

[[noreturn]] void fail(CoreSyncErrorCase errorCase) {
    throw CoreSyncError(errorCase);
}

// A block with nothing bound yet, used at construction and by each rebuild. Throws if the native
// initialisation fails, so a caller never gets a half-made block.
std::unique_ptr<CoreStorage> freshBlock() {
    auto block = std::make_unique<CoreStorage>(CoreStorage::Kind::replica);
    CoreSyncError::check(
        block->initialize([](void* b, std::size_t n) { return pelko_replica_init(b, n); }));
    return block;
}

// Null when no collector is current, which is what switches the counting in `prepare` off.
CoreWorkCounters* workOf(const async::TaskContext& context) {
    return context.collector ? &context.collector->work() : nullptr;
}

} // namespace

CoreReplicaActor::CoreReplicaActor(const async::asio::any_io_executor& executor,
                                   std::shared_ptr<CoreReplicaStorage> storage)
    : Actor(executor), storage_(std::move(storage)), handle_(freshBlock()) {}

std::shared_ptr<CoreReplicaActor>
CoreReplicaActor::make(const async::asio::any_io_executor& executor,
                       std::shared_ptr<CoreReplicaStorage> storage) {
    return std::shared_ptr<CoreReplicaActor>(new CoreReplicaActor(executor, std::move(storage)));
}

// Busy is tested first, so during a rebuild, when `loading_` and `needsRecovery_` are both set,
// callers see busy rather than recoveryRequired.
void CoreReplicaActor::refuseMutation() const {
    if (loading_ || pending_)
        fail(CoreSyncErrorCase::busy);
    if (needsRecovery_)
        fail(CoreSyncErrorCase::recoveryRequired);
}

Awaitable<void> CoreReplicaActor::track(CoreSessionTarget target) {
    auto body = [this, &target]() -> Awaitable<void> {
        refuseMutation();
        std::uint64_t saved = 0;
        {
            // Awaiting the storage lets other turns run, and the flag makes mutations among them
            // refuse. The scope ends before the bind, which finishes without suspending.
            Loading loading(*this);
            saved = co_await storage_->cursor(target);
        }
        const pelko_target native = target.native();
        CoreSyncError::check(handle_->withBlock(
            [&](void* block, std::size_t) { return pelko_replica_bind(block, &native, saved); }));
        // Recorded only once the bind has succeeded, because a rebuild binds exactly the targets
        // in this set.
        targets_.insert(target);
    };
    co_await hop(body);
}

Awaitable<void> CoreReplicaActor::untrack(CoreSessionTarget target) {
    co_await turn([target](CoreReplicaActor& self) {
        self.refuseMutation();
        const pelko_target native = target.native();
        CoreSyncError::check(self.handle_->withBlock(
            [&](void* block, std::size_t) { return pelko_replica_unbind(block, &native); }));
        // Reached only after a successful unbind; a refused one leaves the target in the set and
        // so in later rebuilds.
        self.targets_.erase(target);
    });
}

Awaitable<bool> CoreReplicaActor::requiresRecovery() {
    // Also true while an ordinary save awaits its storage, since the page is already pending by
    // then.
    co_return co_await turn(
        [](CoreReplicaActor& self) { return self.pending_.has_value() || self.needsRecovery_; });
}

Awaitable<std::uint64_t> CoreReplicaActor::cursor(CoreSessionTarget target) {
    co_return co_await turn(
        [target](CoreReplicaActor& self) { return self.committedCursor(target); });
}

// The null token asks for the committed cursor; `cursorChanges` passes a plan's token to read the
// planned one.
std::uint64_t CoreReplicaActor::committedCursor(const CoreSessionTarget& target) {
    const pelko_target native = target.native();
    std::uint64_t value = 0;
    CoreSyncError::check(handle_->withBlock([&](void* block, std::size_t) {
        return pelko_replica_cursor(block, &native, nullptr, &value);
    }));
    return value;
}

// Decodes the batch, has the block plan it and returns only the events the block accepted. With
// `extending` false the call opens a plan and fills `token`; with it true the batch joins the plan
// `token` already names. Nothing is committed here.
CoreReplicaActor::Events CoreReplicaActor::prepare(ByteView batch, const CoreIdentity& host,
                                                   bool extending, pelko_plan_token& token,
                                                   const async::TaskContext& context) {
    CoreWorkCounters* work = workOf(context);
    if (work)
        work->record(Kind::replicaInputBytes, batch.size());
    Events events = CoreTimingSpan::measureReplicaCall(context, Stage::replicaDecode,
                                                       [&] { return decodeEvents(batch); });
    if (work)
        work->record(Kind::replicaEvents, events.size());

    // Bit i answers for event i of the batch: for three events, a mask of binary 101 keeps events
    // 0 and 2 and drops event 1.
    std::uint32_t mask = 0;
    CoreTimingSpan::measureReplicaCall(context, Stage::replicaPrepare, [&] {
        pelko_replica_work counted{};
        const pelko_status status = handle_->withBlock([&](void* block, std::size_t) {
            if (extending)
                return pelko_replica_extend(block, host.bytes.data(), batch.data(), batch.size(),
                                            &mask, &token, work ? &counted : nullptr);
            if (work)
                return pelko_replica_prepare_observed(block, host.bytes.data(), batch.data(),
                                                      batch.size(), &mask, &token, &counted);
            return pelko_replica_prepare(block, host.bytes.data(), batch.data(), batch.size(),
                                         &mask, &token);
        });
        // Must come before the check, which throws on a failed status; a refused batch adds no
        // comparisons.
        if (work && status == PELKO_OK)
            work->record(Kind::replicaComparisons, counted.comparisons);
        CoreSyncError::check(status);
    });
    if (work)
        work->record(Kind::replicaAcceptedEvents, static_cast<std::uint64_t>(std::popcount(mask)));

    Events accepted;
    accepted.reserve(static_cast<std::size_t>(std::popcount(mask)));
    // The bound of 32 matches the mask's width, as shifting a 32-bit value by 32 or more is
    // undefined.
    for (std::size_t i = 0; i < events.size() && i < 32; ++i) {
        if (mask & (1u << i))
            accepted.push_back(std::move(events[i]));
    }
    return accepted;
}

// Gives one change per distinct target, in order of first appearance, from its committed cursor to
// the one planned under `token`. Events for targets A, B, A yield two changes, and A's already
// covers both of its events because the plan's cursor is read after all frames were planned.
std::vector<CoreCursorChange> CoreReplicaActor::cursorChanges(const Events& events,
                                                              const pelko_plan_token& token) {
    std::vector<CoreCursorChange> changes;
    for (const auto& event : events) {
        bool seen = false;
        for (const auto& change : changes)
            seen = seen || change.target == event.target;
        if (seen)
            continue;
        const pelko_target native = event.target.native();
        std::uint64_t next = 0;
        CoreSyncError::check(handle_->withBlock([&](void* block, std::size_t) {
            return pelko_replica_cursor(block, &native, &token, &next);
        }));
        changes.push_back({event.target, committedCursor(event.target), next});
    }
    return changes;
}

// Performs the same storage call either way; the timing wrapper is used only when there is a
// collector to report to.
Awaitable<CoreStorageOutcome> CoreReplicaActor::persist(const CoreReplicaPage& page,
                                                        const async::TaskContext& context) {
    if (!context.collector)
        co_return co_await storage_->persist(page);
    co_return co_await CoreTimingCall::submit(runtime_timing::Boundary::persist,
                                              storage_->persist(page));
}

// Plans all frames, then writes them as one page. A group is returned only if the storage
// committed, since `settle` throws on other outcomes.
Awaitable<CoreReplicaGroup> CoreReplicaActor::save(std::vector<Bytes> frames, CoreIdentity host) {
    auto body = [this, &frames, &host]() -> Awaitable<CoreReplicaGroup> {
        refuseMutation();
        if (frames.empty())
            fail(CoreSyncErrorCase::invalidBatch);
        const async::TaskContextPtr context = co_await async::currentContext();

        pelko_plan_token token{};
        // Shared by all the frames: the first call to `prepare` fills it and the later ones extend
        // the same plan.
        Events accepted;
        std::exception_ptr rejection;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            try {
                Events events = prepare(ByteView(frames[i]), host, i > 0, token, *context);
                accepted.insert(accepted.end(), std::make_move_iterator(events.begin()),
                                std::make_move_iterator(events.end()));
            } catch (...) {
                if (i == 0)
                    throw; // no plan was opened
                // Frames planned so far are still saved. If the second of three is refused, the
                // first is written, the third is not tried, and the error travels in the group.
                rejection = std::current_exception();
                break;
            }
        }

        auto page = std::make_shared<CoreReplicaPage>();
        try {
            page->cursors = cursorChanges(accepted, token);
        } catch (...) {
            // No page is pending yet, so `settle` and recovery would not know of this plan; it has
            // to be dropped here.
            handle_->withBlock(
                [&](void* block, std::size_t) { return pelko_replica_discard(block, &token); });
            throw;
        }
        page->events = std::move(accepted);
        // Set before the storage is awaited, so that a persist that throws still leaves the page
        // and its token to be settled.
        pending_ = Pending{page, token};
        Loading loading(*this);
        // A persist that throws leaves the page pending: whether it was written is for
        // reconciliation to find out.
        const CoreStorageOutcome outcome = co_await persist(*page, *context);
        Events saved = co_await settle(outcome, *context);
        co_return CoreReplicaGroup{std::move(saved), rejection};
    };
    co_return co_await hop(body);
}

Awaitable<CoreReplicaActor::Events> CoreReplicaActor::apply(Bytes batch, CoreIdentity host) {
    std::vector<Bytes> frames;
    frames.push_back(std::move(batch));
    // The group's rejection needs no check: with a single frame, a refusal is thrown by `save`
    // itself.
    CoreReplicaGroup group = co_await save(std::move(frames), host);
    co_return std::move(group.events);
}

// Ends the pending page according to `outcome`. Committed returns its events, rolled back and
// conflict drop the plan and throw, and uncertain throws with the page still pending. Callers hold
// `loading_`, which the possible rebuild relies on.
Awaitable<CoreReplicaActor::Events> CoreReplicaActor::settle(CoreStorageOutcome outcome,
                                                             const async::TaskContext& context) {
    assertOnStrand();
    if (!pending_)
        fail(CoreSyncErrorCase::stalePlan);
    const pelko_plan_token token = pending_->token;
    switch (outcome) {
    case CoreStorageOutcome::committed: {
        const pelko_status status =
            CoreTimingSpan::measureReplicaCall(context, Stage::replicaCommit, [&] {
                return handle_->withBlock(
                    [&](void* block, std::size_t) { return pelko_replica_commit(block, &token); });
            });
        // Nothing reads the page once it is settled, so its events are handed on, not copied.
        Events events = std::move(pending_->page->events);
        pending_.reset();
        // The page is already durable, so a failed native commit does not fail the save; the block
        // is rebuilt from the saved cursors instead.
        if (status != PELKO_OK)
            co_await rebuild();
        co_return events;
    }
    case CoreStorageOutcome::uncertain:
        // Thrown before any reset, so `reconcilePending` or `recover` can ask about the same page
        // again.
        fail(CoreSyncErrorCase::storageUncertain);
    case CoreStorageOutcome::rolledBack:
    case CoreStorageOutcome::conflict:
        break;
    }
    const pelko_status status = handle_->withBlock(
        [&](void* block, std::size_t) { return pelko_replica_discard(block, &token); });
    pending_.reset();
    // A conflict rebuilds even after a clean discard, to take the cursors afresh from the storage.
    // A plain rollback keeps the block unless the discard failed.
    if (outcome == CoreStorageOutcome::conflict || status != PELKO_OK)
        co_await rebuild();
    fail(outcome == CoreStorageOutcome::conflict ? CoreSyncErrorCase::storageConflict
                                                 : CoreSyncErrorCase::storageRolledBack);
}

// Does not use `refuseMutation`, which would refuse for the very page this has to settle. A page
// found rolled back ends in an exception, yet is no longer pending afterwards.
Awaitable<CoreReplicaActor::Events> CoreReplicaActor::reconcilePending() {
    auto body = [this]() -> Awaitable<Events> {
        if (loading_)
            fail(CoreSyncErrorCase::busy);
        if (!pending_)
            fail(CoreSyncErrorCase::stalePlan);
        const async::TaskContextPtr context = co_await async::currentContext();
        const auto page = pending_->page;
        Loading loading(*this);
        const CoreStorageOutcome outcome = co_await storage_->reconcile(*page);
        Events saved = co_await settle(outcome, *context);
        co_return saved;
    };
    co_return co_await hop(body);
}

Awaitable<void> CoreReplicaActor::recover() {
    (void)co_await recoverSaved();
}

Awaitable<CoreReplicaActor::Events> CoreReplicaActor::recoverSaved() {
    auto body = [this]() -> Awaitable<Events> {
        if (loading_)
            fail(CoreSyncErrorCase::busy);
        Loading loading(*this);
        Events saved;
        if (pending_) {
            const auto page = pending_->page;
            const CoreStorageOutcome outcome = co_await storage_->reconcile(*page);
            // Leaves the page pending and the block untouched, so a later recovery can repeat the
            // question.
            if (outcome == CoreStorageOutcome::uncertain)
                fail(CoreSyncErrorCase::storageUncertain);
            if (outcome == CoreStorageOutcome::committed)
                saved = std::move(page->events);
            // The plan is left open: the rebuild replaces the whole block.
            pending_.reset();
        }
        // If this throws, the page is already gone but `needsRecovery_` stays set, so saves are
        // refused until a recovery completes.
        co_await rebuild();
        co_return saved;
    };
    co_return co_await hop(body);
}

// Fills a new block beside the old one, which goes on answering `cursor` while the storage is
// read.
Awaitable<void> CoreReplicaActor::rebuild() {
    assertOnStrand();
    // Raised before anything that can throw, so a failure at any later step leaves the replica
    // marked.
    needsRecovery_ = true;
    std::unique_ptr<CoreStorage> fresh = freshBlock();
    // The callers hold `loading_`, so the targets cannot change while the storage is read.
    const auto targets = targets_;
    for (const auto& target : targets) {
        const std::uint64_t saved = co_await storage_->cursor(target);
        const pelko_target native = target.native();
        CoreSyncError::check(fresh->withBlock(
            [&](void* block, std::size_t) { return pelko_replica_bind(block, &native, saved); }));
    }
    // The swap happens only after every target is bound, and nothing suspends between it and
    // clearing the flag.
    handle_ = std::move(fresh);
    needsRecovery_ = false;
}

} // namespace pelko
