#include "core-client/session_controller/core_session_follow.h"

#include "core-client/host_facade/core_error_words.h"
#include "core-client/local_client/core_error_class.h"
#include "core-client/session_controller/core_session_composer.h"
#include "core-client/session_controller/core_session_restore.h"
#include "core/async/cancellation.h"
#include "core/async/uncancelled.h"

#include <utility>

namespace pelko {

using async::Awaitable;

Awaitable<void> CoreSessionFollowing::follow(Controller& c) {
    auto self = c.shared_from_this();
    const Uuid revision = c.state_.followRevision;
    const Uuid owner = Uuid::random();
    c.followOwner_ = owner;
    async::TaskContextPtr context;
    try {
        // A newer call takes over: the older task is cancelled and awaited, and the older call,
        // no longer the owner, leaves `followTask_` to this one.
        if (c.followTask_) {
            const auto older = *c.followTask_;
            older.cancel();
            co_await older.ended();
        }
        co_await async::throwIfCancelled();
        context = co_await async::currentContext();
    } catch (...) {
        // Cancelled while the older pass ended: this pass has nothing to do, and its caller learns
        // of the cancellation itself.
        co_return;
    }
    if (c.state_.followRevision != revision || c.followOwner_ != owner)
        co_return;

    auto body = [self, revision]() -> Awaitable<void> { co_await followPass(*self, revision); };
    c.followTask_ = async::spawnTask(c.main_, std::move(context), std::move(body));
    const auto task = *c.followTask_;
    co_await task.ended();
    if (!task.isDone()) {
        // The caller was cancelled: so is the pass it started, and the call still returns only
        // once that pass has ended.
        task.cancel();
        // Asio refuses every await of a cancelled coroutine before it starts: the refusal is
        // off for this one wait and given back after it, so the caller's later waits still
        // hear of the cancellation.
        const bool refuses = co_await async::asio::this_coro::throw_if_cancelled();
        co_await async::asio::this_coro::throw_if_cancelled(false);
        // Named: g++ 12 destroys a temporary of a co_await expression twice, and this one owns
        // the task's handle.
        auto passEnded = [task]() { return task.ended(); };
        co_await async::uncancelled(passEnded);
        co_await async::asio::this_coro::throw_if_cancelled(refuses);
    }
    if (c.followOwner_ == owner)
        c.followTask_.reset();
}

Awaitable<void> CoreSessionFollowing::followPass(Controller& c, Uuid revision) {
    auto self = c.shared_from_this();
    std::exception_ptr failure;
    try {
        // The first pass shares the restore the presentation started with; later ones, after a
        // reconnection, restore again themselves.
        if (c.followedOnce_) {
            co_await CoreSessionRestore::restoreSaved(c);
        } else {
            c.followedOnce_ = true;
            co_await CoreSessionRestore::restoreOnce(c);
        }
        co_await async::throwIfCancelled();
        if (c.state_.followRevision == revision && c.followingAvailable_) {
            co_await CoreSessionComposer::refreshSlashCommands(c);
            const auto updates = c.feed_->stream(co_await async::currentContext());
            while (auto update = co_await updates->next()) {
                co_await async::throwIfCancelled();
                // An outdated pass ends without showing the update in hand.
                if (c.state_.followRevision != revision)
                    break;
                CoreSessionRestore::applyConversation(c, *update, true);
                c.set(&State::isFollowing, true);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !async::isCancellation(failure)) {
        if (!c.state_.presentationReleased)
            c.setError(CoreErrorWords::words(failure));
        // Only the current, still presented generation asks its owner to reconnect.
        if (!c.state_.presentationReleased && c.state_.followRevision == revision &&
            isConnectionFailure(failure) && c.connectionFailed_)
            c.connectionFailed_(failure);
    }
    c.set(&State::isFollowing, false);
}

void CoreSessionFollowing::restartFollowing(Controller& c) {
    c.set(&State::followRevision, Uuid::random());
}

void CoreSessionFollowing::setFollowAvailability(Controller& c, bool available) {
    if (available == c.followingAvailable_)
        return;
    c.followingAvailable_ = available;
    if (c.followTask_)
        c.followTask_->cancel();
    c.set(&State::followRevision, Uuid::random());
}

} // namespace pelko
