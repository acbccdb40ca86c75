// The controls of the accounts controller that work while a sign-in or an earlier command is
// still open: the typed code or key, the cancellation of a login, following saved receipts,
// refreshing one account and the sign-out.

#include "core-client/host_facade/core_error_words.h"
#include "core/base/failure_description.h"
#include "core/platform/strings_table.h"
#include "host-installation/accounts/host_account_failure_words.h"
#include "host-installation/accounts/host_accounts_controller.h"

namespace pelko {

using async::Awaitable;
using CommandState = CoreCommand::State;

namespace {

constexpr platform::LocalizedText kCancellationUnconfirmed{
    "g.0ca88509effff6d18497",
    "Cancellation is unconfirmed. Check saved commands before trying again.",
    "HostAccountsControls: cancelSignIn."};

// An absent command counts as closed, so callers can pass a receipt that was not set. Pending,
// partial and uncertain are open; dispatched and failed are settled.
bool isOpen(const std::optional<CorePendingCommand>& command) {
    if (!command)
        return false;
    const CommandState s = command->lifecycle.state;
    return s == CommandState::pending || s == CommandState::partial || s == CommandState::uncertain;
}

// Partial is open but not looked up again right after sending.
bool asksAgain(const CorePendingCommand& command) {
    const CommandState s = command.lifecycle.state;
    return s == CommandState::pending || s == CommandState::uncertain;
}

} // namespace

// A partial receipt keeps this true although asksAgain does not look it up again right after
// sending; followReceipts is where it gets another query.
bool HostAccountsController::pendingControls() const {
    return signInInput_.isPending() || isOpen(receipt_) || isOpen(cancellationReceipt_);
}

bool HostAccountsController::cancellationUnresolved() const {
    return isOpen(cancellationReceipt_);
}

// Asks in turn for the typed input, the cancellation and the last command. There is no catch here,
// so a throw in an earlier step skips the later ones and goes to the caller.
Awaitable<void> HostAccountsController::followReceipts() {
    co_await signInInput_.refreshReceipt(*service_);
    if (cancellationReceipt_) {
        // The query is a copy because it is moved into the call; the stored receipt stays in
        // place, still open, until the answer replaces it.
        CorePendingCommand query = *cancellationReceipt_;
        setCancellationReceipt(
            co_await service_->commandReceipt(std::move(query), kControlsReceiptWait));
    }
    // With no command to follow, the accounts are not read again and no error is set, even when
    // the cancellation is still open.
    if (!receipt_)
        co_return;
    CorePendingCommand query = *receipt_;
    setReceipt(co_await service_->commandReceipt(std::move(query), kControlsReceiptWait));
    setSnapshot(co_await service_->readAccounts());
    // Looks at all three controls, not just the command: a receipt now dispatched beside an
    // uncertain cancellation still gives the unconfirmed words.
    if (pendingControls())
        setError(HostAccountFailureWords::saveUnconfirmed());
}

Awaitable<void> HostAccountsController::refreshAccount(std::string accountID) {
    setSnapshot(co_await service_->refreshAccount(std::move(accountID)));
}

Awaitable<void> HostAccountsController::disconnectOperation(std::string accountID) {
    // Each call sends a command under a new random id. The account id is passed without a move
    // because the last branch still needs it for the error.
    setReceipt(co_await service_->disconnectAccount(accountID, Uuid::random()));
    if (asksAgain(*receipt_)) {
        CorePendingCommand query = *receipt_;
        setReceipt(co_await service_->commandReceipt(std::move(query), kControlsReceiptWait));
    }
    // Read whatever the outcome, so the list shows the host's state before success or doubt is
    // reported.
    setSnapshot(co_await service_->readAccounts());
    // Only dispatched counts as done. Failed, partial and still pending all end with the
    // unconfirmed words.
    if (receipt_ && receipt_->lifecycle.state == CommandState::dispatched)
        setCompletedActions(completedActions_ + 1);
    else
        setError(HostAccountFailureWords::saveUnconfirmed(), std::move(accountID));
}

Awaitable<void> HostAccountsController::submitInput(std::string text, std::string accountID,
                                                    std::optional<std::string> attemptID) {
    // One submission at a time: input already attempted makes this return without sending or
    // touching the error.
    if (signInInput_.attempted())
        co_return;
    if (!snapshot_ || !snapshot_->loginPrompt)
        co_return;
    // Typed for another attempt than the one the host shows now.
    if (snapshot_->loginPrompt->attemptID != attemptID)
        co_return;
    // Cleared only after the guards, so a call that is turned away leaves the earlier error
    // standing.
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        std::optional<CoreAccountLoginPrompt> prompt = snapshot_->loginPrompt;
        co_await signInInput_.submit(std::move(text), accountID, std::move(prompt), *service_);
        // Shares the try with the submission, so a failed read is put into words in the same way
        // as a failed submission.
        setSnapshot(co_await service_->readAccounts());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        setError(CoreErrorWords::words(failure), std::move(accountID));
}

Awaitable<void> HostAccountsController::cancelSignIn(std::string accountID) {
    // The flag stops a second call while this one awaits; the receipt stops one after it, while
    // the outcome is still open.
    if (cancelling_ || cancellationUnresolved())
        co_return;
    setCancelling(true);
    // A sign-in the owner cancels has not finished unverified.
    heldSignIn_.reset();
    // The attempt the host reports, else its prompt's, else the id of the last command sent,
    // which names the login when nothing better is known.
    std::optional<std::string> attempt;
    // With no loginAttempt but a prompt for "attempt-1", the second branch picks "attempt-1" and
    // the receipt is not consulted.
    if (snapshot_ && snapshot_->loginAttempt)
        attempt = snapshot_->loginAttempt;
    else if (snapshot_ && snapshot_->loginPrompt && snapshot_->loginPrompt->attemptID)
        attempt = snapshot_->loginPrompt->attemptID;
    else if (receipt_)
        attempt = receipt_->id.string();
    std::exception_ptr failure;
    try {
        setCancellationReceipt(
            co_await service_->cancelLoginAttempt(accountID, std::move(attempt), Uuid::random()));
        bool confirmed = cancellationReceipt_->lifecycle.state == CommandState::dispatched;
        // A partial answer is not looked up again here, so it goes straight to the unconfirmed
        // words below.
        if (asksAgain(*cancellationReceipt_)) {
            CorePendingCommand query = *cancellationReceipt_;
            setCancellationReceipt(
                co_await service_->commandReceipt(std::move(query), kControlsReceiptWait));
            confirmed = cancellationReceipt_->lifecycle.state == CommandState::dispatched;
        }
        if (confirmed)
            setSnapshot(co_await service_->readAccounts());
        else
            setError(platform::localized(kCancellationUnconfirmed), accountID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        setError(describeFailure(failure), std::move(accountID));
    // Reached after success and failure alike because the try catches everything; if the flag
    // stayed set, the guard at the top would refuse every later cancellation.
    setCancelling(false);
}

} // namespace pelko
