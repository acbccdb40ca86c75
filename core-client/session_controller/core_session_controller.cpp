/*
 * Builds a controller around a session and its conversation feed, keeps the session's information
 * current and takes the presentation down in stages. fencePresentation marks it released and ends
 * control without suspending, releasePresentation then releases the feed once for all callers, and
 * tearDownPresentation disconnects, waits for the running tasks, saves the draft and empties the
 * state. Work suspended meanwhile learns of the release through checkStillPresented, which is why
 * the fence comes before the first await.
 */
#include "core-client/session_controller/core_session_controller.h"

#include "core-client/host/host_app_words.h"
#include "core-client/sessions/core_session_error.h"
#include "core/async/cancellation.h"
#include "core/async/uncancelled.h"
#include "core/diagnostics/pelko_log.h"
#include "core/diagnostics/pelko_performance.h"
#include "core/text/unicode_text.h"

#include <utility>

namespace pelko {

using async::Awaitable;

namespace {

constexpr std::string_view kRetire = "Retire conversation presentation";

} // namespace

CoreSessionController::CoreSessionController(async::MainExecutor main,
                                             std::shared_ptr<CoreSession> session)
    : main_(std::move(main)), session_(std::move(session)) {}

std::shared_ptr<CoreSessionController> CoreSessionController::make(
    async::MainExecutor main, std::shared_ptr<CoreSession> session, LocalCoreSession information,
    std::string hostName, bool canControl, std::shared_ptr<CoreDraftWriter> draftWriter,
    std::shared_ptr<CoreConversationFeed> savedFeed, std::shared_ptr<async::Clock> clock) {
    std::shared_ptr<CoreSessionController> controller(
        new CoreSessionController(main, std::move(session)));
    // Written directly, without notifying: nobody else holds the controller yet.
    State& state = controller->state_;
    state.continuationRevision = Uuid::random();
    state.followRevision = Uuid::random();
    controller->followOwner_ = Uuid::random();

    const CoreSessionTarget& target = controller->session_->target();
    // A saved feed must belong to this very session object; another one for the same target is
    // refused.
    if (information.target != target || (savedFeed && savedFeed->session() != controller->session_))
        throw CoreSessionError(CoreSessionError::Case::wrongTarget);

    // The queue and the input availability are read here, before the information is moved away
    // below.
    state.hostQueued = information.queued;
    state.hostName = std::move(hostName);
    state.canControl = canControl;
    state.lastControl = true;
    state.inputAvailable = CoreInputAvailability::isAvailable(
        information.provider, information.state, information.agentState);
    state.information = std::move(information);

    state.draftWriter = std::move(draftWriter);
    if (savedFeed) {
        controller->feed_ = std::move(savedFeed);
    } else {
        // The boot clock lives for the whole process; the feed only borrows it.
        if (!clock)
            clock = std::shared_ptr<async::Clock>(std::shared_ptr<async::Clock>(),
                                                  &async::BootClock::shared());
        controller->feed_ = CoreConversationFeed::make(
            main, controller->session_, CoreConversationFeed::kControllerInterval, clock);
    }
    // Stays null for a saved feed that came without a clock; responseClock then falls back to the
    // boot clock.
    controller->clock_ = std::move(clock);
    controller->openInterval_ = pelko_performance::signposter().beginInterval("conversation_open");
    return controller;
}

void CoreSessionController::setResumedFrom(std::optional<CoreSessionTarget> target) {
    set(&State::resumedFrom, std::move(target));
}

void CoreSessionController::setConnectionFailed(ConnectionFailed callback) {
    connectionFailed_ = std::move(callback);
    // The callback is kept outside the state, so the observers have to be told separately.
    observers_.notify(state_);
}

void CoreSessionController::setDraftWriter(std::shared_ptr<CoreDraftWriter> writer) {
    // Compared as objects: a new writer is news even when it holds the same state.
    set(&State::draftWriter, std::move(writer));
}

bool CoreSessionController::hasActiveMutation() const {
    // An attach is counted by stagingAttachments from start to end; uploading adds the resumed
    // uploads, which leave that count alone.
    return state_.isSending || state_.stagingAttachments >= 1 || !state_.uploading.empty();
}

void CoreSessionController::hostRenamed(std::string_view name) {
    const std::string_view trimmed = text::trimmingWhiteSpace(name);
    // A blank name keeps the earlier one, while " Studio " becomes "Studio".
    if (trimmed.empty())
        return;
    set(&State::hostName, std::string(trimmed));
}

// Throws before anything changes if the entry is for another session. Once the presentation is
// released, control stays off whatever is passed.
void CoreSessionController::updateInformation(const LocalCoreSession& entry, bool canControl) {
    if (entry.target != session_->target())
        throw CoreSessionError(CoreSessionError::Case::wrongTarget);
    const bool available =
        CoreInputAvailability::isAvailable(entry.provider, entry.state, entry.agentState);
    set(&State::information, entry);
    set(&State::hostQueued, entry.queued);
    set(&State::canControl, canControl && !state_.presentationReleased);
    // Offline, lastControl keeps its value: true while online followed by false while offline
    // leaves it true.
    if (state_.link.isOnline())
        set(&State::lastControl, canControl);
    set(&State::inputAvailable, available);
}

void CoreSessionController::fencePresentation() {
    set(&State::presentationReleased, true);
    set(&State::canControl, false);
    // Only asks the task to stop; tearDownPresentation is what waits for its end.
    if (restoring_)
        restoring_->cancel();
    if (followingAvailable_) {
        // Lowered so that a second fence neither cancels again nor makes another revision.
        followingAvailable_ = false;
        if (followTask_)
            followTask_->cancel();
        set(&State::followRevision, Uuid::random());
    }
}

// The first caller starts one task and the others wait for the same one. Once its outcome is
// recorded, later calls return or rethrow it at once without touching the feed again.
Awaitable<void> CoreSessionController::releasePresentation() {
    auto outcome = [](const std::exception_ptr& failure) {
        if (failure)
            std::rethrow_exception(failure);
    };
    // An empty optional means that no outcome is known yet; one holding a null exception pointer
    // means success.
    if (presentationReleaseResult_) {
        outcome(*presentationReleaseResult_);
        co_return;
    }
    if (!releasingPresentation_) {
        fencePresentation();
        std::exception_ptr kept;
        try {
            updateInformation(state_.information, false);
        } catch (...) {
            // Kept rather than thrown, so that the feed is released all the same. If both fail,
            // this failure is the one reported.
            kept = std::current_exception();
        }
        auto body = [self = shared_from_this(), kept,
                     anchor = state_.viewedAnchor]() -> Awaitable<void> {
            std::exception_ptr fed;
            try {
                co_await self->feed_->release(anchor);
            } catch (...) {
                fed = std::current_exception();
            }
            if (kept)
                std::rethrow_exception(kept);
            if (fed)
                std::rethrow_exception(fed);
        };
        releasingPresentation_ = async::spawnTask(main_, async::emptyContext(), std::move(body));
    }
    // A copy, because another waiter may reset the member while this one is suspended.
    const auto task = *releasingPresentation_;
    std::exception_ptr failure;
    try {
        co_await task.result();
    } catch (...) {
        failure = std::current_exception();
    }
    // A caller cancelled while waiting leaves the shared task running for the others.
    if (!task.isDone())
        std::rethrow_exception(failure);
    // Several waiters can wake for the same task; the first records the outcome and the rest find
    // it there.
    if (!presentationReleaseResult_) {
        presentationReleaseResult_ = failure;
        releasingPresentation_.reset();
    }
    outcome(*presentationReleaseResult_);
}

Awaitable<void> CoreSessionController::clearRetiredPresentation() {
    // The final teardown runs whole even when its caller is cancelled: cut short, it would leave
    // the host client connected, the draft writer live and the presentation on view.
    auto self = shared_from_this();
    auto teardown = [self]() -> Awaitable<void> { co_await self->tearDownPresentation(); };
    co_await async::uncancelled(teardown);
}

Awaitable<void> CoreSessionController::tearDownPresentation() {
    // Both tasks are told to stop first, so they can wind down during the release and the
    // disconnect, and are waited for only after those.
    if (restoring_)
        restoring_->cancel();
    if (followTask_)
        followTask_->cancel();
    try {
        // Each step has its own handler: a failure is logged and the next step still runs.
        co_await releasePresentation();
    } catch (...) {
        pelko_log::logFailure(pelko_log::storage(), kRetire, std::current_exception());
    }
    try {
        co_await session_->disconnect();
    } catch (...) {
        pelko_log::logFailure(pelko_log::storage(), kRetire, std::current_exception());
    }
    // Emptied before the wait, so that nothing else picks up the ending task during the
    // suspension.
    if (auto restoring = std::exchange(restoring_, std::nullopt))
        co_await restoring->ended();
    if (auto following = std::exchange(followTask_, std::nullopt))
        co_await following->ended();

    // Retiring drops a failed save without its retry, so the newest text is written first.
    if (const auto writer = state_.draftWriter) {
        try {
            co_await writer->flush();
        } catch (...) {
            pelko_log::logFailure(pelko_log::storage(), kRetire, std::current_exception());
        }
        // Outside the try, so the writer is retired even when the flush failed.
        co_await writer->retire();
    }

    set(&State::conversation, std::optional<CoreConversationUpdate>());
    set(&State::draft, std::optional<Snapshot>());
    set(&State::held, std::optional<Snapshot>());
    set(&State::receipts, std::vector<CorePendingCommand>());
    set(&State::receiptEntries, std::vector<storage::CoreReceiptEntry>());
    set(&State::decisions, std::vector<storage::CoreDecisionRecovery>());
    set(&State::attachments, std::vector<CoreAssetRecord>());
    set(&State::uploading, std::set<CoreIdentity>());
    set(&State::unconfirmedTexts, std::map<Uuid, std::string>());
    set(&State::unknownSend, std::optional<Uuid>());
    set(&State::viewedAnchor, std::optional<CoreConversationAnchor>());
    set(&State::continuationDestination, std::optional<CoreContinuationDestination>());
    set(&State::continuationScrollTarget, std::optional<std::string>());
    set(&State::continuationMessage, std::optional<std::string>());
    set(&State::resumedFrom, std::optional<CoreSessionTarget>());
    // The state is emptied only now that both tasks have ended and the writer is retired; done
    // earlier, a late step of theirs could fill it again.
    setError(std::nullopt);
    commandsLoaded_ = false;
    set(&State::hasOlderReceipts, false);
    set(&State::hasNewerReceipts, false);
    set(&State::hasOlderDecisions, false);
    set(&State::hasNewerDecisions, false);
    set(&State::isRestoring, false);
    set(&State::needsDraftReview, false);
    set(&State::unconfirmedInput, false);
}

// Meant to follow an await whose result goes into the state. A release is raised as Cancelled, so
// callers handle it like their own cancellation.
Awaitable<void> CoreSessionController::checkStillPresented() const {
    co_await async::throwIfCancelled();
    if (state_.presentationReleased)
        throw Cancelled();
}

void CoreSessionController::endOpenInterval() {
    // The exchange leaves the member empty, so a second call ends nothing.
    if (auto interval = std::exchange(openInterval_, std::nullopt))
        pelko_performance::signposter().endInterval(*interval);
}

} // namespace pelko
