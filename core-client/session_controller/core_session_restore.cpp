#include "core-client/session_controller/core_session_restore.h"

#include "core-client/session_controller/core_session_continuation.h"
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

async::TaskHandle<void> CoreSessionRestore::beginRestore(Controller& c) {
    if (c.restoring_)
        return *c.restoring_;
    ++c.restoreTasks_;
    auto body = [self = c.shared_from_this()]() -> Awaitable<void> {
        co_await restoreSaved(*self);
    };
    c.restoring_ = async::spawnTask(c.main_, async::emptyContext(), std::move(body));
    return *c.restoring_;
}

Awaitable<void> CoreSessionRestore::restoreOnce(Controller& c) {
    auto self = c.shared_from_this();
    const auto task = beginRestore(c);
    const std::uint64_t number = c.restoreTasks_;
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
    if (task.isDone() && c.restoring_ && c.restoreTasks_ == number)
        c.restoring_.reset();
    std::rethrow_exception(failure);
}

Awaitable<void> CoreSessionRestore::restoreSaved(Controller& c) {
    auto self = c.shared_from_this();
    co_await c.checkStillPresented();
    ++c.restoreCount_;
    std::exception_ptr failure;
    try {
        // Quick view: the saved tail, before anything slower; a failed read only shows nothing.
        if (!c.state_.conversation) {
            std::optional<CoreTailResult> tail;
            try {
                tail = co_await c.feed_->readTail(kTailLimit);
            } catch (...) {
                // A failed read of the quick view only shows nothing (above); the restore goes on.
            }
            if (tail && !c.state_.conversation)
                applyConversation(c, tail->update, tail->exact);
        }

        const std::optional<Snapshot> draftBefore = c.state_.draft;
        const auto database = c.session_->database();
        const auto batch = co_await storage::restore::restoreBatch(
            *database, c.session_->target(), c.state_.receiptCursor, c.state_.decisionBefore);
        co_await c.checkStillPresented();

        // A draft typed while the batch was read stays, and so does one brought back from
        // closing drafts unless its writer met a conflict.
        if (sameDraft(c.state_.draft, draftBefore)) {
            const bool keepClosing = c.state_.restoredClosingDraft && c.state_.draftWriter &&
                                     !c.state_.draftWriter->conflicted();
            if (!keepClosing && !sameDraft(c.state_.draft, batch.draft))
                c.set(&State::draft, std::optional<Snapshot>(batch.draft));
        }
        c.set(&State::restoredClosingDraft, false);

        // Submitted receipts are settled first; the refresh then reads everything else itself.
        if (!batch.submittedReceipts.empty())
            co_await c.refreshReceipts();
        else
            applyRestoreBatch(c, batch);

        // The first restore skips the catch-up when the quick view was exact already.
        if (!c.conversationIsExact_ || c.restoreCount_ > 1)
            applyConversation(c, co_await c.feed_->refresh(), true);
        co_await c.checkStillPresented();

        // Back to the item the view last showed, unless the view is going somewhere already.
        if (!c.state_.continuationDestination && !c.state_.viewedAnchor) {
            const auto anchor = co_await c.feed_->anchor();
            if (anchor && c.state_.conversation && shows(*c.state_.conversation, anchor->itemID)) {
                co_await c.checkStillPresented();
                c.set(&State::viewedAnchor, anchor);
                c.set(&State::continuationScrollTarget, std::optional<std::string>(anchor->itemID));
                c.set(&State::continuationRevision, Uuid::random());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    c.set(&State::isRestoring, false);
    if (failure)
        std::rethrow_exception(failure);
}

void CoreSessionRestore::applyRestoreBatch(Controller& c,
                                           const storage::CoreSessionRestoreBatch& batch) {
    c.set(&State::unconfirmedInput, batch.hasUnconfirmedInput);
    const auto& page = batch.receiptPage;
    // An empty page over nothing on view leaves the receipts alone.
    if (!c.state_.receiptEntries.empty() || !page.entries.empty()) {
        c.applyReceiptPage(page);
    } else {
        c.set(&State::hasOlderReceipts, page.hasOlder);
        c.set(&State::hasNewerReceipts, page.hasNewer);
    }
    c.set(&State::unconfirmedTexts, batch.unconfirmedTexts);
    // A held draft is only worth keeping while it is still the draft.
    if (c.state_.held && !sameDraft(c.state_.draft, c.state_.held))
        c.set(&State::held, std::optional<Snapshot>());
    c.set(&State::needsDraftReview, batch.requiresDraftReview);
    c.set(&State::attachments, batch.attachments);
    if (!c.state_.decisions.empty() || !batch.decisionPage.records.empty())
        c.announce(&State::decisions, batch.decisionPage.records);
    c.set(&State::hasOlderDecisions, batch.decisionPage.hasOlder);
    c.set(&State::hasNewerDecisions, batch.decisionPage.hasNewer);
    c.commandsLoaded_ = true;
}

void CoreSessionRestore::applyConversation(Controller& c, const CoreConversationUpdate& update,
                                           bool exact) {
    if (c.state_.presentationReleased)
        return;
    if (update.commands && c.state_.slashCommands != update.commands)
        c.set(&State::slashCommands, update.commands);
    if (exact && c.state_.conversation && c.state_.conversation->hasSameContent(update)) {
        if (!c.conversationIsExact_) {
            c.conversationIsExact_ = true;
            CoreSessionContinuation::resolveContinuation(c);
        }
        return;
    }
    auto& signposter = pelko_performance::signposter();
    const auto interval = signposter.beginInterval("conversation_apply");
    c.reportResponse(update);
    c.announce(&State::conversation, std::optional<CoreConversationUpdate>(update));
    c.conversationIsExact_ = exact;
    ++c.conversationPublications_;
    c.endOpenInterval();
    CoreSessionContinuation::resolveContinuation(c);
    signposter.endInterval(interval);
}

Awaitable<void> CoreSessionRestore::restoreSavedTail(Controller& c) {
    auto self = c.shared_from_this();
    if (c.state_.conversation || c.state_.presentationReleased)
        co_return;
    std::optional<CoreTailResult> tail;
    try {
        tail = co_await c.feed_->readTail(kTailLimit);
    } catch (...) {
        // The saved tail is only a quick view: a failed read leaves the view as it was.
        co_return;
    }
    if (tail && !c.state_.conversation && !c.state_.presentationReleased)
        applyConversation(c, tail->update, tail->exact);
}

void CoreSessionRestore::showRecent(Controller& c, const CoreConversationUpdate& update) {
    if (c.state_.conversation || c.state_.presentationReleased ||
        update.snapshot.target != c.session_->target())
        return;
    applyConversation(c, update, false);
}

Awaitable<void> CoreSessionRestore::checkpointForBackground(Controller& c) {
    auto self = c.shared_from_this();
    try {
        if (const auto state = co_await c.feed_->state())
            co_await state->checkpointNow();
    } catch (...) {
        // Only a cancellation gets here: the state logs a checkpoint it could not write, and a
        // released feed holds no state.
    }
}

Awaitable<CoreConversationStatistics> CoreSessionRestore::projectionStatistics(Controller& c) {
    auto self = c.shared_from_this();
    co_return co_await c.feed_->statistics();
}

} // namespace pelko
