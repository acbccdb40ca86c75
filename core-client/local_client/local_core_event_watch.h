#pragma once

// The values of a session event watch, apart from the client that runs it: the events a watch
// hands out and the two stream shapes they travel in, the reader a watch starts, the
// subscription connection and request it reads, where a watch delivers, a snapshot of the
// watch for callers and tests, and the events streamed ahead of their save.
//
//   local_client::StreamedEvents streamed;
//   streamed.record(target, events, through);      // shown, not saved yet
//   local_client::BufferedEvents now = streamed.of(target);
//   streamed.forget(target);                       // the next subscription asks for them again

#include "core-client/feed/core_observed_events.h"
#include "core-client/frame_connection/core_frame_connection.h"
#include "core-client/protocol/local_core_frame.h"
#include "core-storage/database/core_replica_values.h"
#include "core/async/async_stream.h"
#include "core/async/clock.h"
#include "core/async/task_context.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/terminal/session_commands.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelko::local_client {

using SessionEvents = std::vector<storage::CoreSessionEvent>;
using SessionEventStream = async::AsyncStream<SessionEvents>;
using ObservedEventStream = async::AsyncStream<CoreObservedEvents>;

// The two shapes of the event stream's elements.
SessionEvents plainEvents(SessionEvents events, std::optional<CoreUpdateObservation> observation);
CoreObservedEvents observedEvents(SessionEvents events,
                                  std::optional<CoreUpdateObservation> observation);

// A watch's reading task, started with the watch's fresh id.
using WatchReader = std::function<async::Awaitable<void>(Uuid watchID)>;

// The subscription connection of a watch, greeted, and the host it greeted.
struct SubscriptionConnection {
    std::shared_ptr<CoreFrameConnection> connection;
    CoreIdentity host;
};

// A snapshot of the client's watch.
struct WatchState {
    std::optional<Uuid> watchID;
    std::optional<Uuid> watcherID;
    bool subscribed = false;
    bool reading = false;
    // The target the replica follows for the watches; it stays after a watch ends.
    std::optional<CoreSessionTarget> boundTarget;
};

// One subscribe request of a watch: its id correlates every frame of the subscription.
struct SubscriptionIdentity {
    Uuid request;
    CoreSessionTarget target;
    // The watch's id; the subscription lives while it is the current watch.
    Uuid owner;
    // The cursor the request was sent with.
    std::uint64_t after = 0;
    bool showing = false;
};

// How a subscription's reader ended: with the host's response that ended the subscription, or
// stopped (none).
struct ReadEnd {
    std::optional<LocalCoreFrame> retention;
};

// Where a session event watch delivers, whichever shape of stream its consumer asked for.
struct WatchSink {
    std::function<void(SessionEvents, std::optional<CoreUpdateObservation>)> yield;
    // Without an error the stream ends normally.
    std::function<void(std::exception_ptr)> finish;
};

// What a watch streamed for a target and has not saved yet.
struct BufferedEvents {
    SessionEvents events;
    std::optional<std::uint64_t> through;
};

// The events streamed ahead of their save and the sequence each target was streamed through,
// per target. Confined to whoever owns it (the client's strand).
class StreamedEvents {
  public:
    BufferedEvents of(const CoreSessionTarget& target) const;
    // Appends `events` and sets (or, with none, removes) the streamed-through sequence.
    void record(const CoreSessionTarget& target, SessionEvents events,
                std::optional<std::uint64_t> through);
    void append(const CoreSessionTarget& target, const SessionEvents& events);
    void setThrough(const CoreSessionTarget& target, std::optional<std::uint64_t> through);
    bool holdsUnsaved(const CoreSessionTarget& target) const { return unsaved_.contains(target); }
    // Drops the unsaved events of `target` up to `cursor`, the replica's saved cursor; true when
    // none is left unsaved.
    bool dropSavedThrough(const CoreSessionTarget& target, std::uint64_t cursor);
    void forget(const CoreSessionTarget& target);

  private:
    std::map<CoreSessionTarget, SessionEvents> unsaved_;
    std::map<CoreSessionTarget, std::uint64_t> through_;
};

// What a client keeps across its session event watches. Confined to whoever owns it (the
// client's strand), except the gather, which is set before the client is used.
struct EventWatchMemory {
    // The target the replica follows for the watches; it stays after a watch ends.
    std::optional<CoreSessionTarget> boundTarget;
    // The slash commands last announced in the events of each target.
    std::map<CoreSessionTarget, CoreSessionCommands::List> announcedCommands;
    // In showing mode, how long after a save the next one gathers frames.
    async::Clock::Duration showingGather = std::chrono::seconds(1);
};

} // namespace pelko::local_client
