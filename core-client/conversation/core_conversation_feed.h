#pragma once

// How a client follows the conversation of one agent session. The feed owns no projection: it
// mediates every access to a CoreConversationState (its own, or one a pool lends it under a
// lease), running each read as a tracked task that its release can cancel and wait for, and
// checking the feed's lifecycle and lease again after every wait.
//
//   auto feed = CoreConversationFeed::make(executor, session, std::chrono::milliseconds(16),
//                                          clock);
//   if (auto tail = co_await feed->readTail(256)) show(tail->update);   // quick first view
//   show(co_await feed->open());                 // caught up with the host, then refreshed
//   auto updates = feed->stream();               // first update at once, then live ones
//   while (auto next = co_await updates->next()) show(*next);
//   co_await feed->release(anchor);              // once: checkpoint, final counters, lease back
//
// Once released, everything that needs the state fails with CoreResidencyError retired, while
// statistics(), target() and eventPage() keep working and release() repeats its outcome. A
// state that can no longer be trusted answers CoreSessionError unavailable. Nothing the feed
// starts outlives its release: the reads in flight and the update producers are cancelled and
// waited for.

#include "core-client/conversation/core_conversation_pool.h"
#include "core-client/conversation/core_conversation_state.h"
#include "core-client/conversation/core_conversation_update.h"
#include "core/async/actor.h"
#include "core/async/async_stream.h"
#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/async/task_group.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/conversation/core_continuation_destination.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pelko {

class CoreSession;

class CoreConversationFeed : public async::Actor<CoreConversationFeed> {
  public:
    using UpdateStream = async::AsyncStream<CoreConversationUpdate>;
    // An operation on the state, run as a tracked read.
    using StateRead = std::function<async::Awaitable<std::optional<CoreConversationUpdate>>(
        std::shared_ptr<CoreConversationState>)>;

    // The interval the session controller's feeds publish at.
    static constexpr async::Clock::Duration kControllerInterval = std::chrono::milliseconds(16);
    // The capability a host offers event pages under.
    static constexpr std::string_view kEventPages = "session_event_pages_v1";

    // A feed with a state of its own and no lease; throws the state's creation error.
    static std::shared_ptr<CoreConversationFeed> make(const async::asio::any_io_executor& executor,
                                                      std::shared_ptr<CoreSession> session,
                                                      async::Clock::Duration minimumInterval,
                                                      std::shared_ptr<async::Clock> clock);
    // A feed on a state a pool holds, kept resident by `lease`.
    static std::shared_ptr<CoreConversationFeed>
    pooled(const async::asio::any_io_executor& executor, std::shared_ptr<CoreSession> session,
           std::shared_ptr<CoreConversationState> state,
           std::shared_ptr<CoreConversationLease> lease, async::Clock::Duration minimumInterval,
           std::shared_ptr<async::Clock> clock);

    // Read without entering the feed.
    const CoreSessionTarget& target() const;
    const std::shared_ptr<CoreSession>& session() const { return session_; }
    async::Clock::Duration minimumInterval() const { return minimumInterval_; }

    // The state the feed holds; none once released.
    async::Awaitable<std::shared_ptr<CoreConversationState>> state();
    // The state's counters while the feed holds it, the final ones after the release.
    async::Awaitable<CoreConversationStatistics> statistics();
    async::Awaitable<std::optional<CoreConversationAnchor>> anchor();
    async::Awaitable<void> setAnchor(std::optional<CoreConversationAnchor> anchor);
    // The state's tail read; nothing once the state is initialised or nothing is saved.
    async::Awaitable<std::optional<CoreConversationUpdate>> readUpdate(std::uint64_t limit);
    async::Awaitable<std::optional<CoreTailResult>> readTail(std::uint64_t limit);
    // The conversation caught up from every saved event.
    async::Awaitable<CoreConversationUpdate> refresh();
    // The saved events and those the host client received but has not saved yet.
    async::Awaitable<CoreConversationUpdate> applyUnsavedEvents();
    async::Awaitable<std::optional<CoreConversationUpdate>> withState(StateRead read);
    // Runs once; later calls wait for it and share its outcome.
    async::Awaitable<void> release(std::optional<CoreConversationAnchor> anchor = std::nullopt);

    // Reaching the host (core_conversation_feed_host.cpp).
    // Watches the session's events until the saved cursor reaches the host's; the watch is
    // stopped however it ends, and LocalCoreError disconnected when it ended short.
    async::Awaitable<void> catchUp();
    // catchUp(), then refresh().
    async::Awaitable<CoreConversationUpdate> open();
    // One "session.events" page as the host wrote it; nothing when the host does not offer
    // event pages. Works on a released feed too.
    async::Awaitable<std::optional<Bytes>> eventPage(std::optional<std::uint64_t> before,
                                                     std::uint64_t after);

    // The update stream (core_conversation_feed_stream.cpp): a producer of its own follows the
    // session's live events, at most one update per minimum interval, leaving out those that
    // show the same content and carry no command change. It keeps only the newest update;
    // dropping the stream or cancelling its reader ends the producer. `context` is the task the
    // producer inherits (its timing collector and correlation).
    std::shared_ptr<UpdateStream> stream(async::TaskContextPtr context = async::emptyContext());

    // For tests: the token of the lease the feed holds, the reads in flight and the producers
    // running.
    async::Awaitable<std::optional<CoreResidency::Token>> leaseToken();
    async::Awaitable<std::size_t> readsInFlight();
    async::Awaitable<std::size_t> producersRunning();

  private:
    using ReadTask = async::TaskHandle<std::optional<CoreConversationUpdate>>;

    CoreConversationFeed(const async::asio::any_io_executor& executor,
                         std::shared_ptr<CoreSession> session, async::Clock::Duration interval,
                         std::shared_ptr<async::Clock> clock);

    // On the strand: CoreResidencyError retired once released or without a state.
    const std::shared_ptr<CoreConversationState>& guardedState() const;
    // On the strand: a read in flight whose caller waits for `awaited` (whose cancellation the
    // caller's passes on to); the task that stands for it is in one of the read groups.
    template <class T> async::Awaitable<T> trackRead(const async::TaskHandle<T>& awaited);
    async::Awaitable<void> finishRelease(std::optional<CoreConversationAnchor> anchor);
    async::Awaitable<void> produceUpdates(std::shared_ptr<UpdateStream> stream);
    async::Awaitable<void> followLiveEvents(UpdateStream& stream);
    void removeProducer(const Uuid& id);

    const std::shared_ptr<CoreSession> session_;
    const async::Clock::Duration minimumInterval_;
    const std::shared_ptr<async::Clock> clock_;
    std::shared_ptr<CoreConversationState> state_;
    std::shared_ptr<CoreConversationLease> lease_;
    bool released_ = false;
    async::TaskHandle<void> releasing_;
    // Present once the release ended: no error for success.
    std::optional<std::exception_ptr> releaseResult_;
    // The reads in flight, whose outcomes are their callers': the release cancels `reads_` and
    // waits for them, and waits for `tailReads_` without stopping them.
    async::TaskGroup reads_{async::TaskGroup::Failures::leftToTheirAwaiters};
    async::TaskGroup tailReads_{async::TaskGroup::Failures::leftToTheirAwaiters};
    // The update streams' producers, which report through their streams; the release tells the
    // streams of those that run (`streams_`) that the feed is gone, and waits for them.
    async::TaskGroup producers_{async::TaskGroup::Failures::leftToTheirAwaiters};
    std::map<Uuid, std::shared_ptr<UpdateStream>> streams_;
    CoreConversationStatistics finalStatistics_;
};

} // namespace pelko
