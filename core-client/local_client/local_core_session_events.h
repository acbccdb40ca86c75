#pragma once

// The session event watch: one live subscription to a session's events on a connection of its
// own, from the replica's saved cursor; opening a watch replaces the previous one, whoever opened
// it. Every received frame is saved into the replica in groups; the stream carries the events
// once saved and, with `showing`, also at once as they arrive (kept in bufferedEvents until
// saved). With `announce`, each confirmed subscription first yields an empty element. The
// streams keep only their newest element and never throw here: every failure finishes the
// stream with its error, and a stream that ends without one was replaced, stopped or cancelled.
// A pruned history makes the watch subscribe again from the moved cursor.
//
//   auto events = co_await local_client::session_events::watchSessionEvents(*client, target,
//                                                                           false, true);
//   while (auto element = co_await events->next()) { ... }

#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_event_watch.h"
#include "core/platform/signposter.h"
#include "core/terminal/session_commands.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelko {
class LocalCoreSaveGroups;
} // namespace pelko

namespace pelko::local_client::session_events {

async::Awaitable<std::shared_ptr<SessionEventStream>>
watchSessionEvents(LocalCoreClient& client, CoreSessionTarget target, bool announce, bool showing);
// The same, each element with the update observation of its events (none for the empty
// element and without a timing collector).
async::Awaitable<std::shared_ptr<ObservedEventStream>>
observeSessionEvents(LocalCoreClient& client, CoreSessionTarget target, bool announce,
                     bool showing);
// The slash commands last announced in the events of `target`, if any.
async::Awaitable<std::optional<CoreSessionCommands::List>>
announcedCommands(LocalCoreClient& client, CoreSessionTarget target);

// The host's first answer to subscribe request `requestID`, sent from cursor `after`; true
// after a pruned history moved the cursor past `after`, when the caller subscribes again.
async::Awaitable<bool> checkSubscriptionReply(LocalCoreClient& client, LocalCoreFrame frame,
                                              Uuid requestID, CoreSessionTarget target,
                                              std::uint64_t after);
// One replica save of event-frame bodies, recovered after failures and retried on storage
// conflicts.
async::Awaitable<CoreReplicaGroup> saveFrames(LocalCoreClient& client, std::vector<Bytes> frames,
                                              CoreIdentity host);
// The same, timed as one receive-save under the subscription request `correlation`.
async::Awaitable<CoreReplicaGroup> saveReceivedGroup(LocalCoreClient& client, Uuid correlation,
                                                     std::vector<Bytes> frames, CoreIdentity host);
// The "receive_to_save" interval, begun when a group starts saving and ended after its events
// were published.
platform::SignpostInterval beginReceiveToSave();
void endReceiveToSave(const platform::SignpostInterval& interval);
// What the loop streamed for a target and has not saved yet.
async::Awaitable<BufferedEvents> bufferedEvents(LocalCoreClient& client, CoreSessionTarget target);
// Appends streamed events of a target and sets (or, with none, removes) its streamed-through
// sequence.
async::Awaitable<void> recordStreamed(LocalCoreClient& client, CoreSessionTarget target,
                                      SessionEvents events, std::optional<std::uint64_t> through);
async::Awaitable<void> forgetStreamed(LocalCoreClient& client, CoreSessionTarget target);

// The pump of one confirmed subscription (local_core_subscription_pump.cpp), on the client's
// strand: a reader receives the frames and a saver saves them in groups; ends as the reader
// ended, once the saver has ended too.
async::Awaitable<ReadEnd> pumpSubscription(LocalCoreClient& client,
                                           std::shared_ptr<CoreFrameConnection> connection,
                                           SubscriptionIdentity identity,
                                           std::shared_ptr<LocalCoreSaveGroups> groups,
                                           std::shared_ptr<WatchSink> sink);

} // namespace pelko::local_client::session_events
