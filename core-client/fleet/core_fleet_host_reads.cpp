/*
 * Runs the exchanges with one host: an open-ended head stream, a paged history read and the commit
 * of what was read. followFleetHeads uses a connection of its own and hands each list of heads to
 * the receiver. readFleetPage moves to the client's strand and into syncFleetPages, which calls
 * sessionSync for each page and then commitFleetBatches. The page path carries its connection and
 * generation along, so a reply that arrives after the connection was replaced is refused.
 */
#include "core-client/fleet/core_fleet_host_reads.h"

#include "core-client/fleet/core_fleet_head.h"
#include "core-client/fleet/core_fleet_receiver.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol/local_core_target.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/async/cancellation.h"
#include "core/diagnostics/core_timing_span.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;

namespace fleet {

namespace {

constexpr std::string_view kFleetHeads = "fleet_heads_v1";
constexpr std::string_view kSyncBinary = "sync_binary_v1";

// False when there is no greeting yet or it carries no capability list, so the feature stays off
// until the host has named it.
bool offers(const std::optional<CoreHostHello>& hello, std::string_view capability) {
    return hello && hello->capabilities &&
           std::find(hello->capabilities->begin(), hello->capabilities->end(), capability) !=
               hello->capabilities->end();
}

// A reply is the frame of kind 2 correlated with its request.
void requireReply(const LocalCoreFrame& frame, const Uuid& id) {
    if (frame.kind != LocalCoreFrame::response || frame.correlation != id.octets())
        throw LocalCoreError::wrongResponse();
}

// The heads round after round, until something fails.
Awaitable<void> followOn(LocalCoreClient& client, const CoreIdentity& host,
                         const std::weak_ptr<CoreFleetReceiver>& receiver,
                         const std::shared_ptr<LocalCoreClient>& pageClient,
                         const std::shared_ptr<CoreFrameConnection>& connection) {
    co_await async::throwIfCancelled();
    // The greeting has to name the expected host before the first request goes out; otherwise
    // another host's stream could be followed.
    const CoreIdentity greeted =
        co_await client.requireReaderLiveness(connection, std::string(kFleetHeads));
    if (greeted != host)
        throw LocalCoreError::wrongResponse();
    for (;;) {
        co_await async::throwIfCancelled();
        // With a new id each round, requireReply turns down a reply that belongs to an earlier
        // round.
        const Uuid id = Uuid::random();
        // The host answers when it likes: the reply is awaited without a deadline.
        co_await connection->send(
            LocalCoreFrame::forRequest(id, LocalCoreRequest("fleet.next", id).encodedBody()));
        LocalCoreFrame frame = co_await connection->receive();
        co_await async::throwIfCancelled();
        requireReply(frame, id);
        std::vector<CoreFleetHead> heads = CoreFleetHead::read(frame.body, host);
        // Locked only once a reply is here, and released at the end of the round, so the
        // open-ended wait does not keep the receiver alive. A receiver that is gone ends the
        // stream as a cancellation.
        auto owner = receiver.lock();
        if (!owner)
            throw Cancelled();
        co_await owner->offer(std::move(heads), pageClient);
    }
}

} // namespace

Awaitable<void> followFleetHeads(LocalCoreClient& client, CoreIdentity host,
                                 std::weak_ptr<CoreFleetReceiver> receiver,
                                 std::shared_ptr<LocalCoreClient> pageClient) {
    auto lease = co_await client.database()->admitPrivacyLease();
    CoreReadConnection holder;
    std::shared_ptr<CoreFrameConnection> connection = co_await client.connector()->connect();
    holder.attach(connection);
    // Kept in a variable because co_await is not allowed in a catch handler, and closing the
    // connection needs one before the error is passed on.
    std::exception_ptr failure;
    try {
        co_await followOn(client, host, receiver, pageClient, connection);
    } catch (...) {
        failure = std::current_exception();
    }
    holder.close();
    try {
        co_await connection->close();
    } catch (...) {
        // The stream's own failure is what its owner is told.
    }
    // followOn returns only by throwing, so `failure` is expected to be set; the fallback is there
    // because rethrowing a null exception_ptr is undefined behavior.
    std::rethrow_exception(failure ? failure : std::make_exception_ptr(Cancelled()));
}

Awaitable<CoreFleetPage> readFleetPage(LocalCoreClient& client, CoreFleetSchedule::Work work) {
    auto lease = co_await client.database()->admitPrivacyLease();
    // Capturing `work` by reference holds because it lives in this coroutine's frame, which stays
    // suspended until onStrand has finished.
    auto body = [&client, &work]() -> Awaitable<CoreFleetPage> {
        // Read before the wait for the connection, so that a change of generation during that wait
        // shows in the check below.
        const Uuid generation = client.connectionGeneration();
        const CoreIdentity identity = co_await client.connectOnStrand();
        if (identity != work.target.host)
            throw LocalCoreError::wrongResponse();
        if (client.generationMoved(generation))
            throw LocalCoreError::disconnected();
        co_await async::throwIfCancelled();
        std::shared_ptr<CoreFrameConnection> connection = client.connection();
        if (!connection)
            throw LocalCoreError::disconnected();
        const async::TaskContextPtr context = co_await async::currentContext();
        auto bound =
            context->with([](async::TaskContext& c) { c.parentCorrelation = Uuid::random(); });
        co_return co_await async::withContext(
            std::move(bound),
            CoreTimingSpan::measureAsync(runtime_timing::Stage::fleetPage,
                                         syncFleetPages(client, work, connection, generation)));
    };
    // The lease is held until the pages are committed, or the read failed.
    co_return co_await client.onStrand(body);
}

Awaitable<CoreFleetPage> syncFleetPages(LocalCoreClient& client, CoreFleetSchedule::Work work,
                                        std::shared_ptr<CoreFrameConnection> connection,
                                        Uuid generation) {
    CoreFleetPage current =
        co_await sessionSync(client, work.target, work.after, connection, generation);
    // A retired first page ends the work at once, with nothing recorded or committed.
    if (current.retired)
        co_return current;
    if (current.pruned) {
        const CoreSessionTarget target = work.target;
        // For a pruned page the cursor is the host's restart point, and that position is recorded
        // as the floor of the gap.
        const std::uint64_t floor = current.cursor;
        co_await client.database()->run([target, floor](storage::CoreConversationDatabase& d) {
            storage::commands::recordRetentionGap(d, target, floor);
        });
        co_return current;
    }
    std::vector<Bytes> batches;
    // A page of 12,288 bytes asks for another read, one of 12,287 ends the loop. Each round stores
    // the page it moves past, so at 31 stored batches the loop stops with the 32nd reply still in
    // `current`.
    while (current.bytes.size() >= CoreFleetPage::fullPage && batches.size() < kMaxReplies - 1) {
        CoreFleetPage next =
            co_await sessionSync(client, work.target, current.cursor, connection, generation);
        // A pruned or retired page after the first is read again when the work comes back.
        if (next.pruned || next.retired)
            break;
        batches.push_back(std::move(current.bytes));
        current = std::move(next);
    }
    // The last page joins the batches here, unless it is empty. It is copied, not moved, because
    // its bytes are also returned.
    if (!current.bytes.empty())
        batches.push_back(current.bytes);
    co_await commitFleetBatches(client, std::move(batches), work.target);
    co_return CoreFleetPage{std::move(current.bytes), current.cursor, false, false};
}

Awaitable<CoreFleetPage> sessionSync(LocalCoreClient& client, CoreSessionTarget target,
                                     std::uint64_t after,
                                     std::shared_ptr<CoreFrameConnection> connection,
                                     Uuid generation) {
    const Uuid id = Uuid::random();
    LocalCoreRequest request("session.sync", id);
    request.target = LocalCoreTarget(target);
    request.after = after;
    if (offers(client.hostHello(), kSyncBinary))
        request.binarySync = true;
    LocalCoreFrame frame;
    std::exception_ptr failure;
    try {
        frame = co_await connection->request(request, id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failure to close is what the caller hears; else the exchange's own.
        co_await client.closeConnection(connection, generation);
        std::rethrow_exception(failure);
    }
    // The connection may have been replaced while the reply was awaited, so the generation is
    // compared before anything in the reply is used.
    if (client.generationMoved(generation))
        throw LocalCoreError::disconnected();
    co_await async::throwIfCancelled();
    requireReply(frame, id);
    co_return CoreFleetPage::read(frame.body, id, target, after);
}

Awaitable<void> commitFleetBatches(LocalCoreClient& client, std::vector<Bytes> batches,
                                   CoreSessionTarget target) {
    std::shared_ptr<CoreConversationReplica> replica = co_await client.savedReplica();
    // A replica that still needs recovery is recovered before it follows the target or takes new
    // batches.
    if (co_await replica->requiresRecovery())
        co_await replica->recover();
    co_await replica->track(target);
    std::exception_ptr failure;
    try {
        if (!batches.empty()) {
            CoreReplicaGroup group = co_await local_client::session_events::saveFrames(
                client, std::move(batches), target.host);
            // A rejected group comes back as a value, not as an exception; rethrowing it sends it
            // through the same cleanup as any other failed save.
            if (group.rejection)
                std::rethrow_exception(group.rejection);
        }
        // Inside the try, so that a failure to untrack also leads to the recovery and a second
        // attempt.
        co_await replica->untrack(target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The recovery's or the second untrack's failure, when there is one, is thrown instead.
    co_await replica->recover();
    // Runs after the recovery, so that the failed path also stops following the target before the
    // first failure is rethrown.
    co_await replica->untrack(target);
    std::rethrow_exception(failure);
}

} // namespace fleet
} // namespace pelko
