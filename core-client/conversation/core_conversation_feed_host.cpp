// What the feed asks of the host rather than of the state: catching the saved events up with the
// host's cursor, and one page of the session's past events.

#include "core-client/conversation/core_conversation_feed.h"
#include "core-client/conversation/core_conversation_feed_tasks.h"
#include "core-client/local_client/local_core_overview_pages.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/protocol/local_core_target.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/replica/replica_operations.h"
#include "core/async/uncancelled.h"

namespace pelko {

using async::Awaitable;
namespace asio = boost::asio;

// Takes the host's cursor once as the goal, so events the host adds later do not prolong the wait.
// A missing saved cursor counts as 0, and a goal of 0 therefore returns without a watch. With a
// goal of 40 and 37 saved, batches that leave the saved cursor at 37, 39 and 40 are read, and the
// third ends the loop.
Awaitable<void> CoreConversationFeed::catchUp() {
    auto body = [this]() -> Awaitable<void> {
        guardedState();
        if (lease_ && !lease_->isCurrent())
            throw CoreResidencyError(CoreResidencyError::Case::retired);
        const std::shared_ptr<LocalCoreClient> client = session_->client();
        const auto database = client->database();
        const LocalCoreSession summary =
            co_await local_client::overview_pages::sessionStatusSummary(*client, target());
        const std::uint64_t goal = summary.cursor;
        if ((co_await storage::replica::cursor(*database, target())).value_or(0) >= goal)
            co_return;

        std::exception_ptr error;
        std::shared_ptr<local_client::SessionEventStream> watch;
        try {
            // A batch arrives when the subscription is confirmed and after every save.
            watch = co_await local_client::session_events::watchSessionEvents(*client, target(),
                                                                              true, false);
            while (co_await conversation_feed::nextOf(*watch)) {
                if ((co_await storage::replica::cursor(*database, target())).value_or(0) >= goal)
                    break;
            }
            // The stream can also end by itself, which nextOf() reports as nothing, so the cursor
            // is read once more to tell a goal just reached from a watch that ended short.
            if ((co_await storage::replica::cursor(*database, target())).value_or(0) < goal)
                throw LocalCoreError::disconnected();
        } catch (...) {
            // A handler cannot co_await, so the error is kept and rethrown only after the watch
            // has been stopped.
            error = std::current_exception();
        }
        co_await asio::this_coro::throw_if_cancelled(false);
        // There is no stream when the subscription itself threw; stopWatching() still runs then.
        if (watch)
            watch->cancel();
        // However the watch ended, its subscription is down before this returns.
        auto stop = [client]() { return client->stopWatching(); };
        co_await async::uncancelled(stop);
        if (error)
            std::rethrow_exception(error);
    };
    co_await hop(body);
}

Awaitable<CoreConversationUpdate> CoreConversationFeed::open() {
    // refresh() works from the saved events, so it has to come second; when catchUp() throws, it
    // does not run.
    co_await catchUp();
    co_return co_await refresh();
}

// Unlike catchUp(), this asks neither guardedState() nor the lease, which is what lets a released
// feed use it.
Awaitable<std::optional<Bytes>> CoreConversationFeed::eventPage(std::optional<std::uint64_t> before,
                                                                std::uint64_t after) {
    auto body = [this, before, after]() -> Awaitable<std::optional<Bytes>> {
        const std::shared_ptr<LocalCoreClient> client = session_->client();
        co_await client->connect();
        const LocalCoreClient::State connection = co_await client->state();
        // Without a hello from the host, or without the offer in it, no request is sent.
        if (!connection.hostHello || !connection.hostHello->offers(kEventPages))
            co_return std::nullopt;
        LocalCoreRequest request("session.events", Uuid::random());
        request.target = LocalCoreTarget(target());
        request.before = before;
        request.after = after;
        LocalCoreClient::Reply reply = co_await client->sendProvingOwner(std::move(request));
        // A page is accepted only when the reply names this feed's session; a reply without a
        // target is refused as well.
        const auto& named = reply.response.target;
        if (!named)
            throw LocalCoreError::wrongResponse();
        // Either case of hexadecimal names the same session; a text that is none is
        // CoreSyncError invalidTarget.
        if (named->sessionTarget() != target())
            throw LocalCoreError::wrongResponse();
        co_return Bytes(reply.body.begin(), reply.body.end());
    };
    co_return co_await hop(body);
}

} // namespace pelko
