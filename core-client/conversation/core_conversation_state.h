#pragma once

// One session's conversation on the client: a projection fed with the session's events, the
// terminal output they carried, the last update handed out, the viewer's anchor, six work
// counters, and the session's projection checkpoint in the client database. It never talks to a
// host; it reads saved events, the saved cursor and checkpoints, and writes checkpoints.
//
//   auto state = CoreConversationState::make(executor, target, database, clock);
//   if (auto tail = co_await state->tail(256)) show(tail->update);      // quick first view
//   show(co_await state->catchUp({}, 0, true));                          // all saved events
//   show(co_await state->apply(received));                               // live events
//   co_await state->checkpointNow();                                     // before letting go
//
// Checkpoints are debounced: one is considered after 256 new events and written 2 seconds after
// the last event that asked for it, or at once on checkpointNow(). A checkpoint never covers
// events the database has not saved. A state that can no longer be trusted answers
// CoreSessionError(unavailable) and is never made valid again.

#include "core-client/conversation/core_conversation_update.h"
#include "core-storage/database/core_replica_values.h"
#include "core/async/actor.h"
#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/conversation/core_continuation_destination.h"
#include "core/conversation_projection/core_conversation_projection.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko {

struct CoreConversationStatistics {
    std::uint64_t replays = 0;
    std::uint64_t appliedEvents = 0;
    std::uint64_t snapshotVisits = 0;
    std::uint64_t reusedItems = 0;
    std::uint64_t copiedTextBytes = 0;
    std::uint64_t restores = 0;
    friend bool operator==(const CoreConversationStatistics&,
                           const CoreConversationStatistics&) = default;
};

struct CoreTailResult {
    CoreConversationUpdate update;
    // Made from the state's own projection at the saved cursor, rather than a preview of the
    // newest saved events.
    bool exact = false;
};

class CoreConversationState : public async::Actor<CoreConversationState> {
  public:
    using Events = std::vector<storage::CoreSessionEvent>;
    // Applies one run of events to a projection; may throw.
    using Advance =
        std::function<void(CoreConversationProjection&, std::span<const storage::CoreSessionEvent>,
                           const async::TaskContext&)>;

    static constexpr std::uint64_t kProjectionMemory = 16'777'216;
    static constexpr std::uint64_t kProjectionRecords = 256;
    static constexpr std::size_t kTerminalBytes = 262'144;
    static constexpr std::uint64_t kCheckpointEvents = 256;
    static constexpr async::Clock::Duration kCheckpointDelay = std::chrono::seconds(2);
    static constexpr std::uint64_t kPageEvents = 128;

    // The projection's events passed to it as they are.
    static void applyEvents(CoreConversationProjection& projection,
                            std::span<const storage::CoreSessionEvent> events,
                            const async::TaskContext& context);

    // The state makes its projection when it first needs one, so a cold state that only shows a
    // tail preview makes none; that use throws the projection's creation error.
    static std::shared_ptr<CoreConversationState>
    make(const boost::asio::any_io_executor& executor, CoreSessionTarget target,
         std::shared_ptr<storage::CoreConversationDatabase> database,
         std::shared_ptr<async::Clock> clock, Advance advance = &applyEvents);

    ~CoreConversationState();
    const CoreSessionTarget& target() const { return target_; }

    async::Awaitable<CoreConversationUpdate> currentUpdate();
    async::Awaitable<CoreConversationUpdate> apply(Events events);
    async::Awaitable<CoreConversationStatistics> statistics();
    async::Awaitable<std::optional<CoreConversationAnchor>> anchor();
    async::Awaitable<void> setAnchor(std::optional<CoreConversationAnchor> anchor);
    async::Awaitable<bool> restoreCheckpoint();
    async::Awaitable<void> checkpointNow();
    async::Awaitable<void> rewindIfAhead();
    async::Awaitable<void> retire();

    // None when nothing is saved or the state is already initialised.
    async::Awaitable<std::optional<CoreTailResult>> tail(std::uint64_t limit);
    async::Awaitable<CoreConversationUpdate> catchUp(Events events, std::uint64_t bound,
                                                     bool reread);

    // For tests: whether the idle checkpoint timer is waiting, and the state's flags.
    async::Awaitable<bool> checkpointScheduled();
    async::Awaitable<bool> initialized();
    async::Awaitable<bool> valid();
    // For tests: runs `body` in one turn; every operation asked for meanwhile waits behind it.
    async::Awaitable<void> runInTurn(std::function<void()> body);

  private:
    CoreConversationState(const boost::asio::any_io_executor& executor, CoreSessionTarget target,
                          std::shared_ptr<storage::CoreConversationDatabase> database,
                          std::shared_ptr<async::Clock> clock, Advance advance);

    // In turn or on the strand: the state's projection, made on first use.
    CoreConversationProjection& projection();
    // In turn.
    CoreConversationUpdate buildUpdate(const async::TaskContext& context);
    CoreConversationUpdate applyInTurn(std::span<const storage::CoreSessionEvent> events,
                                       const async::TaskContext& context);
    // Reconciles events into the state's own projection, counting what it accepted.
    void applyCounted(std::span<const storage::CoreSessionEvent> events,
                      const async::TaskContext& context);
    void scheduleCheckpoint();
    void cancelIdleCheckpoint();
    void checkValid() const;

    // The newest saved page of a cold tail read, read in the checkpoint lookup's database turn
    // when there is no checkpoint to restore; its read failure waits to be thrown where the
    // page is wanted.
    struct TailPage {
        std::uint64_t limit = 0;
        std::optional<storage::CoreSavedConversationPage> page;
        std::exception_ptr error;
    };

    // On the strand.
    async::Awaitable<bool> restoreOnStrand(TailPage* tail = nullptr);
    async::Awaitable<void> checkpointNowOnStrand();
    async::Awaitable<void> writeCheckpoint();
    // The saved cursor (0 when none); none, logged, when it cannot be read.
    async::Awaitable<std::optional<std::uint64_t>> savedCursor();
    static async::Awaitable<void> idleTimer(std::weak_ptr<CoreConversationState> weak,
                                            std::shared_ptr<async::Clock> clock);
    async::Awaitable<std::optional<CoreTailResult>> tailOnStrand(std::uint64_t limit);
    async::Awaitable<CoreConversationUpdate> catchUpOnStrand(Events events, std::uint64_t bound,
                                                             bool reread);
    async::Awaitable<void> readSavedPages(std::uint64_t cursor);

    CoreSessionTarget target_;
    std::shared_ptr<storage::CoreConversationDatabase> database_;
    std::shared_ptr<async::Clock> clock_;
    std::unique_ptr<CoreConversationProjection> projection_;
    Advance advance_;
    bool initialized_ = false;
    Bytes terminal_;
    bool omittedHistory_ = false;
    // The last update built, without the snapshot's contents: the projection keeps those for the
    // next snapshot to reuse, and one copy of them is enough.
    std::optional<CoreConversationUpdate> published_;
    bool valid_ = true;
    CoreConversationStatistics counters_;
    std::optional<CoreConversationAnchor> anchor_;
    std::uint64_t checkpointed_ = 0;
    async::TaskHandle<void> checkpointWrite_;
    async::TaskHandle<void> idleCheckpoint_;
    async::Clock::TimePoint checkpointDeadline_;
};

// Keeps the terminal output's newest bytes; true when it cut any.
bool coreAppendTerminal(Bytes& terminal, ByteView data, std::size_t limit);

} // namespace pelko
