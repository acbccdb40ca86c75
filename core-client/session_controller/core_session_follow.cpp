#include "core-client/host_facade/core_error_words.h"
#include "core-client/local_client/core_error_class.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core/async/cancellation.h"
#include "core/async/uncancelled.h"

#include <utility>

namespace pelko {

using async::Awaitable;

Awaitable<void> CoreSessionController::follow() {
    auto self = shared_from_this();
    const Uuid revision = state_.followRevision;
    const Uuid owner = Uuid::random();
    followOwner_ = owner;
    async::TaskContextPtr context;
    try {
        // A newer call takes over: the older task is cancelled and awaited, and the older call,
        // no longer the owner, leaves `followTask_` to this one.
        if (followTask_) {
            const auto older = *followTask_;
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
    if (state_.followRevision != revision || followOwner_ != owner)
        co_return;

    auto body = [self, revision]() -> Awaitable<void> { co_await self->followPass(revision); };
    followTask_ = async::spawnTask(main_, std::move(context), std::move(body));
    const auto task = *followTask_;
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
    if (followOwner_ == owner)
        followTask_.reset();
}

Awaitable<void> CoreSessionController::followPass(Uuid revision) {
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        // The first pass shares the restore the presentation started with; later ones, after a
        // reconnection, restore again themselves.
        if (followedOnce_) {
            co_await restoreSaved();
        } else {
            followedOnce_ = true;
            co_await restoreOnce();
        }
        co_await async::throwIfCancelled();
        if (state_.followRevision == revision && followingAvailable_) {
            co_await refreshSlashCommands();
            const auto updates = feed_->stream(co_await async::currentContext());
            while (auto update = co_await updates->next()) {
                co_await async::throwIfCancelled();
                // An outdated pass ends without showing the update in hand.
                if (state_.followRevision != revision)
                    break;
                applyConversation(*update, true);
                set(&State::isFollowing, true);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !async::isCancellation(failure)) {
        if (!state_.presentationReleased)
            setError(CoreErrorWords::words(failure));
        // Only the current, still presented generation asks its owner to reconnect.
        if (!state_.presentationReleased && state_.followRevision == revision &&
            isConnectionFailure(failure) && connectionFailed_)
            connectionFailed_(failure);
    }
    set(&State::isFollowing, false);
}

void CoreSessionController::restartFollowing() {
    set(&State::followRevision, Uuid::random());
}

void CoreSessionController::setFollowAvailability(bool available) {
    if (available == followingAvailable_)
        return;
    followingAvailable_ = available;
    if (followTask_)
        followTask_->cancel();
    set(&State::followRevision, Uuid::random());
}

} // namespace pelko
