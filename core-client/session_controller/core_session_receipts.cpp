#include "core-client/session_controller/core_session_controller.h"
#include "core-client/session_controller/core_session_decisions.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/restore/restore_operations.h"
#include "core/async/cancellation.h"

#include <utility>

namespace pelko {

using async::Awaitable;

namespace {

// What a check leaves on view: partial and uncertain stay unconfirmed, anything else on record
// (pending included) drops the entry. A lookup brings a host's "pending" back as uncertain, so a
// pending command reaches this only as the host's record of it.
std::optional<CoreCheckOutcome> checkOutcome(const CoreSession::ReceiptCheck& found) {
    if (found.found && found.command.lifecycle.state == CoreCommand::State::pending)
        return std::nullopt;
    return coreCheckOutcome(found.command, found.found);
}

} // namespace

Awaitable<void> CoreSessionController::refreshReceipts() {
    // Awaited directly by the controller's actions: a cancellation that Asio reports at one of
    // the awaits below, checkStillPresented's among them, reaches them as pelko::Cancelled.
    try {
        auto self = shared_from_this();
        co_await checkStillPresented();
        commandsLoaded_ = false;
        const auto database = session_->database();
        const CoreSessionTarget target = session_->target();

        co_await storage::receipts::prepareReceiptIndex(*database, target.host);
        co_await checkStillPresented();

        // The store hands out at most 128 commands a page, ascending; the next page starts after
        // the last one, until a page comes back empty.
        std::uint64_t after = 0;
        for (;;) {
            const auto page =
                co_await storage::restore::submittedReceipts(*database, target, after);
            if (page.empty())
                break;
            for (const auto& entry : page)
                co_await settleDraft(entry.command);
            after = page.back().order;
            co_await checkStillPresented();
        }

        const bool unconfirmed = co_await session_->hasUnresolvedInput();
        co_await checkStillPresented();
        set(&State::unconfirmedInput, unconfirmed);

        co_await reloadReceiptPage();
        co_await refreshUnconfirmedTexts();

        struct Held {
            bool review = false;
            std::vector<CoreAssetRecord> attachments;
        };
        const Held held = co_await database->run([&target](Database& d) {
            return Held{storage::drafts::hasReviewHold(d, target),
                        storage::assets::assetRecords(d, target)};
        });
        co_await checkStillPresented();
        set(&State::needsDraftReview, held.review);
        set(&State::attachments, held.attachments);

        co_await CoreSessionDecisions::reloadDecisions(*this);
        co_await checkStillPresented();
        commandsLoaded_ = true;
    } catch (...) {
        async::rethrowNormalized(std::current_exception());
    }
}

Awaitable<void> CoreSessionController::settleDraft(const CorePendingCommand& command) {
    auto self = shared_from_this();
    const auto database = session_->database();
    const CoreSessionTarget target = session_->target();
    const auto settled = co_await database->run(
        [&](Database& d) { return storage::drafts::settleSubmission(d, command.id, target); });
    if (!settled)
        co_return;
    co_await checkStillPresented();
    // Only the draft that was sent is replaced; an edit made since stays on screen.
    if (!state_.draft || state_.draft->text != settled->text ||
        state_.draft->revision != settled->revision)
        co_return;
    auto stored = co_await database->run(
        [&target](Database& d) { return storage::drafts::draft(d, target); });
    co_await checkStillPresented();
    set(&State::draft, std::optional<Snapshot>(std::move(stored)));
}

Awaitable<bool> CoreSessionController::check(CorePendingCommand command) {
    auto self = shared_from_this();
    // Named first: the action's captures must live in this frame for the whole wait.
    Action action = [self, command]() -> Awaitable<CorePendingCommand> {
        auto found = co_await self->session_->checkReceipt(command);
        co_await self->settleDraft(found.command);
        auto outcomes = self->state_.checkOutcomes;
        if (auto outcome = checkOutcome(found))
            outcomes[command.id] = *outcome;
        else
            outcomes.erase(command.id);
        self->announce(&State::checkOutcomes, std::move(outcomes));
        co_return found.command;
    };
    co_return co_await performAction(std::move(action));
}

} // namespace pelko
