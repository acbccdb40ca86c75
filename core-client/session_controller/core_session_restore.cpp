#include "core-client/session_controller/core_session_controller.h"
#include "core-storage/restore/restore_operations.h"
#include "core/async/cancellation.h"
#include "core/diagnostics/pelko_performance.h"

#include <algorithm>
#include <utility>

namespace pelko {

using async::Awaitable;

namespace {

// The events a quick first view is made from.
constexpr std::uint64_t kTailLimit = 256;

// Two drafts are the same draft when both are absent, or both carry the same text and revision.
bool sameDraft(const std::optional<storage::CoreDraftSnapshot>& a,
               const std::optional<storage::CoreDraftSnapshot>& b) {
    if (!a || !b)
        return !a && !b;
    return a->text == b->text && a->revision == b->revision;
}

bool shows(const CoreConversationUpdate& conversation, const std::string& itemID) {
    const auto& items = conversation.snapshot.items;
    return std::any_of(items.begin(), items.end(),
                       [&itemID](const CoreConversationItem& item) { return item.id == itemID; });
}

} // namespace

async::TaskHandle<void> CoreSessionController::beginRestore() {
    if (restoring_)
        return *restoring_;
    ++restoreTasks_;
    auto body = [self = shared_from_this()]() -> Awaitable<void> { co_await self->restoreSaved(); };
    restoring_ = async::spawnTask(main_, async::emptyContext(), std::move(body));
    return *restoring_;
}

Awaitable<void> CoreSessionController::restoreOnce() {
    auto self = shared_from_this();
    const auto task = beginRestore();
    const std::uint64_t number = restoreTasks_;
    std::exception_ptr failure;
    try {
        co_await task.result();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Only a restore that really ended is dropped; a caller cancelled while waiting leaves the
    // shared one to the others.
    if (task.isDone() && restoring_ && restoreTasks_ == number)
        restoring_.reset();
    std::rethrow_exception(failure);
}

Awaitable<void> CoreSessionController::restoreSaved() {
    auto self = shared_from_this();
    co_await checkStillPresented();
    ++restoreCount_;
    std::exception_ptr failure;
    try {
        // Quick view: the saved tail, before anything slower; a failed read only shows nothing.
        if (!state_.conversation) {
            std::optional<CoreTailResult> tail;
            try {
                tail = co_await feed_->readTail(kTailLimit);
            } catch (...) {
                // A failed read of the quick view only shows nothing (above); the restore goes on.
            }
            if (tail && !state_.conversation)
                applyConversation(tail->update, tail->exact);
        }

        const std::optional<Snapshot> draftBefore = state_.draft;
        const auto database = session_->database();
        const auto batch = co_await storage::restore::restoreBatch(
            *database, session_->target(), state_.receiptCursor, state_.decisionBefore);
        co_await checkStillPresented();

        // A draft typed while the batch was read stays, and so does one brought back from
        // closing drafts unless its writer met a conflict.
        if (sameDraft(state_.draft, draftBefore)) {
            const bool keepClosing = state_.restoredClosingDraft && state_.draftWriter &&
                                     !state_.draftWriter->conflicted();
            if (!keepClosing && !sameDraft(state_.draft, batch.draft))
                set(&State::draft, std::optional<Snapshot>(batch.draft));
        }
        set(&State::restoredClosingDraft, false);

        // Submitted receipts are settled first; the refresh then reads everything else itself.
        if (!batch.submittedReceipts.empty())
            co_await refreshReceipts();
        else
            applyRestoreBatch(batch);

        // The first restore skips the catch-up when the quick view was exact already.
        if (!conversationIsExact_ || restoreCount_ > 1)
            applyConversation(co_await feed_->refresh(), true);
        co_await checkStillPresented();

        // Back to the item the view last showed, unless the view is going somewhere already.
        if (!state_.continuationDestination && !state_.viewedAnchor) {
            const auto anchor = co_await feed_->anchor();
            if (anchor && state_.conversation && shows(*state_.conversation, anchor->itemID)) {
                co_await checkStillPresented();
                set(&State::viewedAnchor, anchor);
                set(&State::continuationScrollTarget, std::optional<std::string>(anchor->itemID));
                set(&State::continuationRevision, Uuid::random());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    set(&State::isRestoring, false);
    if (failure)
        std::rethrow_exception(failure);
}

void CoreSessionController::applyRestoreBatch(const storage::CoreSessionRestoreBatch& batch) {
    set(&State::unconfirmedInput, batch.hasUnconfirmedInput);
    const auto& page = batch.receiptPage;
    // An empty page over nothing on view leaves the receipts alone.
    if (!state_.receiptEntries.empty() || !page.entries.empty()) {
        applyReceiptPage(page);
    } else {
        set(&State::hasOlderReceipts, page.hasOlder);
        set(&State::hasNewerReceipts, page.hasNewer);
    }
    set(&State::unconfirmedTexts, batch.unconfirmedTexts);
    // A held draft is only worth keeping while it is still the draft.
    if (state_.held && !sameDraft(state_.draft, state_.held))
        set(&State::held, std::optional<Snapshot>());
    set(&State::needsDraftReview, batch.requiresDraftReview);
    set(&State::attachments, batch.attachments);
    if (!state_.decisions.empty() || !batch.decisionPage.records.empty())
        announce(&State::decisions, batch.decisionPage.records);
    set(&State::hasOlderDecisions, batch.decisionPage.hasOlder);
    set(&State::hasNewerDecisions, batch.decisionPage.hasNewer);
    commandsLoaded_ = true;
}

void CoreSessionController::applyConversation(const CoreConversationUpdate& update, bool exact) {
    if (state_.presentationReleased)
        return;
    if (update.commands && state_.slashCommands != update.commands)
        set(&State::slashCommands, update.commands);
    if (exact && state_.conversation && state_.conversation->hasSameContent(update)) {
        if (!conversationIsExact_) {
            conversationIsExact_ = true;
            resolveContinuation();
        }
        return;
    }
    auto& signposter = pelko_performance::signposter();
    const auto interval = signposter.beginInterval("conversation_apply");
    reportResponse(update);
    announce(&State::conversation, std::optional<CoreConversationUpdate>(update));
    conversationIsExact_ = exact;
    ++conversationPublications_;
    endOpenInterval();
    resolveContinuation();
    signposter.endInterval(interval);
}

Awaitable<void> CoreSessionController::restoreSavedTail() {
    auto self = shared_from_this();
    if (state_.conversation || state_.presentationReleased)
        co_return;
    std::optional<CoreTailResult> tail;
    try {
        tail = co_await feed_->readTail(kTailLimit);
    } catch (...) {
        // The saved tail is only a quick view: a failed read leaves the view as it was.
        co_return;
    }
    if (tail && !state_.conversation && !state_.presentationReleased)
        applyConversation(tail->update, tail->exact);
}

void CoreSessionController::showRecent(const CoreConversationUpdate& update) {
    if (state_.conversation || state_.presentationReleased ||
        update.snapshot.target != session_->target())
        return;
    applyConversation(update, false);
}

Awaitable<void> CoreSessionController::checkpointForBackground() {
    auto self = shared_from_this();
    try {
        if (const auto state = co_await feed_->state())
            co_await state->checkpointNow();
    } catch (...) {
        // Only a cancellation gets here: the state logs a checkpoint it could not write, and a
        // released feed holds no state.
    }
}

Awaitable<CoreConversationStatistics> CoreSessionController::projectionStatistics() {
    auto self = shared_from_this();
    co_return co_await feed_->statistics();
}

} // namespace pelko
