/*
 * Keeps a session's projection, terminal text and flags in step with its events, and saves and
 * restores them as checkpoints. Live events pass from apply through applyInTurn and applyCounted
 * into the shared reconcile step, and buildUpdate turns the result into what the viewer sees.
 * Short synchronous work runs as a turn; work that waits for the database hops to the strand,
 * where other operations can run during a wait, so it checks valid_ and initialized_ again
 * afterwards. checkpointed_ links the two sides: applying events compares the cursor with it to
 * ask for a checkpoint, and a restore or a finished write moves it.
 */
#include "core-client/conversation/core_conversation_state.h"

#include "core-client/conversation/core_conversation_reconcile.h"
#include "core-client/sessions/core_session_error.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_replica_values.h"
#include "core-storage/replica/checkpoint_operations.h"
#include "core-storage/replica/replica_operations.h"
#include "core/async/cancellation.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/pelko_log.h"

#include <cstring>
#include <exception>

namespace pelko {

using storage::CoreSessionEvent;

namespace {

// The update without its snapshot's items, turns and pending items, which the projection keeps.
CoreConversationUpdate shellOf(const CoreConversationUpdate& update) {
    CoreConversationUpdate shell;
    shell.snapshot.target = update.snapshot.target;
    shell.snapshot.cursor = update.snapshot.cursor;
    shell.snapshot.truncated = update.snapshot.truncated;
    shell.snapshot.hasPartialRecord = update.snapshot.hasPartialRecord;
    shell.terminalText = update.terminalText;
    shell.hasEarlierHistory = update.hasEarlierHistory;
    shell.terminalBytes = update.terminalBytes;
    return shell;
}

} // namespace

// Adds the data first and then cuts from the front, so the buffer briefly exceeds the limit. With
// a limit of 10, 8 bytes held and 5 added, the oldest 3 of 13 go and the result is true; reaching
// exactly 10 cuts nothing. The cut counts bytes and may fall inside a character or an escape
// sequence.
bool coreAppendTerminal(Bytes& terminal, ByteView data, std::size_t limit) {
    terminal.insert(terminal.end(), data.begin(), data.end());
    if (terminal.size() <= limit)
        return false;
    terminal.erase(terminal.begin(), terminal.end() - static_cast<std::ptrdiff_t>(limit));
    return true;
}

void CoreConversationState::applyEvents(CoreConversationProjection& projection,
                                        std::span<const CoreSessionEvent> events,
                                        const async::TaskContext& context) {
    // The records borrow the events' data instead of copying it, so the events must stay alive and
    // unchanged until apply returns.
    std::vector<pelko_event> records;
    records.reserve(events.size());
    for (const CoreSessionEvent& event : events) {
        pelko_event record{};
        record.target = event.target.native();
        record.sequence = event.sequence;
        std::memcpy(record.message, event.message.bytes.data(), sizeof record.message);
        record.kind = event.kind;
        record.data = event.data.empty() ? nullptr : event.data.data();
        record.length = static_cast<std::ptrdiff_t>(event.data.size());
        records.push_back(record);
    }
    projection.apply(records, context);
}

std::shared_ptr<CoreConversationState>
CoreConversationState::make(const boost::asio::any_io_executor& executor, CoreSessionTarget target,
                            std::shared_ptr<storage::CoreConversationDatabase> database,
                            std::shared_ptr<async::Clock> clock, Advance advance) {
    // The constructor is private, which rules out make_shared here. The state has to be owned by a
    // shared_ptr, because the checkpoint code calls weak_from_this and shared_from_this.
    return std::shared_ptr<CoreConversationState>(new CoreConversationState(
        executor, target, std::move(database), std::move(clock), std::move(advance)));
}

CoreConversationState::CoreConversationState(
    const boost::asio::any_io_executor& executor, CoreSessionTarget target,
    std::shared_ptr<storage::CoreConversationDatabase> database,
    std::shared_ptr<async::Clock> clock, Advance advance)
    : Actor(executor), target_(target), database_(std::move(database)), clock_(std::move(clock)),
      advance_(std::move(advance)), checkpointDeadline_(clock_->now()) {}

CoreConversationState::~CoreConversationState() {
    // The timer holds the state weakly and would notice its end at the next wake; cancelling
    // spares it the rest of the sleep.
    idleCheckpoint_.cancel();
}

// If creation throws, projection_ stays empty and the next call tries again. There is no lock
// here, so callers must already be in turn or on the strand.
CoreConversationProjection& CoreConversationState::projection() {
    if (!projection_) {
        projection_ =
            std::make_unique<CoreConversationProjection>(kProjectionMemory, kProjectionRecords);
    }
    return *projection_;
}

void CoreConversationState::checkValid() const {
    if (!valid_)
        throw CoreSessionError(CoreSessionError::Case::unavailable);
}

CoreConversationUpdate CoreConversationState::buildUpdate(const async::TaskContext& context) {
    auto update =
        CoreConversationUpdate::make(projection().snapshot(context), terminal_, omittedHistory_);
    // Read after the snapshot above, so that the counters take in the copying and reuse of that
    // snapshot.
    const CoreConversationChanges& changes = projection().changes();
    counters_.snapshotVisits += changes.copiedItems;
    counters_.reusedItems += changes.reusedItems;
    counters_.copiedTextBytes += changes.copiedTextBytes;
    return update;
}

// Counts what the projection accepted, not what was passed in, by comparing its cursor before and
// after. With the cursor at 10 and events 11, 12 and 13, a failure that leaves it at 12 counts two
// events and then throws.
void CoreConversationState::applyCounted(std::span<const CoreSessionEvent> events,
                                         const async::TaskContext& context) {
    CoreTimingSpan::measure(context, runtime_timing::Stage::feedApply, [&] {
        const std::uint64_t before = projection().status();
        std::exception_ptr reconcileError;
        try {
            coreReconcileEvents(
                CoreConversationRun{projection(), terminal_, omittedHistory_, target_, advance_},
                events, context);
        } catch (...) {
            reconcileError = std::current_exception();
        }
        std::uint64_t after = 0;
        try {
            after = projection().status();
        } catch (...) {
            // Without a cursor nobody can tell which events went in, so the projection and the
            // terminal text may disagree from here on and the state is given up.
            valid_ = false;
            pelko_log::logFailure(pelko_log::storage(), "Read accepted conversation progress",
                                  std::current_exception());
            std::rethrow_exception(reconcileError ? reconcileError : std::current_exception());
        }
        for (const CoreSessionEvent& event : events) {
            if (event.sequence > before && event.sequence <= after)
                ++counters_.appliedEvents;
        }
        if (reconcileError)
            std::rethrow_exception(reconcileError);
    });
}

// Takes just the run that directly continues the cursor and belongs to this target. With the
// cursor at 10 and events 9, 10, 11, 12 and 14, it applies 11 and 12 and drops 14; had 11 been
// absent, it would apply nothing. A gap therefore does not restart the projection on this path,
// and the caller learns from the returned cursor how far it got.
CoreConversationUpdate CoreConversationState::applyInTurn(std::span<const CoreSessionEvent> events,
                                                          const async::TaskContext& context) {
    const std::uint64_t cursor = projection().status();
    std::size_t first = 0;
    while (first < events.size() && events[first].sequence <= cursor)
        ++first;
    if (first < events.size() && events[first].sequence == cursor + 1 &&
        events[first].target == target_) {
        std::size_t end = first + 1;
        while (end < events.size() && events[end].sequence == events[end - 1].sequence + 1 &&
               events[end].target == target_) {
            ++end;
        }
        applyCounted(events.subspan(first, end - first), context);
    }
    const std::uint64_t now = projection().status();
    const std::optional<CoreConversationSnapshot>& shown = projection().published();
    // When nothing changed since the last update, the kept shell is joined with the projection's
    // own snapshot instead of building a new one. The cursor has to be compared as well as the
    // terminal size, since a full terminal keeps its size while its content moves on.
    if (published_ && shown && shown->cursor == now && published_->snapshot.cursor == now &&
        published_->hasEarlierHistory == omittedHistory_ &&
        published_->terminalBytes == static_cast<std::int64_t>(terminal_.size())) {
        CoreConversationUpdate again = *published_;
        again.snapshot = *shown;
        return again;
    }
    CoreConversationUpdate update = buildUpdate(context);
    published_ = shellOf(update);
    // With the last checkpoint at 300, the first update to reach 556 asks for a new one. Further
    // updates past that mark push the deadline back until a checkpoint is written.
    if (now >= checkpointed_ + kCheckpointEvents)
        scheduleCheckpoint();
    return update;
}

async::Awaitable<CoreConversationUpdate> CoreConversationState::currentUpdate() {
    // Leaves published_ and the checkpoint deadline as they are, unlike apply.
    return turn([](CoreConversationState& s) { return s.buildUpdate(*s.turnContext()); });
}

async::Awaitable<CoreConversationUpdate> CoreConversationState::apply(Events events) {
    auto body = [events = std::move(events)](CoreConversationState& s) {
        return s.applyInTurn(events, *s.turnContext());
    };
    return turn(body);
}

async::Awaitable<CoreConversationStatistics> CoreConversationState::statistics() {
    return turn([](CoreConversationState& s) { return s.counters_; });
}

async::Awaitable<std::optional<CoreConversationAnchor>> CoreConversationState::anchor() {
    return turn([](CoreConversationState& s) {
        s.checkValid();
        return s.anchor_;
    });
}

async::Awaitable<void> CoreConversationState::setAnchor(std::optional<CoreConversationAnchor> a) {
    auto body = [a = std::move(a)](CoreConversationState& s) {
        s.checkValid();
        s.anchor_ = a;
    };
    return turn(body);
}

async::Awaitable<bool> CoreConversationState::checkpointScheduled() {
    return turn([](CoreConversationState& s) {
        // Turns false as soon as the timer starts its write, because it clears the handle first.
        return s.idleCheckpoint_.valid() && !s.idleCheckpoint_.isDone();
    });
}

async::Awaitable<bool> CoreConversationState::initialized() {
    return turn([](CoreConversationState& s) { return s.initialized_; });
}

async::Awaitable<bool> CoreConversationState::valid() {
    return turn([](CoreConversationState& s) { return s.valid_; });
}

async::Awaitable<void> CoreConversationState::runInTurn(std::function<void()> body) {
    auto inTurn = [body = std::move(body)](CoreConversationState&) { body(); };
    return turn(inTurn);
}

// ---- Checkpoints -------------------------------------------------------------------------------

async::Awaitable<bool> CoreConversationState::restoreCheckpoint() {
    return hop([this]() { return restoreOnStrand(); });
}

// True means restored and level with the saved events. False does not mean that nothing was
// restored: a checkpoint at 300 with the replica at 340 is taken over and sets initialized_, yet
// gives false because 40 saved events are still to be read. A failed lookup, a missing or refused
// checkpoint and a state already in use give false too.
async::Awaitable<bool> CoreConversationState::restoreOnStrand(TailPage* tail) {
    const CoreSessionTarget target = target_;
    std::optional<storage::CoreProjectionCheckpointRead> read;
    try {
        read = co_await database_->run([target, tail](storage::CoreConversationDatabase& d) {
            // The lookup and the newest page share one read transaction and its schema check.
            return d.readInScope([&] {
                storage::CoreProjectionCheckpointRead found =
                    storage::checkpoints::projectionCheckpoint(d, target);
                // The page serves a first view without a checkpoint, so it is not read when one
                // was found. Its error is kept apart, so that a bad page does not pass for a
                // failed lookup. The caller's TailPage is written from the database's run and must
                // outlive it.
                if (tail != nullptr && !found.checkpoint) {
                    try {
                        tail->page = d.timedBoundary(runtime_timing::Boundary::events, [&] {
                            return storage::replica::readLatestSavedPage(d, target, tail->limit);
                        });
                    } catch (...) {
                        tail->error = std::current_exception();
                    }
                }
                return found;
            });
        });
    } catch (...) {
        pelko_log::logFailure(pelko_log::storage(), "Read saved conversation checkpoint",
                              std::current_exception());
        co_return false;
    }
    // Tested after the read, because the state may have been initialised or retired while it
    // waited; restoring then would overwrite newer content.
    if (!read->checkpoint || initialized_ || !valid_)
        co_return false;
    const storage::CoreProjectionCheckpoint& saved = *read->checkpoint;
    // Made outside the restore's failure handling: failing to make it refuses no checkpoint.
    CoreConversationProjection& own = projection();
    bool restored = false;
    try {
        restored = own.restore(saved.checkpoint, target_, read->replicaCursor);
    } catch (...) {
        pelko_log::logFailure(pelko_log::storage(), "Restore saved conversation checkpoint",
                              std::current_exception());
    }
    if (restored) {
        terminal_ = saved.terminal;
        omittedHistory_ = saved.omittedHistory;
        // Counting starts from the restored cursor, so the same checkpoint is not written again
        // and the next is due 256 events later.
        checkpointed_ = projection().status();
        initialized_ = true;
        ++counters_.restores;
        co_return checkpointed_ == read->replicaCursor;
    }
    // Reached when the restore returned false or threw. The record is removed so that the next
    // open does not fail on it again; if that fails too, it is just logged.
    try {
        co_await database_->run([target](storage::CoreConversationDatabase& d) {
            storage::checkpoints::deleteProjectionCheckpoint(d, target);
        });
    } catch (...) {
        pelko_log::logFailure(pelko_log::storage(), "Discard refused conversation checkpoint",
                              std::current_exception());
    }
    co_return false;
}

// Clears the handle as well, so that a later scheduleCheckpoint starts a new timer.
void CoreConversationState::cancelIdleCheckpoint() {
    idleCheckpoint_.cancel();
    idleCheckpoint_ = {};
}

// Moves the deadline and leaves a waiting timer alone, which finds the new deadline when it wakes.
// Asked at 0 s and again at 1.5 s, the timer wakes at 2 s, sees 3.5 s, sleeps again and writes
// then.
void CoreConversationState::scheduleCheckpoint() {
    checkpointDeadline_ = clock_->now() + kCheckpointDelay;
    if (idleCheckpoint_.valid() && !idleCheckpoint_.isDone())
        return;
    auto timer = [weak = weak_from_this(), clock = clock_] { return idleTimer(weak, clock); };
    idleCheckpoint_ = async::spawnTask(strand(), async::emptyContext(), timer);
}

// Holds the state only while it looks at it, so a dropped state ends its timer.
async::Awaitable<void> CoreConversationState::idleTimer(std::weak_ptr<CoreConversationState> weak,
                                                        std::shared_ptr<async::Clock> clock) {
    auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    while (true) {
        async::Clock::TimePoint deadline;
        {
            auto self = weak.lock();
            if (!self || async::cancellationRequested(cancellation))
                co_return;
            deadline = self->checkpointDeadline_;
        }
        try {
            co_await clock->sleepUntil(deadline);
        } catch (...) {
            // A sleep that fails for a reason other than cancellation is treated as finished, so
            // an unchanged deadline then leads to the write at once.
            if (async::cancellationRequested(cancellation) ||
                async::isCancellation(std::current_exception())) {
                co_return;
            }
        }
        auto self = weak.lock();
        if (!self || async::cancellationRequested(cancellation))
            co_return;
        if (self->checkpointDeadline_ == deadline) {
            // Must come before the checkpoint call, which begins by cancelling the idle timer:
            // with the handle still set, this task would cancel itself.
            self->idleCheckpoint_ = {};
            co_await self->checkpointNowOnStrand();
            co_return;
        }
    }
}

async::Awaitable<void> CoreConversationState::checkpointNow() {
    return hop([this]() { return checkpointNowOnStrand(); });
}

// Lets one write run at a time. It loops because another caller may have started a new write
// during the wait, and it waits on a copy of the handle because the member can be replaced
// meanwhile.
async::Awaitable<void> CoreConversationState::checkpointNowOnStrand() {
    cancelIdleCheckpoint();
    while (checkpointWrite_.valid() && !checkpointWrite_.isDone()) {
        auto running = checkpointWrite_;
        co_await running.ended();
    }
    checkpointWrite_ = {};
    if (!valid_ || !initialized_)
        co_return;
    std::uint64_t cursor = 0;
    try {
        cursor = projection().status();
    } catch (...) {
        // A projection that cannot tell its cursor has nothing to checkpoint; the next write tries
        // again.
        co_return;
    }
    // Nothing new since the last checkpoint, so no task is started.
    if (cursor <= checkpointed_)
        co_return;
    // The task owns the state, which keeps it alive until the write has ended even if the caller
    // lets go.
    auto write = [self = shared_from_this()] { return self->writeCheckpoint(); };
    checkpointWrite_ = co_await async::spawnTask(strand(), write);
    auto running = checkpointWrite_;
    co_await running.ended();
}

async::Awaitable<std::optional<std::uint64_t>> CoreConversationState::savedCursor() {
    try {
        // A session with nothing saved reads as 0, which is kept distinct from a failed read: in
        // rewindIfAhead, 0 rewinds whatever is shown, while no value leaves it alone.
        co_return (co_await storage::replica::cursor(*database_, target_)).value_or(0);
    } catch (...) {
        pelko_log::logFailure(pelko_log::storage(), "Read saved conversation cursor",
                              std::current_exception());
    }
    co_return std::nullopt;
}

async::Awaitable<void> CoreConversationState::writeCheckpoint() {
    const std::optional<std::uint64_t> read = co_await savedCursor();
    if (!read || !valid_ || !initialized_)
        co_return;
    const std::uint64_t saved = *read;
    storage::CoreProjectionCheckpoint record;
    try {
        // From here to the finished record nothing waits, so the cursor, projection bytes,
        // terminal text and history flag describe the same moment. With the cursor at 560, a saved
        // cursor of 550 skips the write and one of 600 allows it.
        const std::uint64_t cursor = projection().status();
        // Events the database has not saved are never covered by a checkpoint.
        if (checkpointed_ >= cursor || saved < cursor)
            co_return;
        record = storage::CoreProjectionCheckpoint{target_, cursor, projection().checkpoint(),
                                                   omittedHistory_, terminal_};
    } catch (...) {
        pelko_log::logFailure(pelko_log::storage(), "Checkpoint saved conversation",
                              std::current_exception());
        co_return;
    }
    try {
        co_await database_->run([&record](storage::CoreConversationDatabase& d) {
            return storage::checkpoints::saveProjectionCheckpoint(d, record);
        });
    } catch (...) {
        pelko_log::logFailure(pelko_log::storage(), "Save conversation checkpoint",
                              std::current_exception());
        co_return;
    }
    // Moves after a successful save, so a failed one is tried again by the next checkpoint. The
    // maximum keeps a value that rose during the save from going back.
    checkpointed_ = std::max(checkpointed_, record.cursor);
}

// Empties the state when it shows events the database does not have. Saved 40 and shown 55 rewinds
// to 0; saved 60 and shown 55 changes nothing. Clearing initialized_ lets a checkpoint be restored
// again.
async::Awaitable<void> CoreConversationState::rewindIfAhead() {
    return hop([this]() -> async::Awaitable<void> {
        if (!valid_ || !initialized_)
            co_return;
        const std::optional<std::uint64_t> read = co_await savedCursor();
        if (!read || !valid_ || !initialized_)
            co_return;
        const std::uint64_t saved = *read;
        std::uint64_t shown = 0;
        try {
            shown = projection().status();
        } catch (...) {
            // An unreadable cursor is made to look ahead of the saved one, which forces the
            // rewind.
            shown = saved + 1;
        }
        if (saved >= shown)
            co_return;
        try {
            // Comes before the other resets: if the projection cannot restart, the state is marked
            // invalid and the rest is not passed off as a clean start.
            projection().begin(target_, 0);
        } catch (...) {
            valid_ = false;
            pelko_log::logFailure(pelko_log::storage(), "Rewind shown conversation",
                                  std::current_exception());
            co_return;
        }
        cancelIdleCheckpoint();
        initialized_ = false;
        published_.reset();
        terminal_.clear();
        omittedHistory_ = false;
    });
}

// Checkpoint work waiting on the strand sees valid_ false when it resumes and stops, but a save
// already handed to the database is not recalled.
async::Awaitable<void> CoreConversationState::retire() {
    return turn([](CoreConversationState& s) {
        s.cancelIdleCheckpoint();
        s.valid_ = false;
        s.anchor_.reset();
        s.terminal_.clear();
        s.published_.reset();
        // Does not go through projection(), which would create one just to empty it. It stands
        // last because it may throw, and by then the state is already invalid and cleared.
        if (s.projection_)
            s.projection_->begin(s.target_, 0);
    });
}

} // namespace pelko
