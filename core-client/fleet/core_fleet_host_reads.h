#pragma once

// The three exchanges fleet gathering has with one host, on that host's local host client: the
// head stream ("fleet.next" asked again and again on a connection of its own), the page read of
// one work ("session.sync" over the client's connection, up to 32 replies in a row, retention gaps
// recorded) and the commit of the pages' batches into the client's replica store.
//
//   CoreFleetPage page = co_await fleet::readFleetPage(*pageClient, work);
//   co_await fleet::followFleetHeads(*streamClient, host, receiver, pageClient);   // only throws

#include "core-client/fleet/core_fleet_page.h"
#include "core-client/fleet/core_fleet_schedule.h"
#include "core-client/frame_connection/core_frame_connection.h"
#include "core-client/frame_connection/core_read_connection.h"
#include "core-client/local_client/local_core_client.h"
#include "core/async/task_context.h"

#include <memory>
#include <vector>

namespace pelko {

class CoreFleetReceiver;

namespace fleet {

// The most "session.sync" replies read for one work.
inline constexpr std::size_t kMaxReplies = 32;

// Follows the heads `host` announces on a connection of `client`'s own and offers them through
// `receiver` with `pageClient`. Ends only by throwing: a cancellation (the task's, or the receiver
// gone), `wrongResponse` for another host or a reply of another kind or correlation, the greeting's
// refusal without "fleet_heads_v1", NoiseError for a reply that is no head record of `host`, or
// the offer's failure.
async::Awaitable<void> followFleetHeads(LocalCoreClient& client, CoreIdentity host,
                                        std::weak_ptr<CoreFleetReceiver> receiver,
                                        std::shared_ptr<LocalCoreClient> pageClient);

// The pages of one work, read on `client` (the receiver's page client of the work's host) and
// committed: `wrongResponse` when the client reaches another host, `disconnected` when its
// connection is gone or replaced.
async::Awaitable<CoreFleetPage> readFleetPage(LocalCoreClient& client,
                                              CoreFleetSchedule::Work work);

// On the client's strand: reads up to 32 pages of `work` over `connection` of `generation`,
// records a pruned first page's gap, commits the batches, and returns the page the work ends
// with.
async::Awaitable<CoreFleetPage> syncFleetPages(LocalCoreClient& client,
                                               CoreFleetSchedule::Work work,
                                               std::shared_ptr<CoreFrameConnection> connection,
                                               Uuid generation);

// On the client's strand: one "session.sync" request and its page. A failed exchange closes
// the connection through the client.
async::Awaitable<CoreFleetPage> sessionSync(LocalCoreClient& client, CoreSessionTarget target,
                                            std::uint64_t after,
                                            std::shared_ptr<CoreFrameConnection> connection,
                                            Uuid generation);

// Saves `batches` for `target` into the client's replica, which follows the target only while
// they are saved; a failed save leaves the replica recovered.
async::Awaitable<void> commitFleetBatches(LocalCoreClient& client, std::vector<Bytes> batches,
                                          CoreSessionTarget target);

} // namespace fleet
} // namespace pelko
